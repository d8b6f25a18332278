// The image warp, the orientation map, the frequency image and the template moved by one
// distortion, and their registration with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/ImageRemap.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/distortion/DistortionReference.h"
#include "tests/support/ImageTolerance.h"
#include "tests/support/TestPaths.h"

namespace {

// The contact ellipse centre at 80 is half of this side, and the orientation maps are allocated as
// kSize / 4 = 40 cells each way, so a new size has to stay a multiple of 4 and move the fixture's
// centre with it.
constexpr int kSize = 160;

// A value per pixel that differs from every neighbour's, so a shifted read shows.
uint8_t FixtureValue(int x, int y) {
    // Right neighbours differ by 7 and lower ones by 31, modulo 251. The values stay within 0 ..
    // 250, so a background of 255 cannot be mistaken for a pixel of the image. Example: (15, 10)
    // gives 105 + 310 = 415, which becomes 164.
    return static_cast<uint8_t>((x * 7 + y * 31) % 251);
}

CBmpImage DistinctImage(int w, int h) {
    CBmpImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(y, x, FixtureValue(x, y));
    return image;
}

// Ridges of period 9 pixels.
CBmpImage RidgeImage(int w, int h) {
    // (0.8, 0.6) is a unit vector across the ridges, so the period is 2 pi / 0.698, about 9
    // pixels. The sine is scaled to 0.5 .. 254.5, which keeps the cast to a byte in range.
    CBmpImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>(127.5 + 127.0 * std::sin((x * 0.8 + y * 0.6) * 0.698)));
    return image;
}

// Params hands out pointers to the fixture's own ellipse and solver, so the parameters may be used
// only while the fixture lives. With the default k = 1.2 the tests tell three regions apart by
// Shape: up to 1 the skin stays in place, from 2.2 = 1 + k it moves rigidly, and between them lies
// the transition band.
struct WarpFixture : ::testing::Test {
    void SetUp() override { SetImageGeometry(2, 1); }  // 500 dpi: 4-pixel cells
    SContactEllipse ellipse = MakeContactEllipse(80.0f, 80.0f, 20.0f, 28.0f);
    CDistortionSolver solver;
    SDistortionParams Params(float tx, float ty, float angle, float k = 1.2f) {
        return MakeDistortionParams(&ellipse, k, tx, ty, 80.0f, 80.0f, angle, &solver);
    }
    float Shape(float x, float y) { return static_cast<float>(EllipseShapeFunction({x, y}, &ellipse)); }
};

using distortion_reference::ReferenceRemap;

// Returns exactly the values of EllipseShapeFunction; only the address differs, so results through
// it can be compared with results through the original.
double CountingShape(const SFloatPoint& p, const void* e) {
    return EllipseShapeFunction(p, e);
}

// |dx| + |dy| of an image point from pixel (x, y).
float Miss(const SFloatPoint& image, int x, int y) {
    return std::fabs(image.x - static_cast<float>(x)) + std::fabs(image.y - static_cast<float>(y));
}
// A source point counts as a root when its forward image misses the pixel by at most this sum of
// both axes. Example: an image at (50.004, 20.005) misses pixel (50, 20) by 0.009 and passes.
constexpr float kRootMiss = 0.01f;

