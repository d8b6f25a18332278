#pragma once

#include <QImage>
#include <QPainter>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdiqt/CQtDC.h"

// Off-screen buffer for one paint: everything is drawn into an image of the area's size in
// the target's coordinates, and the destructor copies it to the target in one piece.
class CDoubleBufferDC {
  public:
    CDoubleBufferDC(QPainter& target, const RECT& area);
    ~CDoubleBufferDC();
    CDoubleBufferDC(const CDoubleBufferDC&) = delete;
    CDoubleBufferDC& operator=(const CDoubleBufferDC&) = delete;

    QPainter& Painter() { return painter; }
    CDeviceContext& DC() { return dc; }
    const QImage& Image() const { return buffer; }

  private:
    QPainter& targetDC;
    RECT bufferRect;
    QImage buffer;
    QPainter painter;
    CQtDC dc;
};
