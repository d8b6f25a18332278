// Pores: the skeleton walk, single stamps with their draws, and pores along synthetic ridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <set>
#include <stdexcept>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "engine/ridge/RidgePores.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/ridge/RidgeTestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::OutputPath;

// Every point the walker gives, and the number of segments.
struct SWalk {
    std::vector<int> points;
    int segments = 0;
};

// Collects walker output until kNoSegmentLeft. Both sentinels are tested before a value is stored,
// so points holds pixel indices only, each y * width + x.
SWalk WalkAll(const CBmpImage& skeleton) {
    RidgeWalker walker(skeleton);
    SWalk walk;
    // The limit counts calls, segment ends included. A walker that never finishes fails the test
    // instead of hanging it, and the points gathered so far are still returned.
    for (int guard = 0; guard < 10000; ++guard) {
        const int p = walker.Next();
        if (p == RidgeWalker::kNoSegmentLeft)
            return walk;
        if (p == RidgeWalker::kSegmentEnded)
            ++walk.segments;
        else
            walk.points.push_back(p);
    }
    ADD_FAILURE() << "the walk does not end";
    return walk;
}

CBmpImage Blank(int w, int h) {
    CBmpImage image;
    image.Create(w, h, 255);
    return image;
}

// The walk as the plain rules: follow the first free neighbour in code order; otherwise scan
// on in raster order for a free end point, once more from the start after a scan that found one.
std::vector<int> ReferenceWalk(const CBmpImage& skeleton) {
    const int w = skeleton.width, h = skeleton.height;
    std::vector<uint8_t> visited(static_cast<size_t>(w) * h, 0);
    // A pixel is free when it is black (0) and not yet walked. GetPixel takes the row first. There
    // is no bounds check here, so callers must pass coordinates inside the image.
    auto free = [&](int x, int y) { return skeleton.GetPixel(y, x) == 0 && visited[y * w + x] == 0; };
    // Code 0 is east and the codes turn counter-clockwise on screen (y grows downwards): 1 is
    // north-east, 2 north, 4 west, 6 south. The order decides which branch is taken at a fork.
    const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
    std::vector<int> out;
    int sx = 1, sy = 1;
    // True once a start has been found since the cursor last stood at the top left. It allows
    // another pass only after progress, so the search must end.
    bool foundInScan = false;
    for (;;) {
        // Scan for a start.
        int start = -1;
        for (;;) {
            if (free(sx, sy)) {
                int n = 0;
                // The cursor stays in columns 1 to w-2 and rows 1 to h-2, so all eight neighbours
                // exist. Free neighbours on the image border are counted too, although the walk
                // itself never steps there.
                for (int k = 0; k < 8; ++k)
                    n += free(sx + dx[k], sy + dy[k]);
                // Exactly one free neighbour makes an end point. An isolated pixel has none and is
                // never a start. Walked pixels no longer count, so the rest of a branch can become
                // an end point after its fork has been consumed.
                if (n == 1) {
                    start = sy * w + sx;
                    break;
                }
            }
            // The cursor is not moved when a start is found. The next scan resumes on that same
            // pixel, which is visited by then and is passed over.
            if (sx < w - 2) {
                ++sx;
            } else if (sy < h - 2) {
                sx = 1;
                ++sy;
            } else if (!foundInScan) {
                return out;
            } else {
                // Walking may have turned pixels above the cursor into end points, so the scan
                // goes back to the top. A full pass without any find then returns.
                sx = sy = 1;
                foundInScan = false;
            }
        }
        foundInScan = true;
        visited[start] = 1;
        out.push_back(start);
        int x = start % w, y = start / w;
        for (;;) {
            int code = 0;
            for (; code < 8; ++code) {
                const int nx = x + dx[code], ny = y + dy[code];
                // The rectangle test keeps the walk off the outermost rows and columns, which also
                // keeps the neighbour lookups of the next step inside the image.
                if (nx >= 1 && nx <= w - 2 && ny >= 1 && ny <= h - 2 && free(nx, ny))
                    break;
            }
            if (code == 8)
                break;
            x += dx[code];
            y += dy[code];
            visited[y * w + x] = 1;
            out.push_back(y * w + x);
        }
        // The marker follows every segment, even one of a single point, which arises when the
        // start's only free neighbour lies on the border.
        out.push_back(RidgeWalker::kSegmentEnded);
    }
}

