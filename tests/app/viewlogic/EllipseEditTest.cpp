/*
 * Checks the three decisions behind editing an ellipse with the mouse, on plain numbers and
 * without a window. EllipseHitTest tells which handle a point grabs, EllipseDragRect turns that
 * handle and the mouse position into a new bounding rectangle, and EllipseDragCommits decides
 * whether the place of release lets the change stand.
 */
#include "app/viewlogic/EllipseEdit.h"

#include <gtest/gtest.h>

namespace {

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Centre (200, 300), semi-axes 100; handles at (200, 200), (200, 400), (100, 300), (300, 300).
const RECT kEllipse{100, 200, 300, 400};

// Handles are tried before the inside, and they reach 9 pixels but not 10. The odd-size rows show
// that distances run from the truncated handle: 11 / 2 = 5 puts the right handle at 5 + 5 = 10, so
// x = 20 misses although the true edge at 11 is just 9 away.
TEST(EllipseEdit, HitTest) {
    struct Row {
        const char* name;
        RECT ellipse;
        int x, y, expected;
    } rows[] = {
        {"on the top handle", kEllipse, 200, 200, kHandleTop},
        {"9 below the top handle", kEllipse, 200, 209, kHandleTop},
        {"on the bottom handle", kEllipse, 203, 404, kHandleBottom},
        {"on the left handle", kEllipse, 95, 305, kHandleLeft},
        {"9 right of the right handle", kEllipse, 309, 300, kHandleRight},
        {"10 right of the right handle", kEllipse, 310, 300, kHandleNone},
        {"centre", kEllipse, 200, 300, kHandleMove},
        {"inside near the rim", kEllipse, 270, 370, kHandleMove},   // 0.49 + 0.49
        {"outside near the rim", kEllipse, 272, 372, kHandleNone},  // 0.5184 + 0.5184
        {"far away", kEllipse, 0, 0, kHandleNone},
        // In a small ellipse every handle is near: the top one wins.
        {"small ellipse centre", RECT{0, 0, 10, 10}, 5, 5, kHandleTop},
        // Odd sizes truncate: centre (5, 20), semi-axes 5 and 20, the right handle at (10, 20).
        {"odd size right handle", RECT{0, 0, 11, 41}, 19, 20, kHandleRight},
        {"odd size not from the true edge", RECT{0, 0, 11, 41}, 20, 20, kHandleNone},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(EllipseHitTest(r.ellipse, r.x, r.y), r.expected);
    }
}

TEST(EllipseEdit, FlatEllipseHasNoInside) {
    // The width 1 halves to a semi-axis of 0, by which the inside test cannot divide. The point is
    // 50 pixels from the nearest handle, so no handle hides that case.
    EXPECT_EQ(EllipseHitTest(RECT{0, 0, 1, 200}, 0, 50), kHandleNone);
}

// A side goes to the mouse coordinate itself but stops 2 pixels before the opposite side. Moving
// the whole shifts by the distance from the last two arguments: (210, 290) against (200, 300) is
// +10, -10.
TEST(EllipseEdit, DragRectMovesOneSideOrTheWhole) {
    struct Row {
        const char* name;
        int handle, x, y;
        RECT expected;
    } rows[] = {
        {"top up", kHandleTop, 0, 150, {100, 150, 300, 400}},
        {"top near the bottom", kHandleTop, 0, 397, {100, 397, 300, 400}},
        {"top onto the bottom stops 2 before", kHandleTop, 0, 400, {100, 398, 300, 400}},
        {"top past the bottom", kHandleTop, 0, 900, {100, 398, 300, 400}},
        {"bottom past the top", kHandleBottom, 0, 150, {100, 200, 300, 202}},
        {"left past the right", kHandleLeft, 299, 0, {298, 200, 300, 400}},
        {"right out", kHandleRight, 350, 0, {100, 200, 350, 400}},
        {"right past the left", kHandleRight, -40, 0, {100, 200, 102, 400}},
        {"whole ellipse", kHandleMove, 210, 290, {110, 190, 310, 390}},
        {"no handle", kHandleNone, 10, 10, kEllipse},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(SameRect(EllipseDragRect(kEllipse, r.handle, r.x, r.y, 200, 300), r.expected));
    }
}

TEST(EllipseEdit, SemiAxesStayAtLeastOnePixel) {
    // What the distortion page derives from the rectangle: (right - left) x 0.5 and the hit
    // test's integer semi-axes.
    for (int handle : {kHandleTop, kHandleBottom, kHandleLeft, kHandleRight}) {
        // The values lie on, beside and far beyond the sides of kEllipse. The gap of 2 matters
        // because a width of 1 would halve to 0 in integers.
        for (int v : {-1000, 0, 199, 200, 201, 299, 300, 301, 399, 400, 401, 1000}) {
            const RECT r = EllipseDragRect(kEllipse, handle, v, v, 200, 300);
            EXPECT_GE((r.right - r.left) * 0.5, 1.0) << handle << " " << v;
            EXPECT_GE((r.bottom - r.top) / 2, 1) << handle << " " << v;
        }
    }
}

TEST(EllipseEdit, DragCommitsOnlyInsideTheClientArea) {
    EXPECT_TRUE(EllipseDragCommits(0, 0, 240, 300));
    EXPECT_TRUE(EllipseDragCommits(239, 299, 240, 300));
    EXPECT_FALSE(EllipseDragCommits(240, 10, 240, 300));
    EXPECT_FALSE(EllipseDragCommits(10, 300, 240, 300));
    EXPECT_FALSE(EllipseDragCommits(-1, -1, 240, 300));
}

}  // namespace
