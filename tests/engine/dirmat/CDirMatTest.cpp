/*
 * Checks the orientation field cell by cell: access, copying, interpolation, affine moves,
 * resampling, cropping and masking, then the bilinear pixel sampler beside it. The fixture sets
 * the global image geometry first, because the pixel-based calls take their cell size from it.
 * Helpers fill small fields from a formula or a list, a test applies one operation, and the result
 * is compared with the formula at the source cell worked out by hand. Transform and
 * ChangeResolution are also held, bit for bit, to a plain loop over Interpolate.
 */
#include "engine/dirmat/CDirMat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

constexpr double kPi = std::numbers::pi;

class DirMatTest : public testing::Test {
  protected:
    // The geometry is global and some tests switch it to another resolution, so it is set again
    // before each fixture test.
    void SetUp() override { SetImageGeometry(0, 1); }  // 500 dpi, 4-pixel cells
};

// A distinct angle per cell, all inside (-pi/2, pi/2), so a shifted or transposed result fails.
double CellValue(int col, int row) {
    // One column adds 0.013 and one row 0.0017, so a read that is off by one cell misses by far
    // more than the tolerances used below. Cell (2, 1) holds -0.6 + 0.026 + 0.0017 = -0.5723.
    return -0.6 + 0.013 * col + 0.0017 * row;
}

CDirMat DistinctField(int width, int height) {
    CDirMat m;
    // Alloc takes the width first, while At below takes the row first.
    m.Alloc(width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            *m.At(r, c) = CellValue(c, r);
    return m;
}

// The list runs row by row and must hold at least width * height values. With width 2, entry 2
// lands in row 1, column 0.
CDirMat FieldOf(int width, int height, const std::vector<double>& values) {
    CDirMat m;
    m.Alloc(width, height);
    for (int i = 0; i < width * height; ++i)
        *m.At(i / width, i % width) = values[i];
    return m;
}

TEST_F(DirMatTest, AccessorsUseTheirOwnArgumentOrder) {
    const CDirMat m = DistinctField(5, 3);
    EXPECT_EQ(*m.At(2, 4), CellValue(4, 2));    // row first
    EXPECT_EQ(m.GetAt(4, 2), CellValue(4, 2));  // column first
    // One step past each of the four sides: GetAt answers with the undefined angle instead of
    // reading memory.
    for (auto [c, r] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 3}})
        EXPECT_EQ(m.GetAt(c, r), kUndefinedAngle);
    EXPECT_EQ(CDirMat().GetWidth(), 0);
    EXPECT_THROW(CDirMat().Alloc(-1, 4), std::bad_alloc);
    // The cell count, 2^29, still fits an int; it is the size at 8 bytes per cell that passes 32
    // bits.
    EXPECT_THROW(CDirMat().Alloc(1 << 15, 1 << 14), std::bad_alloc);  // 2^32 bytes
}

TEST_F(DirMatTest, CopiesAreDeepAndCompareEqual) {
    const CDirMat a = DistinctField(4, 3);
    CDirMat b(a);
    EXPECT_EQ(a, b);
    *b.At(1, 2) = kUndefinedAngle;
    // One changed cell is enough to make the fields differ, and the same cell of the source, read
    // next, must keep its old value.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.GetAt(2, 1), CellValue(2, 1));
    b = a;
    EXPECT_EQ(a, b);
    b = b;  // self-assignment keeps the data
    EXPECT_EQ(a, b);
    CDirMat c;
    c.Assign(a);
    EXPECT_EQ(a, c);
    // Clear sets the angles to zero but keeps the cells, so the last one of the 4 x 3 field is
    // still readable. Free drops them, and GetAt then answers undefined.
    c.Clear();
    EXPECT_EQ(c.GetAt(3, 2), 0.0);
    // Both shapes hold 12 cells, so an equal cell count must not pass for equality.
    EXPECT_NE(a, DistinctField(3, 4));
}

