/*
 * Computes the ridge orientation, in radians, for each cell of the orientation grid. Without
 * deltas a closed arch formula is used; otherwise the angles from the cell to each delta and core
 * are bent by piecewise linear correction tables and combined as half of delta sum minus core sum.
 * The tables are module state rebuilt from each record with deltas, so the EvalCorrection
 * functions for single slots answer for the record built last and need BuildCorrectionTables to
 * have run. PerturbOrientationField is a separate step that adds random shifts to a finished map.
 */
#include "engine/models/OrientationField.h"

#include <cmath>
#include <stdexcept>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SingularityModels.h"
#include "foundation/random/Random.h"
#include "platform/math/Elementary.h"

double g_CorrectionNodes[kCorrectionNodeCount];
double g_CorrectionTables[4][kCorrectionNodeCount];

namespace {

// Slots of g_CorrectionTables; the strengths and angles in BuildCorrectionTables follow the same
// order, cores first.
constexpr int kCore1 = 0;
constexpr int kCore2 = 1;
constexpr int kDelta1 = 2;
constexpr int kDelta2 = 3;

// Angle at which the positive (A1) and the negative (A2) correction of each slot act, per
// class; -1 marks a slot the class does not use.
constexpr double kUnused = -1.0;
// Class 0 uses no slot. An unused angle of -1 still maps to a valid node (2), so such a slot
// leaves its table unchanged only while its strengths are 0.
constexpr double kPositiveAngle[kClassCount][4] = {
    {kUnused, kUnused, kUnused, kUnused}, {0.0, kUnused, kPi / 4, kUnused}, {0.0, kUnused, kPi / 4, kUnused},
    {0.0, kPi, kPi / 4, kPi / 4},         {0.0, kUnused, kPi / 4, kUnused},
};
constexpr double kNegativeAngle[kClassCount][4] = {
    {kUnused, kUnused, kUnused, kUnused}, {kPi, kUnused, 3 * kPi / 4, kUnused},
    {kPi, kUnused, 3 * kPi / 4, kUnused}, {kPi, 0.0, 3 * kPi / 4, 3 * kPi / 4},
    {kPi, kUnused, 3 * kPi / 4, kUnused},
};

// One strength unit is 0.2 radian; a node's neighbours move by two thirds of it.
constexpr double kStrengthUnit = 0.2;
constexpr float kStrengthUnitF = 0.2f;
constexpr double kNeighbourShare = 0.6666666666666666;

constexpr double kArchSlope = 0.0981747703125;            // pi / 32
constexpr double kMaxPerturbation = 0.20943951000000002;  // 2 pi / 30

bool g_nodesReady = false;

using CorrectionFunction = double (*)(double);
// Indexed by core or delta number, so entry k must read the table of the k-th core or delta of the
// record.
constexpr CorrectionFunction kCoreCorrections[2] = {EvalCorrectionCore1, EvalCorrectionCore2};
constexpr CorrectionFunction kDeltaCorrections[2] = {EvalCorrectionDelta1, EvalCorrectionDelta2};

void CheckGridSize(const CDirMat& map) {
    if (map.GetWidth() < g_GridWidth || map.GetHeight() < g_GridHeight)
        throw std::invalid_argument("orientation map smaller than the orientation grid");
}

}  // namespace

// Nodes lie pi / 4 apart: node 0 at -pi, node 4 at 0, node 8 at pi.
void InitCorrectionNodes() {
    if (g_nodesReady)
        return;
    for (int i = 0; i < kCorrectionNodeCount; ++i)
        g_CorrectionNodes[i] = (i - 4) * kPi / 4;
    g_nodesReady = true;
}

// Gives the node at or below a: 0 maps to 4, pi / 4 to 5, 3 pi / 4 to 7. The angle pi would give
// 8, which is the same direction as node 0.
int CorrectionNodeIndex(double a) {
    const int i = static_cast<int>((a + kPi) * kFourOverPi);
    return i == 8 ? 0 : i;
}

