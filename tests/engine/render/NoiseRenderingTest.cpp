/*
 * Checks noise rendering stage by stage, then as a whole. The texture, valley edge, ridge shading,
 * final lightening, speckle sweep and single scratches are called on small images whose expected
 * pixels, rates or draw counts are computed here; the RenderNoise tests then run the full step,
 * largely on synthetic concentric ridges. The tests share one process-wide random stream, so a
 * seed is set before the call under test, and where draws are counted the counter is reset after
 * seeding. Speckle shapes have to be built with the width of the image they paint, because their
 * cells are stored as offsets into the pixel array.
 */
#include "engine/render/NoiseRendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ridge/GradientNoise.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/render/RenderSupport.h"
#include "tests/support/TestPaths.h"

namespace {

using render_test::BuildShapes;
using render_test::ConcentricRidges;
using render_test::EllipseBorderDistance;
using render_test::SingleCellShapes;

// The value is cut to a byte, so callers keep it within 0 to 255.
CBmpImage Filled(int w, int h, int value) {
    CBmpImage image;
    image.Create(w, h, static_cast<uint8_t>(value));
    return image;
}

// p1 is the chance of a white speckle, p2 that of a dark one in a valley, and p3 caps the white
// chance away from the border. They are plain doubles in a row, so swapping two of them still
// compiles.
SNoiseRenderParams Params(int res, double p1, double p2, double p3, int scratches, double prominence) {
    SNoiseRenderParams p;
    p.resolution = res;
    p.speckleProbability = p1;
    p.valleyProbability = p2;
    p.speckleCap = p3;
    p.scratchCount = scratches;
    p.ridgeProminence = prominence;
    return p;
}

TEST(RenderTexture, EveryVectorPathEqualsTheTurbulenceOfTheNoiseTablesAtEveryPixel) {
    for (const EVectorPath path : kAllVectorPaths)
        for (auto [w, h] : {std::pair{173, 97}, std::pair{64, 301}}) {
            // An unavailable path must be refused before the image pointer is used, which is why a
            // null pointer can be passed here.
            if (!VectorPathAvailable(path)) {
                EXPECT_THROW(RenderTextureOnPath(nullptr, w, h, path), std::invalid_argument);
                continue;
            }
            SCOPED_TRACE(VectorPathName(path));
            RandSeed(31 + w);
            // The tables must be filled before rendering. They stay in place afterwards, so
            // TurbulenceNoise2 below reads the same tables as the path under test.
            InitGradientNoise();
            CBmpImage texture;
            RenderTextureOnPath(&texture, w, h, path);
            ASSERT_EQ(texture.width, w);
            ASSERT_EQ(texture.height, h);
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    // The image spans four noise units in each direction whatever its size: with w
                    // = 64, column 16 samples at 1.0.
                    const double t = TurbulenceNoise2(4.0 * col / w, 4.0 * row / h, 0.5, 3);
                    // The cast truncates: t = 0.5 gives 0.25 x 255 = 63.75, stored as 63. A path
                    // that rounds to nearest would fail here.
                    ASSERT_EQ(texture.GetPixel(row, col), static_cast<int>((1 - t) * (1 - t) * 255))
                        << col << "," << row;
                }
        }
}

TEST(ValleyEdge, IsWhereTheValleyDistanceIsOne) {
    // In the smallest images every pixel lies on the frame, so the treatment of missing neighbours
    // decides the result.
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 5}, {3, 3}, {17, 4}, {40, 37}, {101, 23}};
    RandSeed(4);
    for (auto [w, h] : sizes)
        for (double ridgeShare : {0.02, 0.3, 0.9})
            for (int t : {0, 20, 128, 254, 255}) {
                CBmpImage src(w, h);
                // Dark and light greys overlap between 15 and 25, so the threshold 20 cuts through
                // both groups, while 0 and 255 try the ends of the byte range.
                for (int i = 0; i < src.pixelCount; ++i)
                    src.pixels[i] = static_cast<uint8_t>(RandUniform() < ridgeShare ? RandomInt(0, 25)
                                                                                    : RandomInt(15, 255));
                const CBmpImage v = BinaryDistanceImage(src, t, false);
                // The edge image is a mask of 0 and 1: valley pixels further in than distance 1
                // must read 0, just like ridge pixels.
                const CBmpImage edge = ValleyEdgeImage(src, t);
                ASSERT_EQ(edge.width, w);
                for (int i = 0; i < src.pixelCount; ++i)
                    ASSERT_EQ(edge.pixels[i], v.pixels[i] == 1 ? 1 : 0)
                        << w << "x" << h << " t " << t << " at " << i;
            }
}

