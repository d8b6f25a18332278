/*
 * Exercises a list of minutiae and singularities through the edits that accompany changes to its
 * image: moving, masking, cropping and rescaling. Positions are 16-bit pixels with y pointing
 * down, and angles are degrees that grow counter-clockwise on screen. Masking and cropping either
 * erase rejected minutiae or, when asked to keep slots, turn them into marked entries so that
 * indices stay valid. Their limits follow the global image geometry and not the template's own
 * dpi, so the fixture sets that geometry before each test.
 */
#include "engine/minutiae/CMinutiaeTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "engine/geometry/ImageGeometry.h"

namespace {

class MinutiaeTemplateTest : public testing::Test {
  protected:
    void SetUp() override { SetImageGeometry(0, 1); }  // 500 dpi
};

// The 100 x 80 size keeps the arithmetic of the transform and rescale tests easy to follow: a
// shift of 0.1 is 10 pixels in x.
CMinutiaeTemplate Sample() {
    CMinutiaeTemplate t;
    t.SetImageInfo(100, 80, 500);
    t.AddMinutia(10, 20, 30.0f, kMinutiaBifurcation, 1001);
    t.AddMinutia(60, 50, 0.0f, kMinutiaRidgeEnding, 1002);
    t.AddMinutia(45, 70, 350.0f, kMinutiaBifurcation, 1003);
    t.AddSingularity(50, 40, kSingularityCore);
    t.AddSingularity(20, 60, kSingularityDelta);
    return t;
}

// Lists the ids in storage order, so a comparison checks both which entries survive and that their
// order is kept.
std::vector<int> Ids(const CMinutiaeTemplate& t) {
    std::vector<int> ids;
    for (const SMinutia& m : t.minutiae)
        ids.push_back(m.id);
    return ids;
}

TEST_F(MinutiaeTemplateTest, ImageInfoAndLengths) {
    CMinutiaeTemplate t;
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.dpi, 0);
    EXPECT_EQ(t.GetMinutiaCount(), 0);
    t.SetImageInfo(416, 560, 500);
    EXPECT_DOUBLE_EQ(t.branchTraceLength, 32.0);
    EXPECT_DOUBLE_EQ(t.minBranchLength, 10.0);
    // Writing dpi directly leaves the lengths as they were; UpdateDpiThresholds must follow. They
    // grow in proportion: 32 at 500 dpi becomes 64 at 1000.
    t.dpi = 1000;
    t.UpdateDpiThresholds();
    EXPECT_DOUBLE_EQ(t.branchTraceLength, 64.0);
    EXPECT_TRUE(t.IsInsideMargin(10, 10, 10));
    EXPECT_FALSE(t.IsInsideMargin(9, 10, 10));
    EXPECT_FALSE(t.IsInsideMargin(406, 10, 10));
    // The last accepted pixel is size - margin - 1 on each axis: 416 - 10 - 1 = 405 and 560 - 10 -
    // 1 = 549.
    EXPECT_TRUE(t.IsInsideMargin(405, 549, 10));
}

TEST_F(MinutiaeTemplateTest, AddStoresSixteenBitPositions) {
    CMinutiaeTemplate t;
    t.AddMinutia(70000, -3, 12.5f, kMinutiaRidgeEnding, 1001);  // 70000 wraps to 4464
    // The record starts with the id, whereas AddMinutia takes it last.
    EXPECT_EQ(t.minutiae[0], (SMinutia{1001, 4464, -3, 12.5f, kMinutiaRidgeEnding}));
    t.AddSingularity(7, 8, kSingularityDelta);
    EXPECT_EQ(t.singularities[0], (SSingularity{7, 8, kSingularityDelta}));
}

