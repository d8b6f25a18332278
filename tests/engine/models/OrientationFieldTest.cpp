/*
 * Tests the orientation field built from a record of cores and deltas, from the correction tables
 * up to the complete map. Each singularity adds half of its corrected angle, deltas with a plus
 * and cores with a minus sign, while a record without deltas gives an arch computed row by row.
 * The correction tables are global and belong to the record built last, so expectations that read
 * them must follow the build for the same record. Random changes to a map are checked by replaying
 * the generator from the same seed. The last test draws a picture of each class and checks how the
 * field turns around its first core and delta.
 */
#include "engine/models/OrientationField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kArea1 = 1;
constexpr int kRes500 = 1;

// Positions are grid cells, not pixels. The strengths keep their defaults, which give no
// correction, and a test that wants corrections sets them afterwards.
SDirMapParams Loop(int fClass, int cx, int cy, int dx, int dy) {
    SDirMapParams rec;
    rec.fClass = fClass;
    rec.nc = rec.nd = 1;
    rec.cx1 = cx;
    rec.cy1 = cy;
    rec.dx1 = dx;
    rec.dy1 = dy;
    return rec;
}

// Difference of two orientations, which are meaningful modulo pi, in (-pi/2, pi/2].
double OrientationDifference(double a, double b) {
    const double pi = 3.14159265358979323846;
    // fmod keeps the sign of its first operand, so d lies strictly between -pi and pi and one
    // shift by pi is enough. For a = 3.1 and b = 0.1, d is 3.0 and becomes about -0.14: the two
    // lines are nearly parallel.
    double d = std::fmod(a - b, pi);
    if (d > pi / 2)
        d -= pi;
    if (d <= -pi / 2)
        d += pi;
    return d;
}

TEST(CorrectionNodes, IndicesOfTheClassAnglesOnThisBuild) {
    EXPECT_EQ(CorrectionNodeIndex(kPi), 0);  // 8 is taken as 0
    EXPECT_EQ(CorrectionNodeIndex(0.0), 4);
    EXPECT_EQ(CorrectionNodeIndex(kPi / 4), 5);
    EXPECT_EQ(CorrectionNodeIndex(3 * kPi / 4), 7);
    EXPECT_EQ(CorrectionNodeIndex(-kPi), 0);
    // The index is cut down, not rounded: -1.0 / (pi / 4) + 4 = 2.73 gives 2, although node 3 is
    // nearer.
    EXPECT_EQ(CorrectionNodeIndex(-1.0), 2);  // an unused slot; its strengths are 0
    EXPECT_EQ(WrapNodeIndex(8), 0);
    EXPECT_EQ(WrapNodeIndex(-1), 7);
    EXPECT_EQ(WrapNodeIndex(3), 3);
    // The nodes are compared for equality with values made from pi cut to eight decimals, so
    // computing them with full precision would fail here.
    InitCorrectionNodes();
    for (int i = 0; i < kCorrectionNodeCount; ++i)
        EXPECT_EQ(g_CorrectionNodes[i], (i - 4) * 3.14159265 / 4) << i;
}