// Handles a single step past either end, which is all the neighbour updates need.
int WrapNodeIndex(int k) {
    if (k == 8)
        return 0;
    if (k == -1)
        return 7;
    return k;
}

// Starts from the identity, then raises the nodes around A1 and lowers those around A2. With lc1 =
// 1 and A1 = 0, node 4 rises by 0.2 and nodes 3 and 5 by 0.133; with lc2 = 1 and A2 = pi, node 0
// falls by 0.2 and nodes 7 and 1 by 0.133.
void BuildCorrectionTable(double* table, int lc1, double A1, int lc2, double A2) {
    InitCorrectionNodes();
    for (int i = 0; i < 8; ++i)
        table[i] = g_CorrectionNodes[i];
    const int c1 = CorrectionNodeIndex(A1);
    table[c1] += lc1 * kStrengthUnit;
    // The product is rounded to single precision before it is widened; computing it in double
    // would change the last digits of the tables.
    const double p1 = static_cast<float>(static_cast<float>(lc1) * kStrengthUnitF) * kNeighbourShare;
    table[WrapNodeIndex(c1 - 1)] += p1;
    table[WrapNodeIndex(c1 + 1)] += p1;
    const int c2 = CorrectionNodeIndex(A2);
    table[c2] -= lc2 * kStrengthUnit;
    const double p2 = static_cast<float>(static_cast<float>(lc2) * -kStrengthUnitF) * kNeighbourShare;
    table[WrapNodeIndex(c2 - 1)] += p2;
    table[WrapNodeIndex(c2 + 1)] += p2;
    // Must come last: node 8 repeats node 0 one turn later, so it has to pick up every shift made
    // to node 0 for the curve to close.
    table[8] = table[0] + kTwoPi;
}

void BuildCorrectionTables(const SDirMapParams& rec) {
    CheckFingerClass(rec.fClass);
    const int positive[4] = {rec.lc1_0, rec.lc1_1, rec.lc1_2, rec.lc1_3};
    const int negative[4] = {rec.lc2_0, rec.lc2_1, rec.lc2_2, rec.lc2_3};
    for (int k = 0; k < 4; ++k)
        BuildCorrectionTable(g_CorrectionTables[k], positive[k], kPositiveAngle[rec.fClass][k], negative[k],
                             kNegativeAngle[rec.fClass][k]);
}

// Interpolates linearly between the two nodes around a. In an unshifted table a comes back
// unchanged; with node 4 at 0.2 and node 5 at pi / 4 + 0.133, a = pi / 8 gives x = 4.5, i = 4 and
// the midpoint 0.559.
double EvalCorrection(const double* table, double a) {
    // pi is read as -pi, which lowers the result by a full turn. The field halves it to pi, the
    // same ridge direction.
    if (a >= kPi)
        a -= kTwoPi;
    const double x = (a + kPi) * kFourOverPi;
    int i;
    if (x > -1.0 && x < 8.0)
        i = static_cast<int>(x);  // truncation toward zero
    else if (x >= 8.0 && x < 9.0)
        i = 0;  // 8 is taken as 0
    else
        i = x < 0.0 ? 0 : 7;  // not reached by angles from atan2; keeps the index in the table
    return table[i] + (a - g_CorrectionNodes[i]) * (table[i + 1] - table[i]) * kFourOverPi;
}

double EvalCorrectionCore1(double a) {
    return EvalCorrection(g_CorrectionTables[kCore1], a);
}
double EvalCorrectionCore2(double a) {
    return EvalCorrection(g_CorrectionTables[kCore2], a);
}
double EvalCorrectionDelta1(double a) {
    return EvalCorrection(g_CorrectionTables[kDelta1], a);
}
double EvalCorrectionDelta2(double a) {
    return EvalCorrection(g_CorrectionTables[kDelta2], a);
}

double EvalSingularityCorrection(double a, int index, bool isCore) {
    if (index < 0 || index > 1)
        throw std::invalid_argument("singularity index outside 0 .. 1");
    return isCore ? kCoreCorrections[index](a) : kDeltaCorrections[index](a);
}