TEST_F(MinutiaeTemplateTest, CopiesAreDeep) {
    const CMinutiaeTemplate a = Sample();
    CMinutiaeTemplate b;
    // Gives the target an entry of its own, which the assignment must replace and not append to.
    b.AddMinutia(1, 1, 1, 1, 1);
    b = a;
    EXPECT_EQ(a, b);
    EXPECT_DOUBLE_EQ(b.branchTraceLength, 32.0);
    b.minutiae[0].x = 11;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.minutiae[0].x, 10);
    CMinutiaeTemplate c(a);
    c = c;  // self-assignment keeps the entries
    EXPECT_EQ(a, c);

    c.RemoveAll();
    EXPECT_TRUE(c.minutiae.empty());
    // RemoveAll also gives the storage back, which a plain clear() would not do; the image size
    // and dpi stay.
    EXPECT_EQ(c.minutiae.capacity(), 0u);
    EXPECT_TRUE(c.singularities.empty());
    EXPECT_EQ(c.width, 100);
    EXPECT_EQ(c.dpi, 500);
}

TEST_F(MinutiaeTemplateTest, TransformWithoutMotionChangesNothing) {
    CMinutiaeTemplate t = Sample();
    t.Transform(SAffineParams{0, 0, 0, 0.5f, 0.5f, 3, 3});  // the scales are ignored
    EXPECT_EQ(t, Sample());
}

TEST_F(MinutiaeTemplateTest, TranslationShiftsByFractionsOfTheSize) {
    CMinutiaeTemplate t = Sample();
    // The shifts are fractions of width and height: 0.1 x 100 = +10 in x and -0.25 x 80 = -20 in
    // y, so (10, 20) goes to (20, 0).
    t.Transform(SAffineParams{0.1f, -0.25f, 0, 0.3f, 0.7f, 1, 1});
    EXPECT_EQ(t.minutiae[0].x, 20);
    EXPECT_EQ(t.minutiae[0].y, 0);
    EXPECT_EQ(t.minutiae[2].x, 55);
    EXPECT_EQ(t.minutiae[2].y, 50);
    EXPECT_EQ(t.singularities[1].x, 30);
    EXPECT_EQ(t.singularities[1].y, 40);
    EXPECT_EQ(t.minutiae[0].angle, 30.0f);
}

TEST_F(MinutiaeTemplateTest, RotationTurnsCounterClockwiseOnScreen) {
    CMinutiaeTemplate t;
    t.SetImageInfo(100, 80, 500);
    t.AddMinutia(60, 40, 0.0f, kMinutiaRidgeEnding, 1001);   // east of the centre (50, 40)
    t.AddMinutia(50, 30, 90.0f, kMinutiaRidgeEnding, 1002);  // north of it
    t.AddSingularity(40, 40, kSingularityCore);              // west
    // The centre is a fraction of the size as well: 0.5 x 100 and 0.5 x 80 give (50, 40). The
    // offset (10, 0) to the east turns into (0, -10), which is up on screen, and the angle gains
    // the same 90 degrees.
    t.Transform(SAffineParams{0, 0, 90, 0.5f, 0.5f, 1, 1});
    EXPECT_EQ(t.minutiae[0], (SMinutia{1001, 50, 30, 90.0f, kMinutiaRidgeEnding}));
    EXPECT_EQ(t.minutiae[1], (SMinutia{1002, 40, 40, 180.0f, kMinutiaRidgeEnding}));
    EXPECT_EQ(t.singularities[0], (SSingularity{50, 50, kSingularityCore}));
}

TEST_F(MinutiaeTemplateTest, RotationWrapsAngles) {
    struct Row {
        float angle, rotation, expected;
    };
    // Sums above 360 lose a turn and negative ones gain one: 370 becomes 10 and -10 becomes 350. A
    // sum of exactly 360 stays 360 and is not folded to 0.
    const Row rows[] = {{350, 20, 10}, {10, -20, 350}, {340, 20, 360}, {0, -90, 270}, {180, 180, 360}};
    for (const Row& row : rows) {
        CMinutiaeTemplate t;
        t.SetImageInfo(100, 100, 500);
        t.AddMinutia(50, 50, row.angle, kMinutiaBifurcation, 1001);
        t.Transform(SAffineParams{0, 0, row.rotation, 0.5f, 0.5f, 1, 1});
        EXPECT_EQ(t.minutiae[0].angle, row.expected) << row.angle << " + " << row.rotation;
        EXPECT_EQ(t.minutiae[0].x, 50);
        EXPECT_EQ(t.minutiae[0].y, 50);
    }
}