TEST(CorrectionTables, LeftLoopCoreWithStrengthsFourAndSix) {
    SDirMapParams rec = Loop(kClassLeftLoop, 0, 0, 0, 0);
    // Strengths count in steps of 0.2: 4 raises the node at angle 0 by 0.8, and 6 lowers the node
    // at -pi by 1.2.
    rec.lc1_0 = 4;
    rec.lc2_0 = 6;
    BuildCorrectionTables(rec);
    const double* t = g_CorrectionTables[0];
    const double* node = g_CorrectionNodes;
    EXPECT_DOUBLE_EQ(t[4], 0.8);
    // Direct neighbours of a changed node get two thirds of its shift: 0.8 gives 0.5333 here, and
    // -1.2 gives -0.8 at nodes 1 and 7. The tolerance of 1e-9 is tight enough to tell the expected
    // figure from an exact two thirds.
    EXPECT_NEAR(t[3] - node[3], 0.533333341, 1e-9);
    EXPECT_NEAR(t[5] - node[5], 0.533333341, 1e-9);
    EXPECT_DOUBLE_EQ(t[0], -kPi - 1.2);
    EXPECT_NEAR(t[7] - node[7], -0.800000032, 1e-9);
    EXPECT_NEAR(t[1] - node[1], -0.800000032, 1e-9);
    // Nodes 2 and 6 are two steps away from both changed nodes, 0 and 4, so neither shift reaches
    // them.
    EXPECT_EQ(t[2], node[2]);
    EXPECT_EQ(t[6], node[6]);
    // The ninth entry repeats the first one a full turn later. It lets angles between node 7 and
    // pi be interpolated without a jump where the circle closes.
    EXPECT_EQ(t[8], t[0] + kTwoPi);
    // The other slots keep the identity.
    for (int slot = 1; slot < 4; ++slot) {
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(g_CorrectionTables[slot][i], node[i]) << slot << " " << i;
        EXPECT_EQ(g_CorrectionTables[slot][8], node[0] + kTwoPi);
    }
    // Angles at and beyond the ends of [-pi, pi] stay on the table.
    // atan2 reaches the full-precision pi, which lies above the truncated one: it wraps to -pi.
    EXPECT_NEAR(EvalCorrection(t, 3.14159265358979), t[0], 1e-7);
    EXPECT_NEAR(EvalCorrection(t, -3.14159265358979), t[0], 1e-7);
    // One turn has nine entries, so 7.0 and -7.0, which lie beyond a full turn, must be brought
    // back into range before the table is read.
    EXPECT_TRUE(std::isfinite(EvalCorrection(t, 7.0)));
    EXPECT_TRUE(std::isfinite(EvalCorrection(t, -7.0)));
    // g is linear between nodes: half way between nodes 4 and 5.
    EXPECT_NEAR(EvalCorrection(t, kPi / 8), 0.5 * (t[4] + t[5]), 1e-8);
    // Reads the global table of slot 0, filled by the BuildCorrectionTables call above.
    EXPECT_NEAR(EvalCorrectionCore1(0.0), 0.8, 1e-8);
}

TEST(CorrectionTables, SlotFunctionsAndTheSingularityDispatch) {
    SDirMapParams rec;
    rec.fClass = kClassWhorl;
    rec.nc = rec.nd = 2;
    // The last digit of a strength is its slot: 0 and 1 are the cores, 2 and 3 the deltas. The
    // values differ between slots, so that a lookup in the wrong table shows up.
    rec.lc1_0 = 4, rec.lc1_1 = 3, rec.lc1_2 = 2, rec.lc1_3 = 1;
    rec.lc2_0 = 6, rec.lc2_1 = 5, rec.lc2_2 = 1, rec.lc2_3 = 2;
    BuildCorrectionTables(rec);
    for (double a : {-3.0, -1.0, 0.3, 2.9}) {
        // The index counts within the kind, cores when the flag is true and deltas when it is
        // false; deltas start at table 2.
        EXPECT_EQ(EvalSingularityCorrection(a, 0, true), EvalCorrection(g_CorrectionTables[0], a));
        EXPECT_EQ(EvalSingularityCorrection(a, 1, true), EvalCorrection(g_CorrectionTables[1], a));
        EXPECT_EQ(EvalSingularityCorrection(a, 0, false), EvalCorrection(g_CorrectionTables[2], a));
        EXPECT_EQ(EvalSingularityCorrection(a, 1, false), EvalCorrection(g_CorrectionTables[3], a));
    }
    // Whorl core 2 pushes at pi and pulls at 0, the reverse of core 1.
    EXPECT_NEAR(g_CorrectionTables[1][0] - g_CorrectionNodes[0], 0.6, 1e-12);
    EXPECT_NEAR(g_CorrectionTables[1][4], -1.0, 1e-12);
    // There are two slots of each kind, so index 2 must be refused; for a core it would otherwise
    // land in the first delta table.
    EXPECT_THROW(EvalSingularityCorrection(0.0, 2, true), std::invalid_argument);
}

TEST(ComputeOrientationField, LoopWithoutCorrectionsIsHalfTheDeltaAngleLessTheCoreAngle) {
    SetImageGeometry(kArea1, kRes500);
    const SDirMapParams rec = Loop(kClassLeftLoop, 60, 50, 90, 100);
    CDirMat map;
    ComputeOrientationField(rec, &map);
    ASSERT_EQ(map.GetWidth(), g_GridWidth);
    ASSERT_EQ(map.GetHeight(), g_GridHeight);
    double worst = 0;
    for (int r = 0; r < g_GridHeight; ++r) {
        for (int q = 0; q < g_GridWidth; ++q) {
            // Differences are position less singularity, in cells, with rows growing downwards. At
            // a singularity's own cell atan2(0, 0) is 0, so the formula holds there as well.
            const double expected = 0.5 * (std::atan2(r - 100, q - 90) - std::atan2(r - 50, q - 60));
            // Compared modulo pi, because a full turn in either atan2 becomes a shift of pi after
            // halving and still describes the same line.
            worst = std::max(worst, std::abs(OrientationDifference(*map.At(r, q), expected)));
        }
    }
    // The largest error is checked once for the whole map, which avoids a message per cell and
    // leaves room for the shortened pi in the tables.
    EXPECT_LT(worst, 1e-7);
}

