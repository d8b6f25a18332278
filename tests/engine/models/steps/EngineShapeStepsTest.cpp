// Steps 1 and 2 of the engine, driven as batch generation drives them, and the ridge growth
// that follows them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/OrientationField.h"
#include "engine/models/SingularityModels.h"
#include "foundation/random/Random.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kArea0 = 0;
constexpr int kRes500 = 1;

// Shape, class and orientation field of one finger from seed.
void RunSteps1And2(GenerationEngine& e, uint32_t seed, int fClass) {
    // The order is fixed: the shape step sets the roll width and centre that the class parameters
    // need, and the field is built from those parameters. All steps share one random sequence, so
    // an extra draw in an early step changes everything after it.
    RandSeed(seed);
    SampleShapeParameters(2, &e.a1, &e.a2, &e.b1, &e.b2, true);
    e.GenerateShape();
    // Clears the previous finger's record. An arch does not write the position fields, so old
    // cores and deltas would otherwise remain in it.
    e.classParams = SDirMapParams{};
    e.classParams.fClass = fClass;
    SetClassParameters(&e.classParams, false, e.rollWidth, e.centerX, e.centerY);
    e.pert = RandomInt(0, g_GridWidth * g_GridHeight);
    e.GenerateOrientationField();
}

TEST(EngineShapeSteps, ShapeStepFillsMaskDistancesGridMaskCentreAndRollWidth) {
    SetImageGeometry(kArea0, kRes500);
    GenerationEngine e;
    // Set by hand instead of sampled, so that the expected centre, roll width and edge pixels are
    // exact numbers.
    e.a1 = 100, e.a2 = 100, e.b1 = 150, e.b2 = 100;
    EXPECT_THROW(e.GenerateShape(), std::logic_error);  // before Prepare
    e.Prepare();
    e.GenerateShape();
    EXPECT_EQ(e.maskImage.width, g_CanvasWidth);
    EXPECT_EQ(e.maskImage.height, g_CanvasHeight);
    EXPECT_EQ(e.gridMask.width, g_GridWidth);
    EXPECT_EQ(e.gridMask.height, g_GridHeight);
    EXPECT_EQ(e.centerX, 256);
    EXPECT_EQ(e.centerY, 331);
    EXPECT_DOUBLE_EQ(e.rollWidth, 300.0);
    // Pixels are addressed by row, then column, and 0 means inside. Column 156 is the centre 256
    // minus a1, the last inside pixel on the left with distance 1; column 155 is outside with
    // distance 0.
    EXPECT_EQ(e.maskImage.GetPixel(356, 156), 0);
    EXPECT_EQ(e.borderDistance[356 * g_CanvasWidth + 156], 1);
    EXPECT_EQ(e.borderDistance[356 * g_CanvasWidth + 155], 0);
}

TEST(EngineShapeSteps, MaskFromAMaskedMapFollowsTheMapCells) {
    SetImageGeometry(kArea0, kRes500);
    GenerationEngine e;
    e.Prepare();
    RunSteps1And2(e, 5, kClassLeftLoop);
    // A copy is needed because the mask image is redrawn from the map below.
    const CBmpImage drawn = e.maskImage;
    // The field undefined on every cell whose centre lies outside the drawn mask.
    CDirMat map = e.dirMap;
    // Each cell is judged by one pixel near its middle: with 4-pixel cells, row 10 looks at pixel
    // row 42. Cells cut by the outline go entirely to one side, which is why the masks are
    // compared with a tolerance.
    const int cell = GridCellSize(g_Resolution);
    for (int r = 0; r < g_GridHeight; ++r)
        for (int q = 0; q < g_GridWidth; ++q)
            if (drawn.GetPixel(r * cell + cell / 2, q * cell + cell / 2) != 0)
                *map.At(r, q) = kUndefinedAngle;
    e.a1 = 130;  // the map does not change the semi-axes; the roll width follows them
    e.a2 = 120;
    e.GenerateShapeFromDirectionalMap(map);
    EXPECT_DOUBLE_EQ(e.rollWidth, ComputeRollWidth(250));
    // Inside cells of the map are inside pixels; the outline moves by less than a few cells.
    int disagreements = 0, inside = 0;
    for (int i = 0; i < g_CanvasArea; ++i) {
        inside += drawn.pixels[i] == 0;
        disagreements += (drawn.pixels[i] == 0) != (e.maskImage.pixels[i] == 0);
    }
    // Allows differing pixels of less than 2 % of the finger's area.
    EXPECT_LT(disagreements, inside / 50);
    EXPECT_NEAR(e.centerX, 256, 8);
}

TEST(EngineShapeSteps, SetOrientationFieldCopiesAndPerturbs) {
    SetImageGeometry(kArea0, kRes500);
    GenerationEngine e;
    e.Prepare();
    CDirMat map;
    ComputeArchOrientation(25, &map);
    // With no perturbations the result must equal the map exactly. Ten of them must consume 40
    // outputs, four for each.
    e.pert = 0;
    e.SetOrientationField(map);
    EXPECT_EQ(e.dirMap, map);
    e.pert = 10;
    RandSeed(2);
    ResetRandOutputCount();
    e.SetOrientationField(map);
    EXPECT_EQ(RandOutputCount(), 40u);
    EXPECT_FALSE(e.dirMap == map);
}

