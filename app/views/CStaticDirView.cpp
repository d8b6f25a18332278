/*
 * Draws a field of ridge directions as short segments on a grid, with discs for cores and deltas,
 * and lets the user drag a disc to another cell. The scale from cells to view pixels is cached and
 * refreshed through UpdateScale before use. A drag paints a saved picture of the view with an
 * inverting mark on top, so the field is not redrawn for each move. The core and delta arrays
 * change only on release, after which the host is told.
 */
#include "app/views/CStaticDirView.h"

#include <QMouseEvent>
#include <QPainter>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

constexpr QRgb kInsidePen = 0xFF0000FF;
constexpr QRgb kOutsidePen = 0xFFC4C4C4;
constexpr QRgb kCoreColour = 0xFFFF0000;
constexpr QRgb kDeltaColour = 0xFF00FF00;
constexpr int kMarkRadius = 4;

}  // namespace

CStaticDirView::CStaticDirView(QWidget* parent, IDirViewHost* h) : QWidget(parent), host(h) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Sized from the grid as it is at construction; Draw checks the size again because the grid
    // globals may change later.
    dirMat.Alloc(g_GridWidth, g_GridHeight);
}

CStaticDirView::~CStaticDirView() = default;

// The flag is cleared only by a resize or ResetScale. After a change of the margins or the grid
// size, ResetScale must be called, or the old scale stays in use.
void CStaticDirView::UpdateScale() {
    if (scaleValid)
        return;
    scaleValid = true;
    viewRect = {0, 0, width(), height()};
    scale = ComputeDirViewScale(viewRect, marginX, marginY, g_GridWidth, g_GridHeight);
}

void CStaticDirView::ResetScale() {
    scaleValid = false;
    UpdateScale();
}

// Not const, because a stale scale is brought up to date first.
int CStaticDirView::ViewToBlockX(int x) {
    UpdateScale();
    return ViewToBlock(x, marginX, scale.scaleX);
}

int CStaticDirView::ViewToBlockY(int y) {
    UpdateScale();
    return ViewToBlock(y, marginY, scale.scaleY);
}

// Gathers the view's fields into the form the free functions take. It is a copy, so nothing done
// to it moves a mark.
SDirSingularities CStaticDirView::Singularities() const {
    SDirSingularities s;
    s.coreCount = coreCount;
    s.deltaCount = deltaCount;
    for (int i = 0; i < 2; ++i) {
        s.cores[i] = cores[i];
        s.deltas[i] = deltas[i];
    }
    return s;
}

SGridCell CStaticDirView::ClampDragPosition(int x, int y, bool isCore, int index) const {
    return ::ClampDragPosition(Singularities(), x, y, isCore, index, g_GridWidth, g_GridHeight);
}

// Gives view pixels for a grid cell. Discs and the drag mark both use it, so they land on the same
// spot.
QPoint CStaticDirView::MarkCentre(int cellX, int cellY) {
    UpdateScale();
    return {CellMarkCentre(cellX, scale.scaleX, marginX, scale.halfScaleX),
            CellMarkCentre(cellY, scale.scaleY, marginY, scale.halfScaleY)};
}

void CStaticDirView::Draw(QPainter& painter, const RECT& area, bool drawOutside) {
    UpdateScale();
    const RECT fill = DirViewFillRect(area);
    painter.save();
    painter.fillRect(QRect(fill.left, fill.top, fill.right - fill.left, fill.bottom - fill.top), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);

    const int e = GridCellSize(g_Resolution);
    const int stride = DirViewStride(e);
    const QPen inside(QColor::fromRgba(kInsidePen), 1.0);
    const QPen outside(QColor::fromRgba(kOutsidePen), 1.0);
    // Without this test a direction matrix smaller than the grid would be read past its end. In
    // that case no segments are drawn, but the background and the discs still are.
    const bool fieldFits = dirMat.GetWidth() >= g_GridWidth && dirMat.GetHeight() >= g_GridHeight;
    for (int row = 0; fieldFits && row < g_GridHeight; row += stride) {
        for (int column = 0; column < g_GridWidth; column += stride) {
            const SDirCellBox box = DirViewCellBox(row, column, scale, marginX, marginY, stride);
            if (!CellInsideFill(box, fill))
                continue;
            if (host != nullptr) {
                // The host may colour single cells; a null brush leaves the white ground. It is
                // painted before the mask test, so masked cells get their brush too.
                if (const QBrush* brush = host->GetBlockBrush(*this, row, column))
                    painter.fillRect(QRect(box.left, box.top, box.width + 2, box.height + 2), *brush);
            }
            const QPen* pen = &inside;
            if (mask != nullptr) {
                // Index of the cell's top left pixel, row * e * width + column * e with e taken
                // out. For a mask 320 wide, e = 8, row 2 and column 3 it is (640 + 3) * 8 = 5144,
                // the same as 16 * 320 + 24. The wide type keeps the product from overflowing
                // before the range test.
                const long long index = (static_cast<long long>(row) * mask->width + column) * e;
                // A nonzero mask pixel marks the cell as outside: drawn grey, or left out when
                // drawOutside is false. A cell beyond the mask's pixels counts as inside.
                if (index < mask->pixelCount && mask->GetPixelAt(static_cast<int>(index)) != 0) {
                    if (!drawOutside)
                        continue;
                    pen = &outside;
                }
            }
            const double angle = *dirMat.At(row, column);
            if (angle == kUndefinedAngle)
                continue;  // no direction, no segment
            int dx = 0, dy = 0;
            // The offsets are half the segment: it is drawn from the centre by dx and dy both
            // ways, with dy upwards on the right-hand end.
            DirSegmentOffsets(angle, scale, stride, &dx, &dy);
            painter.setPen(*pen);
            // Pixel centres lie on integer coordinates in the segment arithmetic.
            painter.drawLine(QPointF(box.cx - dx + 0.5, box.cy + dy + 0.5),
                             QPointF(box.cx + dx + 0.5, box.cy - dy + 0.5));
        }
    }

    auto discs = [&](const SGridCell* cells, int count, QRgb colour) {
        painter.setPen(QPen(QColor::fromRgba(colour), 1.0));
        painter.setBrush(QColor::fromRgba(colour));
        // The arrays hold two entries each, so a larger count is cut to two.
        for (int i = 0; i < std::min(count, 2); ++i) {
            const QPoint c = MarkCentre(cells[i].x, cells[i].y);
            // With the centre at 50 the box runs from 46.5 to 53.5, so the disc is centred on the
            // cell's mark.
            painter.drawEllipse(QRectF(c.x() - kMarkRadius + 0.5, c.y() - kMarkRadius + 0.5, 7, 7));
        }
    };
    discs(cores, coreCount, kCoreColour);
    discs(deltas, deltaCount, kDeltaColour);
    painter.restore();
}

