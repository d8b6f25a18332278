// The warps of the canvas against their plain references at 250, 500 and 1000 dpi: the orientation
// field within 0.1 degree (bit for bit where D folds), the images within the image tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/ImageRemap.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/simd/VectorPath.h"
#include "tests/engine/distortion/DistortionReference.h"
#include "tests/engine/distortion/DistortionTolerance.h"
#include "tests/support/ImageTolerance.h"

namespace {

using distortion_reference::ReferenceDirMat;
using distortion_reference::ReferenceField;
using distortion_reference::ReferenceFrequencyOnField;
using distortion_reference::ReferenceRemap;
using distortion_reference::ReferenceRemapOnField;

// A value per pixel that differs from its neighbours', so a shifted read shows.
CBmpImage DistinctCanvas(int w, int h) {
    CBmpImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>((x * 7 + y * 31) % 251));
    return image;
}

// Ten times a ridge period of 6 to 14 pixels, 0 in a border strip as outside a fingerprint.
CBmpImage FrequencyCanvas(int w, int h) {
    CBmpImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(y, x, x < w / 16 ? 0 : static_cast<uint8_t>(60 + (x * 3 + y * 5) % 80));
    return image;
}

// Orientations varying across the field, undefined in a corner block.
CDirMat OrientationField() {
    CDirMat map;
    map.Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < map.GetHeight(); ++r)
        for (int c = 0; c < map.GetWidth(); ++c)
            *map.At(r, c) = c < map.GetWidth() / 5 && r < map.GetHeight() / 6
                                ? kUndefinedAngle
                                : 0.3 + 0.011 * c - 0.007 * r + 0.2 * std::sin(0.05 * (c + 2 * r));
    return map;
}

// The fast orientation field within 0.1 degree of the reference (modulo a half turn) and defined
// in the same cells; prints the worst turn.
void ExpectOrientationsWithinTolerance(const CDirMat& fast, const CDirMat& reference, const char* label) {
    const distortion_tolerance::SOrientationDifference d =
        distortion_tolerance::CompareOrientations(fast, reference);
    std::cout << label << ": orientation worst " << d.worstDegrees << " degree at cell (" << d.worstCol
              << ", " << d.worstRow << "), " << d.definedMismatch << " cells defined apart\n";
    EXPECT_LE(d.worstDegrees, distortion_tolerance::kMaxOrientationDegrees) << label;
    EXPECT_EQ(d.definedMismatch, 0) << label;
}

struct SMotion {
    const char* name;
    float k;         // elasticity
    float tx, ty;    // translation at 500 dpi, pixels
    float angle;     // degrees
    float rcx, rcy;  // rotation centre offset from the ellipse centre at 500 dpi, pixels
};

const SMotion kMotions[] = {
    {"batch-like", 1.6f, 10.0f, -15.0f, 8.0f, 0.0f, 0.0f},
    {"strong rotation", 1.2f, 4.0f, 6.0f, -28.0f, 20.0f, -35.0f},
    {"large translation", 2.0f, 55.0f, 40.0f, 3.0f, 0.0f, 0.0f},
    {"narrow band", 0.3f, -18.0f, 11.0f, 12.0f, -10.0f, 10.0f},
};

struct FastPathTest : ::testing::TestWithParam<int> {  // the resolution index
    void SetUp() override { SetImageGeometry(0, GetParam()); }
    SContactEllipse CanvasEllipse() const {
        return MakeContactEllipse(g_CanvasWidth * 0.5f, g_CanvasHeight * 0.5f, g_CanvasWidth * 0.1f,
                                  g_CanvasHeight * 0.14285715f);
    }
    SDistortionParams Params(const SContactEllipse* e, const SMotion& m, CDistortionSolver* solver) const {
        const float scale = static_cast<float>(g_Resolution) / 500.0f;
        return MakeDistortionParams(e, m.k, m.tx * scale, m.ty * scale, e->x + m.rcx * scale,
                                    e->y + m.rcy * scale, m.angle, solver);
    }
};

