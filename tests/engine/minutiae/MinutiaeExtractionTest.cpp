// Extraction on hand-made skeletons and ridge images: which three-branch points survive the
// branch traces, the ridge-end search and the speck filters, and with which angles.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/CBmpImage.h"

namespace {

constexpr int kSize = 128;

// A blank skeleton pair: ridge skeleton 0 on 255, valley skeleton 255 on 0.
struct SSkeletons {
    CBmpImage ridge{kSize, kSize};
    CBmpImage valley{kSize, kSize};
    SSkeletons() {
        ridge.Create(kSize, kSize, 255);
        valley.Create(kSize, kSize, 0);
    }
};

// Pixels (x + k dx, y + k dy) for k = first..last.
void Ray(CBmpImage& image, int x, int y, int dx, int dy, int first, int last, uint8_t value) {
    for (int k = first; k <= last; ++k)
        image.SetPixel(y + k * dy, x + k * dx, value);
}

CMinutiaeTemplate Extract(const SSkeletons& s) {
    CMinutiaeTemplate t;
    t.SetImageInfo(kSize, kSize, 500);
    t.ExtractFromSkeletons(s.ridge, s.valley);
    return t;
}

float AngleError(float a, float expected) {
    return AngleDifference(a, expected);
}

// A ridge fork at (x, y): stem to the west, arms to the north-east and south-east.
void RidgeFork(SSkeletons& s, int x, int y, int armLength) {
    s.ridge.SetPixel(y, x, 0);
    Ray(s.ridge, x, y, -1, 0, 1, 40, 0);
    Ray(s.ridge, x, y, 1, -1, 1, armLength, 0);
    Ray(s.ridge, x, y, 1, 1, 1, armLength, 0);
}

class MinutiaeExtractionTest : public testing::Test {
  protected:
    void SetUp() override { SetImageGeometry(0, 1); }  // 500 dpi
};

TEST_F(MinutiaeExtractionTest, CrossingNumbersCountValueChangesAroundSkeletonPixels) {
    CBmpImage skeleton;
    skeleton.Create(7, 5, 255);
    Ray(skeleton, 1, 2, 1, 0, 0, 4, 0);  // a line from (1, 2) to (5, 2)
    skeleton.SetPixel(1, 3, 0);          // a branch up from (3, 2)
    skeleton.SetPixel(4, 0, 0);          // on the frame: never counted
    CBmpImage cn;
    CMinutiaeTemplate::CrossingNumberImage(skeleton, &cn, 0);
    EXPECT_EQ(cn.GetPixel(2, 1), 2);  // end
    EXPECT_EQ(cn.GetPixel(2, 2), 4);  // ordinary
    EXPECT_EQ(cn.GetPixel(2, 3), 6);  // three branches
    EXPECT_EQ(cn.GetPixel(1, 3), 2);
    EXPECT_EQ(cn.GetPixel(4, 0), 255);
    EXPECT_EQ(cn.GetPixel(0, 0), 255);
    EXPECT_EQ(cn.GetPixel(3, 3), 255);  // off the skeleton
}

TEST_F(MinutiaeExtractionTest, BifurcationPointsBetweenItsTwoClosestBranches) {
    SSkeletons s;
    RidgeFork(s, 64, 64, 40);
    const CMinutiaeTemplate t = Extract(s);
    ASSERT_EQ(t.GetMinutiaCount(), 1);
    const SMinutia& m = t.minutiae[0];
    EXPECT_EQ(m.type, kMinutiaBifurcation);
    EXPECT_EQ(m.id, kFirstMinutiaId);
    EXPECT_EQ(m.x, 64);
    EXPECT_EQ(m.y, 64);
    EXPECT_LT(AngleError(m.angle, 0.0f), 1e-3f) << m.angle;  // between 45 and 315 degrees
    EXPECT_GE(m.angle, 0.0f);
    EXPECT_LE(m.angle, 360.0f);  // a mean of 45 and 315 may round to 360
    EXPECT_EQ(t.width, kSize);
    EXPECT_EQ(t.dpi, 500);
}

TEST_F(MinutiaeExtractionTest, BifurcationAngleFollowsTheForkDirection) {
    // The same fork turned by a half turn: stem east, arms north-west and south-west.
    SSkeletons s;
    s.ridge.SetPixel(64, 64, 0);
    Ray(s.ridge, 64, 64, 1, 0, 1, 40, 0);
    Ray(s.ridge, 64, 64, -1, -1, 1, 40, 0);
    Ray(s.ridge, 64, 64, -1, 1, 1, 40, 0);
    const CMinutiaeTemplate t = Extract(s);
    ASSERT_EQ(t.GetMinutiaCount(), 1);
    EXPECT_LT(AngleError(t.minutiae[0].angle, 180.0f), 1e-3f) << t.minutiae[0].angle;
}

// A fork whose east branch runs along the row for n pixels, the n-th being its end.
TEST_F(MinutiaeExtractionTest, ShortBranchRejectsBifurcation) {
    const std::pair<int, int> cases[] = {{9, 0}, {10, 1}, {40, 1}};
    for (const auto& [length, expected] : cases) {
        SCOPED_TRACE(length);
        SSkeletons s;
        s.ridge.SetPixel(64, 64, 0);
        Ray(s.ridge, 64, 64, 1, 0, 1, length, 0);
        Ray(s.ridge, 64, 64, -1, -1, 1, 40, 0);
        Ray(s.ridge, 64, 64, -1, 1, 1, 40, 0);
        EXPECT_EQ(Extract(s).GetMinutiaCount(), expected);
    }
}

TEST_F(MinutiaeExtractionTest, ForkRightBesideAnotherForkIsRejected) {
    // Fork A at (64, 64) with arms north-east and south-east, fork B at its west neighbour with
    // arms north-west and south-west: each one's branch to the other starts on a branch point.
    SSkeletons s;
    s.ridge.SetPixel(64, 64, 0);
    s.ridge.SetPixel(64, 63, 0);
    Ray(s.ridge, 64, 64, 1, -1, 1, 40, 0);
    Ray(s.ridge, 64, 64, 1, 1, 1, 40, 0);
    Ray(s.ridge, 63, 64, -1, -1, 1, 40, 0);
    Ray(s.ridge, 63, 64, -1, 1, 1, 40, 0);
    EXPECT_EQ(Extract(s).GetMinutiaCount(), 0);
}

TEST_F(MinutiaeExtractionTest, CandidatesInTheCanvasFrameAreNeverReported) {
    const std::pair<int, int> cases[] = {{31, 0}, {32, 1}};  // fork row and expected count
    for (const auto& [row, expected] : cases) {
        SCOPED_TRACE(row);
        SSkeletons s;
        s.ridge.SetPixel(row, 64, 0);
        Ray(s.ridge, 64, row, -1, 0, 1, 40, 0);
        Ray(s.ridge, 64, row, 1, -1, 1, 20, 0);
        Ray(s.ridge, 64, row, 1, 1, 1, 40, 0);
        EXPECT_EQ(Extract(s).GetMinutiaCount(), expected);
    }
}

// A ridge running west from its end at (endX, 64) and a valley fork at (70, 64) whose two
// arms pass around the ridge end.
struct EndingCase {
    const char* name;
    int endX;
    int ridgeLength;
    int expected;
};

void ValleyForkAroundRidgeEnd(SSkeletons& s, int endX, int ridgeLength) {
    Ray(s.ridge, endX, 64, -1, 0, 0, ridgeLength - 1, 0);
    s.valley.SetPixel(64, 70, 255);
    Ray(s.valley, 70, 64, 1, 0, 1, 40, 255);
    for (const int dy : {-1, 1}) {
        Ray(s.valley, 70, 64, -1, dy, 1, 5, 255);
        Ray(s.valley, 65, 64 + 5 * dy, -1, 0, 1, 45, 255);
    }
}

TEST_F(MinutiaeExtractionTest, RidgeEndingNeedsARidgeEndInTheValleyFork) {
    const EndingCase cases[] = {
        {"end near the fork", 64, 44, 1},
        {"end beyond the search box", 60, 40, 0},
        {"ridge too short behind its end", 64, 8, 0},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SSkeletons s;
        ValleyForkAroundRidgeEnd(s, c.endX, c.ridgeLength);
        const CMinutiaeTemplate t = Extract(s);
        ASSERT_EQ(t.GetMinutiaCount(), c.expected);
        if (c.expected == 1) {
            const SMinutia& m = t.minutiae[0];
            EXPECT_EQ(m.type, kMinutiaRidgeEnding);
            EXPECT_EQ(m.x, 70);
            EXPECT_EQ(m.y, 64);
            // Towards the ridge: the mean of the two arms that enclose its end.
            EXPECT_LT(AngleError(m.angle, 180.0f), 1e-3f) << m.angle;
        }
    }
}

TEST_F(MinutiaeExtractionTest, BifurcationsComeFirstWithConsecutiveIdentifiers) {
    SSkeletons s;
    ValleyForkAroundRidgeEnd(s, 64, 44);  // an ending at (70, 64)
    RidgeFork(s, 70, 92, 25);             // a bifurcation further down
    const CMinutiaeTemplate t = Extract(s);
    ASSERT_EQ(t.GetMinutiaCount(), 2);
    EXPECT_EQ(t.minutiae[0].type, kMinutiaBifurcation);
    EXPECT_EQ(t.minutiae[0].id, 1001);
    EXPECT_EQ(t.minutiae[0].y, 92);
    EXPECT_EQ(t.minutiae[1].type, kMinutiaRidgeEnding);
    EXPECT_EQ(t.minutiae[1].id, 1002);
}

TEST_F(MinutiaeExtractionTest, ClearBorderRegionClearsTheCurveBelowTheTopMiddle) {
    CBmpImage valley;
    valley.Create(kSize, kSize, 0);
    Ray(valley, 10, 20, 1, 0, 0, 100, 255);  // a curve across the top, row 20
    Ray(valley, 10, 90, 1, 0, 0, 100, 255);  // one further down stays
    CMinutiaeTemplate::ClearBorderRegion(valley);
    // The walk starts below the middle and runs west to the curve's end; the start pixel and
    // the east half stay.
    for (int x = 10; x <= 110; ++x) {
        EXPECT_EQ(valley.GetPixel(20, x), x < kSize / 2 ? 0 : 255) << x;
        EXPECT_EQ(valley.GetPixel(90, x), 255) << x;
    }

    // A closed curve is cleared completely.
    CBmpImage ring;
    ring.Create(kSize, kSize, 0);
    Ray(ring, 40, 10, 1, 0, 0, 48, 255);
    Ray(ring, 40, 50, 1, 0, 0, 48, 255);
    Ray(ring, 40, 10, 0, 1, 0, 40, 255);
    Ray(ring, 88, 10, 0, 1, 0, 40, 255);
    CMinutiaeTemplate::ClearBorderRegion(ring);
    for (int i = 0; i < ring.pixelCount; ++i)
        ASSERT_EQ(ring.pixels[i], 0) << i;
}

// Ridge images: a thick horizontal ridge, optionally with a light hole or a dark speck beside it.
CBmpImage ThickRidge() {
    CBmpImage image;
    image.Create(160, 160, 255);
    for (int y = 74; y < 84; ++y)
        for (int x = 10; x < 150; ++x)
            image.SetPixel(y, x, 0);
    return image;
}

TEST_F(MinutiaeExtractionTest, SmallSpecksAreFilledBeforeThinning) {
    CMinutiaeTemplate t;
    // A hole of 9 pixels in the ridge would thin to a loop with two forks.
    CBmpImage holed = ThickRidge();
    for (int y = 78; y < 81; ++y)
        for (int x = 78; x < 81; ++x)
            holed.SetPixel(y, x, 200);  // light: 128 and above
    CMinutiaeTemplate::ExtractMinutiae(holed, t);
    EXPECT_EQ(t.GetMinutiaCount(), 0);

    // A big hole stays and makes the loop's forks.
    CBmpImage bigHole = ThickRidge();
    for (int y = 76; y < 82; ++y)
        for (int x = 70; x < 90; ++x)
            bigHole.SetPixel(y, x, 255);
    CMinutiaeTemplate::ExtractMinutiae(bigHole, t);
    int forks = 0;
    for (const SMinutia& m : t.minutiae)
        forks += m.type == kMinutiaBifurcation;
    EXPECT_EQ(forks, 2);

    // A dark speck of 6 pixels beside the ridge would add a ridge of its own.
    CBmpImage specked = ThickRidge();
    for (int y = 60; y < 62; ++y)
        for (int x = 70; x < 73; ++x)
            specked.SetPixel(y, x, 100);
    CMinutiaeTemplate::ExtractMinutiae(specked, t);
    EXPECT_EQ(t.GetMinutiaCount(), 0);
}

TEST_F(MinutiaeExtractionTest, EmptyImageGivesEmptyTemplateWithItsSize) {
    CBmpImage image;
    image.Create(96, 80, 255);
    CMinutiaeTemplate t;
    t.AddMinutia(1, 1, 0.0f, 1, 5);
    CMinutiaeTemplate::ExtractMinutiae(image, t);
    EXPECT_EQ(t.GetMinutiaCount(), 0);
    EXPECT_EQ(t.width, 96);
    EXPECT_EQ(t.height, 80);
    EXPECT_EQ(t.dpi, 500);
    EXPECT_DOUBLE_EQ(t.branchTraceLength, 32.0);
}

// Blobs of noise reach every border and corner case of the traces and the ending search.
TEST_F(MinutiaeExtractionTest, NoiseImagesGiveFramedConsecutiveMinutiae) {
    uint32_t state = 12345;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        CBmpImage image;
        image.Create(150 + round, 140, 255);
        for (int i = 0; i < image.pixelCount; ++i) {
            state = state * 1664525u + 1013904223u;
            image.pixels[i] = static_cast<uint8_t>(state >> 24);
        }
        image.Smooth5x5();
        image.Smooth5x5();
        CMinutiaeTemplate t;
        CMinutiaeTemplate::ExtractMinutiae(image, t);
        for (size_t i = 0; i < t.minutiae.size(); ++i) {
            const SMinutia& m = t.minutiae[i];
            EXPECT_EQ(m.id, static_cast<int>(kFirstMinutiaId + i));
            EXPECT_GE(m.x, 32);
            EXPECT_LE(m.x, image.width - 33);
            EXPECT_GE(m.y, 32);
            EXPECT_LE(m.y, image.height - 33);
            EXPECT_GE(m.angle, 0.0f);
            EXPECT_LE(m.angle, 360.0f);
        }
    }
}

}  // namespace