void CStaticDirView::paintEvent(QPaintEvent*) {
    UpdateScale();
    QPainter painter(this);
    if (dragging && !dragBackground.isNull()) {
        // The saved picture still shows the disc at its old cell, so the user sees both start and
        // current position.
        painter.drawImage(0, 0, dragBackground);
        // The mark inverts what lies under its outline.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        // This mode inverts the source before the XOR, so black becomes all ones and flips every
        // colour bit: the outline is black on white.
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Qt::NoBrush);
        const QPoint c = MarkCentre(dragX, dragY);
        painter.drawEllipse(
            QRect(c.x() - kMarkRadius, c.y() - kMarkRadius, 2 * kMarkRadius - 1, 2 * kMarkRadius - 1));
        return;
    }
    // Drawn off screen and copied once to avoid flicker. The inner block ends the buffer's painter
    // before the image is used.
    QImage buffer(std::max(1, viewRect.right), std::max(1, viewRect.bottom), QImage::Format_RGB32);
    {
        QPainter bufferPainter(&buffer);
        Draw(bufferPainter, viewRect, true);
    }
    painter.drawImage(0, 0, buffer);
}

void CStaticDirView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scaleValid = false;
    UpdateScale();
}

void CStaticDirView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragging)
        return;
    UpdateScale();
    const QPoint p = event->position().toPoint();
    const int bx = ViewToBlockX(p.x());
    const int by = ViewToBlockY(p.y());
    // A press that picks no core or delta starts no drag.
    const std::optional<SSingularityPick> pick = PickSingularity(Singularities(), bx, by);
    if (!pick)
        return;
    dragIsCore = pick->isCore;
    dragIndex = pick->index;
    // The view as it is now; the drag mark moves over it.
    dragBackground = QImage(std::max(1, viewRect.right), std::max(1, viewRect.bottom), QImage::Format_RGB32);
    {
        QPainter bufferPainter(&dragBackground);
        Draw(bufferPainter, viewRect, true);
    }
    dragging = true;
    // The start cell goes through the same clamping as later moves, so a release without a move
    // also stores a valid position.
    const SGridCell c = ClampDragPosition(bx, by);
    dragX = c.x;
    dragY = c.y;
    update();
}

void CStaticDirView::mouseMoveEvent(QMouseEvent* event) {
    UpdateScale();
    if (!dragging)
        return;
    // The button is up although no release came here, so the drag is dropped and the mark keeps
    // its old cell.
    if (!(event->buttons() & Qt::LeftButton)) {
        OnCaptureChanged();
        return;
    }
    const QPoint p = event->position().toPoint();
    const SGridCell c = ClampDragPosition(ViewToBlockX(p.x()), ViewToBlockY(p.y()));
    // Many mouse moves stay within one cell; only a change of cell needs a repaint.
    if (c.x == dragX && c.y == dragY)
        return;
    dragX = c.x;
    dragY = c.y;
    update();
}

void CStaticDirView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging || event->button() != Qt::LeftButton)
        return;
    // EndDrag leaves dragX, dragY, dragIsCore and dragIndex alone, so the new cell can still be
    // read from them below.
    EndDrag();
    SGridCell& target = dragIsCore ? cores[dragIndex] : deltas[dragIndex];
    target = {dragX, dragY};
    // Called directly, after the array holds the new cell and the drag is over, so the host reads
    // the final state and may repaint the view.
    if (host != nullptr)
        host->OnSingularityMoved(*this);
}

// Only ends the display of the drag and stores nothing. A cancelled drag therefore needs no undo,
// and a second call does nothing.
void CStaticDirView::EndDrag() {
    if (!dragging)
        return;
    dragging = false;
    dragBackground = QImage();
    update();
}

bool CStaticDirView::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
        case QEvent::Hide:
        case QEvent::UngrabMouse:
            // Losing the window, the mouse or visibility cancels the drag; the event then goes on
            // to QWidget.
            OnCaptureChanged();
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

void CStaticDirView::OnCaptureChanged() {
    EndDrag();
}