TEST_P(FastPathTest, WarpsMatchThePlainReferences) {
    const CBmpImage image = DistinctCanvas(g_CanvasWidth, g_CanvasHeight);
    const CBmpImage freq = FrequencyCanvas(g_CanvasWidth, g_CanvasHeight);
    const CDirMat map = OrientationField();
    CDistortionSolver solver;  // one for every motion, as one engine's
    for (const SMotion& m : kMotions) {
        SCOPED_TRACE(m.name);
        const SContactEllipse ellipse = CanvasEllipse();
        SDistortionParams d = Params(&ellipse, m, &solver);

        const std::vector<SFloatPoint> field = ReferenceField(image.width, image.height, d);

        CBmpImage warped = image;
        RemapImage(warped, d, 255);
        ExpectWithinImageTolerance(warped, ReferenceRemapOnField(image, field, 255), m.name);
        // The second image of the impression, on the kept solves, with its own background.
        CBmpImage second = freq;
        second.backgroundValue = 17;
        CBmpImage secondSource = second;  // a copy starts with the default background
        secondSource.backgroundValue = 17;
        RemapImage(second, d, -1);
        ExpectWithinImageTolerance(second, ReferenceRemapOnField(secondSource, field, -1), m.name);

        CDirMat moved = map;
        moved.ApplyDistortion(&d);
        ExpectOrientationsWithinTolerance(moved, ReferenceDirMat(map, d), m.name);

        CBmpImage movedFreq = freq;
        map.ApplyDistortionWithFrequency(&movedFreq, &d);
        ExpectWithinImageTolerance(movedFreq, ReferenceFrequencyOnField(map, freq, field, d), m.name);
    }
}