// A ridge band 5 pixels wide across a valley, with a distinct texture value per pixel.
TEST(RidgeProfile, ShadesRidgeEdgesAndTheFirstValleyPixelByHand) {
    const int w = 12, h = 9;
    CBmpImage image(w, h), texture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The grey varies along the band as well as across it, so reading a wrong row or
            // column changes the expected result.
            image.SetPixel(y, x, (y >= 2 && y <= 6) ? 2 * x + y : 200 + x);
            texture.SetPixel(y, x, 10 * x + y);
        }
    // Both distance images come from the unshaded input and serve all three resolutions. Taking
    // them after shading would measure other ridges, since shading changes the greys that the
    // threshold splits.
    const CBmpImage a = BinaryDistanceImage(image, kRidgeThreshold, true);
    const CBmpImage v = BinaryDistanceImage(image, kRidgeThreshold, false);

    for (int res : {500, 1000, 250}) {
        SCOPED_TRACE(res);
        // The profile is applied in place, so each resolution starts from a fresh copy.
        CBmpImage shaded = image;
        ApplyRidgeProfile(&shaded, a, v, texture, res);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int before = image.GetPixel(y, x), tex = texture.GetPixel(y, x);
                const int depth = a.GetPixel(y, x), valley = v.GetPixel(y, x);
                int expected = before;
                if (depth > 0 || valley == 1) {
                    // A ridge pixel counts one more than its depth, and the first valley pixel
                    // counts 1, so the shading runs on across the ridge edge. Deeper valley pixels
                    // keep their grey.
                    const double d = depth > 0 ? depth + 1 : 1;
                    // Worked at 500 dpi for x = 6, y = 2: texture 62 and depth 1 give (0.484 - 1 +
                    // 2) x 127.5 = 189.26. With grey 14 before, (255 - 189.26 + 14) / 2 = 39.87,
                    // stored as 39.
                    double o = res / 500.0 * (tex / 128.0 - 1 + d) * 127.5;
                    o = o < 0 ? 0 : (o > 255 ? 255 : o);
                    expected = static_cast<int>((255 - o + before) / 2);
                }
                ASSERT_EQ(shaded.GetPixel(y, x), expected) << x << "," << y;
                // At depth 2 even texture 0 gives (0 - 1 + 3) x 127.5 = 255, so the texture no
                // longer matters from there inwards. This holds at 500 dpi; at 250 the same pixel
                // reaches just 127.5.
                if (res == 500 && depth >= 2) {
                    ASSERT_EQ(shaded.GetPixel(y, x), before / 2);  // o saturates: the ridge halves
                }
            }
        // The image's frame is not a ridge interior: the ridge rows there keep depth 1.
        EXPECT_EQ(a.GetPixel(4, 0), 1);
    }
}

// The value is the pixel to lighten; before is the brightness of the same pixel without speckles,
// which limits how far it may move.
struct SLightenCase {
    int before, texture, value, expected;
};

TEST(FinalLightening, MovesTowardsWhiteByTextureTimesUnspeckledValue) {
    // With q = round(before x texture / 255), the result is ((255 - q) x value + 255 x q) / 255,
    // cut to an integer. A value of 0 returns q itself, so the last three cases show the rounding
    // of q alone.
    const SLightenCase cases[] = {
        {255, 255, 37, 255},  // full lightening
        {0, 200, 37, 37},     // no unspeckled brightness: unchanged
        {200, 0, 37, 37},     // no texture: unchanged
        {200, 100, 50, 112},  // q = round(78.43) = 78: (177 x 50 + 255 x 78) / 255
        {255, 1, 0, 1},       // q = round(1.0) = 1
        {50, 5, 0, 1},        // q = round(0.98) = 1
        {25, 5, 0, 0},        // q = round(0.49) = 0
    };
    // One pixel per case: the image width and the loop bounds have to grow with the table.
    CBmpImage image(7, 1), before(7, 1), texture(7, 1);
    for (int k = 0; k < 7; ++k) {
        image.pixels[k] = static_cast<uint8_t>(cases[k].value);
        before.pixels[k] = static_cast<uint8_t>(cases[k].before);
        texture.pixels[k] = static_cast<uint8_t>(cases[k].texture);
    }
    ApplyFinalLightening(&image, before, texture);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(image.pixels[k], cases[k].expected) << k;
}