TEST_F(DirMatTest, InterpolateAtACellReducesItsAngle) {
    struct Row {
        double stored, expected;
    };
    // Results lie in (-pi/2, pi/2], with the upper end included: 2.0 becomes about -1.142, -1.7
    // becomes about 1.442, and pi/2 stays.
    const Row rows[] = {
        {0.3, 0.3}, {2.0, 2.0 - kPi}, {-1.7, -1.7 + kPi}, {kPi / 2, kPi / 2}, {7.0, 7.0 - 2 * kPi}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // Neighbours hold other angles: at an integer position they have zero weight.
        CDirMat m = FieldOf(2, 2, {0.9, row.stored, -0.4, 1.2});
        EXPECT_NEAR(m.Interpolate(1.0f, 0.0f, 0.0), row.expected, 1e-12);
        // The offset is added after the reduction, so a stored 0.3 gives 5.3.
        EXPECT_NEAR(m.Interpolate(1.0f, 0.0f, 5.0), row.expected + 5.0, 1e-12);  // offset not wrapped
    }
}

TEST_F(DirMatTest, InterpolateAveragesAcrossTheZeroPiWrap) {
    // 0.1 and pi - 0.1 are 0.2 apart as orientations: their middle is 0, not pi/2.
    const CDirMat m = FieldOf(2, 1, {0.1, kPi - 0.1});
    // Doubled, the angles are 0.2 and 2 pi - 0.2: their sines cancel and their cosines add, which
    // leaves direction 0.
    EXPECT_NEAR(m.Interpolate(0.5f, 0.0f, 0.0), 0.0, 1e-12);
    // At a quarter the doubled vectors weigh 3:1.
    const double expected = 0.5 * std::atan2(0.75 * std::sin(0.2) - 0.25 * std::sin(0.2), std::cos(0.2));
    // The value is about 0.0505. A plain weighted mean of the stored numbers would give about
    // 0.835, which points elsewhere.
    EXPECT_NEAR(m.Interpolate(0.25f, 0.0f, 0.0), expected, 1e-12);
    EXPECT_GT(m.Interpolate(0.25f, 0.0f, 0.0), 0.0);
}

TEST_F(DirMatTest, InterpolateWithUndefinedCorners) {
    // The defined cell is column 0, row 1. At (0.9, 0.1) its bilinear weight is only 0.1 * 0.1 =
    // 0.01.
    CDirMat one = FieldOf(2, 2, {kUndefinedAngle, kUndefinedAngle, 2.5, kUndefinedAngle});
    // A single defined corner wins whatever its weight.
    EXPECT_NEAR(one.Interpolate(0.9f, 0.1f, 0.0), 2.5 - kPi, 1e-12);
    CDirMat none = FieldOf(2, 2, {kUndefinedAngle, kUndefinedAngle, kUndefinedAngle, kUndefinedAngle});
    // The undefined angle comes back as it is, without the offset of 1.0, so callers can compare
    // it exactly.
    EXPECT_EQ(none.Interpolate(0.5f, 0.5f, 1.0), kUndefinedAngle);
    EXPECT_EQ(one.Interpolate(5.0f, 0.5f, 1.0), kUndefinedAngle);  // all corners outside
    EXPECT_EQ(one.Interpolate(NAN, 0.5f, 1.0), kUndefinedAngle);
    // Missing corners take the mean of the defined ones: halfway between 0.2 and 0.6 gives 0.4 on
    // any row, also next to the undefined row below.
    const CDirMat pair = FieldOf(2, 1, {0.2, 0.6});
    // Row 1 does not exist here. Its two corners carry 0.7 of the weight and are filled with the
    // mean, 0.4, so the result does not drift with y.
    EXPECT_NEAR(pair.Interpolate(0.5f, 0.7f, 0.0), 0.4, 1e-12);
    // True floor for negative positions: only column 0 is a corner at x = -0.5.
    EXPECT_NEAR(pair.Interpolate(-0.5f, 0.0f, 0.0), 0.2, 1e-12);
}

