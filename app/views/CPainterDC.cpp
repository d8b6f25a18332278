/*
 * Carries out the drawing calls of a device context on a QPainter it does not own. The stretch
 * mode is kept here beside the painter's state, so SaveDC and RestoreDC move both stacks together,
 * and StretchGreyImage reads the mode to choose its filter.
 */
#include "app/views/CPainterDC.h"

#include <QImage>

int CPainterDC::SaveDC() {
    painter.save();
    saved.push_back(mode);
    return static_cast<int>(saved.size());
}

void CPainterDC::RestoreDC(int level) {
    // A positive number restores that saved state, -1 the most recent one.
    const int index = level < 0 ? static_cast<int>(saved.size()) + level + 1 : level;
    // With three saved states, -1 gives index 3 and pops one, while 1 pops all three. Level 0 and
    // levels never saved change nothing.
    if (index < 1 || index > static_cast<int>(saved.size()))
        return;
    while (static_cast<int>(saved.size()) >= index) {
        mode = saved.back();
        saved.pop_back();
        painter.restore();
    }
}

void CPainterDC::FillRect(const RECT& r, StockBrush brush) {
    const COLORREF c = StockBrushColor(brush);
    painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                     QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
}

void CPainterDC::StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                                  int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) {
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || pixels == nullptr)
        return;
    // The QImage only wraps the caller's pixels, whose rows are width bytes without padding;
    // copy() below takes its own part.
    const QImage image(pixels, width, height, width, QImage::Format_Grayscale8);
    const QRect source = QRect(srcX, srcY, srcWidth, srcHeight).intersected(image.rect());
    if (source.isEmpty())
        return;
    const QImage part = image.copy(source);
    const Qt::TransformationMode how =
        mode == StretchMode::Halftone ? Qt::SmoothTransformation : Qt::FastTransformation;
    // Only the part inside the image is drawn, at the requested ratio. A source from -10, 100
    // wide, stretched to 200 leaves 90 columns, scaled to 180 and drawn 20 pixels further right.
    const QImage scaled =
        (srcWidth == destWidth && srcHeight == destHeight)
            ? part
            : part.scaled(destWidth * source.width() / srcWidth, destHeight * source.height() / srcHeight,
                          Qt::IgnoreAspectRatio, how);
    const int offsetX = (source.x() - srcX) * destWidth / srcWidth;
    const int offsetY = (source.y() - srcY) * destHeight / srcHeight;
    painter.drawImage(destX + offsetX, destY + offsetY, scaled);
}