// Where the plain search ends at once, in the close-contact region or on rigidly moved skin,
// the field holds that very point: the target, or its rigid preimage; and so does every pixel
// beyond its row's stretch near the band, whose source lies past the band's end.
TEST_P(FastPathTest, SourceFieldHoldsThePlainPointsOutsideTheBand) {
    const SMotion noBand{"no band", 0.0f, 6.0f, -4.0f, 3.0f, 0.0f, 0.0f};
    std::vector<SMotion> motions(std::begin(kMotions), std::end(kMotions));
    motions.push_back(noBand);
    for (const SMotion& m : motions) {
        SCOPED_TRACE(m.name);
        CDistortionSolver solver;
        const SContactEllipse ellipse = CanvasEllipse();
        SDistortionParams d = Params(&ellipse, m, &solver);
        const std::vector<SFloatPoint>& field = solver.SourceField(d, g_CanvasWidth, g_CanvasHeight);
        const std::vector<CDistortionSolver::SNearBand>& near = solver.NearBandRows();
        ASSERT_EQ(near.size(), static_cast<size_t>(g_CanvasHeight));
        int wrong = 0;
        int farWrong = 0;
        int far = 0;
        for (int y = 0; y < g_CanvasHeight; ++y)
            for (int x = 0; x < g_CanvasWidth; ++x) {
                const SFloatPoint goal{static_cast<float>(x), static_cast<float>(y)};
                const SFloatPoint got = field[static_cast<size_t>(y) * g_CanvasWidth + x];
                const SFloatPoint q = RigidTransformPoint(d, goal, true);
                const bool still = DistortionBrake(ShapeValue(d, goal), d.k) == 0.0f;
                const bool rigid = !still && DistortionBrake(ShapeValue(d, q), d.k) == 1.0f;
                if ((still && (got.x != goal.x || got.y != goal.y)) ||
                    (rigid && (got.x != q.x || got.y != q.y)))
                    ++wrong;
                // Beyond a row's stretch near the band: the rigid preimage, past the band's end.
                const CDistortionSolver::SNearBand& row = near[static_cast<size_t>(y)];
                if (!row.any || x < row.lo || x > row.hi) {
                    ++far;
                    if (!rigid || got.x != q.x || got.y != q.y || !(ShapeValue(d, got) >= d.k + 1.0f))
                        ++farWrong;
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(farWrong, 0);
        EXPECT_GT(far, g_CanvasWidth * g_CanvasHeight / 4);
    }
}

// On the solver's own field every vector path samples exactly as the plain bilinear sampler, the
// points outside the image included.
TEST_P(FastPathTest, RemapOnEveryVectorPathSamplesTheFieldAsThePlainSampler) {
    const CBmpImage image = DistinctCanvas(g_CanvasWidth, g_CanvasHeight);
    for (const SMotion& m : kMotions) {
        SCOPED_TRACE(m.name);
        CDistortionSolver solver;
        const SContactEllipse ellipse = CanvasEllipse();
        SDistortionParams d = Params(&ellipse, m, &solver);
        const std::vector<SFloatPoint> field = solver.SourceField(d, image.width, image.height);
        const CBmpImage expected = ReferenceRemapOnField(image, field, 255);
        for (const EVectorPath path : kAllVectorPaths) {
            if (!VectorPathAvailable(path))
                continue;
            SCOPED_TRACE(VectorPathName(path));
            const CScopedVectorPath scoped(path);
            CBmpImage warped = image;
            RemapImage(warped, d, 255);
            EXPECT_TRUE(warped == expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, FastPathTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                             return std::to_string(ResolutionTable[param.param]) + "dpi";
                         });

// Regression: kept solves must not outlive a change of the ellipse behind the same pointer.
TEST(SourceFieldTest, FollowsTheEllipseValuesNotItsAddress) {
    SetImageGeometry(0, 1);
    const CBmpImage image = DistinctCanvas(160, 160);
    CDistortionSolver solver;
    SContactEllipse ellipse = MakeContactEllipse(80.0f, 80.0f, 20.0f, 28.0f);
    SDistortionParams d = MakeDistortionParams(&ellipse, 1.2f, 6.0f, -4.0f, 80.0f, 80.0f, 7.0f, &solver);
    CBmpImage first = image;
    RemapImage(first, d, 255);
    ellipse = MakeContactEllipse(70.0f, 90.0f, 25.0f, 22.0f);
    CBmpImage second = image;
    RemapImage(second, d, 255);
    ExpectWithinImageTolerance(second, ReferenceRemap(image, d, 255), "moved ellipse");
    EXPECT_NE(second, first);
    // A grid of another size is solved again as well.
    const CBmpImage narrow = DistinctCanvas(150, 160);
    CBmpImage third = narrow;
    RemapImage(third, d, 255);
    ExpectWithinImageTolerance(third, ReferenceRemap(narrow, d, 255), "narrower grid");
}

// A band so narrow for its motion that D folds over: the global method misses by more than a
// pixel and the plain iteration takes over, or fails and leaves the global point.
TEST(SourceFieldTest, FoldedBandMatchesThePlainReference) {
    SetImageGeometry(0, 1);
    const CBmpImage image = DistinctCanvas(160, 160);
    const SContactEllipse ellipse = MakeContactEllipse(80.0f, 80.0f, 20.0f, 28.0f);
    const float motions[][4] = {
        {0.08f, 30.0f, -24.0f, 14.0f}, {1e-3f, -25.0f, 10.0f, -5.0f}, {1e-4f, 20.0f, 0.0f, 0.0f}};
    for (const auto& m : motions) {
        SCOPED_TRACE(m[0]);
        CDistortionSolver solver;
        SDistortionParams d = MakeDistortionParams(&ellipse, m[0], m[1], m[2], 80.0f, 80.0f, m[3], &solver);
        CBmpImage warped = image;
        RemapImage(warped, d, 255);
        ExpectWithinImageTolerance(warped, ReferenceRemap(image, d, 255), "folded");
        // The orientation field takes the plain search alone here.
        CDirMat map;
        map.Alloc(40, 40);
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < 40; ++c)
                *map.At(r, c) = 0.2 + 0.03 * c - 0.01 * r;
        CDirMat moved = map;
        moved.ApplyDistortion(&d);
        EXPECT_EQ(moved, ReferenceDirMat(map, d));
    }
}

}  // namespace
