/*
 * Checks the arithmetic that places a grid of direction cells in a view, and the rules for picking
 * and dragging cores and deltas on that grid. ComputeDirViewScale turns client size, margins and
 * grid size into a scale; the conversions, cell boxes and segment offsets take such a scale, while
 * picking and clamping work in whole grid cells. The expected values are worked out by hand,
 * mostly in tables whose row name is traced on failure. Much of what they pin down is rounding:
 * some functions truncate toward zero, others round to nearest.
 */
#include "app/viewlogic/DirViewGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

// Grid of area 0 at 500 dpi: 128 x 148 cells of 4 pixels.
constexpr int kGridW = 128;
constexpr int kGridH = 148;

TEST(DirViewGeometry, ScaleSpreadsTheGridOverClientAndMargins) {
    // The whole canvas at 1:1.
    const SDirViewScale full = ComputeDirViewScale(RECT{0, 0, 512, 592}, 0, 0, kGridW, kGridH);
    // Exact comparison is fine here: 512 / 128 and 592 / 148 are both 4, which a float holds
    // exactly.
    EXPECT_EQ(full.scaleX, 4.0f);
    EXPECT_EQ(full.scaleY, 4.0f);
    EXPECT_EQ(full.halfScaleX, 2.0f);
    // The output part in a 240 x 300 view: margins 128 x 240 / 256 = 120 and
    // 128 x 300 / 336 = 114; scales 480 / 128 and 528 / 148.
    const SDirViewScale cropped = ComputeDirViewScale(RECT{0, 0, 240, 300}, 120, 114, kGridW, kGridH);
    EXPECT_EQ(cropped.scaleX, 3.75f);
    // 528 / 148 has no exact float form, so the expectation repeats the same single-precision
    // division instead of a decimal literal.
    EXPECT_EQ(cropped.scaleY, 528.0f / 148.0f);
    EXPECT_EQ(cropped.halfScaleX, 1.875f);
}

TEST(DirViewGeometry, ViewToBlockAndMarkCentre) {
    const float sy = 528.0f / 148.0f;
    struct Row {
        const char* name;
        int v, margin;
        float scale;
        int expected;
    } blocks[] = {
        {"first visible column", 0, 120, 3.75f, 32},
        {"last visible column", 239, 120, 3.75f, 95},  // 359 / 3.75 = 95.7
        {"left of the view", -1, 120, 3.75f, 31},
        {"first visible row", 0, 114, sy, 31},  // 114 / 3.5676 = 31.95
        {"full canvas", 13, 0, 4.0f, 3},
        {"far left truncates toward zero", -300, 120, 3.75f, -48},
    };
    for (const Row& r : blocks) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ViewToBlock(r.v, r.margin, r.scale), r.expected);
    }
    EXPECT_EQ(CellMarkCentre(32, 3.75f, 120, 1.875f), 1);    // 1.875
    EXPECT_EQ(CellMarkCentre(0, 3.75f, 120, 1.875f), -118);  // -118.125
    EXPECT_EQ(CellMarkCentre(10, 4.0f, 0, 2.0f), 42);
    // 10 / 0 is infinity in floating point, and converting that to int is undefined in C++, so the
    // result has to be fixed before the conversion.
    EXPECT_EQ(ViewToBlock(10, 0, 0.0f), 2147483647);  // an empty view: defined, not undefined
}

// Pins both sides of the two steps: the stride drops from 3 to 2 between cell sizes 4 and 5, and
// from 2 to 1 between 8 and 9.
TEST(DirViewGeometry, StrideByCellSize) {
    EXPECT_EQ(DirViewStride(2), 3);  // 250 dpi
    EXPECT_EQ(DirViewStride(4), 3);  // 500 dpi
    EXPECT_EQ(DirViewStride(5), 2);
    EXPECT_EQ(DirViewStride(8), 2);  // 1000 dpi
    EXPECT_EQ(DirViewStride(9), 1);
}