TEST_F(MinutiaeTemplateTest, RemoveOutsideMaskDeletesOrKeepsSlots) {
    CMinutiaeTemplate t;
    t.SetImageInfo(8, 4, 500);
    // Border distance: 40 on the left half, 29 on the right (30 is the threshold at 500 dpi).
    std::vector<int> distance(32);
    // The map is stored row by row, so i % 8 is the column.
    for (int i = 0; i < 32; ++i)
        distance[i] = (i % 8) < 4 ? 40 : 29;
    t.AddMinutia(1, 1, 10, kMinutiaBifurcation, 1001);
    // After the first of the two is erased the next one moves into its place, so a loop that steps
    // on regardless would miss it.
    t.AddMinutia(5, 1, 20, kMinutiaBifurcation, 1002);  // two adjacent outside entries
    t.AddMinutia(6, 2, 30, kMinutiaRidgeEnding, 1003);
    t.AddMinutia(3, 3, 40, kMinutiaRidgeEnding, 1004);
    // Without a check of x, the index 0 x 8 + 8 would land on the first pixel of row 1, whose
    // distance of 40 passes.
    t.AddMinutia(8, 0, 50, kMinutiaRidgeEnding, 1005);   // outside the image
    t.AddMinutia(0, -1, 60, kMinutiaRidgeEnding, 1006);  // outside the image
    t.AddSingularity(2, 2, kSingularityCore);
    t.AddSingularity(4, 0, kSingularityDelta);
    // y = 4 is one row below the image; the index 4 x 8 + 3 = 35 would lie past the 32 entries.
    t.AddSingularity(3, 4, kSingularityDelta);

    CMinutiaeTemplate deleted = t;
    deleted.RemoveOutsideMask(distance.data(), false);
    EXPECT_EQ(Ids(deleted), (std::vector<int>{1001, 1004}));
    ASSERT_EQ(deleted.singularities.size(), 1u);
    EXPECT_EQ(deleted.singularities[0], (SSingularity{2, 2, kSingularityCore}));

    CMinutiaeTemplate kept = t;
    kept.RemoveOutsideMask(distance.data(), true);
    ASSERT_EQ(kept.GetMinutiaCount(), 6);
    EXPECT_EQ(Ids(kept), (std::vector<int>{1001, 1002, 1003, 1004, 1005, 1006}));
    EXPECT_EQ(kept.minutiae[0], t.minutiae[0]);
    // A removed slot keeps its id and angle; only the position and the type are overwritten.
    EXPECT_EQ(kept.minutiae[1], (SMinutia{1002, -1, -1, 20, kMinutiaRemoved}));
    EXPECT_EQ(kept.minutiae[2], (SMinutia{1003, -1, -1, 30, kMinutiaRemoved}));
    EXPECT_EQ(kept.minutiae[4], (SMinutia{1005, -1, -1, 50, kMinutiaRemoved}));
    EXPECT_EQ(kept.singularities, deleted.singularities);  // singularities never become slots

    SetImageGeometry(0, 2);  // threshold 60 at 1000 dpi
    // The copy still carries 500 dpi, yet the threshold doubles with the global geometry, so even
    // the entries at distance 40 go.
    CMinutiaeTemplate highRes = t;
    highRes.RemoveOutsideMask(distance.data(), false);
    EXPECT_TRUE(highRes.minutiae.empty());
}

