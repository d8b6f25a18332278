/*
 * Draws the logo and the window icon with QPainter, both around the same ridge pattern. Sizes and
 * positions are fractions of the logo's height or the icon's side, so the pictures scale without
 * image files. The logo places the print in a square at the left and fits two lines of text into
 * the width that remains.
 */
#include "app/maindlg/CorvelArtwork.h"

#include <cmath>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace {

// Concentric ridge arcs of a loop, inside rect.
void DrawRidges(QPainter& p, const QRectF& rect, const QColor& colour, double width) {
    // Saved and restored so that the caller's pen and brush survive the drawing.
    p.save();
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF c = rect.center() + QPointF(0, rect.height() * 0.12);
    // Five radii of one to five steps span ten of the eleven steps: a width of 110 gives a step of
    // 10 and an outer radius of 50, which leaves 5 free on each side.
    const double step = rect.width() / 11.0;
    for (int i = 1; i <= 5; ++i) {
        const double r = step * i;
        QPainterPath path;
        path.moveTo(c.x() - r, c.y() + rect.height() * 0.35);
        path.lineTo(c.x() - r, c.y());
        // Qt counts angles counter-clockwise, so the sweep of -180 runs from the left end over the
        // top to the right. The box is centred on c.y, so the arc starts exactly where the left
        // leg ended.
        path.arcTo(QRectF(c.x() - r, c.y() - r * 1.15, 2 * r, 2 * r * 1.15), 180, -180);
        path.lineTo(c.x() + r, c.y() + rect.height() * 0.35);
        p.drawPath(path);
    }
    p.restore();
}

}  // namespace

QPixmap CorvelLogo(bool hover, const QSize& size) {
    QPixmap pixmap(size);
    const QColor back = hover ? QColor(30, 60, 110) : QColor(245, 247, 250);
    const QColor ink = hover ? QColor(255, 255, 255) : QColor(30, 60, 110);
    const QColor ridge = hover ? QColor(120, 190, 255) : QColor(90, 130, 190);
    pixmap.fill(back);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = size.height();
    QRectF print(h * 0.12, h * 0.12, h * 0.76, h * 0.76);
    p.setClipRect(print);
    DrawRidges(p, print, ridge, std::max(1.0, h / 40.0));
    p.setClipping(false);
    const double left = h * 1.0;
    // For a logo of 300 by 100 the text starts at x = 100 and has 190 pixels.
    const double room = size.width() - left - h * 0.1;
    // Each line at its height, made smaller until the painter's own metrics fit it in width.
    auto fit = [&](const QString& text, double pixels, bool bold, double width) {
        QFont font(QStringLiteral("Sans Serif"));
        font.setBold(bold);
        // Stops at the first size whose ink box and advance both fit with 2 pixels to spare, or at
        // 1 pixel if none does. The painter keeps that font, so each line must be drawn before the
        // next fit.
        for (int px = std::max(1, static_cast<int>(pixels)); px >= 1; --px) {
            font.setPixelSize(px);
            p.setFont(font);
            if (p.fontMetrics().boundingRect(text).width() + 2 <= width &&
                p.fontMetrics().horizontalAdvance(text) + 2 <= width)
                break;
        }
    };
    const QString title = QStringLiteral("Corvel");
    const QString subtitle = QStringLiteral("synthetic fingerprint generator");
    p.setPen(ink);
    fit(title, h * 0.4, true, room);
    p.drawText(QRectF(left, 0, room, h * 0.66), Qt::AlignLeft | Qt::AlignBottom, title);
    const double indent = h * 0.02;
    fit(subtitle, h * 0.12, false, room - indent);
    p.drawText(QRectF(left + indent, h * 0.7, room - indent, h * 0.25), Qt::AlignLeft | Qt::AlignTop,
               subtitle);
    return pixmap;
}

QIcon CorvelIcon() {
    QIcon icon;
    for (int side : {16, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(245, 247, 250));
        p.setPen(QPen(QColor(30, 60, 110), side / 16.0));
        // At side 16 the pen is 1 pixel wide, and the half-pixel inset centres it on the outermost
        // pixels.
        p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side / 6.0, side / 6.0);
        DrawRidges(p, QRectF(side * 0.1, side * 0.05, side * 0.8, side * 0.8), QColor(30, 60, 110),
                   std::max(1.0, side / 20.0));
        icon.addPixmap(pixmap);
    }
    return icon;
}