// Compares RemapImage with the plain Newton search for several motions and band widths. Pixels
// where the plain search found a root are compared by value; the others are judged by their source
// points instead.
TEST_F(WarpFixture, RemapMatchesThePlainReference) {
    const CBmpImage source = RidgeImage(kSize, kSize);
    struct Case {
        const char* name;
        float tx, ty, angle, k;
    };
    const Case cases[] = {
        {"shift and turn", 4.0f, -3.0f, 5.0f, 1.2f},
        {"strong turn", -6.0f, 8.0f, -10.0f, 0.3f},
        {"wide band", 9.0f, 2.0f, 3.0f, 2.5f},
        {"no band", 3.0f, 3.0f, 2.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because the end of the loop body replaces the solver and the
        // shape function in d.
        SDistortionParams d = Params(c.tx, c.ty, c.angle, c.k);
        // The field is kept, not just the remapped image, because the loop below has to know at
        // which pixels the plain search reached a root. It takes d by value, so the rotation it
        // sets stays in its own copy.
        const std::vector<SFloatPoint> plainField = distortion_reference::ReferenceField(kSize, kSize, d);
        const CBmpImage expected = distortion_reference::ReferenceRemapOnField(source, plainField, 255);
        CBmpImage image = source;
        RemapImage(image, d, 255);
        // Where the plain solvers stop short of a root the fast field holds the same point or a
        // root; the other pixels agree within the tolerance.
        const std::vector<SFloatPoint>& fastField = solver.SourceField(d, kSize, kSize);
        CBmpImage comparable = expected;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const size_t i = static_cast<size_t>(y) * kSize + static_cast<size_t>(x);
                // A root leaves the reference pixel in place, so the final image comparison covers
                // it.
                if (Miss(DistortPoint(plainField[i], d), x, y) <= kRootMiss)
                    continue;
                // Exact comparison is meant: an identical point shows that both searches stopped
                // at the same place, which is accepted even though it is no root. A differing
                // point has to be a root itself.
                if (fastField[i].x != plainField[i].x || fastField[i].y != plainField[i].y) {
                    EXPECT_LE(Miss(DistortPoint(fastField[i], d), x, y), kRootMiss) << x << ", " << y;
                }
                // Copying the tested image's own value takes this pixel out of the tolerance
                // comparison; the source point check above stands in for it.
                comparable.SetPixel(y, x, static_cast<uint8_t>(image.GetPixel(y, x)));
            }
        ExpectWithinImageTolerance(image, comparable, c.name);
        // The same without a caller's workspace and through a shape function not known by address.
        d.solver = nullptr;
        d.shapeFunction = CountingShape;
        CBmpImage other = source;
        RemapImage(other, d, 255);
        // Equality is exact here, with the untouched reference and not with comparable, so the
        // pixels excused above have to match as well.
        EXPECT_EQ(other, expected);
    }
}

// A pure shift by whole pixels puts the rigid skin's sources on pixel centres, so exact bytes can
// be expected without any interpolation error. Pixels in or near the band satisfy neither
// condition and are left unchecked.
TEST_F(WarpFixture, TranslationShiftsTheOuterSkin) {
    const CBmpImage source = DistinctImage(kSize, kSize);
    SDistortionParams d = Params(5.0f, 0.0f, 0.0f);
    CBmpImage image = source;
    RemapImage(image, d, 255);
    int far = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float sTarget = Shape(static_cast<float>(x), static_cast<float>(y));
            // Whether the skin moved rigidly depends on where it came from, so the shape is also
            // taken at the source, 5 pixels to the left.
            const float sSource = Shape(static_cast<float>(x - 5), static_cast<float>(y));
            if (sTarget <= 1.0f) {
                ASSERT_EQ(image.GetPixel(y, x), source.GetPixel(y, x)) << x << ", " << y;
            } else if (sSource >= 2.2f) {
                ++far;
                // The first five columns would read x = -5 .. -1, outside the image, and get the
                // background. Example: pixel (20, 10) has to hold the value of (15, 10), which is
                // 164.
                const int expected = x >= 5 ? FixtureValue(x - 5, y) : 255;
                ASSERT_EQ(image.GetPixel(y, x), expected) << x << ", " << y;
            }
        }
    // Guards against an empty pass: the rigid branch must have checked more than 12800 of the
    // 25600 pixels.
    EXPECT_GT(far, kSize * kSize / 2);
}

