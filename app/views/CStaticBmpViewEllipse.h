#pragma once

#include <QImage>

#include "app/views/CStaticBmpView.h"

// An image view with an editable ellipse (image pixels): its four side handles move one side,
// a press inside moves the whole. The drag shows an XOR outline over the view as it was when
// the drag began; a release inside the view stores the rectangle and tells the host (queued),
// a release outside or a lost mouse keeps the old one. No popup, no click notification.
class CStaticBmpViewEllipse : public CStaticBmpView {
  public:
    explicit CStaticBmpViewEllipse(QWidget* parent = nullptr, IBmpViewHost* host = nullptr);
    ~CStaticBmpViewEllipse() override;

    int HitTest(int x, int y) const;
    void BeginDrag(int viewX, int viewY, int handle);
    void DrawDragEllipse(bool erase, int viewX, int viewY);
    void EndDrag(int viewX, int viewY);
    bool IsDragging() const { return dragging; }
    const RECT& DragRect() const { return dragRect; }

    RECT ellipseRect{};

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void UpdateCursor() override {}

  private:
    void OnCaptureChanged();

    int dragHandle = 0;
    bool dragging = false;
    QImage dragBackground;
    int lastMouseX = 0;
    int lastMouseY = 0;
    int dragStartX = 0;
    int dragStartY = 0;
    RECT dragRect{};
};