// Speckle rates measured with one-cell speckles on a uniform patch far from the border (or at
// a fixed border distance): white and dark rates follow the probabilities of the sweep.
struct SSpeckleCase {
    const char* name;
    int texture;  // uniform texture value
    bool ridge;   // the patch is a ridge of depth 4 (else a valley)
    int border;   // border distance of every pixel
    // These go to Params in the same order: white chance, dark chance, cap, then ridge prominence.
    double p1, p2, p3, prominence;
    double white, dark;  // expected rates
};

TEST(SpeckleSweep, RatesFollowProbabilitiesTextureProminenceAndBorder) {
    // Chances scale with 1 + texture / 255, so texture 255 doubles them. The dark speckle is drawn
    // after the white one and covers it, hence 0.05 x 0.97 in the first case. At 500 dpi the
    // border band is 30 wide, so distance 15 is halfway: a base of 0 rises to 0.5 and one of 0.2
    // to 0.6. On the textured ridge that becomes 1.2, divided by a prominence of 1 x 4 eased to
    // 2.5, which is 0.48.
    const SSpeckleCase cases[] = {
        {"valley, no texture", 0, false, 100, 0.05, 0.03, 0.15, 0, 0.05 * 0.97, 0.03},
        {"more noise, more white", 0, false, 100, 0.10, 0.03, 0.30, 0, 0.10 * 0.97, 0.03},
        {"full texture doubles both", 255, false, 100, 0.05, 0.03, 0.15, 0, 0.10 * 0.94, 0.06},
        {"cap away from the border", 255, false, 100, 0.05, 0, 0.07, 0, 0.07, 0},
        {"ridge: no dark speckles", 0, true, 100, 0.05, 0.03, 0.15, 2, 0.05, 0},
        {"prominence damps ridge speckles", 255, true, 100, 0.05, 0.03, 0.15, 0.5, 0.10 / 2, 0},
        {"border band: likelier, uncapped, no dark", 0, false, 15, 0.0, 0.2, 0.0, 0, 0.5, 0},
        {"border band on a ridge: prominence eased", 255, true, 15, 0.2, 0.2, 0.0, 1.0,
         2 * (0.2 + 0.8 * 0.5) / ((4.0 - 1) * 0.5 + 1), 0},
        {"outside the mask: always white", 0, true, 0, 0.0, 0.0, 0.0, 7, 1.0, 0},
    };
    const int w = 260, h = 260;
    // With one-cell shapes, counting changed pixels counts speckles. Larger blobs would overlap
    // and spoil the rates.
    const render_test::SShapeSet shapes = SingleCellShapes();
    for (const SSpeckleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CBmpImage texture = Filled(w, h, c.texture), depth = Filled(w, h, c.ridge ? 4 : 0);
        // Grey 128 is neither speckle value, so a pixel of 0 or 255 must have been painted.
        CBmpImage image = Filled(w, h, 128);
        std::vector<int> border(static_cast<size_t>(w) * h, c.border);
        RandSeed(77);
        ScatterSpeckles(&image, depth, texture, border.data(), Params(500, c.p1, c.p2, c.p3, 0, c.prominence),
                        shapes.Table());
        int white = 0, dark = 0;
        // The bounds match the sweep at 500 dpi, which leaves out two pixels on each side;
        // counting the frame would lower the measured rates.
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x) {
                white += image.GetPixel(y, x) == 255;
                dark += image.GetPixel(y, x) == 0;
            }
        const double n = (w - 4.0) * (h - 4.0);
        // The tolerance is five standard deviations of a rate measured over n = 256 x 256 pixels:
        // for 0.0485 about 0.0042. The tiny extra term keeps a rate of exactly 0 or 1, whose
        // deviation is 0, from demanding an exact floating point match.
        EXPECT_NEAR(white / n, c.white, 5 * std::sqrt(c.white * (1 - c.white) / n) + 1e-9);
        EXPECT_NEAR(dark / n, c.dark, 5 * std::sqrt(c.dark * (1 - c.dark) / n) + 1e-9);
        // The two-pixel frame of the image is never swept.
        EXPECT_EQ(image.GetPixel(1, 100), 128);
        EXPECT_EQ(image.GetPixel(100, w - 2), 128);
    }
}

