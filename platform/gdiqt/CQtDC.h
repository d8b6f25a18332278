#pragma once

// The device-context interface over a QPainter, for code that draws through the interface
// (images, the distortion grid) onto a widget or a QImage.
//
//   QPainter painter(this);                  // in paintEvent, or on a QImage
//   CQtDC dc(painter);
//   image.Draw(dc, ...);                      // grey images: smooth when shrunk
//   dc.Painter().setRenderHint(QPainter::Antialiasing);   // anything else: Qt directly
//
// Shrunk grey images are averaged over the covered source area (HALFTONE); enlarged ones and
// the other stretch modes repeat the nearest source pixel.

#include "platform/gdi/DeviceContext.h"

#include <QColor>
#include <QPainter>

#include <vector>

QColor ColorOf(COLORREF color);

class CQtDC : public CDeviceContext {
  public:
    explicit CQtDC(QPainter& painter) : painter_(painter) {}

    QPainter& Painter() { return painter_; }
    StretchMode CurrentStretchMode() const { return state_.mode; }

    int SaveDC() override;
    void RestoreDC(int saved) override;
    void FillRect(const RECT& rect, StockBrush brush) override;
    void SelectGreyPalette() override {}
    void SetStretchMode(StretchMode mode) override { state_.mode = mode; }
    void StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                          int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) override;
    void SetPen(COLORREF color, int width = 1) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void FrameRect(const RECT& rect, COLORREF color) override;

  private:
    struct State {
        StretchMode mode = StretchMode::BlackOnWhite;
        COLORREF pen = RGB(0, 0, 0);
        int penWidth = 1;
        POINT position;
    };

    QPainter& painter_;
    State state_;
    std::vector<State> saved_;
};