void ComputeOrientationField(const SDirMapParams& rec, CDirMat* map) {
    CheckFingerClass(rec.fClass);
    // The coordinate and function arrays hold two entries each. Throwing before Alloc leaves the
    // map as it was.
    if (rec.nc < 0 || rec.nc > 2 || rec.nd < 0 || rec.nd > 2)
        throw std::invalid_argument("class record with more than two cores or deltas");
    map->Alloc(g_GridWidth, g_GridHeight);
    // The delta count alone selects the arch formula; cores and class have no influence on this
    // branch.
    if (rec.nd == 0) {
        ComputeArchOrientation(rec.curv, map);
        return;
    }
    InitCorrectionNodes();
    BuildCorrectionTables(rec);
    const int coreX[2] = {rec.cx1, rec.cx2};
    const int coreY[2] = {rec.cy1, rec.cy2};
    const int deltaX[2] = {rec.dx1, rec.dx2};
    const int deltaY[2] = {rec.dy1, rec.dy2};
    for (int r = 0; r < g_GridHeight; ++r) {
        double* row = map->At(r, 0);
        for (int q = 0; q < g_GridWidth; ++q) {
            double sD = 0.0;
            // Offsets are taken in grid cells, so the record's coordinates must be grid
            // coordinates, not canvas pixels.
            for (int k = 0; k < rec.nd; ++k)
                sD += kDeltaCorrections[k](corvel::math::Atan2(r - deltaY[k], q - deltaX[k]));
            double sC = 0.0;
            for (int k = 0; k < rec.nc; ++k)
                sC += kCoreCorrections[k](corvel::math::Atan2(r - coreY[k], q - coreX[k]));
            // One turn around a core or delta changes its sum by 2 pi, hence the orientation by
            // pi, which is the same undirected line. The value is not reduced to a fixed range.
            row[q] = 0.5 * (sD - sC);
        }
    }
}

void ComputeArchOrientation(int curv, CDirMat* map) {
    if (map->GetWidth() != g_GridWidth || map->GetHeight() != g_GridHeight)
        map->Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < g_GridHeight; ++r) {
        // v falls from curv + 10 in the top row by 32 over the grid height; rows where it is not
        // positive are flat. With curv = 0 the top left cell gets atan(10 x 0.098) = 0.776, the
        // middle column 0, the right side the mirrored negative, and rows from 10 / 32 of the
        // height down are 0.
        const double v = curv + 10 - (r * 32.0) / g_GridHeight;
        double* row = map->At(r, 0);
        for (int q = 0; q < g_GridWidth; ++q)
            row[q] = v > 0
                         ? corvel::math::Atan(corvel::math::Cos(static_cast<double>(q) / g_GridWidth * kPi) *
                                              v * kArchSlope)
                         : 0.0;
    }
}

// Shifts n random cells by up to 12 degrees either way. A cell may be hit repeatedly, and its
// shifts add up.
void PerturbOrientationField(int n, CDirMat* map) {
    if (n <= 0)
        return;
    CheckGridSize(*map);
    for (int i = 0; i < n; ++i) {
        // All four values are drawn, in this order, even if the cell turns out undefined, so the
        // number of draws depends on n alone. u1 = 0.5 with u2 = 0.3 gives d = -0.105.
        const double u1 = RandUniform();
        const double u2 = RandUniform();
        const double u3 = RandUniform();
        const double u4 = RandUniform();
        const double d = u2 <= 0.5 ? -(u1 * kMaxPerturbation) : u1 * kMaxPerturbation;
        int col = static_cast<int>(u3 * g_GridWidth);
        int row = static_cast<int>(u4 * g_GridHeight);
        // Covers a draw of exactly 1, which would index one past the last column; the row is
        // handled alike.
        if (col > g_GridWidth - 1)
            col = g_GridWidth - 1;
        if (row > g_GridHeight - 1)
            row = g_GridHeight - 1;
        double* cell = map->At(row, col);
        // kUndefinedAngle is a marker compared exactly, so adding d would turn an undefined cell
        // into a seemingly valid one.
        if (*cell != kUndefinedAngle)
            *cell += d;
    }
}