TEST(SpeckleSweep, DrawsOncePerPixelPlusValleyAndShapeDraws) {
    const int w = 90, h = 70;
    const render_test::SShapeSet shapes = BuildShapes(500, w);
    CBmpImage image = Filled(w, h, 128);
    const CBmpImage texture = Filled(w, h, 90), depth = Filled(w, h, 0);
    // Distance 500 is far beyond the 30 pixel band, so these pixels take the inside branch, with
    // its second draw for dark speckles.
    std::vector<int> border(static_cast<size_t>(w) * h, 500);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 20; ++x)
            border[y * w + x] = 0;  // outside the mask: one draw and a white speckle each
    RandSeed(3);
    ResetRandOutputCount();
    // With all chances at 0 no speckle appears inside, yet the draws are still made. The sweep may
    // not skip a draw because its outcome is certain, or later pixels would see other random
    // numbers.
    ScatterSpeckles(&image, depth, texture, border.data(), Params(500, 0, 0, 0, 0, 0), shapes.Table());
    // Here outside is 66 x 18 = 1188 and inside 66 x 86 - 1188 = 4488.
    const uint64_t outside = (h - 4) * (20 - 2), inside = (h - 4) * (w - 4) - outside;
    // An outside pixel draws once for the white speckle and once for its shape; an inside pixel
    // draws once for white and once for dark. That makes 2376 + 8976 = 11352.
    EXPECT_EQ(RandOutputCount(), 2 * outside + 2 * inside);
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < 19; ++x)
            ASSERT_EQ(image.GetPixel(y, x), 255) << x << "," << y;
        // Blobs at 500 dpi reach one pixel from their centre, so those centred on column 19 can
        // spill into column 20. From column 21 on the image must be untouched.
        for (int x = 21; x < w - 2; ++x)
            ASSERT_EQ(image.GetPixel(y, x), 128) << x << "," << y;
    }
}

// Whole step: the draws are the texture's, five per scratch and the sweep's.
TEST(RenderNoise, ConsumesTheStatedNumberOfDraws) {
    const int w = 200, h = 180;
    const render_test::SShapeSet shapes = BuildShapes(500, w);
    const CBmpImage white(w, h);
    // Distance 1000 keeps the whole image out of the border band, where the dark draw would be
    // missing.
    const std::vector<int> border(static_cast<size_t>(w) * h, 1000);
    for (int scratches : {0, 1, 7}) {
        SCOPED_TRACE(scratches);
        CBmpImage out;
        RandSeed(12);
        ResetRandOutputCount();
        RenderNoise(white, out, Params(500, 0, 0, 0, scratches, 2.0), border.data(), shapes.Table());
        // No ridge anywhere: every swept pixel draws for white and for dark speckles.
        EXPECT_EQ(RandOutputCount(), 767u + 5u * scratches + 2u * (w - 4) * (h - 4));
    }
}

TEST(RenderNoise, OneSeedOneImage) {
    const int w = 300, h = 340;
    const render_test::SShapeSet shapes = BuildShapes(500, w);
    const CBmpImage ridges = ConcentricRidges(w, h, 9.0);
    const std::vector<int> border = EllipseBorderDistance(w, h);
    // All stages take part: speckles of both kinds, a cap, scratches and prominence.
    const SNoiseRenderParams params = Params(500, 0.07, 0.0033, 0.21, 10, 2.02);
    CBmpImage a, b, c;
    RandSeed(5);
    RenderNoise(ridges, a, params, border.data(), shapes.Table());
    RandSeed(5);
    RenderNoise(ridges, b, params, border.data(), shapes.Table());
    RandSeed(6);
    RenderNoise(ridges, c, params, border.data(), shapes.Table());
    // Reseeding must be enough to repeat the image, so nothing may carry over from one render to
    // the next.
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);

    CBmpImage inPlace = ridges;  // the same image as input and output
    RandSeed(5);
    // Input and output are one object here, so the render must not depend on reading the input
    // again once it has begun to write the output.
    RenderNoise(inPlace, inPlace, params, border.data(), shapes.Table());
    EXPECT_EQ(inPlace, a);
}

// This is 64-bit FNV-1a: each byte is mixed in by xor before the multiplication, and the unsigned
// product wraps modulo 2^64 by design. Width and height are not hashed, so two images with the
// same pixel sequence but different shapes get the same value.
uint64_t Fnv1a(const CBmpImage& image) {
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < image.pixelCount; ++i)
        hash = (hash ^ image.pixels[i]) * 1099511628211ull;
    return hash;
}

