/*
 * Lets the user drag an ellipse, or one of its sides, over a still copy of the view. A press that
 * hits a handle starts the drag, moves recompute dragRect and repaint, and EndDrag either stores
 * it in ellipseRect or drops it. Until then ellipseRect is unchanged, so cancelling needs no undo.
 * Mouse positions come in view pixels and are turned into image pixels before they meet either
 * rectangle.
 */
#include "app/views/CStaticBmpViewEllipse.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/viewlogic/EllipseEdit.h"

namespace {

Qt::CursorShape HandleCursor(int handle) {
    switch (handle) {
        case kHandleTop:
        case kHandleBottom:
            return Qt::SizeVerCursor;
        case kHandleLeft:
        case kHandleRight:
            return Qt::SizeHorCursor;
        case kHandleMove:
            return Qt::SizeAllCursor;
        default:
            return Qt::ArrowCursor;
    }
}

}  // namespace

CStaticBmpViewEllipse::CStaticBmpViewEllipse(QWidget* parent, IBmpViewHost* h) : CStaticBmpView(parent, h) {}

CStaticBmpViewEllipse::~CStaticBmpViewEllipse() {
    // The position -1, -1 lies outside the client area and stands for a cancelled drag, here and
    // for a lost mouse.
    if (dragging)
        EndDrag(-1, -1);
}

int CStaticBmpViewEllipse::HitTest(int x, int y) const {
    return EllipseHitTest(ellipseRect, x, y);
}

void CStaticBmpViewEllipse::BeginDrag(int viewX, int viewY, int handle) {
    dragging = true;
    dragHandle = handle;
    dragStartX = ViewToImageX(viewX);
    dragStartY = ViewToImageY(viewY);
    // RenderClient draws the view without the outline, so the copy can serve as ground for every
    // later frame.
    dragBackground = RenderClient();
    // Sets dragRect at once, so a release without a move does not store the rectangle of an
    // earlier drag.
    DrawDragEllipse(false, viewX, viewY);
}

void CStaticBmpViewEllipse::DrawDragEllipse(bool erase, int viewX, int viewY) {
    if (!erase) {
        lastMouseX = viewX;
        lastMouseY = viewY;
    }
    // Always worked out from the original ellipse and the start point, not from the last dragRect,
    // so rounding does not add up over many moves. With erase set, the last position is used
    // again.
    dragRect = EllipseDragRect(ellipseRect, dragHandle, ViewToImageX(lastMouseX), ViewToImageY(lastMouseY),
                               dragStartX, dragStartY);
    update();
}

void CStaticBmpViewEllipse::EndDrag(int viewX, int viewY) {
    if (!dragging)
        return;
    // Cleared first, so a loss of the mouse reported after the release finds no drag and cannot
    // cancel it.
    dragging = false;
    dragBackground = QImage();
    update();
    if (!EllipseDragCommits(viewX, viewY, ClientWidth(), ClientHeight()))
        return;
    ellipseRect = dragRect;
    // Queued so that the host runs after the mouse event has been handled. Since this is the
    // context object, Qt drops the call if the view is destroyed before then; host is read when
    // the call runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (host != nullptr)
                host->OnEllipseChanged(*this);
        },
        Qt::QueuedConnection);
}

void CStaticBmpViewEllipse::paintEvent(QPaintEvent* event) {
    if (!dragging || dragBackground.isNull()) {
        CStaticBmpView::paintEvent(event);
        return;
    }
    // The copy is detached when the painter opens it, so dragBackground stays free of outlines.
    QImage frame = dragBackground;
    {
        QPainter p(&frame);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        // XOR with cyan flips green and blue: the outline is red on white and cyan on black.
        p.setPen(QPen(QColor(0, 255, 255), 2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        const RECT r = Mapping().ImageToViewRect(dragRect);
        p.drawEllipse(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    }
    QPainter painter(this);
    painter.drawImage(0, 0, frame);
}

// The base class is not called, which is why this view neither zooms nor reports clicks.
void CStaticBmpViewEllipse::mousePressEvent(QMouseEvent* event) {
    if (dragging || event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const int h = HitTest(ViewToImageX(p.x()), ViewToImageY(p.y()));
    if (h != kHandleNone)
        BeginDrag(p.x(), p.y(), h);
}

void CStaticBmpViewEllipse::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging && event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        EndDrag(p.x(), p.y());
    }
}

void CStaticBmpViewEllipse::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (dragging) {
        // A move without the button means the release went elsewhere: the mouse was lost.
        if (!(event->buttons() & Qt::LeftButton)) {
            OnCaptureChanged();
            return;
        }
        DrawDragEllipse(false, p.x(), p.y());
        return;
    }
    // Outside a drag the cursor tells which handle a press would take.
    setCursor(HandleCursor(HitTest(ViewToImageX(p.x()), ViewToImageY(p.y()))));
}

bool CStaticBmpViewEllipse::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
        case QEvent::Hide:
        case QEvent::UngrabMouse:
            // The drag is dropped before the base class handles the event as usual.
            OnCaptureChanged();
            break;
        default:
            break;
    }
    return CStaticBmpView::event(e);
}

void CStaticBmpViewEllipse::OnCaptureChanged() {
    if (dragging)
        EndDrag(-1, -1);
}