TEST(EngineShapeSteps, OneSeedGivesOneShapeAndField) {
    SetImageGeometry(kArea0, kRes500);
    // Two separate engines must agree bit for bit, so the result may depend only on the seed and
    // class. The byte comparison of the records works because they have no padding.
    GenerationEngine e1, e2;
    e1.Prepare();
    e2.Prepare();
    for (int fClass = 0; fClass < kClassCount; ++fClass) {
        RunSteps1And2(e1, 40 + fClass, fClass);
        RunSteps1And2(e2, 40 + fClass, fClass);
        EXPECT_EQ(e1.maskImage, e2.maskImage);
        EXPECT_EQ(e1.dirMap, e2.dirMap);
        EXPECT_EQ(std::memcmp(&e1.classParams, &e2.classParams, sizeof(SDirMapParams)), 0);
    }
}

// The 64-bit FNV-1a hash: each byte is mixed in by exclusive or, then multiplied, with unsigned
// wraparound as part of the method. Passing an earlier result as h continues that hash over
// further data.
uint64_t Fnv1a(const void* data, size_t size, uint64_t h = 14695981039346656037ull) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Pins the mask, class record and field of fixed seeds: a change names the step that moved.
TEST(EngineShapeSteps, FixedSeedsGiveTheirRecordedOutputs) {
    SetImageGeometry(kArea0, kRes500);
    GenerationEngine e;
    e.Prepare();
    struct {
        uint32_t seed;
        int fClass;
        uint64_t mask, record, field;
    } const expected[] = {
        {1, kClassArch, 0x6750f0a4ad39df9dull, 0xd10e1edf250aae33ull, 0x97362cb3216b9a76ull},
        {2, kClassLeftLoop, 0x6371ac2c8221119dull, 0xfb10195b65ae68baull, 0xc7c88726d23b37adull},
        {3, kClassRightLoop, 0xb9274f3b552b3a42ull, 0xe2fdeb696e37140eull, 0x47e509e0432f9e13ull},
        {4, kClassWhorl, 0x65967e07034d5bb2ull, 0x165a03ed1a1dcd31ull, 0x8ae8625848aa0b69ull},
        {5, kClassTentedArch, 0xc585fa56effab155ull, 0xf34efb86db1f99f3ull, 0x2f92c44873e815a3ull},
    };
    // The steps feed each other, so a change in the mask step usually alters the later hashes too;
    // the first mismatch in the order mask, record, field is the one to follow.
    for (const auto& x : expected) {
        RunSteps1And2(e, x.seed, x.fClass);
        const uint64_t mask = Fnv1a(e.maskImage.pixels, static_cast<size_t>(e.maskImage.pixelCount));
        const uint64_t record = Fnv1a(&e.classParams, sizeof(SDirMapParams));
        // Hashes the raw doubles of the whole grid, which relies on the rows lying one after
        // another in memory. Even a difference in the last bit of one angle changes the result.
        const uint64_t field =
            Fnv1a(e.dirMap.At(0, 0), sizeof(double) * static_cast<size_t>(g_GridWidth) * g_GridHeight);
        EXPECT_EQ(mask, x.mask) << "seed " << x.seed << ": mask";
        EXPECT_EQ(record, x.record) << "seed " << x.seed << ": class record";
        EXPECT_EQ(field, x.field) << "seed " << x.seed << ": orientation field";
    }
}

TEST(EngineShapeSteps, RidgeGeneratorGrowsAFingerprintOnTheField) {
    SetImageGeometry(kArea0, kRes500);
    GenerationEngine e;
    e.Prepare();
    // Indexed by class number, so the order must match the class constants; the names also label
    // failures and output files.
    const char* names[kClassCount] = {"arch", "left_loop", "right_loop", "whorl", "tented_arch"};
    for (int fClass = 0; fClass < kClassCount; ++fClass) {
        RunSteps1And2(e, 7 + fClass, fClass);
        ASSERT_EQ(e.dirMap.GetWidth(), g_GridWidth);
        ASSERT_EQ(e.dirMap.GetHeight(), g_GridHeight);
        for (int r = 0; r < g_GridHeight; ++r)
            for (int q = 0; q < g_GridWidth; ++q)
                ASSERT_TRUE(std::isfinite(*e.dirMap.At(r, q)));
        // The average period comes from this finger's roll width and must be set before the
        // frequency image is made; the seeds and the growth follow.
        e.avgPeriod = AverageRidgePeriodFromRollWidth(e.rollWidth);
        e.GenerateFrequencyImage(nullptr);
        e.seedProb = 0.00018f;
        e.InitRidgeSeeds(nullptr);
        ASSERT_TRUE(e.GenerateRidgePattern(nullptr, nullptr, 12, nullptr)) << names[fClass];
        // Works on a copy, so whitening the surroundings leaves the engine's ridge image
        // untouched.
        CBmpImage picture = e.ridgeImage;
        picture.WhiteOutMask(e.maskImage);
        int dark = 0, inside = 0;
        for (int i = 0; i < g_CanvasArea; ++i) {
            if (e.maskImage.pixels[i] == 0) {
                ++inside;
                dark += picture.pixels[i] < 128;
            }
        }
        // Ridges and valleys should share the area. A share of dark pixels between a quarter and
        // three quarters rules out a picture that stayed almost blank or filled up.
        EXPECT_GT(dark, inside / 4) << names[fClass];
        EXPECT_LT(dark, inside * 3 / 4) << names[fClass];
        picture.SavePng(
            corvel::test::OutputPath(std::string("models/ridges_") + names[fClass] + ".png").c_str());
    }
}

}  // namespace