// Pins the rendered bits of fixed inputs at every resolution: a change names this step.
TEST(RenderNoise, ReproducesItsPinnedOutputs) {
    struct SPinned {
        int res;
        uint64_t draws;
        uint64_t hash;
    };
    const SPinned pinned[] = {
        {250, 45733, 15775500211784739191ull},
        {500, 181658, 6552269375705570927ull},
        {1000, 730131, 5769136854108239732ull},
    };
    for (const SPinned& p : pinned) {
        SCOPED_TRACE(p.res);
        // Size and ridge period scale together, so the three cases show the same pattern at 150 x
        // 170, 300 x 340 and 600 x 680 pixels.
        const int w = 300 * p.res / 500, h = 340 * p.res / 500;
        // The shapes have a seed of their own, since the hash depends on them as much as on the
        // render seed below.
        const render_test::SShapeSet shapes = BuildShapes(p.res, w, 5489);
        const CBmpImage ridges = ConcentricRidges(w, h, 9.0 * p.res / 500);
        const std::vector<int> border = EllipseBorderDistance(w, h);
        CBmpImage out;
        RandSeed(20261218);
        ResetRandOutputCount();
        RenderNoise(ridges, out, Params(p.res, 0.07, 0.0033, 0.21, 10, 2.02), border.data(), shapes.Table());
        // The count helps to read a failure: if it differs, the random sequence is used
        // differently; if just the hash differs, as many draws led to other pixels.
        EXPECT_EQ(RandOutputCount(), p.draws);
        EXPECT_EQ(Fnv1a(out), p.hash);
    }
}

// Mean grey of the ridge and of the valley pixels of the input, inside the mask.
struct SMeans {
    double ridge, valley;
};
// Pixels are sorted by the input, not by the output, so a speckled ridge pixel still counts as
// ridge. Both kinds must occur inside the mask, otherwise a mean becomes 0 / 0.
SMeans Means(const CBmpImage& input, const CBmpImage& out, const std::vector<int>& border) {
    double r = 0, v = 0;
    int nr = 0, nv = 0;
    for (int i = 0; i < input.pixelCount; ++i) {
        // At 500 dpi the border band with its extra white speckles ends at 30. Stopping at 40 also
        // keeps out blobs and smoothing that reach inwards from it.
        if (border[i] < 40)
            continue;
        if (input.pixels[i] == 0)
            r += out.pixels[i], ++nr;
        else
            v += out.pixels[i], ++nv;
    }
    return {r / nr, v / nv};
}

TEST(RenderNoise, ParametersMakeRidgesAndValleysLighterOrDarker) {
    const int w = 320, h = 360;
    const render_test::SShapeSet shapes = BuildShapes(500, w);
    const CBmpImage ridges = ConcentricRidges(w, h, 9.0);
    const std::vector<int> border = EllipseBorderDistance(w, h);
    // Each call restarts the same seed and leaves out scratches, so the means differ through the
    // parameters alone. The cap follows p1: 0.05 gives 0.15 and 0.2 gives 0.6.
    auto render = [&](double p1, double p2, double prominence) {
        CBmpImage out;
        RandSeed(8);
        RenderNoise(ridges, out, Params(500, p1, p2, std::min(3 * p1, 0.9), 0, prominence), border.data(),
                    shapes.Table());
        return Means(ridges, out, border);
    };
    const SMeans base = render(0.05, 0.003, 2.0);
    const SMeans moreNoise = render(0.2, 0.003, 2.0);
    const SMeans moreValleyNoise = render(0.05, 0.03, 2.0);
    const SMeans moreProminence = render(0.05, 0.003, 6.0);
    // Ridges grey, valleys light.
    EXPECT_LT(base.ridge, 140);
    EXPECT_GT(base.valley, 170);
    // White speckles fall on ridges too, so a higher p1 lightens them.
    EXPECT_GT(moreNoise.ridge, base.ridge + 10);
    EXPECT_LT(moreValleyNoise.valley, base.valley - 5);
    // Dark speckles start at valley pixels alone. Ridges may shift slightly, through blobs
    // crossing the edge, smoothing and the changed random sequence, which the tolerance of 3
    // allows.
    EXPECT_NEAR(moreValleyNoise.ridge, base.ridge, 3);
    // A higher prominence divides the white chance on ridges by more, leaving them darker.
    EXPECT_LT(moreProminence.ridge, base.ridge - 3);
}