TEST(ComputeOrientationField, HandComputedCellsWithCorrections) {
    SetImageGeometry(kArea1, kRes500);
    SDirMapParams rec = Loop(kClassLeftLoop, 10, 10, 20, 20);
    rec.lc1_0 = 4;
    rec.lc2_0 = 6;
    CDirMat map;
    // At takes the row first, so cell (30, 10) is At(10, 30). Its value is 0.5 * (-0.7854 - 0.8) =
    // -0.7927. The expectation for the delta's cell reads the global tables, so no other record
    // may be built between this call and that check.
    ComputeOrientationField(rec, &map);
    // Cell (30, 10): the core is seen at angle 0 (g = 0.8), the uncorrected delta at -pi/4.
    EXPECT_NEAR(*map.At(10, 30), 0.5 * (-0.785398163397448 - 0.8), 1e-8);
    // The delta's own cell: its term is g(0) of the delta table (0 here).
    EXPECT_NEAR(*map.At(20, 20), 0.5 * (0.0 - EvalSingularityCorrection(std::atan2(10.0, 10.0), 0, true)),
                1e-12);
    // The core's own cell: g_core(0) = 0.8.
    EXPECT_NEAR(*map.At(10, 10), 0.5 * (std::atan2(-10.0, -10.0) - 0.8), 1e-8);
}

TEST(ComputeOrientationField, ArchRowsFollowTheCurvature) {
    SetImageGeometry(kArea1, kRes500);  // 136 x 160 cells
    SDirMapParams rec;
    rec.fClass = kClassArch;
    rec.curv = 38;
    CDirMat map;
    ComputeOrientationField(rec, &map);
    // The slope factor at the top row is curv + 10, here 48, and it falls by 32 over the height of
    // the map. The last row still has 48 - 159 * 0.2 = 16.2, so with this curvature no row becomes
    // flat.
    EXPECT_DOUBLE_EQ(*map.At(0, 0), std::atan(48 * 0.0981747703125));
    EXPECT_DOUBLE_EQ(*map.At(g_GridHeight - 1, 0), std::atan((48 - 159 * 32.0 / 160) * 0.0981747703125));
    for (int r = 0; r < g_GridHeight; ++r) {
        EXPECT_GT(*map.At(r, 0), 0.0) << r;
        // The arch is odd about the middle column, 68 of 136: columns 10 and 126 are both 58 cells
        // away from it and have opposite slopes.
        EXPECT_NEAR(*map.At(r, 10), -*map.At(r, g_GridWidth - 10), 1e-6);
    }
    rec.curv = 18;
    ComputeOrientationField(rec, &map);
    const int firstFlatRow = 140;  // 28 / 32 of 160 rows
    // Here the factor starts at 28 and reaches 0 at row 140. Row 139 still has 28 - 27.8 = 0.2;
    // from row 140 on it would be negative and is held at 0, so the arch flattens and does not
    // turn over.
    EXPECT_GT(*map.At(firstFlatRow - 1, 0), 0.0);
    for (int r = firstFlatRow; r < g_GridHeight; ++r)
        for (int q = 0; q < g_GridWidth; ++q)
            ASSERT_EQ(*map.At(r, q), 0.0) << r << " " << q;
    // The number of deltas decides: a tented arch without deltas is an arch.
    CDirMat arch;
    ComputeArchOrientation(18, &arch);
    rec.fClass = kClassTentedArch;
    rec.nc = 1;
    ComputeOrientationField(rec, &map);
    EXPECT_EQ(map, arch);
}