// Without motion every source is its own pixel. In the band the source is searched for and may
// miss by a fraction: 0.01 pixel left of (10, 0) interpolates 70 - 0.07 = 69.93, which truncates
// to 69, hence the allowance of 1.
TEST_F(WarpFixture, ZeroDisplacementKeepsTheImage) {
    const CBmpImage source = DistinctImage(kSize, kSize);
    SDistortionParams d = Params(0.0f, 0.0f, 0.0f);
    CBmpImage image = source;
    RemapImage(image, d, 255);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float s = Shape(static_cast<float>(x), static_cast<float>(y));
            if (s <= 1.0f || s >= 2.2f)
                ASSERT_EQ(image.GetPixel(y, x), source.GetPixel(y, x)) << x << ", " << y;
            else  // in the band: the solvers' tolerance, truncated
                ASSERT_LE(std::abs(image.GetPixel(y, x) - source.GetPixel(y, x)), 1) << x << ", " << y;
        }
}

TEST_F(WarpFixture, BackgroundStandsInOnlyDuringTheCall) {
    CBmpImage source(kSize, kSize);
    // The fill of 100 differs from both backgrounds, 255 and 40, so each result shows where it
    // came from.
    source.Create(kSize, kSize, 100);
    SDistortionParams d = Params(12.0f, 0.0f, 0.0f);
    CBmpImage image = source;
    image.backgroundValue = 40;
    RemapImage(image, d, 255);
    // GetPixel takes the row first. Pixel x = 2, y = 80 has its source at x = 2 - 12 = -10,
    // outside the image, while x = 150 reads x = 138 inside it.
    EXPECT_EQ(image.GetPixel(80, 2), 255);
    EXPECT_EQ(image.GetPixel(80, 150), 100);
    EXPECT_EQ(image.backgroundValue, 40);
    image = source;
    image.backgroundValue = 40;
    RemapImage(image, d, -1);  // the image's own background
    EXPECT_EQ(image.GetPixel(80, 2), 40);
    EXPECT_EQ(image.backgroundValue, 40);
}

// Darkness-weighted centroid of an image.
SFloatPoint DarkCentroid(const CBmpImage& image) {
    // White pixels weigh 0 and leave the mean alone. At least one pixel must be darker than 255,
    // or the total weight is 0 and the division gives no usable point.
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const double w = 255 - image.GetPixel(y, x);
            sx += w * x;
            sy += w * y;
            sw += w;
        }
    return SFloatPoint{static_cast<float>(sx / sw), static_cast<float>(sy / sw)};
}

