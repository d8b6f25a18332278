/*
 * Plain integer geometry for the view: it places the full-size popup and decides whether a
 * control's size is close enough to be fitted.
 */
#include "app/viewlogic/ViewLayout.h"

#include <cstdlib>

RECT PopupWindowRect(const RECT& viewWindow, int visibleWidth, int visibleHeight, int borderWidth) {
    // With a view from 100 to 300, a visible width of 500 and a border of 1, left is -50 and the
    // window runs from -51 to 451.
    const int left = (viewWindow.left + viewWindow.right) / 2 - visibleWidth / 2;
    const int top = (viewWindow.top + viewWindow.bottom) / 2 - visibleHeight / 2;
    return {left - borderWidth, top - borderWidth, left + visibleWidth + borderWidth,
            top + visibleHeight + borderWidth};
}

bool FitControlDeltas(int currentWidth, int currentHeight, int width, int height, int limit, int* dw,
                      int* dh) {
    *dw = currentWidth - width;
    *dh = currentHeight - height;
    if (*dw == 0 && *dh == 0)
        return false;
    return std::abs(*dw) < limit && std::abs(*dh) < limit;
}
