/*
 * Checks the arithmetic that turns slider positions and dragged rectangles into engine values,
 * without any window. Most checks are tables of input and exact expected value, and SCOPED_TRACE
 * names the row that fails. The functions under test depend on their arguments here and not on
 * each other's calls, so the tests can run in any order. Exact equality is intended, because
 * single and double precision give different last digits.
 */
#include "app/wizardlogic/StepFields.h"

#include <gtest/gtest.h>

namespace {

// Single-precision products widened to double: the engine's double fields hold these, not the
// double-precision formula (which differs in the ninth digit).
double F(float v) {
    return static_cast<double>(v);
}

// The rows fit straight lines over the slider: elasticity 0.3 + 0.022 * p, ridge prominence 1 +
// 0.06 * p, valley noise p / 3000 and translation p / 100. A contact shift is divided by its
// canvas side, so 20 of 672 gives 0.02976.
TEST(StepFields, SliderPositionsToEngineFields) {
    struct Row {
        const char* name;
        double value, expected;
    } rows[] = {
        // Step 5 at the third area, 500 dpi: canvas 672 x 816.
        {"sktx at 20", ContactShift(20, 672), F(0.0297619049f)},
        {"skty at -20", ContactShift(-20, 816), F(-20.0f / 816.0f)},
        // Step 7.
        {"elast at 0", ElasticityFromPosition(0), F(0.300000012f)},
        {"elast at 59", ElasticityFromPosition(59), F(1.59800005f)},
        {"elast at 100", ElasticityFromPosition(100), F(2.5f)},
        // Step 8.
        {"probN at 0", RidgeNoise(0), F(0.0142857144f)},
        {"probN at 21", RidgeNoise(21), F(0.0712857172f)},
        {"probN at 100", RidgeNoise(100), F(0.285714298f)},
        {"ridgeProm at 0", RidgeProminence(0), 1.0},
        {"ridgeProm at 17", RidgeProminence(17), F(2.01999998f)},
        {"ridgeProm at 100", RidgeProminence(100), 7.0},
        {"vNoise at 10", ValleyNoise(10), F(0.00333333365f)},
        {"vNoise at 100", ValleyNoise(100), F(0.0333333351f)},
        // Step 9.
        {"rotTr at 20", RotationTranslation(20), F(0.199999988f)},
        {"rotTr at -20", RotationTranslation(-20), F(-0.199999988f)},
        {"rotRc of the centre", RotationCentreFraction(336, 672), 0.5},
        {"rotRc of a click", RotationCentreFraction(100, 816), F(100.0f / 816.0f)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.value, r.expected);
    }
    // Guards the precision itself: the same formula in double must miss the result.
    EXPECT_NE(RidgeNoise(21), 21 * 0.0027142859 + 0.014285714);  // not the double formula
}

// The limit is half the canvas less a margin, the span and one pixel, never below 0 and capped at
// 20. For 512 that is 256 - 4 - 280 - 1 = -29, hence 0. Margin, span and cap are given for 500 dpi
// and double at 1000.
TEST(StepFields, ContactShiftLimitsPerArea) {
    struct Row {
        int canvas, resolution, span, expected;
    } rows[] = {
        // clang-format off
        {672, 500, 280, 20},    // third area: 336 - 4 - 280 - 1 = 51, capped at 20
        {816, 500, 340, 20},    // 408 - 4 - 340 - 1 = 63
        {512, 500, 280, 0},     // first area: no room, the slider cannot move
        {592, 500, 340, 0},
        {544, 500, 280, 0},     // second area
        {640, 500, 340, 0},
        {590, 500, 280, 10},    // 295 - 4 - 280 - 1: room below the cap
        {1344, 1000, 280, 40},  // 672 - 8 - 560 - 1 = 103, capped at 40
        // clang-format on
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.canvas);
        EXPECT_EQ(ContactShiftLimit(r.canvas, r.resolution, r.span), r.expected);
    }
}

// The inverse of ElasticityFromPosition, (value - 0.3) / 0.022, rounded to a whole position. The
// round trip is therefore not exact: 1.6 gives 59, which maps back to 1.598.
TEST(StepFields, ElasticitySliderPosition) {
    EXPECT_EQ(ElasticityPosition(1.6f), 59);  // 59.09
    EXPECT_EQ(ElasticityPosition(0.3f), 0);
    EXPECT_EQ(ElasticityPosition(2.5f), 100);
    EXPECT_EQ(ElasticityPosition(1.7f), 64);  // 63.64 rounds, never truncates
}

TEST(StepFields, ContactEllipseDefaultsAndEdits) {
    const SWizardEllipse e = DefaultContactEllipse(672, 816);
    EXPECT_EQ(e.fxX, 336.0f);
    EXPECT_EQ(e.fxY, 408.0f);
    EXPECT_EQ(e.fxA, 67.2000046f);
    EXPECT_EQ(e.fxB, 116.571434f);
    const RECT r = EllipseRect(e);  // 268.8, 291.43, 403.2, 524.57 truncated
    EXPECT_EQ(r.left, 268);
    EXPECT_EQ(r.top, 291);
    EXPECT_EQ(r.right, 403);
    EXPECT_EQ(r.bottom, 524);

    const std::optional<SWizardEllipse> edited = EllipseFromRect(RECT{10, 20, 31, 60});
    // Must stop the test, since reading an empty optional below would be undefined.
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(edited->fxX, 20.0f);  // 41 / 2, integer division
    EXPECT_EQ(edited->fxY, 40.0f);
    EXPECT_EQ(edited->fxA, 10.5f);
    EXPECT_EQ(edited->fxB, 20.0f);

    // Semi-axes below one pixel never reach the engine.
    EXPECT_TRUE(EllipseFromRect(RECT{10, 20, 12, 22}).has_value());
    // A width of 1 is a semi-axis of 0.5 and is refused, while the width of 2 above gives exactly
    // 1 and passes. Rectangles with no height or with swapped sides fail by the same limit.
    EXPECT_FALSE(EllipseFromRect(RECT{10, 20, 11, 60}).has_value());
    EXPECT_FALSE(EllipseFromRect(RECT{10, 20, 10, 60}).has_value());
    EXPECT_FALSE(EllipseFromRect(RECT{10, 20, 40, 20}).has_value());
    EXPECT_FALSE(EllipseFromRect(RECT{40, 20, 10, 60}).has_value());
}

TEST(StepFields, DistortionRingBoxes) {
    // Boxes are left, top, width and height. The outer one scales the semi-axes by 1 + elasticity:
    // at 0.3 the 20 becomes 26, so the box starts at 100 - 26 = 74 and is 52 wide.
    const SWizardEllipse e{100.0f, 200.0f, 20.0f, 40.0f};
    EXPECT_EQ(InnerDistortionBox(e), (SBox{80, 160, 40, 80}));
    // Elasticity 0.3: 1.3 times the contact ellipse; 2.5: 3.5 times.
    EXPECT_EQ(OuterDistortionBox(e, ElasticityFromPosition(0)), (SBox{74, 148, 52, 104}));
    EXPECT_EQ(OuterDistortionBox(e, ElasticityFromPosition(100)), (SBox{30, 60, 140, 280}));
}

// The area reaches 9 pixels to either side of the centre: 50 - 9 = 41 and 50 + 9 = 59.
TEST(StepFields, CentreMarkerArea) {
    const RECT r = CentreMarkerArea(POINT{50, 70});
    EXPECT_EQ(r.left, 41);
    EXPECT_EQ(r.top, 61);
    EXPECT_EQ(r.right, 59);
    EXPECT_EQ(r.bottom, 79);
}

}  // namespace