TEST(ComputeOrientationField, RefusesRecordsOutsideTheModel) {
    SetImageGeometry(kArea1, kRes500);
    CDirMat map;
    SDirMapParams rec = Loop(kClassLeftLoop, 10, 10, 20, 20);
    // One field is wrong at a time. The class is made valid again before nc is tested, and nc
    // before nd, so each exception has a single cause.
    rec.fClass = 5;
    EXPECT_THROW(ComputeOrientationField(rec, &map), std::invalid_argument);
    rec.fClass = -1;
    EXPECT_THROW(ComputeOrientationField(rec, &map), std::invalid_argument);
    rec.fClass = kClassWhorl;
    rec.nc = 3;
    EXPECT_THROW(ComputeOrientationField(rec, &map), std::invalid_argument);
    rec.nc = 2;
    rec.nd = -1;
    EXPECT_THROW(ComputeOrientationField(rec, &map), std::invalid_argument);
}

TEST(PerturbOrientationField, DrawsFourUniformsPerChange) {
    SetImageGeometry(kArea1, kRes500);
    CDirMat map;
    ComputeArchOrientation(30, &map);
    // Kept apart from map, as both the unchanged case and the replay start from it.
    const CDirMat original = map;
    RandSeed(3);
    ResetRandOutputCount();
    // Zero and negative counts must neither touch the map nor use the generator.
    PerturbOrientationField(0, &map);
    PerturbOrientationField(-4, &map);
    EXPECT_EQ(RandOutputCount(), 0u);
    EXPECT_EQ(map, original);

    RandSeed(3);
    CDirMat expected = original;
    for (int i = 0; i < 50; ++i) {
        // The order is size, sign, column, row. Declarators in one declaration are evaluated from
        // left to right, so the draws are in a fixed order, which arguments of a single call would
        // not guarantee.
        const double u1 = RandUniform(), u2 = RandUniform(), u3 = RandUniform(), u4 = RandUniform();
        // The change is less than 0.2095 either way. For example 0.5, 0.3, 0.25 and 0.5 lower the
        // cell in row 80, column 34 by about 0.105. Changes add up when a cell is hit twice.
        const double d = (u2 <= 0.5 ? -u1 : u1) * 0.20943951000000002;
        *expected.At(static_cast<int>(u4 * g_GridHeight), static_cast<int>(u3 * g_GridWidth)) += d;
    }
    RandSeed(3);
    ResetRandOutputCount();
    PerturbOrientationField(50, &map);
    EXPECT_EQ(RandOutputCount(), 200u);
    EXPECT_EQ(map, expected);
}

TEST(PerturbOrientationField, UndefinedCellsStayUndefinedAndSmallMapsAreRefused) {
    SetImageGeometry(kArea1, kRes500);
    CDirMat map;
    map.Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < g_GridHeight; ++r)
        for (int q = 0; q < g_GridWidth; ++q)
            *map.At(r, q) = kUndefinedAngle;
    const CDirMat original = map;
    RandSeed(4);
    // Adding an offset to the undefined marker would turn it into an ordinary angle, so such cells
    // have to be skipped.
    PerturbOrientationField(500, &map);
    EXPECT_EQ(map, original);
    CDirMat small;
    // One row short: a map that does not match the grid is refused even for a single change.
    small.Alloc(g_GridWidth, g_GridHeight - 1);
    EXPECT_THROW(PerturbOrientationField(1, &small), std::invalid_argument);
}

// ---- Pictures ---------------------------------------------------------------------------------

void DrawSquare(CBmpImage& image, int cx, int cy, int half, uint8_t value, bool filled) {
    // The side is 2 * half + 1 pixels. Bounds are tested for each pixel, so a square near the edge
    // is cut off instead of writing outside the image.
    for (int y = cy - half; y <= cy + half; ++y)
        for (int x = cx - half; x <= cx + half; ++x)
            if (x >= 0 && y >= 0 && x < image.width && y < image.height &&
                (filled || y == cy - half || y == cy + half || x == cx - half || x == cx + half))
                image.SetPixel(y, x, value);
}