TEST_F(MinutiaeTemplateTest, CropShiftsAndRemovesNearTheBorder) {
    CMinutiaeTemplate t;
    t.SetImageInfo(512, 592, 500);
    t.AddMinutia(139, 200, 10, kMinutiaBifurcation, 1001);  // 9 from the new left edge
    t.AddMinutia(140, 200, 20, kMinutiaBifurcation, 1002);  // 10 from it
    t.AddMinutia(391, 200, 30, kMinutiaRidgeEnding, 1003);  // 10 from the right edge (x = 261 of 272)
    t.AddMinutia(392, 200, 40, kMinutiaRidgeEnding, 1004);  // 9 from it
    t.AddMinutia(200, 137, 50, kMinutiaRidgeEnding, 1005);  // 9 from the top
    t.AddMinutia(200, 454, 60, kMinutiaRidgeEnding, 1006);  // 9 from the bottom
    t.AddMinutia(200, 453, 70, kMinutiaRidgeEnding, 1007);
    t.AddSingularity(135, 300, kSingularityCore);
    t.AddSingularity(300, 300, kSingularityDelta);

    CMinutiaeTemplate deleted = t;
    // The bounds are left, right, top and bottom, all inclusive: 401 - 130 + 1 = 272 wide and 463
    // - 128 + 1 = 336 high.
    deleted.Crop(130, 401, 128, 463, false);
    EXPECT_EQ(deleted.width, 272);
    EXPECT_EQ(deleted.height, 336);
    EXPECT_EQ(deleted.dpi, 500);
    EXPECT_EQ(Ids(deleted), (std::vector<int>{1002, 1003, 1007}));
    // Positions are shifted by the left and top bounds: (140 - 130, 200 - 128) = (10, 72).
    EXPECT_EQ(deleted.minutiae[0], (SMinutia{1002, 10, 72, 20, kMinutiaBifurcation}));
    EXPECT_EQ(deleted.minutiae[1].x, 261);
    EXPECT_EQ(deleted.minutiae[2].y, 325);
    // The core at x = 135 would land at 5, within the 10-pixel margin, so singularities obey the
    // same limit as minutiae.
    ASSERT_EQ(deleted.singularities.size(), 1u);
    EXPECT_EQ(deleted.singularities[0], (SSingularity{170, 172, kSingularityDelta}));

    CMinutiaeTemplate kept = t;
    kept.Crop(130, 401, 128, 463, true);
    ASSERT_EQ(kept.GetMinutiaCount(), 7);
    EXPECT_EQ(kept.minutiae[0], (SMinutia{1001, -1, -1, 10, kMinutiaRemoved}));
    EXPECT_EQ(kept.minutiae[1], deleted.minutiae[0]);
    EXPECT_EQ(kept.minutiae[3].type, kMinutiaRemoved);
    EXPECT_EQ(kept.singularities, deleted.singularities);

    // A slot moved by a later transform is marked again by the crop.
    CMinutiaeTemplate slot;
    slot.SetImageInfo(512, 592, 500);
    slot.AddMinutia(-1, -1, 10, kMinutiaRemoved, 1001);
    // With no rotation the slot just shifts by half the size: -1 + 256 = 255 and -1 + 296 = 295.
    // It then looks like an ordinary position, though its type still says removed.
    slot.Transform(SAffineParams{0.5f, 0.5f, 0, 0, 0, 1, 1});
    EXPECT_EQ(slot.minutiae[0].x, 255);
    // The moved slot lies left of and above the crop, at (-45, -5) in the new coordinates.
    slot.Crop(300, 400, 300, 400, true);
    EXPECT_EQ(slot.minutiae[0], (SMinutia{1001, -1, -1, 10, kMinutiaRemoved}));
}

TEST_F(MinutiaeTemplateTest, CropMarginFollowsTheResolution) {
    SetImageGeometry(0, 2);  // 20 pixels at 1000 dpi
    CMinutiaeTemplate t;
    t.SetImageInfo(1024, 1184, 1000);
    t.AddMinutia(119, 300, 0, kMinutiaBifurcation, 1001);
    t.AddMinutia(120, 300, 0, kMinutiaBifurcation, 1002);
    // After the shift the two points sit at x = 19 and x = 20, on either side of the 20-pixel
    // limit.
    t.Crop(100, 611, 100, 771, false);
    EXPECT_EQ(Ids(t), (std::vector<int>{1002}));
}

