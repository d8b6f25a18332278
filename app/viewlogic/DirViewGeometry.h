#pragma once

#include <optional>

#include "platform/gdi/DeviceContext.h"

// Geometry of the orientation-field view: the whole orientation grid spread over the client
// area plus one margin on each side, so that the margins fall outside the view. Float where
// the view computes in float, truncation or rounding half away from zero where it says so.

struct SGridCell {
    int x = 0;  // column
    int y = 0;  // row
    bool operator==(const SGridCell&) const = default;
};

// Up to two cores and two deltas, as grid cells.
struct SDirSingularities {
    int coreCount = 0;
    int deltaCount = 0;
    SGridCell cores[2];
    SGridCell deltas[2];
};

struct SDirViewScale {
    float scaleX = 0.0f;  // view pixels per grid cell
    float scaleY = 0.0f;
    float halfScaleX = 0.0f;
    float halfScaleY = 0.0f;
};

SDirViewScale ComputeDirViewScale(const RECT& client, int marginX, int marginY, int gridWidth,
                                  int gridHeight);

// Grid cell under a view coordinate: (v + margin) / scale in float, truncated.
int ViewToBlock(int v, int margin, float scale);

// View coordinate of a cell centre as the drag mark and the singularity discs place it:
// (int)(cell x scale - margin + halfScale) in float.
int CellMarkCentre(int cell, float scale, int margin, float halfScale);

// Every stride-th row and column carries a segment: 3 at cells of up to 4 pixels, 2 up to 8,
// else 1.
int DirViewStride(int cellSize);

// One drawn cell: its centre and the rectangle of stride cells around it, in view pixels.
struct SDirCellBox {
    int cx = 0;
    int cy = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

SDirCellBox DirViewCellBox(int row, int column, const SDirViewScale& s, int marginX, int marginY, int stride);

// The area painted (the paint rectangle grown by one pixel) and whether a cell lies in it whole.
RECT DirViewFillRect(const RECT& area);
bool CellInsideFill(const SDirCellBox& cell, const RECT& fill);

// Half of the segment of angle a (radians, counter-clockwise with y up): 0.9 of the stride's
// width, truncated toward zero. The segment runs from (cx - dx, cy + dy) to (cx + dx, cy - dy).
void DirSegmentOffsets(double angle, const SDirViewScale& s, int stride, int* dx, int* dy);

struct SSingularityPick {
    bool isCore = false;
    int index = 0;
    bool operator==(const SSingularityPick&) const = default;
};

// The singularity a press on cell (bx, by) takes: a core on the cell, a delta on the cell, a
// core with squared distance below 4, a delta likewise; each in index order.
std::optional<SSingularityPick> PickSingularity(const SDirSingularities& s, int bx, int by);

// Where the dragged singularity may go: cores stay above every delta, the two cores of a whorl
// keep their order and stay between the deltas, a delta stays on its side of the cores. The
// bounds come from the positions before the drag; when they cross, the upper bound wins. The
// result always lies on the grid.
SGridCell ClampDragPosition(const SDirSingularities& s, int x, int y, bool isCore, int index, int gridWidth,
                            int gridHeight);
