#pragma once

// A device context that writes what is drawn as SVG text (fills, frames and lines; no
// images): the vector form of a drawing for the clipboard or a file.
//
//   CSvgDC svg(400, 300);
//   svg.SetPen(RGB(255, 0, 0));
//   svg.MoveTo(0, 0);
//   svg.LineTo(10, 10);
//   std::string text = svg.Text();   // "<?xml ...><svg ...>...</svg>\n"

#include "platform/gdi/DeviceContext.h"

#include <string>
#include <vector>

class CSvgDC : public CDeviceContext {
  public:
    CSvgDC(int width, int height);

    // The whole document.
    std::string Text() const;

    int SaveDC() override;
    void RestoreDC(int saved) override;
    void FillRect(const RECT& rect, StockBrush brush) override;
    void SelectGreyPalette() override {}
    void SetStretchMode(StretchMode) override {}
    // Throws std::logic_error: images have no vector form here.
    void StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                          int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) override;
    void SetPen(COLORREF color, int width = 1) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void FrameRect(const RECT& rect, COLORREF color) override;

  private:
    struct State {
        COLORREF pen = RGB(0, 0, 0);
        int penWidth = 1;
        POINT position;
    };

    void EndPath();

    int width_;
    int height_;
    std::string body_;
    std::string path_;  // segments of the current pen not yet written
    State pathState_;
    State state_;
    std::vector<State> saved_;
};

// "#rrggbb".
std::string SvgColor(COLORREF color);