TEST(RenderNoise, EmptyInputGivesEmptyOutputWithoutDraws) {
    const render_test::SShapeSet shapes = BuildShapes(500, 10);
    CBmpImage empty, out(5, 5);
    RandSeed(1);
    ResetRandOutputCount();
    // The empty image has to be handled before the other checks: the null border map is accepted,
    // and the ten scratches are neither refused for lack of room nor drawn. The 5 x 5 output must
    // lose its old pixels.
    RenderNoise(empty, out, Params(500, 0.1, 0.1, 0.3, 10, 2), nullptr, shapes.Table());
    EXPECT_EQ(out.pixelCount, 0);
    EXPECT_EQ(RandOutputCount(), 0u);
}

TEST(RenderNoise, RefusesWhatItCannotRenderSafely) {
    const render_test::SShapeSet shapes = BuildShapes(500, 100);
    const CBmpImage small(100, 100);
    const std::vector<int> border(100 * 100, 50);
    CBmpImage out;
    RandSeed(2);
    // Scratches need 60 + 3 pixels of margin on each side at 500 dpi.
    EXPECT_THROW(RenderNoise(small, out, Params(500, 0, 0, 0, 1, 0), border.data(), shapes.Table()),
                 std::invalid_argument);
    // Without scratches the margin rule does not apply, so the same small image renders.
    EXPECT_NO_THROW(RenderNoise(small, out, Params(500, 0, 0, 0, 0, 0), border.data(), shapes.Table()));
    // std::invalid_argument derives from std::logic_error, so this check and the next would accept
    // either type.
    EXPECT_THROW(RenderNoise(small, out, Params(500, 0, 0, 0, 0, 0), nullptr, shapes.Table()),
                 std::logic_error);
    EXPECT_THROW(RenderNoise(small, out, Params(500, 0, 0, 0, 0, 0), border.data(), SSpeckleTable{}),
                 std::logic_error);
}

TEST(NoiseScratch, DrawsAWhiteTaperedLineWithinItsReach) {
    for (int res : {250, 500, 1000}) {
        SCOPED_TRACE(res);
        // The side leaves m + 3 pixels on each side of the centre, the margin a scratch needs: at
        // 500 dpi m = 60, side 127, centre 63.
        const int m = res * 60 / 500, size = 2 * m + 7;
        int drawn = 0;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            CBmpImage image = Filled(size, size, 0);
            RandSeed(seed);
            ResetRandOutputCount();
            DrawNoiseScratch(&image, size / 2, size / 2, res);
            // Direction, length and width are drawn here; the position comes from the caller.
            EXPECT_EQ(RandOutputCount(), 3u);
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    if (image.GetPixel(y, x) != 0) {
                        ASSERT_EQ(image.GetPixel(y, x), 255);
                        // The reach is the greatest length plus the greatest half width, and 1 for
                        // rounding: 60 + 3 + 1 = 64 at 500 dpi.
                        ASSERT_LE(std::hypot(x - size / 2, y - size / 2), m + 3 * res / 500 + 1);
                        ++drawn;
                    }
        }
        // Without this, a function that draws nothing would pass the checks above.
        EXPECT_GT(drawn, 0);
    }
}

// Rendered samples to look at: concentric ridges at each resolution.
TEST(RenderNoise, WritesSamplesToLookAt) {
    for (int res : {250, 500, 1000}) {
        const int w = 320 * res / 500, h = 360 * res / 500;
        const render_test::SShapeSet shapes = BuildShapes(res, w);
        const CBmpImage ridges = ConcentricRidges(w, h, 9.0 * res / 500);
        const std::vector<int> border = EllipseBorderDistance(w, h);
        CBmpImage out;
        RandSeed(2026);
        const double p = 0.0712857;
        // The chances are given per pixel at 500 dpi. One pixel at 250 covers four of those, so it
        // gets the chance that at least one of the four is hit: 0.0713 becomes about 0.256. At
        // 1000 dpi the reverse gives about 0.0183, since four pixels share the area.
        auto convert = [res](double q) {
            return res == 250 ? 1 - std::pow(1 - q, 4) : res == 500 ? q : 1 - std::pow(1 - q, 0.25);
        };
        RenderNoise(ridges, out, Params(res, convert(p), convert(0.0033333), convert(3 * p), 10, 2.02),
                    border.data(), shapes.Table());
        // Just the writing of the file is checked; the picture itself is for the eye.
        EXPECT_TRUE(out.SavePng(
            corvel::test::OutputPath("render/concentric-" + std::to_string(res) + ".png").c_str()));
    }
}

}  // namespace
