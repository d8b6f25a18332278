/*
 * Finds which part of the contact ellipse a press takes and computes the rectangle that results
 * from dragging it. The handle from EllipseHitTest selects the side that EllipseDragRect moves;
 * neither function keeps state.
 */
#include "app/viewlogic/EllipseEdit.h"

#include <algorithm>

namespace {

int Squared(int v) {
    return v * v;
}

}  // namespace

int EllipseHitTest(const RECT& r, int x, int y) {
    const int cx = (r.left + r.right) / 2;
    const int cy = (r.top + r.bottom) / 2;
    const int rx = (r.right - r.left) / 2;
    const int ry = (r.bottom - r.top) / 2;
    // The limit is strict, so 9 pixels away catches and 10 does not. Where handles of a small
    // ellipse overlap, the earlier test wins.
    if (Squared(x - cx) + Squared(y - (cy - ry)) < kHandleCaptureSquared)
        return kHandleTop;
    if (Squared(x - cx) + Squared(y - (cy + ry)) < kHandleCaptureSquared)
        return kHandleBottom;
    if (Squared(y - cy) + Squared(x - (cx - rx)) < kHandleCaptureSquared)
        return kHandleLeft;
    if (Squared(y - cy) + Squared(x - (cx + rx)) < kHandleCaptureSquared)
        return kHandleRight;
    // Guards the divisions below; it follows the handle tests, so a flat ellipse can still be
    // caught by its handles.
    if (rx == 0 || ry == 0)
        return kHandleNone;
    const double ex = static_cast<double>(x - cx) / rx;
    const double ey = static_cast<double>(y - cy) / ry;
    return ex * ex + ey * ey < 1.0 ? kHandleMove : kHandleNone;
}

RECT EllipseDragRect(const RECT& ellipse, int handle, int x, int y, int startX, int startY) {
    RECT r = ellipse;
    switch (handle) {
        case kHandleTop:
            // With bottom at 50, dragging to y = 70 stops at 48.
            r.top = std::min(y, r.bottom - kMinEllipseExtent);
            break;
        case kHandleBottom:
            r.bottom = std::max(y, r.top + kMinEllipseExtent);
            break;
        case kHandleLeft:
            r.left = std::min(x, r.right - kMinEllipseExtent);
            break;
        case kHandleRight:
            r.right = std::max(x, r.left + kMinEllipseExtent);
            break;
        case kHandleMove:
            // The offset counts from the press, so ellipse must be the rectangle as it was then;
            // feeding back an already moved one would add the offset again.
            r.left += x - startX;
            r.right += x - startX;
            r.top += y - startY;
            r.bottom += y - startY;
            break;
        default:
            break;
    }
    return r;
}
