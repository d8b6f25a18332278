#pragma once

#include "platform/gdi/DeviceContext.h"

class QBrush;
class QPainter;
class CStaticBmpView;
class CStaticBmpViewEllipse;
class CStaticDirView;

// What a page or dialog offers the image views it owns. Every call is synchronous on the
// user-interface thread except OnEllipseChanged, which the view queues so that it runs after
// the mouse handler has returned. The defaults do nothing.
class IBmpViewHost {
  public:
    virtual ~IBmpViewHost() = default;

    // WM_BMPVIEW_DRAW_OVERLAY: a further overlay, drawn last into the view's off-screen buffer (client
    // coordinates of the surface painted: the view, or the zoom popup, during which the view maps at the
    // popup's scale). The painter's state is restored afterwards.
    virtual void DrawOverlay(CStaticBmpView& view, QPainter& painter, const RECT& paint) {
        (void)view, (void)painter, (void)paint;
    }
    // WM_BMPVIEW_LBUTTONDOWN and WM_BMPVIEW_RBUTTONDOWN: a left click that opened no popup,
    // and a right click, in image pixels.
    virtual void OnViewLeftClick(CStaticBmpView& view, int x, int y) { (void)view, (void)x, (void)y; }
    virtual void OnViewRightClick(CStaticBmpView& view, int x, int y) { (void)view, (void)x, (void)y; }
    // WM_ELLIPSE_CHANGED: an ellipse drag ended inside the view; the view's ellipseRect holds
    // the new rectangle.
    virtual void OnEllipseChanged(CStaticBmpViewEllipse& view) { (void)view; }
};

class IDirViewHost {
  public:
    virtual ~IDirViewHost() = default;

    // WM_DIRVIEW_SINGULARITY_MOVED: a singularity drag ended with the button released; its new
    // cell is already stored.
    virtual void OnSingularityMoved(CStaticDirView& view) { (void)view; }
    // WM_DIRVIEW_BLOCK_BRUSH: the brush to paint under the segment of a drawn cell, or null for
    // none. It must stay valid until the paint ends.
    virtual const QBrush* GetBlockBrush(CStaticDirView& view, int row, int column) {
        (void)view, (void)row, (void)column;
        return nullptr;
    }
};