TEST_F(DirMatTest, InterpolateAtPixelUsesTheCellSize) {
    const CDirMat m = DistinctField(6, 4);
    EXPECT_NEAR(m.InterpolateAtPixel(8, 4), CellValue(2, 1), 1e-12);
    // The field stays the same and only the global geometry changes: the cell size is looked up at
    // the call. Pixel 16 is now column 2, and pixel 20 is 2.5.
    SetImageGeometry(0, 2);  // 8-pixel cells
    EXPECT_NEAR(m.InterpolateAtPixel(16, 8), CellValue(2, 1), 1e-12);
    EXPECT_NEAR(m.InterpolateAtPixel(20, 8), 0.5 * (CellValue(2, 1) + CellValue(3, 1)), 1e-6);
}

// Mean orientation of a few nearby angles (doubled-angle average).
double MeanOf(std::initializer_list<double> angles) {
    double s = 0, c = 0;
    for (double a : angles) {
        s += std::sin(2 * a);
        c += std::cos(2 * a);
    }
    // The sums need no division by the count, since atan2 depends only on their ratio. Halving
    // brings the result into (-pi/2, pi/2].
    return 0.5 * std::atan2(s, c);
}

TEST_F(DirMatTest, IdentityTransformReducesAngles) {
    CDirMat m = DistinctField(6, 5);
    *m.At(1, 1) = 2.0;
    *m.At(2, 3) = kUndefinedAngle;
    *m.At(4, 5) = kUndefinedAngle;
    // The fields are translation x and y, angle in degrees, centre x and y, then scale x and y.
    // Translation and centre are fractions of the field size. Even the identity interpolates each
    // cell again, so angles are reduced and holes are filled.
    m.Transform(SAffineParams{0, 0, 0, 0.5f, 0.5f, 1, 1});
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (c == 1 && r == 1)
                EXPECT_NEAR(m.GetAt(c, r), 2.0 - kPi, 1e-12);
            else if (c == 3 && r == 2)  // an undefined corner takes the mean of the defined ones
                EXPECT_NEAR(m.GetAt(c, r), MeanOf({CellValue(4, 2), CellValue(3, 3), CellValue(4, 3)}),
                            1e-12);
            else if (c == 5 && r == 4)  // no defined corner
                EXPECT_EQ(m.GetAt(c, r), kUndefinedAngle);
            else
                EXPECT_NEAR(m.GetAt(c, r), CellValue(c, r), 1e-12) << c << ", " << r;
        }
    }
}

TEST_F(DirMatTest, TranslationByWholeCellsMovesTheField) {
    CDirMat m = DistinctField(8, 6);
    // Row 0 and column 0 are made undefined so that the uncovered edge stays undefined. Otherwise
    // target column 1, which reads source column -1, would take over column 0 as its only defined
    // corner.
    for (int c = 0; c < 8; ++c)
        *m.At(0, c) = kUndefinedAngle;
    for (int r = 0; r < 6; ++r)
        *m.At(r, 0) = kUndefinedAngle;
    // 0.25 * 8 columns is 2 and 1/6 * 6 rows is 1.
    m.Transform(SAffineParams{0.25f, 1.0f / 6.0f, 0, 0, 0, 1, 1});  // 2 columns right, 1 row down
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 8; ++c) {
            SCOPED_TRACE(testing::Message() << c << ", " << r);
            if (c <= 1 || r <= 0)
                EXPECT_EQ(m.GetAt(c, r), kUndefinedAngle);
            else if (r == 1)  // source row 0 is undefined, row 1 has zero weight but is defined
                EXPECT_NEAR(m.GetAt(c, r),
                            c == 2 ? CellValue(1, 1) : MeanOf({CellValue(c - 2, 1), CellValue(c - 1, 1)}),
                            1e-12);
            else if (c == 2)
                EXPECT_NEAR(m.GetAt(c, r), MeanOf({CellValue(1, r - 1), CellValue(1, r)}), 1e-12);
            else
                EXPECT_NEAR(m.GetAt(c, r), CellValue(c - 2, r - 1), 1e-12);
        }
    }
}

