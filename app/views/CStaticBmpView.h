#pragma once

#include <QCursor>
#include <QWidget>

#include "app/viewlogic/SViewMapping.h"
#include "app/views/IViewHost.h"
#include "foundation/image/CBmpImage.h"

class CMinutiaeTemplate;
class QEventLoop;
class QPainter;

// A view that is also its image: it stretches the visible part of the image (less
// displayCropX and displayCropY at each side) over its client area, draws the minutiae and
// singularities of overlayTemplate over it, lets its host draw last, reports clicks to the
// host in image pixels and, with zoomOnClick, shows the image at full size in a popup while
// the left button is held. QWidget::width() and CBmpImage::width clash: use Image() for the
// image's fields.
class CStaticBmpView : public QWidget, public CBmpImage {
  public:
    explicit CStaticBmpView(QWidget* parent = nullptr, IBmpViewHost* host = nullptr);
    ~CStaticBmpView() override;

    void SetHost(IBmpViewHost* h) { host = h; }
    IBmpViewHost* GetHost() const { return host; }
    CBmpImage& Image() { return *this; }
    const CBmpImage& Image() const { return *this; }

    // Integer mapping at the current client size (the popup's while the popup paints).
    SViewMapping Mapping() const;
    int ImageToViewX(int x) const { return Mapping().ImageToViewX(x); }
    int ImageToViewY(int y) const { return Mapping().ImageToViewY(y); }
    int ImageToViewDist(int d) const { return Mapping().ImageToViewDist(d); }
    int ViewToImageX(int x) const { return Mapping().ViewToImageX(x); }
    int ViewToImageY(int y) const { return Mapping().ViewToImageY(y); }
    void ImageToViewPoint(QPoint& p) const;
    // Corner form.
    void ImageToViewRect(RECT& r) const;
    // Origin and size form.
    void ImageToViewRect(QRect& r) const;

    bool CanZoom() const;
    // The image, the template overlay and the host's overlay, off screen, then one copy.
    void Draw(QPainter& target, const RECT& paint);

    // The image operations, then a repaint.
    void CopyData(const CBmpImage& src) override;
    void CopyRegion(const CBmpImage& src, int x0, int x1, int y0, int y1, bool useOverlay) override;

    // The output copy (overlay pixels white) as an 8-bit grey image on the clipboard, also as
    // BMP bytes; false without an image.
    bool CopyToClipboard();

    // The client size the mapping uses: the widget's, or the popup's while it paints.
    int ClientWidth() const { return popupWidth >= 0 ? popupWidth : QWidget::width(); }
    int ClientHeight() const { return popupHeight >= 0 ? popupHeight : QWidget::height(); }

    bool notifyParent = true;
    bool zoomOnClick = false;
    CMinutiaeTemplate* overlayTemplate = nullptr;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

    RECT ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
    // The pixels of the view without any drag feedback, for the drags' cached background.
    QImage RenderClient();
    // The cursor for the current zoom state (the ellipse view sets its own).
    virtual void UpdateCursor();

    IBmpViewHost* host;

  private:
    friend class CBitmapPopupWnd;
    void DrawTemplate(QPainter& painter, const RECT& paint);

    int popupWidth = -1;
    int popupHeight = -1;
};

// The full-size popup of a view: the visible part at one screen pixel per image pixel inside a
// thin border, centred on the view, shown while the left button is held.
class CBitmapPopupWnd : public QWidget {
  public:
    explicit CBitmapPopupWnd(CStaticBmpView& view);

    // Shows the popup and returns when the button is released or the popup loses the mouse;
    // false when the application is quitting.
    static bool ShowPopup(CStaticBmpView& view);
    bool IsClosed() const { return closed; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Close();

    CStaticBmpView& ownerView;
    bool closed = false;
    QEventLoop* loop = nullptr;
};

// The cursor shown while a click would open the popup: a magnifying glass.
QCursor ZoomCursor();

// Fits a control to width x height when it differs by less than limit in both directions,
// resizing its parent by the same amounts (keeping both top-left corners).
void ResizeControlAndParent(QWidget* control, int width, int height, int limit);
