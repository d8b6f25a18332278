/*
 * Collects one paint in an image and copies it to the target on destruction, so the target shows
 * no half-drawn state.
 */
#include "app/views/CDoubleBufferDC.h"

#include <algorithm>

CDoubleBufferDC::CDoubleBufferDC(QPainter& target, const RECT& area)
    : targetDC(target),
      bufferRect(area),
      buffer(std::max(1, area.right - area.left), std::max(1, area.bottom - area.top), QImage::Format_RGB32),
      painter(&buffer),
      dc(painter) {
    buffer.fill(Qt::white);
    painter.translate(-area.left, -area.top);
}

CDoubleBufferDC::~CDoubleBufferDC() {
    // Ending the painter completes its drawing before the image is read.
    painter.end();
    targetDC.drawImage(bufferRect.left, bufferRect.top, buffer);
}