TEST_F(DirMatTest, RotationTurnsThePictureCounterClockwiseAndAddsTheAngle) {
    CDirMat m = DistinctField(8, 8);
    // Cell (4, 2) now shows what was at (6, 4). Row 0 is left out of the check because its source
    // column, 8, lies outside the field.
    m.Transform(SAffineParams{0, 0, 90, 0.5f, 0.5f, 1, 1});
    // Rounded to float as in the per-cell comparison further down. The turn is added to the
    // interpolated angle and the sum is not reduced.
    const double a = static_cast<float>(90 * 0.0174532925);
    // About cell (4, 4): what lay east of the centre now lies north of it.
    for (int r = 1; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_NEAR(m.GetAt(c, r), CellValue(8 - r, c) + a, 1e-5) << c << ", " << r;
}

TEST_F(DirMatTest, ScalingAboutTheOrigin) {
    CDirMat m = DistinctField(8, 8);
    // Going from target to source, the position is multiplied by the scales: cell (3, 4) reads
    // column 3 * 2 = 6 and row 4 * 0.5 = 2.
    m.Transform(SAffineParams{0, 0, 0, 0, 0, 2, 0.5f});
    EXPECT_NEAR(m.GetAt(3, 4), CellValue(6, 2), 1e-12);
    EXPECT_NEAR(m.GetAt(3, 5), 0.5 * (CellValue(6, 2) + CellValue(6, 3)), 1e-6);
    EXPECT_EQ(m.GetAt(4, 0), kUndefinedAngle);  // source column 8 is outside
}

TEST_F(DirMatTest, ChangeResolutionFollowsTheImage) {
    // A 32 x 24 image at 500 dpi has 8 x 6 cells.
    CDirMat up = DistinctField(8, 6);
    // The image size is given in pixels at the current resolution. Going to 1000 dpi doubles the
    // cell counts, and target column 7 reads source column 3.5.
    up.ChangeResolution(32, 24, 1000);
    ASSERT_EQ(up.GetWidth(), 16);
    ASSERT_EQ(up.GetHeight(), 12);
    EXPECT_NEAR(up.GetAt(6, 4), CellValue(3, 2), 1e-12);
    EXPECT_NEAR(up.GetAt(7, 4), 0.5 * (CellValue(3, 2) + CellValue(4, 2)), 1e-6);

    CDirMat down = DistinctField(8, 6);
    down.ChangeResolution(32, 24, 250);
    ASSERT_EQ(down.GetWidth(), 4);
    ASSERT_EQ(down.GetHeight(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(down.GetAt(c, r), CellValue(2 * c, 2 * r), 1e-12);

    EXPECT_THROW(down.ChangeResolution(0, 24, 250), std::invalid_argument);
}

TEST_F(DirMatTest, CropKeepsTheCellsOfThePixelRectangle) {
    CDirMat m = DistinctField(168, 204);
    // The arguments are left, right, top and bottom pixels, both ends included: 401 - 130 + 1 =
    // 272 and 463 - 128 + 1 = 336. The first cell is 130 / 4 = 32, rounded down, and 128 / 4 = 32.
    m.Crop(130, 401, 128, 463);
    ASSERT_EQ(m.GetWidth(), 68);   // 272 / 4
    ASSERT_EQ(m.GetHeight(), 84);  // 336 / 4
    EXPECT_EQ(m.GetAt(0, 0), CellValue(32, 32));
    EXPECT_EQ(m.GetAt(67, 83), CellValue(99, 115));
    EXPECT_EQ(m.GetAt(5, 7), CellValue(37, 39));

    CDirMat odd = DistinctField(10, 10);
    odd.Crop(4, 14, 0, 5);  // 11 and 6 pixels: the remainder is dropped
    EXPECT_EQ(odd.GetWidth(), 2);
    EXPECT_EQ(odd.GetHeight(), 1);
    EXPECT_EQ(odd.GetAt(1, 0), CellValue(2, 0));
}

TEST_F(DirMatTest, CropOutsideTheFieldIsRefused) {
    CDirMat m = DistinctField(10, 10);
    // Pixels 0 to 43 need 11 columns and the field has 10. The next call starts one column left of
    // it. Both must throw before anything is changed.
    EXPECT_THROW(m.Crop(0, 43, 0, 39), std::out_of_range);
    EXPECT_THROW(m.Crop(-4, 7, 0, 7), std::out_of_range);
    EXPECT_EQ(m, DistinctField(10, 10));
    m.Crop(0, 39, 0, 39);
    EXPECT_EQ(m, DistinctField(10, 10));
}

TEST_F(DirMatTest, MaskByDistanceReadsEachCellCentre) {
    struct Row {
        int resIndex, limit;
    };
    for (const Row row : {Row{0, 7}, Row{1, 15}, Row{2, 30}}) {
        SetImageGeometry(0, row.resIndex);
        SCOPED_TRACE(g_Resolution);
        // The cell size in pixels: 4 at 500 dpi.
        const int e = g_Resolution / 125;
        // Zero everywhere but at the cell centres, where the value is col + row.
        std::vector<int> distance(g_CanvasArea, 0);
        // At 500 dpi cell (1, 0) has its centre at pixel (6, 2). A read anywhere else finds 0,
        // which is below the limit, and would mask cells that must survive.
        for (int r = 0; r < g_GridHeight; ++r)
            for (int c = 0; c < g_GridWidth; ++c)
                distance[(r * e + e / 2) * g_CanvasWidth + c * e + e / 2] = c + r;
        CDirMat m = DistinctField(g_GridWidth, g_GridHeight);
        m.MaskByDistance(distance.data());
        int undefined = 0;
        for (int r = 0; r < g_GridHeight; ++r) {
            for (int c = 0; c < g_GridWidth; ++c) {
                const bool masked = c + r < row.limit;
                undefined += masked;
                ASSERT_EQ(m.GetAt(c, r) == kUndefinedAngle, masked) << c << ", " << r;
            }
        }
        // The masked cells form a triangle in the corner: a limit of 7 gives 7 + 6 + ... + 1 = 28
        // cells.
        EXPECT_EQ(undefined, row.limit * (row.limit + 1) / 2);
    }
    // The loop ends on another resolution, and the canvas sizes used below come from the geometry.
    SetImageGeometry(0, 1);
    CDirMat tooWide = DistinctField(g_GridWidth + 1, 2);
    std::vector<int> distance(g_CanvasArea, 100);
    EXPECT_THROW(tooWide.MaskByDistance(distance.data()), std::out_of_range);
}

TEST(DirMatSampling, SampleBilinearReadsZeroOutside) {
    // Pixel (x, y) holds 10 * (4 * y + x) + 5, so (2, 1) is 65 and its right neighbour 75.
    CBmpImage image(4, 3);
    for (int i = 0; i < 12; ++i)
        image.pixels[i] = static_cast<uint8_t>(10 * i + 5);
    EXPECT_EQ(SampleBilinear(image, 2.0f, 1.0f), 65);
    EXPECT_EQ(SampleBilinear(image, 2.5f, 1.0f), 70);
    EXPECT_EQ(SampleBilinear(image, 2.0f, 1.5f), 85);
    EXPECT_EQ(SampleBilinear(image, 3.0f, 2.0f), 115);  // the outside corners have zero weight
    EXPECT_EQ(SampleBilinear(image, -0.5f, 0.0f), 2);   // half of pixel 5, truncated
    // Such a coordinate does not fit an int, so it has to be caught before any conversion to a
    // pixel index.
    EXPECT_EQ(SampleBilinear(image, 1e30f, 0.0f), 0);
    EXPECT_EQ(GetPixelOrZero(image, 3, 2), 115);
    EXPECT_EQ(GetPixelOrZero(image, 4, 0), 0);
    EXPECT_EQ(GetPixelOrZero(image, 0, -1), 0);
}

TEST(DirMatSampling, UpdateExtremum) {
    int value = 5;
    // With true the larger value is kept, with false the smaller.
    UpdateExtremum(7, &value, true);
    EXPECT_EQ(value, 7);
    UpdateExtremum(6, &value, true);
    EXPECT_EQ(value, 7);
    UpdateExtremum(6, &value, false);
    EXPECT_EQ(value, 6);
}

}  // namespace

namespace {

// A smooth field with an undefined border and a hole, as the engine's chains hold them.
CDirMat ChainField() {
    // Adding 3.0 puts the angles between about 1.43 and 4.57, outside the reduced range, so the
    // reduction is exercised as well.
    CDirMat m;
    m.Alloc(40, 36);
    for (int r = 0; r < 36; ++r)
        for (int c = 0; c < 40; ++c)
            *m.At(r, c) = (c < 3 || r > 31 || (c == 20 && r == 18))
                              ? kUndefinedAngle
                              : 0.5 * std::atan2(r - 17.0, c - 19.0) + 3.0;
    return m;
}

// The plain form: every cell interpolated from a copy of the field.
TEST_F(DirMatTest, TransformMatchesThePlainPerCellInterpolation) {
    const SAffineParams p{0.03f, -0.05f, 23, 0.45f, 0.55f, 1.1f, 0.9f};
    const CDirMat source = ChainField();
    CDirMat fast = source;
    fast.Transform(p);

    // Angle, sine and cosine are each rounded to float and then widened. The final comparison is
    // exact, so this rounding cannot be simplified.
    const float a = static_cast<float>(p.angle * 0.0174532925);
    const double s = static_cast<float>(std::sin(static_cast<double>(a)));
    const double c = static_cast<float>(std::cos(static_cast<double>(a)));
    // Reads go to the untouched source and writes to this copy, so no cell is computed from a
    // neighbour already moved.
    CDirMat plain = source;
    for (int r = 0; r < 36; ++r) {
        for (int q = 0; q < 40; ++q) {
            float x, y;
            TransformPoint(q, r, c, s, p.scaleX, p.scaleY, p.rcX * 40.0f, p.rcY * 36.0f, p.trX * 40.0f,
                           p.trY * 36.0f, &x, &y);
            *plain.At(r, q) = source.Interpolate(x, y, a);
        }
    }
    EXPECT_EQ(fast, plain);
}

TEST_F(DirMatTest, ChangeResolutionMatchesThePlainPerCellInterpolation) {
    const CDirMat source = ChainField();
    CDirMat fast = source;
    // 160 x 144 pixels are the 40 x 36 cells of the field. The last target column, 79, reads 39.5,
    // where the right corners are missing.
    fast.ChangeResolution(160, 144, 1000);
    ASSERT_EQ(fast.GetWidth(), 80);
    ASSERT_EQ(fast.GetHeight(), 72);
    for (int j = 0; j < 72; ++j)
        for (int k = 0; k < 80; ++k)
            ASSERT_EQ(fast.GetAt(k, j), source.Interpolate(k * 0.5f, j * 0.5f, 0.0)) << k << ", " << j;
}

}  // namespace

namespace {

TEST_F(DirMatTest, FreeReleasesDataAndSizes) {
    CDirMat m;
    m.Alloc(3, 2);
    m.Free();
    EXPECT_EQ(m.GetWidth(), 0);
    EXPECT_EQ(m.GetAt(0, 0), kUndefinedAngle);
    // A freed field must equal one that never held data.
    EXPECT_EQ(m, CDirMat());
}

}  // namespace
