/*
 * Carries out the drawing calls on a borrowed QPainter. Pen, position and stretch mode live in
 * state_ and reach Qt at the moment of drawing, so the painter keeps the pen its owner set. SaveDC
 * and RestoreDC move saved_ and the painter's own stack together; saves made directly on the
 * painter must be balanced before RestoreDC runs.
 */
#include "platform/gdiqt/CQtDC.h"

#include <QImage>
#include <QPen>

QColor ColorOf(COLORREF color) {
    return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

int CQtDC::SaveDC() {
    painter_.save();
    saved_.push_back(state_);
    return static_cast<int>(saved_.size());
}

void CQtDC::RestoreDC(int saved) {
    // A positive number restores that saved state, -1 the most recent one.
    const int index = saved < 0 ? static_cast<int>(saved_.size()) + saved + 1 : saved;
    if (index < 1 || index > static_cast<int>(saved_.size()))
        return;
    // With three states saved, -1 gives index 3 and pops one, while 1 pops three. The last state
    // popped, the one saved under index, stays current.
    while (static_cast<int>(saved_.size()) >= index) {
        state_ = saved_.back();
        saved_.pop_back();
        painter_.restore();
    }
}

void CQtDC::FillRect(const RECT& rect, StockBrush brush) {
    painter_.fillRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                      ColorOf(StockBrushColor(brush)));
}

void CQtDC::StretchGreyImage(int destX, int destY, int destWidth, int destHeight, int srcX, int srcY,
                             int srcWidth, int srcHeight, const uint8_t* pixels, int width, int height) {
    if (destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || !pixels)
        return;
    // The stride is passed because these rows are packed; QImage would otherwise assume rows
    // padded to 32 bits.
    const QImage image(pixels, width, height, width, QImage::Format_Grayscale8);
    const QRect wanted(srcX, srcY, srcWidth, srcHeight);
    // With srcX = -10, srcWidth = 100, destWidth = 200 and an image 50 wide, the source becomes
    // columns 0 to 49 and the target starts at destX + 20, 100 wide.
    const QRect source = wanted.intersected(image.rect());
    if (source.isEmpty())
        return;
    // The part of the destination that the readable source covers.
    const QRect target(destX + (source.x() - srcX) * destWidth / srcWidth,
                       destY + (source.y() - srcY) * destHeight / srcHeight,
                       source.width() * destWidth / srcWidth, source.height() * destHeight / srcHeight);
    if (target.isEmpty())
        return;
    const bool shrinks = target.width() < source.width() || target.height() < source.height();
    const Qt::TransformationMode how =
        state_.mode == StretchMode::Halftone && shrinks ? Qt::SmoothTransformation : Qt::FastTransformation;
    const QImage part = image.copy(source);
    const QImage scaled =
        part.size() == target.size() ? part : part.scaled(target.size(), Qt::IgnoreAspectRatio, how);
    painter_.drawImage(target.topLeft(), scaled);
}

void CQtDC::SetPen(COLORREF color, int width) {
    state_.pen = color;
    // QPen takes width 0 as a cosmetic pen that ignores the painter's scale, hence the minimum of
    // 1.
    state_.penWidth = width < 1 ? 1 : width;
}

void CQtDC::MoveTo(int x, int y) {
    state_.position = {x, y};
}

void CQtDC::LineTo(int x, int y) {
    QPen pen(ColorOf(state_.pen));
    pen.setWidth(state_.penWidth);
    painter_.save();
    painter_.setPen(pen);
    painter_.drawLine(state_.position.x, state_.position.y, x, y);
    painter_.restore();
    state_.position = {x, y};
}

void CQtDC::FrameRect(const RECT& rect, COLORREF color) {
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return;
    const QColor c = ColorOf(color);
    painter_.fillRect(QRect(rect.left, rect.top, w, 1), c);
    // right and bottom are exclusive: with bottom = 20 the lower edge is row 19.
    painter_.fillRect(QRect(rect.left, rect.bottom - 1, w, 1), c);
    painter_.fillRect(QRect(rect.left, rect.top, 1, h), c);
    painter_.fillRect(QRect(rect.right - 1, rect.top, 1, h), c);
}
