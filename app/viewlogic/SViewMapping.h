#pragma once

#include "platform/gdi/DeviceContext.h"

// Integer mapping between the image and a view that stretches the image's visible part (the
// image less cropX columns at the left and right and cropY rows at the top and bottom) over
// its client area, each axis on its own. Multiplication first, then a truncating division.
// A zero divisor (no image or no client area) maps to 0 instead of faulting.
struct SViewMapping {
    int imageWidth = 0;
    int imageHeight = 0;
    int cropX = 0;
    int cropY = 0;
    int clientWidth = -1;
    int clientHeight = -1;

    int VisibleWidth() const { return imageWidth - 2 * cropX; }
    int VisibleHeight() const { return imageHeight - 2 * cropY; }

    int ImageToViewX(int x) const { return Divide((x - cropX) * clientWidth, VisibleWidth()); }
    int ImageToViewY(int y) const { return Divide((y - cropY) * clientHeight, VisibleHeight()); }
    int ImageToViewDist(int d) const { return Divide(d * clientWidth, VisibleWidth()); }
    int ViewToImageX(int x) const { return cropX + Divide(VisibleWidth() * x, clientWidth); }
    int ViewToImageY(int y) const { return cropY + Divide(VisibleHeight() * y, clientHeight); }

    // Corner form: left and right mapped along x, top and bottom along y.
    RECT ImageToViewRect(const RECT& r) const {
        return {ImageToViewX(r.left), ImageToViewY(r.top), ImageToViewX(r.right), ImageToViewY(r.bottom)};
    }

    // Origin and size form: the far edges are mapped, then the size taken back from them.
    struct SBox {
        int x, y, width, height;
        bool operator==(const SBox&) const = default;
    };
    SBox ImageToViewBox(const SBox& b) const {
        const int x = ImageToViewX(b.x);
        const int y = ImageToViewY(b.y);
        return {x, y, ImageToViewX(b.x + b.width) - x, ImageToViewY(b.y + b.height) - y};
    }

  private:
    static int Divide(int a, int b) { return b == 0 ? 0 : a / b; }
};

// True when a box of view pixels overlaps the paint rectangle (both sides exclusive).
inline bool BoxOverlaps(const SViewMapping::SBox& b, const RECT& paint) {
    return paint.left < b.x + b.width && paint.top < b.y + b.height && b.x < paint.right &&
           b.y < paint.bottom;
}