TEST(RidgeWalker, MatchesThePlainWalkOnThinnedRidges) {
    for (const int size : {64, 203, 400}) {
        // Width and height differ, so an index computed with the wrong one of them would change
        // the result.
        CBmpImage ridges = Blank(size + 7, size);
        for (int y = 0; y < ridges.height; ++y)
            for (int x = 0; x < ridges.width; ++x) {
                // The value r is a stretched distance from a point inside the image, bent by a
                // sine. Ridges repeat every 9 units of r, which gives closed loops near the centre
                // and curves cut off by the borders.
                const double r =
                    std::hypot(x - size * 0.45, 1.3 * (y - size * 0.4)) + 5.0 * std::sin(0.05 * x);
                ridges.SetPixel(y, x, std::sin(r * 2.0 * std::numbers::pi / 9.0) > 0.0 ? 0 : 255);
            }
        CBmpImage skeleton;
        ThinImage(ridges, &skeleton, 0);
        RidgeWalker walker(skeleton);
        std::vector<int> got;
        // The limit is generous: with each pixel given once and at most one end marker per point,
        // a correct walk needs no more than about two calls per pixel.
        for (int guard = 0; guard < 10 * ridges.pixelCount; ++guard) {
            const int p = walker.Next();
            if (p == RidgeWalker::kNoSegmentLeft)
                break;
            got.push_back(p);
        }
        // The segment markers are compared as well, so both the order of the points and the places
        // where segments break must agree.
        EXPECT_EQ(got, ReferenceWalk(skeleton)) << size;
        // A finished walker must keep reporting the end rather than start over.
        EXPECT_EQ(walker.Next(), RidgeWalker::kNoSegmentLeft);
    }
}

TEST(RidgeWalker, WalksALineFromItsFirstEndPointByPoint) {
    CBmpImage s = Blank(12, 8);
    for (int x = 3; x <= 7; ++x)
        s.SetPixel(4, x, 0);
    const SWalk walk = WalkAll(s);
    // The raster scan meets (3, 4) before (7, 4), so the walk runs eastwards, from index 51 to 55.
    // The far end is visited by then and starts no second segment.
    EXPECT_EQ(walk.points, (std::vector<int>{4 * 12 + 3, 4 * 12 + 4, 4 * 12 + 5, 4 * 12 + 6, 4 * 12 + 7}));
    EXPECT_EQ(walk.segments, 1);
}

TEST(RidgeWalker, WalksEveryBranchOfAForkOnce) {
    CBmpImage s = Blank(20, 20);
    for (int k = 0; k <= 6; ++k) {
        s.SetPixel(10, 3 + k, 0);       // stem from the west to the fork at (9, 10)
        s.SetPixel(9 - k, 10 + k, 0);   // arm to the north-east
        s.SetPixel(11 + k, 10 + k, 0);  // arm to the south-east
    }
    int skeletonPixels = 0;
    for (int i = 0; i < s.pixelCount; ++i)
        skeletonPixels += s.pixels[i] == 0;
    // By the plain rules the scan first meets the tip of the north-east arm at (16, 3). That walk
    // passes the fork at (9, 10) and runs west along the stem, giving 14 points. With the fork
    // visited, (10, 11) has one free neighbour left and starts the second segment of 7 points.
    const SWalk walk = WalkAll(s);
    const std::set<int> distinct(walk.points.begin(), walk.points.end());
    // No repeated index, together with a point count equal to the black pixels, shows that each
    // pixel is walked exactly once.
    EXPECT_EQ(distinct.size(), walk.points.size());
    EXPECT_EQ(static_cast<int>(walk.points.size()), skeletonPixels);
    EXPECT_EQ(walk.segments, 2);
}

TEST(RidgeWalker, ClosedRingIsNeverWalked) {
    CBmpImage s = Blank(16, 16);
    // Draws the outline of a square from 4 to 10. Each of its pixels has at least two black
    // neighbours, so none qualifies as an end point.
    for (int k = 4; k <= 10; ++k) {
        s.SetPixel(4, k, 0);
        s.SetPixel(10, k, 0);
        s.SetPixel(k, 4, 0);
        s.SetPixel(k, 10, 0);
    }
    const SWalk walk = WalkAll(s);
    EXPECT_TRUE(walk.points.empty());
    EXPECT_EQ(walk.segments, 0);
}