// Short segments along the field every third cell over the mask, cores as filled squares,
// deltas as hollow ones.
void SaveFieldPicture(const CDirMat& map, const CBmpImage& mask, const SDirMapParams& rec,
                      const std::string& name) {
    const int e = GridCellSize(g_Resolution);
    CBmpImage picture;
    picture.Create(g_CanvasWidth, g_CanvasHeight, 255);
    // The finger area is light grey, so that the black segments and markers stand out from it.
    for (int i = 0; i < picture.pixelCount; ++i)
        picture.pixels[i] = mask.pixels[i] == 0 ? 225 : 255;
    const int step = 3;
    // Half the length of a segment: 0.45 * 3 * 4 = 5.4 pixels with 4-pixel cells. The full length
    // of 10.8 stays under the spacing of 12, so neighbouring segments do not run into each other.
    const double half = 0.45 * step * e;
    for (int r = 1; r < g_GridHeight - 1; r += step) {
        for (int q = 1; q < g_GridWidth - 1; q += step) {
            const int px = q * e + e / 2, py = r * e + e / 2;
            if (mask.GetPixel(py, px) != 0)
                continue;
            const double t = *map.At(r, q);
            const int dx = static_cast<int>(std::lround(std::cos(t) * half));
            // The sine is negated because image rows grow downwards, while a positive orientation
            // rises to the right.
            const int dy = static_cast<int>(std::lround(-std::sin(t) * half));
            picture.DrawTaperedLine(px - dx, py - dy, px + dx, py + dy, 1, 0);
        }
    }
    const int cores[2][2] = {{rec.cx1, rec.cy1}, {rec.cx2, rec.cy2}};
    const int deltas[2][2] = {{rec.dx1, rec.dy1}, {rec.dx2, rec.dy2}};
    // Only the first nc cores and nd deltas are drawn; the second entries of both arrays mean
    // nothing when the record has one.
    for (int k = 0; k < rec.nc; ++k)
        DrawSquare(picture, cores[k][0] * e, cores[k][1] * e, 4, 0, true);
    for (int k = 0; k < rec.nd; ++k) {
        // Two hollow squares, one inside the other, make an outline two pixels thick.
        DrawSquare(picture, deltas[k][0] * e, deltas[k][1] * e, 5, 0, false);
        DrawSquare(picture, deltas[k][0] * e, deltas[k][1] * e, 4, 0, false);
    }
    // A failed ASSERT returns from this helper only, which is why it has to return void; the
    // calling test goes on.
    ASSERT_TRUE(picture.SavePng(corvel::test::OutputPath("models/orientation_" + name + ".png").c_str()));
}

TEST(OrientationFieldPictures, EveryClassOnASampledFinger) {
    SetImageGeometry(kArea1, kRes500);
    const char* names[kClassCount] = {"arch", "left_loop", "right_loop", "whorl", "tented_arch"};
    for (int fClass = 0; fClass < kClassCount; ++fClass) {
        // A fixed seed for each class keeps its picture and checks the same from run to run,
        // whatever was drawn before.
        RandSeed(100 + fClass);
        int a1, a2, b1, b2, cx, cy;
        SampleShapeParameters(2, &a1, &a2, &b1, &b2, true);
        CBmpImage mask, grid;
        std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
        // Has to come before SetClassParameters, which takes the centre cx, cy found here. The
        // band half-height is 60 at this resolution.
        DrawFingerprintMask(a1, a2, b1, b2, 60, &mask, &grid, dist.get(), &cx, &cy);
        SDirMapParams rec;
        rec.fClass = fClass;
        SetClassParameters(&rec, false, ComputeRollWidth(a1 + a2), cx, cy);
        CDirMat map;
        ComputeOrientationField(rec, &map);
        SaveFieldPicture(map, mask, rec, names[fClass]);
        // Without deltas the field is an arch, which has no point to turn around.
        if (rec.nd == 0)
            continue;
        // Around a delta the orientation turns by -pi (half a turn backwards) on a small loop;
        // around a core by +pi. Checked on a ring of cells at distance 3.
        auto winding = [&](int x0, int y0) {
            // The ring needs a point at least 3 cells from each edge of the map, and it must hold
            // no other singularity: a core and a delta together would cancel to 0.
            double total = 0;
            const int ring[][2] = {{3, 0},  {3, -3}, {0, -3}, {-3, -3}, {-3, 0},
                                   {-3, 3}, {0, 3},  {3, 3},  {3, 0}};
            // The ring has nine points, the last repeating the first, so its eight steps close the
            // loop. Each step has to turn by less than pi / 2, or OrientationDifference would fold
            // it the wrong way; half a turn over eight steps is about 0.39 on average.
            for (int i = 0; i < 8; ++i)
                total += OrientationDifference(*map.At(y0 + ring[i + 1][1], x0 + ring[i + 1][0]),
                                               *map.At(y0 + ring[i][1], x0 + ring[i][0]));
            return total;
        };
        EXPECT_NEAR(winding(rec.cx1, rec.cy1), 3.14159265, 0.3) << names[fClass] << " core";
        EXPECT_NEAR(winding(rec.dx1, rec.dy1), -3.14159265, 0.3) << names[fClass] << " delta";
    }
}

}  // namespace