TEST_F(MinutiaeTemplateTest, RescaleFollowsTheResampledImage) {
    CMinutiaeTemplate t = Sample();
    // Each axis has its own factor, here 2 in x and 0.5 in y, so (45, 70) becomes (90, 35). Angles
    // are left alone even though the factors differ.
    t.Rescale(200, 40, 1000);
    EXPECT_EQ(t.width, 200);
    EXPECT_EQ(t.height, 40);
    EXPECT_EQ(t.dpi, 1000);
    EXPECT_DOUBLE_EQ(t.branchTraceLength, 64.0);
    EXPECT_EQ(t.minutiae[0], (SMinutia{1001, 20, 10, 30.0f, kMinutiaBifurcation}));
    EXPECT_EQ(t.minutiae[2], (SMinutia{1003, 90, 35, 350.0f, kMinutiaBifurcation}));
    EXPECT_EQ(t.singularities[1], (SSingularity{40, 30, kSingularityDelta}));

    // Half away from zero.
    CMinutiaeTemplate r;
    r.SetImageInfo(10, 10, 500);
    r.AddMinutia(5, 3, 0, kMinutiaBifurcation, 1001);
    r.Rescale(7, 5, 250);
    EXPECT_EQ(r.minutiae[0].x, 4);  // 3.5
    EXPECT_EQ(r.minutiae[0].y, 2);  // 1.5

    CMinutiaeTemplate noSize;
    noSize.AddMinutia(5, 3, 0, kMinutiaBifurcation, 1001);
    // Scaling divides by the old size, which is still 0 here, so a template with entries is
    // refused.
    EXPECT_THROW(noSize.Rescale(7, 5, 250), std::invalid_argument);
}

TEST_F(MinutiaeTemplateTest, EmptyTemplatePassesEveryOperation) {
    CMinutiaeTemplate t;
    t.SetImageInfo(64, 48, 500);
    std::vector<int> distance(64 * 48, 0);
    t.Transform(SAffineParams{0.2f, 0.1f, 30, 0.5f, 0.5f, 1, 1});
    t.RemoveOutsideMask(distance.data(), true);
    // Leaves 32 x 40 pixels, which the next call rescales to 64 x 80.
    t.Crop(4, 35, 2, 41, true);
    t.Rescale(64, 80, 1000);
    EXPECT_TRUE(t.minutiae.empty());
    EXPECT_TRUE(t.singularities.empty());
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 80);
    EXPECT_DOUBLE_EQ(t.minBranchLength, 20.0);
    CMinutiaeTemplate none;
    none.Rescale(10, 10, 500);  // no size to scale from, but nothing to scale
    EXPECT_EQ(none.width, 10);
}

TEST(MinutiaAngles, DifferenceAndMean) {
    // The result is the shorter way round, from 0 to 180, whatever the order of the arguments: 350
    // - 10 = 340 becomes 20.
    EXPECT_EQ(AngleDifference(10, 350), 20.0f);
    EXPECT_EQ(AngleDifference(350, 10), 20.0f);
    EXPECT_EQ(AngleDifference(0, 180), 180.0f);
    EXPECT_EQ(AngleDifference(90, 100), 10.0f);
    const float m = MeanAngle(350, 10);
    // The mean lies on the wrap, so rounding may put it just above 0 or just below 360; a plain
    // average would give 180.
    EXPECT_TRUE(m < 1e-3f || m > 360.0f - 1e-3f) << m;
    EXPECT_NEAR(MeanAngle(80, 100), 90.0f, 1e-4f);
    EXPECT_NEAR(MeanAngle(200, 240), 220.0f, 1e-4f);  // negative atan2 result gains 360
    EXPECT_NEAR(MeanAngle(10, 30), 20.0f, 1e-4f);
}

TEST(MinutiaAngles, RotateTranslatePoint) {
    int16_t x = 60;
    int16_t y = 40;
    // The point is changed in place, rotated first and shifted afterwards. With cosine 0 and sine
    // 1, (60, 40) turns about (50, 40) to (50, 30), and adding (3, -2) gives (53, 28).
    RotateTranslatePoint(x, y, 50.0f, 40.0f, 0.0f, 1.0f, 3.0f, -2.0f);
    EXPECT_EQ(x, 53);
    EXPECT_EQ(y, 28);
}

}  // namespace