TEST(RidgeWalker, WalkReachingTheImageEdgeEnds) {
    // A line running into the top row: its last free neighbour lies off the walking rectangle.
    CBmpImage s = Blank(10, 10);
    for (int y = 0; y <= 5; ++y)
        s.SetPixel(y, 3, 0);
    const SWalk walk = WalkAll(s);
    // The pixel in row 1 still counts the one in row 0 as a neighbour, so it has two and is no
    // start. The walk therefore begins at the bottom, in row 5, and stops in row 1.
    EXPECT_EQ(walk.points.size(), 5u);  // rows 5 to 1
    EXPECT_EQ(walk.segments, 1);
}

class RidgePoresTest : public testing::Test {
  protected:
    void SetUp() override {
        // The geometry must be set first, because FillConstantField sizes the field from the grid
        // globals.
        SetImageGeometryFromBlocks(16, 16, 1);  // 320 x 320 canvas at 500 dpi
        ridge_test::FillConstantField(&field, 0.0);
    }
    CDirMat field;
    SDirMapParams record;
};

TEST_F(RidgePoresTest, StampDrawsOncePerWindowPixelAndNeverDarkens) {
    struct SCase {
        double diameter;
        // The window side is 2 ceil(r) + 3: 25 draws mean a side of 5 with ceil(r) = 1, and 49
        // draws a side of 7 with ceil(r) = 2.
        int draws;  // (2 ceil(r) + 3)^2
        int reach;  // pixels with a chance of being lit lie this close to the centre
        bool centreCertain;
    };
    const SCase cases[] = {{0.1, 25, 0, false}, {0.2, 49, 1, true}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.diameter);
        RidgePatternGenerator gen(&field, &record);
        gen.ridgeImage.Create(g_CanvasWidth, g_CanvasHeight, 0);
        for (int i = 0; i < gen.ridgeImage.pixelCount; ++i)
            gen.ridgeImage.pixels[i] = static_cast<uint8_t>(i % 7);  // a distinct dark level per pixel
        const CBmpImage before(gen.ridgeImage);
        CBmpImage mask;
        mask.Create(g_CanvasWidth, g_CanvasHeight, 0);
        RandSeed(11);
        // The counter is reset after seeding and just before the stamp, so that only the stamp's
        // own draws are counted.
        ResetRandOutputCount();
        // The position is a pixel index, here x = 120 and y = 100.
        StampPore(&gen, &mask, 100 * g_CanvasWidth + 120, c.diameter);
        EXPECT_EQ(RandOutputCount(), static_cast<uint64_t>(c.draws));
        for (int y = 0; y < g_CanvasHeight; ++y) {
            for (int x = 0; x < g_CanvasWidth; ++x) {
                const int now = gen.ridgeImage.GetPixel(y, x);
                const int was = before.GetPixel(y, x);
                ASSERT_GE(now, was);
                // The reach is measured per axis, so it covers a square: reach 0 is the centre
                // alone, reach 1 a block of 3 by 3.
                const bool near = std::abs(x - 120) <= c.reach && std::abs(y - 100) <= c.reach;
                if (!near) {
                    ASSERT_EQ(now, was) << x << "," << y;
                    ASSERT_EQ(mask.GetPixel(y, x), 0) << x << "," << y;
                } else if (now != was) {
                    // Any pixel that became lighter must be marked in the mask. An unchanged pixel
                    // near the centre is not checked, since lighting it is left to chance.
                    EXPECT_EQ(mask.GetPixel(y, x), 255);
                }
            }
        }
        // With the smaller diameter even the centre may stay dark, so it is checked only where it
        // is sure to be lit.
        if (c.centreCertain) {
            EXPECT_EQ(gen.ridgeImage.GetPixel(100, 120), 255);
            EXPECT_EQ(mask.GetPixel(100, 120), 255);
        }
    }
}

TEST_F(RidgePoresTest, StampAtTheCanvasEdgeIsClipped) {
    RidgePatternGenerator gen(&field, &record);
    gen.ridgeImage.Create(g_CanvasWidth, g_CanvasHeight, 0);
    CBmpImage mask;
    mask.Create(g_CanvasWidth, g_CanvasHeight, 0);
    RandSeed(3);
    ResetRandOutputCount();
    StampPoreAt(&gen, &mask, -1, 0, 0.2);  // centre just off the left edge
    StampPoreAt(&gen, &mask, g_CanvasWidth - 1, g_CanvasHeight, 0.2);
    // Two stamps of diameter 0.2 take 49 draws each. Skipping the draws of clipped pixels would
    // shift the random sequence for everything drawn afterwards.
    EXPECT_EQ(RandOutputCount(), 98u);  // the draws of pixels off the canvas are still taken
    // Nothing wraps to the other side of a row.
    for (int y = 0; y < g_CanvasHeight; ++y) {
        for (int x = 2; x < g_CanvasWidth - 2; ++x) {
            ASSERT_EQ(gen.ridgeImage.GetPixel(y, x), 0) << x << "," << y;
        }
    }
    EXPECT_EQ(gen.ridgeImage.GetPixel(0, 0), 255);  // the certain centre's right neighbour
    // This corner pixel lies directly above the second centre, which is one row below the canvas.
    EXPECT_EQ(gen.ridgeImage.GetPixel(g_CanvasHeight - 1, g_CanvasWidth - 1), 255);
}