// Moves an image, a template and an orientation map that mark the same spot by the same
// parameters, then checks that they still agree on position and direction.
TEST_F(WarpFixture, ImageMapAndTemplateStayRegistered) {
    // A dark dot in the transition band, a minutia on it and defined orientation cells
    // only around it (4-pixel cells at 500 dpi).
    const int px = 112, py = 64;
    // Keeps the dot well inside the band (1 .. 2.2), where the motion is neither zero nor rigid
    // and a disagreement between the three paths would show.
    ASSERT_GT(Shape(px, py), 1.3f);
    ASSERT_LT(Shape(px, py), 2.0f);
    CBmpImage image(kSize, kSize);
    image.Create(kSize, kSize, 255);
    for (int y = py - 1; y <= py + 1; ++y)
        for (int x = px - 1; x <= px + 1; ++x)
            image.SetPixel(y, x, 0);
    CMinutiaeTemplate t;
    t.SetImageInfo(kSize, kSize, 500);
    const float minutiaAngle = 30.0f;
    // The last two arguments are the type and the id. The singularity shares the minutia's
    // position, so both must round to the same pixel afterwards.
    t.AddMinutia(px, py, minutiaAngle, 2, 1001);
    t.AddSingularity(px, py, 0);
    CDirMat map;
    map.Alloc(kSize / 4, kSize / 4);
    // Cell c has its centre at pixel 4c + 2. Columns 26 .. 29 (106 .. 118) and rows 14 .. 17 (58
    // .. 70) lie within 6 pixels of the dot, so 16 cells are defined. The factor turns degrees
    // into radians.
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c)
            *map.At(r, c) = std::abs(c * 4 + 2 - px) <= 6 && std::abs(r * 4 + 2 - py) <= 6
                                ? minutiaAngle * 0.017453292519943295
                                : kUndefinedAngle;

    SDistortionParams d = Params(9.0f, -7.0f, 8.0f);
    // The background has to be 255: it then has no weight in DarkCentroid, and pixels read from
    // outside the image do not pull the centroid.
    RemapImage(image, d, 255);
    t.ApplyDistortion(d);
    map.ApplyDistortion(&d);
    ASSERT_TRUE(image.SavePng(corvel::test::OutputPath("distortion/registered-dot.png").c_str()));

    const SFloatPoint dot = DarkCentroid(image);
    const SMinutia& m = t.minutiae[0];
    EXPECT_NEAR(dot.x, m.x, 1.0f);
    EXPECT_NEAR(dot.y, m.y, 1.0f);
    EXPECT_EQ(t.singularities[0].x, m.x);
    EXPECT_EQ(t.singularities[0].y, m.y);
    // Without this check the test would also pass if all three had stayed where they were.
    const SFloatPoint moved = DistortPoint({px, py}, d);
    EXPECT_GT(std::hypot(moved.x - px, moved.y - py), 4.0f);  // the dot did move

    // The defined cells gathered around the moved dot, each with the minutia's new direction.
    double cx = 0, cy = 0;
    int defined = 0;
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c) {
            const double v = *map.At(r, c);
            if (v == kUndefinedAngle)
                continue;
            cx += c * 4 + 2;
            cy += r * 4 + 2;
            ++defined;
        }
    ASSERT_GT(defined, 4);
    // The cell under the moved minutia has turned with it (orientations modulo 180 degrees).
    const double v = *map.At(m.y / 4, m.x / 4);
    ASSERT_NE(v, kUndefinedAngle);
    // Orientations have no sign, so the difference is folded into 0 .. 90 degrees: 179 degrees
    // apart counts as 1.
    double diff = std::fmod(std::fabs(v * 57.29577951308232 - m.angle), 180.0);
    diff = diff > 90.0 ? 180.0 - diff : diff;
    EXPECT_LT(diff, 1.5);
    EXPECT_GT(std::fabs(m.angle - minutiaAngle), 3.0f);  // and it did turn
    // The mean of the defined cell centres must lie within 3 pixels of the minutia, less than the
    // width of one cell.
    EXPECT_NEAR(cx / defined, m.x, 3.0);
    EXPECT_NEAR(cy / defined, m.y, 3.0);
}

// Checks the template on both sides of the band, where the expected result is known without a
// solver: unchanged in close contact, the rigid transform outside.
TEST_F(WarpFixture, TemplateRegions) {
    CMinutiaeTemplate t;
    t.SetImageInfo(kSize, kSize, 500);
    t.AddMinutia(82, 78, 45.0f, 1, 1001);    // close contact
    t.AddMinutia(10, 150, 350.0f, 2, 1002);  // rigid
    t.AddSingularity(10, 150, 1);
    SDistortionParams d = Params(4.0f, -6.0f, 6.0f);
    t.ApplyDistortion(d);
    EXPECT_EQ(t.minutiae[0].x, 82);
    EXPECT_EQ(t.minutiae[0].y, 78);
    EXPECT_NEAR(t.minutiae[0].angle, 45.0f, 1e-3f);
    // With false the transform runs forward, from the undistorted point to its image; true gives
    // the inverse, which the image and map tests use to find sources.
    const SFloatPoint q = RigidTransformPoint(d, {10.0f, 150.0f}, false);
    EXPECT_EQ(t.minutiae[1].x, static_cast<int>(std::lround(q.x)));
    EXPECT_EQ(t.minutiae[1].y, static_cast<int>(std::lround(q.y)));
    // A positive angle turns clockwise on screen, so the direction loses it.
    EXPECT_NEAR(t.minutiae[1].angle, 344.0f, 1e-3f);
    EXPECT_EQ(t.minutiae[1].id, 1002);
    EXPECT_EQ(t.minutiae[1].type, 2);
    EXPECT_EQ(t.singularities[0].x, t.minutiae[1].x);
    EXPECT_EQ(t.singularities[0].y, t.minutiae[1].y);

    CMinutiaeTemplate empty;
    empty.SetImageInfo(kSize, kSize, 500);
    const CMinutiaeTemplate before = empty;
    empty.ApplyDistortion(d);
    EXPECT_EQ(empty, before);
}

