#pragma once

#include <cmath>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"

namespace ridge_test {

// Singular point in grid cells.
struct SPoint {
    double col;
    double row;
};

// Zero-pole orientation model: theta = (sum of the core angles - sum of the delta angles) / 2,
// angles measured counter-clockwise with y up, as the engine's orientation convention.
inline void FillZeroPoleField(CDirMat* field, const std::vector<SPoint>& cores,
                              const std::vector<SPoint>& deltas) {
    field->Alloc(g_GridWidth, g_GridHeight);
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            double sum = 0.0;
            for (const SPoint& c : cores) {
                sum += std::atan2(-(row - c.row), col - c.col);
            }
            for (const SPoint& d : deltas) {
                sum -= std::atan2(-(row - d.row), col - d.col);
            }
            *field->At(row, col) = 0.5 * sum;
        }
    }
}

// Arch: ridges bent upward in the middle, flatter towards the bottom.
inline void FillArchField(CDirMat* field, int curvature) {
    field->Alloc(g_GridWidth, g_GridHeight);
    for (int row = 0; row < g_GridHeight; ++row) {
        const double v = curvature + 10 - (row * 32.0) / g_GridHeight;
        for (int col = 0; col < g_GridWidth; ++col) {
            *field->At(row, col) =
                v > 0 ? std::atan(std::cos(static_cast<double>(col) / g_GridWidth * 3.14159265) * v *
                                  0.0981747703125)
                      : 0.0;
        }
    }
}

inline void FillConstantField(CDirMat* field, double theta) {
    field->Alloc(g_GridWidth, g_GridHeight);
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            *field->At(row, col) = theta;
        }
    }
}

}  // namespace ridge_test