// Ridges of 3 pixels every `period` pixels, horizontal or vertical, ending inside the canvas.
CBmpImage StripedRidges(bool vertical, int period) {
    // Here a runs across the ridges and b along them. The vertical case swaps the coordinates but
    // not their limits, so the canvas must be square, as the fixture makes it.
    CBmpImage image = Blank(g_CanvasWidth, g_CanvasHeight);
    for (int a = 20; a < g_CanvasHeight - 20; ++a) {
        for (int b = 20; b < g_CanvasWidth - 20; ++b) {
            // With period 24 the first ridge covers 24 to 26, so its middle line has remainder 1.
            // The tests that measure the shift rely on this.
            if (a % period < 3)
                image.SetPixel(vertical ? b : a, vertical ? a : b, 0);
        }
    }
    return image;
}

// Pores counted as 8-connected groups of mask pixels.
int CountSpots(const CBmpImage& mask) {
    std::vector<uint8_t> seen(static_cast<size_t>(mask.pixelCount), 0);
    int spots = 0;
    for (int start = 0; start < mask.pixelCount; ++start) {
        if (mask.pixels[start] != 255 || seen[start])
            continue;
        ++spots;
        std::vector<int> stack{start};
        // Pixels are marked when pushed, not when popped, so none enters the stack twice.
        seen[start] = 1;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % mask.width, y = p / mask.width;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= mask.width || ny >= mask.height)
                        continue;
                    const int q = ny * mask.width + nx;
                    if (mask.pixels[q] == 255 && !seen[q]) {
                        seen[q] = 1;
                        stack.push_back(q);
                    }
                }
        }
    }
    return spots;
}

TEST_F(RidgePoresTest, PoresLieAlongTheRidgesShiftedAcrossThem) {
    constexpr int kPeriod = 24;
    constexpr double kShift = 5.0;
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical ridges" : "horizontal ridges");
        // The orientation has to follow the stripes, since the shift across a ridge depends on its
        // direction.
        ridge_test::FillConstantField(&field, vertical ? std::numbers::pi / 2 : 0.0);
        RidgePatternGenerator gen(&field, &record);
        gen.ridgeImage = StripedRidges(vertical, kPeriod);
        // Kept because AddPores changes the ridge image. The skeleton and the brightness check
        // below both need the unchanged ridges.
        const CBmpImage before(gen.ridgeImage);
        gen.poreMask.Create(g_CanvasWidth, g_CanvasHeight, 0);
        RandSeed(21);
        gen.AddPores(0.15, 55.0, kShift);

        // Skeleton points: the middle line of every ridge.
        CBmpImage skeleton;
        ThinImage(before, &skeleton, 0);
        int points = 0;
        for (int i = 0; i < skeleton.pixelCount; ++i)
            points += skeleton.pixels[i] == 0;

        // Spacing 9 points (500 / 55) drifting within 6..12: a candidate every 7 to 13 points,
        // nine in ten of them stamped.
        const int spots = CountSpots(gen.poreMask);
        // The integer steps run from left to right: 3360 points would give 3024, 232, 2088 and
        // then 208 as the lower bound, against 480 as the upper one.
        EXPECT_GT(spots, points * 9 / 10 / 13 * 9 / 10) << points;
        EXPECT_LT(spots, points / 7) << points;

        int farthest = 0;
        for (int y = 0; y < g_CanvasHeight; ++y) {
            for (int x = 0; x < g_CanvasWidth; ++x) {
                ASSERT_GE(gen.ridgeImage.GetPixel(y, x), before.GetPixel(y, x));
                if (gen.poreMask.GetPixel(y, x) != 255)
                    continue;
                const int across = (vertical ? x : y) % kPeriod;
                // Distance to the nearest ridge middle, wrapping round the period: remainder 23
                // gives min(22, 2) = 2, as it lies two pixels before the next middle line.
                farthest = std::max(farthest, std::min(std::abs(across - 1), kPeriod - std::abs(across - 1)));
            }
        }
        // Shifted by up to 5 pixels across the ridge, plus the stamp's reach of 1.
        EXPECT_LE(farthest, 6);
        // Unshifted pores would reach only 1 pixel from the middle line, so a distance of 3 proves
        // that the shift takes effect.
        EXPECT_GE(farthest, 3);
        if (!vertical) {
            CBmpImage look(gen.ridgeImage);
            EXPECT_TRUE(look.SavePng(OutputPath("ridge/pores-striped.png").c_str()));
        }
    }
}

