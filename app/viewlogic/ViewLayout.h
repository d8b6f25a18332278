#pragma once

#include "app/viewlogic/SViewMapping.h"
#include "platform/gdi/DeviceContext.h"

// A click may open the full-size popup only when the visible part of an existing image is
// larger than the client area in at least one direction.
inline bool CanZoom(bool zoomOnClick, bool hasImage, const SViewMapping& m) {
    return zoomOnClick && hasImage &&
           (m.clientWidth < m.VisibleWidth() || m.clientHeight < m.VisibleHeight());
}

// The popup shows the visible part at one screen pixel per image pixel, centred on the view's
// window rectangle, inside a border of borderWidth pixels. Returns the popup's window rectangle;
// its client area is that rectangle less the border.
RECT PopupWindowRect(const RECT& viewWindow, int visibleWidth, int visibleHeight, int borderWidth);

// The size change that fits a control of currentWidth x currentHeight to width x height, or
// false when nothing is to change: no difference, or a difference of limit or more in either
// direction. dw and dh are current minus wanted; the parent shrinks by the same amounts.
bool FitControlDeltas(int currentWidth, int currentHeight, int width, int height, int limit, int* dw,
                      int* dh);