TEST(DirViewGeometry, CellBoxes) {
    struct Row {
        const char* name;
        SDirViewScale s;
        int marginX, marginY, row, column, stride;
        SDirCellBox expected;
    } rows[] = {
        {"full canvas", {4.0f, 4.0f, 2.0f, 2.0f}, 0, 0, 33, 33, 3, {134, 134, 128, 128, 12, 12}},
        {"cropped",
         {3.75f, 528.0f / 148.0f, 1.875f, 264.0f / 148.0f},
         120,
         114,
         33,
         33,
         3,
         {6, 6, 0, 0, 12, 12}},
        // Half a cell of 2.5 pixels rounds away from zero to 3, the centre 2.5 to 3.
        {"halves round away from zero", {5.0f, 5.0f, 2.5f, 2.5f}, 0, 0, 0, 0, 2, {3, 3, -3, -3, 12, 12}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Row comes before column here, while the margins are passed x before y.
        const SDirCellBox b = DirViewCellBox(r.row, r.column, r.s, r.marginX, r.marginY, r.stride);
        EXPECT_EQ(b.cx, r.expected.cx);
        EXPECT_EQ(b.cy, r.expected.cy);
        EXPECT_EQ(b.left, r.expected.left);
        EXPECT_EQ(b.top, r.expected.top);
        EXPECT_EQ(b.width, r.expected.width);
        EXPECT_EQ(b.height, r.expected.height);
    }
}

// A box may stick out by one pixel on a side: for this 240 x 300 view it may span -1 to 241 across
// and -1 to 301 down. One pixel more drops the whole cell; it is not clipped.
TEST(DirViewGeometry, CellsReachingOutMoreThanOnePixelAreSkipped) {
    const RECT fill = DirViewFillRect(RECT{0, 0, 240, 300});
    EXPECT_TRUE(CellInsideFill({0, 0, -1, -1, 12, 12}, fill));
    EXPECT_FALSE(CellInsideFill({0, 0, -2, 5, 12, 12}, fill));
    EXPECT_TRUE(CellInsideFill({0, 0, 229, 289, 12, 12}, fill));   // right 241, bottom 301
    EXPECT_FALSE(CellInsideFill({0, 0, 230, 100, 12, 12}, fill));  // right 242
}

// The offset is half scale x stride x 0.9, times cosine for dx and sine for dy, then truncated.
// The cosine of M_PI / 2 is a tiny number rather than zero, and truncation turns it into the
// expected 0. For the falling diagonal -3.82 must give -3; rounding down would give -4 and make
// the two diagonals unequal.
TEST(DirViewGeometry, SegmentOffsets) {
    const SDirViewScale s{4.0f, 4.0f, 2.0f, 2.0f};
    struct Row {
        const char* name;
        double angle;
        int dx, dy;
    } rows[] = {
        {"horizontal", 0.0, 5, 0},  // 2 x 3 x 0.9 = 5.4
        {"vertical", M_PI / 2, 0, 5},
        {"diagonal", M_PI / 4, 3, 3},  // 3.82
        {"falling diagonal truncates toward zero", -M_PI / 4, 3, -3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int dx = 0, dy = 0;
        DirSegmentOffsets(r.angle, s, 3, &dx, &dy);
        EXPECT_EQ(dx, r.dx);
        EXPECT_EQ(dy, r.dy);
    }
}

SDirSingularities Loop(SGridCell core, SGridCell delta) {
    SDirSingularities s;
    s.coreCount = 1;
    s.deltaCount = 1;
    s.cores[0] = core;
    s.deltas[0] = delta;
    return s;
}

// The order of the arguments matters: in the clamp tests core 0 and core 1, and delta 0 and delta
// 1, have different limits.
SDirSingularities Whorl(SGridCell c0, SGridCell c1, SGridCell d0, SGridCell d1) {
    SDirSingularities s;
    s.coreCount = 2;
    s.deltaCount = 2;
    s.cores[0] = c0;
    s.cores[1] = c1;
    s.deltas[0] = d0;
    s.deltas[1] = d1;
    return s;
}

// A point exactly on a cell wins over a neighbour, whichever kind it is; failing that, cores come
// before deltas and lower indexes before higher ones. Neighbours count up to a squared distance of
// 2, so the eight surrounding cells match and (12, 10) beside a core at (10, 10) does not.
TEST(DirViewGeometry, PickOrder) {
    using Pick = std::optional<SSingularityPick>;
    const SDirSingularities loop = Loop({10, 10}, {10, 20});
    const SDirSingularities adjacent = Loop({10, 10}, {11, 10});
    const SDirSingularities twoCores = Whorl({10, 10}, {11, 11}, {0, 40}, {30, 40});
    // Keeps the coordinates of the loop and clears just the counts, so a search that ignored them
    // would still find the core at (10, 10).
    SDirSingularities none = loop;
    none.coreCount = 0;
    none.deltaCount = 0;
    struct Row {
        const char* name;
        const SDirSingularities* s;
        int bx, by;
        Pick expected;
    } rows[] = {
        {"on the core", &loop, 10, 10, SSingularityPick{true, 0}},
        {"on the delta", &loop, 10, 20, SSingularityPick{false, 0}},
        {"diagonal neighbour (squared distance 2)", &loop, 11, 11, SSingularityPick{true, 0}},
        {"two cells away (squared distance 4)", &loop, 12, 10, std::nullopt},
        {"near the delta", &loop, 9, 21, SSingularityPick{false, 0}},
        {"a delta on the cell beats a core next to it", &adjacent, 11, 10, SSingularityPick{false, 0}},
        {"near two cores: the first", &twoCores, 11, 10, SSingularityPick{true, 0}},
        {"on the second core, next to the first", &twoCores, 11, 11, SSingularityPick{true, 1}},
        {"counts limit the search", &none, 10, 10, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PickSingularity(*r.s, r.bx, r.by), r.expected);
    }
}

// The limits come from where the other points lie now. With the core at (60, 50) and the delta to
// its right, the delta may not go left of column 61 or above row 51, so (30, 20) becomes (61, 51).
// Two cores may share a row: core 0 stops at row 45, that of core 1. With crossed deltas core 0
// has the bounds 101 and 19, and 19 is taken. The grid limit is applied last, so an upper bound of
// -1 ends as 0.
TEST(DirViewGeometry, ClampDragPosition) {
    const SDirSingularities loopRight = Loop({60, 50}, {80, 100});  // delta right of the core
    const SDirSingularities loopLeft = Loop({60, 50}, {40, 100});   // delta left of the core
    const SDirSingularities loopEqual = Loop({60, 50}, {60, 100});  // same column
    const SDirSingularities whorl = Whorl({50, 40}, {70, 45}, {20, 100}, {100, 105});
    const SDirSingularities swapped = Whorl({50, 40}, {70, 45}, {100, 100}, {20, 105});
    const SDirSingularities edgeDeltas = Whorl({50, 40}, {70, 45}, {0, 100}, {0, 100});
    const SDirSingularities topDelta = Loop({60, 50}, {80, 0});
    struct Row {
        const char* name;
        const SDirSingularities* s;
        bool isCore;
        int index, x, y;
        SGridCell expected;
    } rows[] = {
        {"loop delta stays right of and below the core", &loopRight, false, 0, 30, 20, {61, 51}},
        {"loop delta free elsewhere", &loopRight, false, 0, 90, 140, {90, 140}},
        {"loop delta on the left side stays left", &loopLeft, false, 0, 70, 120, {59, 120}},
        {"loop core stays left of and above the delta", &loopRight, true, 0, 100, 120, {79, 99}},
        {"loop core free up and left", &loopRight, true, 0, 10, 10, {10, 10}},
        {"loop core right of a left delta", &loopLeft, true, 0, 0, 0, {41, 0}},
        {"equal columns give no horizontal limit", &loopEqual, true, 0, 0, 120, {0, 99}},
        {"equal columns for the delta", &loopEqual, false, 0, 127, 0, {127, 51}},
        {"grid bounds", &loopRight, false, 0, 500, 500, {127, 147}},
        {"whorl core 0 between the deltas and not below core 1", &whorl, true, 0, 10, 60, {21, 45}},
        {"whorl core 1 not above core 0", &whorl, true, 1, 120, 10, {99, 40}},
        {"whorl core 1 above the deltas", &whorl, true, 1, 60, 120, {60, 99}},
        {"whorl delta 0 left of both cores and below them", &whorl, false, 0, 60, 30, {49, 46}},
        {"whorl delta 1 right of both cores", &whorl, false, 1, 10, 200, {71, 147}},
        {"crossed bounds: the upper wins", &swapped, true, 0, 50, 40, {19, 40}},
        {"an upper bound below the grid stays on it", &edgeDeltas, true, 0, 50, 40, {0, 40}},
        {"a delta on the top row keeps its core on the grid", &topDelta, true, 0, 60, 50, {60, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The function takes the position before the kind and index, unlike the order of the
        // fields in Row.
        EXPECT_EQ(ClampDragPosition(*r.s, r.x, r.y, r.isCore, r.index, kGridW, kGridH), r.expected);
    }
}

}  // namespace
