#pragma once

#include "platform/gdi/DeviceContext.h"

// Editing of the contact ellipse, in image pixels. The handles are the midpoints of the four
// sides of the bounding rectangle; the whole ellipse moves when the press lies inside it.
enum EllipseHandle {
    kHandleNone = 0,
    kHandleTop = 1,
    kHandleBottom = 2,
    kHandleLeft = 3,
    kHandleRight = 4,
    kHandleMove = 5
};

// Squared distance below which a press catches a handle (10 image pixels).
inline constexpr int kHandleCaptureSquared = 100;
// The ellipse never becomes narrower than two pixels across: its semi-axes stay at least 1.
inline constexpr int kMinEllipseExtent = 2;

// The handle under (x, y): the top, bottom, left and right handles in that order, then the
// inside of the ellipse, else kHandleNone.
int EllipseHitTest(const RECT& ellipse, int x, int y);

// The rectangle while handle is dragged to image point (x, y) from (startX, startY). A side
// stops two pixels before the opposite one, so the ellipse neither flattens nor inverts.
RECT EllipseDragRect(const RECT& ellipse, int handle, int x, int y, int startX, int startY);

// A drag is kept only when it ends inside the client area.
inline bool EllipseDragCommits(int viewX, int viewY, int clientWidth, int clientHeight) {
    return viewX >= 0 && viewX < clientWidth && viewY >= 0 && viewY < clientHeight;
}