TEST_F(WarpFixture, OrientationMapRegions) {
    CDirMat map;
    map.Alloc(kSize / 4, kSize / 4);
    // The orientation grows by 0.01 radian per column, so a read from the wrong place shows as a
    // wrong angle. The bound of 1e-3 in the band thus matches a tenth of a cell, or 0.4 pixel.
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c)
            *map.At(r, c) = 0.4 + 0.01 * c;
    const CDirMat before = map;
    SDistortionParams identity = Params(0.0f, 0.0f, 0.0f);
    map.ApplyDistortion(&identity);
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c) {
            const float s = Shape(c * 4 + 2.0f, r * 4 + 2.0f);
            if (s <= 1.0f || s >= 2.2f)
                ASSERT_NEAR(*map.At(r, c), *before.At(r, c), 1e-9) << c << ", " << r;
            else
                ASSERT_NEAR(*map.At(r, c), *before.At(r, c), 1e-3) << c << ", " << r;
        }
    // Rigid corner: turned by minus the angle, read from the cell the rigid motion came from.
    map = before;
    // The shift of 8 pixels also moves sources out of the map: cell (row 20, column 0) has its
    // centre at (2, 82) and its source near x = -6.
    SDistortionParams d = Params(8.0f, 0.0f, 6.0f);
    map.ApplyDistortion(&d);
    const double a = 6.0f * 0.01745328f;
    // The centre of column 36, row 2 is pixel (146, 10), and the inverse transform gives its
    // source.
    const SFloatPoint src = RigidTransformPoint(d, {2.0f + 4 * 36, 2.0f + 4 * 2}, true);
    // Dividing by 4 and taking off 0.5 turns pixels into cell coordinates, where whole numbers are
    // cell centres: 146 / 4 - 0.5 = 36. The map holds 0.4 .. 0.79, so the result stays positive
    // after the turn of about 0.105 and needs no half turn added.
    const double expected = before.Interpolate(src.x / 4 - 0.5f, src.y / 4 - 0.5f, 0.0) - a;
    EXPECT_NEAR(*map.At(2, 36), expected, 1e-6);
    // Undefined stays undefined; cells whose source lies outside the field become undefined.
    EXPECT_EQ(*map.At(20, 0), kUndefinedAngle);
}

// The frequency is the sample times the stretch across the ridges, truncated to a byte, so a
// stretch just below 1 turns 100 into 99. Both values are therefore accepted where lengths are
// kept.
TEST_F(WarpFixture, FrequencyImageFollowsTheStretch) {
    CDirMat map;
    map.Alloc(kSize / 4, kSize / 4);
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c)
            *map.At(r, c) = 1.0;
    CBmpImage freq(kSize, kSize);
    freq.Create(kSize, kSize, 100);
    const CDirMat mapBefore = map;
    SDistortionParams d = Params(4.0f, 3.0f, 4.0f);
    map.ApplyDistortionWithFrequency(&freq, &d);
    // The call rewrites only the frequency image. Orientations are looked up at source points, so
    // it needs the map as it was before the distortion.
    EXPECT_EQ(map, mapBefore);
    EXPECT_GE(freq.GetPixel(80, 80), 99);  // close contact: unchanged up to the truncation
    EXPECT_LE(freq.GetPixel(80, 80), 100);
    EXPECT_GE(freq.GetPixel(150, 150), 99);  // rigid: a rotation keeps lengths
    EXPECT_LE(freq.GetPixel(150, 150), 100);
    int changed = 0;
    // Differences of 1 may come from truncation, and zeros from sources without a sample or an
    // orientation, so neither counts as a stretch.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            changed += std::abs(freq.GetPixel(y, x) - 100) > 1 && freq.GetPixel(y, x) != 0;
    EXPECT_GT(changed, 0);  // the band stretches or compresses the period

    CDirMat undefined;
    undefined.Alloc(kSize / 4, kSize / 4);
    for (int r = 0; r < undefined.GetHeight(); ++r)
        for (int c = 0; c < undefined.GetWidth(); ++c)
            *undefined.At(r, c) = kUndefinedAngle;
    // Filled again because the previous call overwrote the image. With no orientation defined, the
    // stretch has no direction and the result is 0 even in close contact.
    freq.Create(kSize, kSize, 100);
    undefined.ApplyDistortionWithFrequency(&freq, &d);
    EXPECT_EQ(freq.GetPixel(80, 80), 0);
}