TEST_F(RidgePoresTest, FirstCandidateOfTheFirstSegmentIsItsSpacingPlusFirstPoint) {
    RidgePatternGenerator gen(&field, &record);
    gen.ridgeImage = Blank(g_CanvasWidth, g_CanvasHeight);
    for (int y = 99; y <= 101; ++y)
        for (int x = 40; x < 200; ++x)
            gen.ridgeImage.SetPixel(y, x, 0);
    CBmpImage skeleton;
    ThinImage(gen.ridgeImage, &skeleton, 0);
    // The first skeleton point is looked up rather than taken as 40, because thinning may shorten
    // the ends of the band.
    int first = g_CanvasWidth;
    for (int x = 0; x < g_CanvasWidth; ++x)
        if (skeleton.GetPixel(100, x) == 0)
            first = std::min(first, x);
    gen.poreMask.Create(g_CanvasWidth, g_CanvasHeight, 0);
    RandSeed(5);
    const double u = RandUniform();  // the first candidate's pore draw
    ASSERT_LT(u, 0.9) << "choose a seed whose first candidate gets a pore";
    // Seeding again gives AddPores the same first draw that was just inspected.
    RandSeed(5);
    gen.AddPores(0.15, 50.0, 4.0);  // spacing 10
    // The counter starts at 0: the candidate is the 11th point; its shift is still 0.
    EXPECT_EQ(gen.poreMask.GetPixel(100, first + 10), 255);
    // Column first + 9 is left out, because the stamp centred at first + 10 may light its direct
    // neighbour.
    for (int x = 0; x < first + 9; ++x)
        ASSERT_EQ(gen.poreMask.GetPixel(100, x), 0) << x;
}

TEST_F(RidgePoresTest, RingWithoutEndsGetsNoPoresAndNoDraws) {
    RidgePatternGenerator gen(&field, &record);
    gen.ridgeImage = Blank(g_CanvasWidth, g_CanvasHeight);
    for (int y = 0; y < g_CanvasHeight; ++y)
        for (int x = 0; x < g_CanvasWidth; ++x) {
            const double r = std::hypot(x - 160.0, y - 160.0);
            // A closed ring three pixels wide thins to a loop without end points, so the walker
            // finds no segment and no candidate ever asks for a random number.
            if (r >= 60 && r < 63)
                gen.ridgeImage.SetPixel(y, x, 0);
        }
    gen.poreMask.Create(g_CanvasWidth, g_CanvasHeight, 0);
    RandSeed(1);
    ResetRandOutputCount();
    gen.AddPores(0.15, 55.0, 4.0);
    EXPECT_EQ(RandOutputCount(), 0u);
    EXPECT_EQ(CountSpots(gen.poreMask), 0);
}

// Noise reaching every border: the walk and the stamps stay on the canvas and the walk ends.
TEST_F(RidgePoresTest, PoresOnNoiseReachingTheBordersEnd) {
    RidgePatternGenerator gen(&field, &record);
    gen.ridgeImage.Create(g_CanvasWidth, g_CanvasHeight, 255);
    uint32_t state = 99;
    for (int i = 0; i < gen.ridgeImage.pixelCount; ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator, modulo a power of two,
        // repeat after short periods. The unsigned overflow in the step above is well defined.
        gen.ridgeImage.pixels[i] = static_cast<uint8_t>(state >> 24);
    }
    gen.ridgeImage.Smooth3x3();
    RandSeed(2);
    gen.AddPores(0.2, 55.0, 4.0);  // the mask is made when it is missing
    ASSERT_EQ(gen.poreMask.width, g_CanvasWidth);
    EXPECT_GT(CountSpots(gen.poreMask), 100);
    // The spacing is 500 divided by this argument, so zero has no valid spacing and must be
    // rejected with an exception.
    EXPECT_THROW(gen.AddPores(0.2, 0.0, 4.0), std::invalid_argument);
}

}  // namespace
