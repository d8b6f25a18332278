#pragma once

#include <vector>

#include <QPainter>

#include "platform/gdi/DeviceContext.h"

// The device-context calls of the image drawing over a QPainter. Grey images are stretched
// with area averaging when shrunk (the halftone mode); palettes need no selection.
class CPainterDC : public CDeviceContext {
  public:
    explicit CPainterDC(QPainter& p) : painter(p) {}

    int SaveDC() override;
    void RestoreDC(int saved) override;
    void FillRect(const RECT& rect, StockBrush brush) override;
    void SelectGreyPalette() override {}
    void SetStretchMode(StretchMode m) override { mode = m; }
    void StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                          int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) override;

  private:
    QPainter& painter;
    StretchMode mode = StretchMode::BlackOnWhite;
    std::vector<StretchMode> saved;
};
