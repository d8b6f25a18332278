/*
 * Converts between view pixels and orientation grid cells, and decides which singularity a press
 * takes and how far it may be dragged. ComputeDirViewScale supplies the scale that the conversions
 * and the cell boxes use, so they must get the same margins as it did. Picking and dragging work
 * purely in grid cells, after ViewToBlock has translated the mouse position.
 */
#include "app/viewlogic/DirViewGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Truncation toward zero that stays defined for values outside int (a zero scale).
int TruncateToInt(float v) {
    // The negated comparison also catches NaN, which gives 0; other values here are too small and
    // give INT_MIN.
    if (!(v > static_cast<float>(INT_MIN)))
        return v != v ? 0 : INT_MIN;
    // INT_MAX becomes 2147483648 as a float, so the strict comparison keeps out that value, whose
    // cast would overflow.
    if (!(v < static_cast<float>(INT_MAX)))
        return INT_MAX;
    return static_cast<int>(v);
}

int RoundHalfAway(float v) {
    return static_cast<int>(std::lround(v));
}

int SquaredDistance(const SGridCell& c, int x, int y) {
    return (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
}

}  // namespace

SDirViewScale ComputeDirViewScale(const RECT& client, int marginX, int marginY, int gridWidth,
                                  int gridHeight) {
    SDirViewScale s;
    // A client width of 400 with a margin of 20 and 44 columns gives (400 + 40) / 44 = 10 pixels
    // per cell.
    s.scaleX = static_cast<float>(client.right + 2 * marginX - client.left) / static_cast<float>(gridWidth);
    s.scaleY = static_cast<float>(client.bottom + 2 * marginY - client.top) / static_cast<float>(gridHeight);
    s.halfScaleX = s.scaleX * 0.5f;
    s.halfScaleY = s.scaleY * 0.5f;
    return s;
}

int ViewToBlock(int v, int margin, float scale) {
    // With margin 20 and scale 10, v = 35 gives 5.5 and so cell 5. Truncation goes toward zero, so
    // v = -25 gives -0.5 and still reports cell 0.
    return TruncateToInt(static_cast<float>(v + margin) / scale);
}

int CellMarkCentre(int cell, float scale, int margin, float halfScale) {
    return TruncateToInt(static_cast<float>(cell) * scale - static_cast<float>(margin) + halfScale);
}

int DirViewStride(int cellSize) {
    if (cellSize <= 4)
        return 3;
    if (cellSize <= 8)
        return 2;
    return 1;
}

SDirCellBox DirViewCellBox(int row, int column, const SDirViewScale& s, int marginX, int marginY,
                           int stride) {
    // The half cell is rounded before the stride multiplies it, which keeps the box symmetric
    // about its centre. At scale 5 and stride 2 the half is 3, so the box is 12 wide, not 10.
    const int hx = RoundHalfAway(s.halfScaleX);
    const int hy = RoundHalfAway(s.halfScaleY);
    SDirCellBox b;
    // Rounds before the margin is taken off, where CellMarkCentre truncates at the end: column 0
    // at scale 5 without margin gives 3 here and 2 there.
    b.cx = RoundHalfAway(static_cast<float>(column) * s.scaleX + s.halfScaleX) - marginX;
    b.cy = RoundHalfAway(s.scaleY * static_cast<float>(row) + s.halfScaleY) - marginY;
    b.left = b.cx - stride * hx;
    b.top = b.cy - stride * hy;
    b.width = 2 * stride * hx;
    b.height = 2 * stride * hy;
    return b;
}

RECT DirViewFillRect(const RECT& area) {
    return {area.left - 1, area.top - 1, area.right + 1, area.bottom + 1};
}

bool CellInsideFill(const SDirCellBox& c, const RECT& fill) {
    // Edges may touch: a cell ending exactly on the right or bottom of the fill still counts as
    // inside.
    return c.left >= fill.left && c.top >= fill.top && c.left + c.width <= fill.right &&
           c.top + c.height <= fill.bottom;
}

// Each axis uses its own half scale, so the segment stretches with cells that are not square. A
// half scale of 5, stride 2 and angle 0 give dx = 9 and dy = 0.
void DirSegmentOffsets(double angle, const SDirViewScale& s, int stride, int* dx, int* dy) {
    *dx = static_cast<int>(std::cos(angle) * s.halfScaleX * stride * 0.9);
    *dy = static_cast<int>(std::sin(angle) * s.halfScaleY * stride * 0.9);
}

