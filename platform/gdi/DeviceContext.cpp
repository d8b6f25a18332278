/*
 * Draws into a pixel array in memory, and supplies the base class's defaults for devices without
 * line support. All raster drawing ends in Put, which clips to the bitmap, so callers may pass
 * coordinates outside it. Pen, position and stretch mode sit in one state value that SaveDC pushes
 * and RestoreDC brings back; the pixels are not part of it. A line starts where the last MoveTo or
 * LineTo left the position.
 */
#include "platform/gdi/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

COLORREF StockBrushColor(StockBrush brush) {
    switch (brush) {
        case StockBrush::White:
            return RGB(255, 255, 255);
        case StockBrush::LightGray:
            return RGB(192, 192, 192);
        case StockBrush::Gray:
            return RGB(128, 128, 128);
        case StockBrush::DarkGray:
            return RGB(64, 64, 64);
        case StockBrush::Black:
            return RGB(0, 0, 0);
    }
    // Reached only by a value that is none of the enumerators.
    return RGB(0, 0, 0);
}

// Pixels are stored row by row from the top. The cast makes the product a size_t, so large sizes
// do not overflow int.
CRasterDC::CRasterDC(int width, int height, COLORREF fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {
    if (width < 0 || height < 0)
        throw std::out_of_range("CRasterDC: negative size");
}

int CRasterDC::SaveDC() {
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

void CRasterDC::RestoreDC(int saved) {
    // Like GDI: a positive number restores that saved state, -1 the most recent one.
    const int index = saved < 0 ? static_cast<int>(saved_.size()) + saved + 1 : saved;
    if (index < 1 || index > static_cast<int>(saved_.size()))
        return;
    // The restored entry is removed too, so the same number cannot be restored twice without
    // another SaveDC.
    state_ = saved_[index - 1];
    saved_.resize(index - 1);
}

// Points outside are dropped silently. Without the test on x, a point beyond the right edge would
// land in the next row.
void CRasterDC::Put(int x, int y, COLORREF color) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        pixels_[static_cast<size_t>(y) * width_ + x] = color;
}

void CRasterDC::FillRect(const RECT& rect, StockBrush brush) {
    const COLORREF color = StockBrushColor(brush);
    // Right and bottom are exclusive. The limits are cut to the bitmap first, so a huge rectangle
    // costs no more than the visible part, and an empty or reversed one draws nothing.
    for (int y = std::max(0, rect.top); y < std::min(height_, rect.bottom); ++y)
        for (int x = std::max(0, rect.left); x < std::min(width_, rect.right); ++x)
            Put(x, y, color);
}

void CRasterDC::SelectGreyPalette() {
    state_.greyPalette = true;
}

void CRasterDC::SetStretchMode(StretchMode mode) {
    state_.mode = mode;
}

// Goes over the destination pixels and looks up the source for each, so enlarging leaves no holes.
// Any size that is not positive draws nothing, which also rules out division by zero in the scale
// factors.
void CRasterDC::StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                                 int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) {
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || pixels == nullptr)
        return;
    // Source pixels outside the image are not read.
    auto source = [&](int x, int y) -> double {
        // Outside samples count as black, so in Halftone mode a source rectangle reaching past the
        // image darkens the edge.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0;
        return pixels[static_cast<size_t>(y) * width + x];
    };
    const double sx = static_cast<double>(srcWidth) / destWidth;
    const double sy = static_cast<double>(srcHeight) / destHeight;
    for (int dy = 0; dy < destHeight; ++dy) {
        for (int dx = 0; dx < destWidth; ++dx) {
            double value;
            // Shrinking 3 pixels to 2 gives sx = 1.5. The first destination pixel covers 0 to 1.5:
            // source pixel 0 with weight 1 and pixel 1 with weight 0.5. Values 30 and 60 give (30
            // + 30) / 1.5 = 40.
            if (state_.mode == StretchMode::Halftone) {
                // Area average of the source rectangle that this destination pixel covers.
                const double x0 = srcX + dx * sx, x1 = x0 + sx;
                const double y0 = srcY + dy * sy, y1 = y0 + sy;
                double sum = 0.0, area = 0.0;
                // floor, not a plain cast, because the start can be negative and a cast would
                // round it towards zero.
                for (int y = static_cast<int>(std::floor(y0)); y < y1; ++y) {
                    const double hy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                    if (hy <= 0)
                        continue;
                    for (int x = static_cast<int>(std::floor(x0)); x < x1; ++x) {
                        const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                        if (wx <= 0)
                            continue;
                        sum += wx * hy * source(x, y);
                        area += wx * hy;
                    }
                }
                value = area > 0 ? sum / area : 0.0;
            } else {
                // Takes the source pixel under the centre of the destination pixel. Shrinking 4
                // pixels to 2 picks pixels 1 and 3.
                value = source(srcX + static_cast<int>((dx + 0.5) * sx),
                               srcY + static_cast<int>((dy + 0.5) * sy));
            }
            const auto grey = static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
            Put(destX + dx, destY + dy, RGB(grey, grey, grey));
        }
    }
}

// This and the three methods below are what a device context gets if it does not override them:
// drawing fails loudly instead of being lost.
void CDeviceContext::SetPen(COLORREF, int) {
    throw std::logic_error("this device context draws no lines");
}

void CDeviceContext::MoveTo(int, int) {
    throw std::logic_error("this device context draws no lines");
}

void CDeviceContext::LineTo(int, int) {
    throw std::logic_error("this device context draws no lines");
}

void CDeviceContext::FrameRect(const RECT&, COLORREF) {
    throw std::logic_error("this device context draws no frames");
}

// The width is ignored; LineTo plots single pixels.
void CRasterDC::SetPen(COLORREF color, int) {
    state_.pen = color;
}

void CRasterDC::MoveTo(int x, int y) {
    state_.position = {x, y};
}

// Bresenham's algorithm with integers only. dy is kept negative, so err balances both axes and one
// loop serves every direction. From (0, 0) to (4, 2) it plots (0, 0), (1, 1), (2, 1) and (3, 2).
void CRasterDC::LineTo(int x, int y) {
    int x0 = state_.position.x;
    int y0 = state_.position.y;
    const int dx = std::abs(x - x0);
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    // Stops before plotting the end point, as GDI does. Joined lines thus plot a shared point
    // once, and a line to the current position draws nothing.
    while (x0 != x || y0 != y) {
        Put(x0, y0, state_.pen);
        // Taken once before both tests, since the first one changes err. Both can succeed in the
        // same turn, which makes a diagonal step.
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    state_.position = {x, y};
}

void CRasterDC::FrameRect(const RECT& rect, COLORREF color) {
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // The last column and row are right - 1 and bottom - 1, so the frame stays inside the area
    // FillRect would fill. A rectangle one pixel wide becomes a plain line.
    for (int x = rect.left; x < rect.right; ++x) {
        Put(x, rect.top, color);
        Put(x, rect.bottom - 1, color);
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        Put(rect.left, y, color);
        Put(rect.right - 1, y, color);
    }
}