// The output counter is read after seeding and again after all four operations; a single draw in
// any of them would raise it and shift the random sequence of a caller.
TEST_F(WarpFixture, NoRandomDraws) {
    RandSeed(1234);
    const uint64_t before = RandOutputCount();
    CBmpImage image = RidgeImage(64, 64);
    CMinutiaeTemplate t;
    t.SetImageInfo(64, 64, 500);
    t.AddMinutia(40, 20, 10.0f, 1, 1001);
    CDirMat map;
    map.Alloc(16, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            *map.At(r, c) = 0.5;
    // The fixture's ellipse is centred at 80, outside this 64 x 64 image, so a smaller one is
    // used; it has to outlive d, which keeps its address.
    SContactEllipse small = MakeContactEllipse(32.0f, 32.0f, 8.0f, 12.0f);
    SDistortionParams d = MakeDistortionParams(&small, 1.6f, 3.0f, -2.0f, 32.0f, 32.0f, 5.0f, &solver);
    RemapImage(image, d, 255);
    t.ApplyDistortion(d);
    map.ApplyDistortion(&d);
    CBmpImage freq(64, 64);
    freq.Create(64, 64, 90);
    map.ApplyDistortionWithFrequency(&freq, &d);
    EXPECT_EQ(RandOutputCount(), before);
}

TEST_F(WarpFixture, CanvasRidgesLookDistorted) {
    SetImageGeometry(2, 1);
    CBmpImage image = RidgeImage(g_CanvasWidth, g_CanvasHeight);
    const SContactEllipse canvasEllipse = MakeContactEllipse(
        g_CanvasWidth * 0.5f, g_CanvasHeight * 0.5f, g_CanvasWidth * 0.1f, g_CanvasHeight * 0.14285715f);
    SDistortionParams d = MakeDistortionParams(&canvasEllipse, 1.6f, 12.0f, -18.0f, canvasEllipse.x,
                                               canvasEllipse.y, 10.0f, &solver);
    // Saved before the remap, which overwrites the image in place.
    ASSERT_TRUE(image.SavePng(corvel::test::OutputPath("distortion/canvas-before.png").c_str()));
    RemapImage(image, d, 255);
    ASSERT_TRUE(image.SavePng(corvel::test::OutputPath("distortion/canvas-after.png").c_str()));
    // Far corner: the rigid motion alone.
    const SFloatPoint src = RigidTransformPoint(d, {600.0f, 700.0f}, true);
    CBmpImage ref = RidgeImage(g_CanvasWidth, g_CanvasHeight);
    // SampleBilinear of the image class reads the work buffer, so the pixels are copied there
    // first, as ReferenceRemapOnField does.
    std::copy(ref.pixels, ref.pixels + ref.pixelCount, ref.workBuffer.get());
    EXPECT_EQ(image.GetPixel(700, 600), ref.SampleBilinear(src.x, src.y));
}

}  // namespace