std::optional<SSingularityPick> PickSingularity(const SDirSingularities& s, int bx, int by) {
    // The arrays hold two entries each, so the clamp keeps the loops inside them whatever the
    // counts say.
    const int cores = std::clamp(s.coreCount, 0, 2);
    const int deltas = std::clamp(s.deltaCount, 0, 2);
    for (int i = 0; i < cores; ++i)
        if (s.cores[i].x == bx && s.cores[i].y == by)
            return SSingularityPick{true, i};
    for (int i = 0; i < deltas; ++i)
        if (s.deltas[i].x == bx && s.deltas[i].y == by)
            return SSingularityPick{false, i};
    // Below 4 means the eight neighbouring cells: (1, 1) away gives 2 and is caught, (2, 0) gives
    // 4 and is not. Exact hits came first, so a delta under the press beats a core beside it.
    for (int i = 0; i < cores; ++i)
        if (SquaredDistance(s.cores[i], bx, by) < 4)
            return SSingularityPick{true, i};
    for (int i = 0; i < deltas; ++i)
        if (SquaredDistance(s.deltas[i], bx, by) < 4)
            return SSingularityPick{false, i};
    return std::nullopt;
}

SGridCell ClampDragPosition(const SDirSingularities& s, int x, int y, bool isCore, int index, int gridWidth,
                            int gridHeight) {
    int minX = 0, maxX = gridWidth - 1, minY = 0, maxY = gridHeight - 1;
    const SGridCell& c0 = s.cores[0];
    const SGridCell& c1 = s.cores[1];
    const SGridCell& d0 = s.deltas[0];
    const SGridCell& d1 = s.deltas[1];
    if (isCore && s.coreCount == 2) {
        // With two cores, deltas[0] bounds them on the left and deltas[1] on the right, both
        // exclusive.
        minX = std::max(0, d0.x + 1);
        maxX = std::min(maxX, d1.x - 1);
        // Core 0 may reach the row of core 1 but not pass below it; the next test is the mirror
        // rule for core 1.
        if (index == 0)
            maxY = std::min(maxY, c1.y);
        if (index == 1)
            minY = std::max(0, c0.y);
        // With deltas on rows 20 and 24 the lowest row left for a core is 19.
        maxY = std::min(maxY, std::min(d0.y, d1.y) - 1);
    } else if (isCore) {
        const SGridCell& core = s.cores[index == 1 ? 1 : 0];
        // A single core stays on its present side of deltas[0]. When both share a column neither
        // test applies and the whole width stays open.
        if (d0.x < core.x)
            minX = std::max(0, d0.x + 1);
        if (d0.x > core.x)
            maxX = std::min(maxX, d0.x - 1);
        maxY = std::min(maxY, d0.y - 1);
    } else if (s.coreCount == 2) {
        // Delta 0 must stay left of both cores and delta 1 right of both, which keeps the left and
        // right roles the core branch relies on.
        if (index == 0)
            maxX = std::min(maxX, std::min(c0.x, c1.x) - 1);
        if (index == 1)
            minX = std::max(0, std::max(c0.x, c1.x) + 1);
        minY = std::max(0, std::max(c0.y, c1.y) + 1);
    } else {
        if (d0.x < c0.x)
            maxX = std::min(maxX, c0.x - 1);
        if (d0.x > c0.x)
            minX = std::max(0, c0.x + 1);
        minY = std::max(0, c0.y + 1);
    }
    // The upper bound is applied last and so wins: with minX 6, maxX 4 and x 5 the result is 4.
    SGridCell r{std::min(maxX, std::max(minX, x)), std::min(maxY, std::max(minY, y))};
    // An upper bound below the grid (a delta on the first column or row) would push it off.
    r.x = std::clamp(r.x, 0, std::max(0, gridWidth - 1));
    // The inner max keeps the bounds in order for an empty grid, since std::clamp is undefined
    // when the lower exceeds the upper.
    r.y = std::clamp(r.y, 0, std::max(0, gridHeight - 1));
    return r;
}
