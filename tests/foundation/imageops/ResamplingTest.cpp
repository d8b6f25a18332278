/*
 * Checks bilinear sampling, affine transforms and resizing, first with numbers worked out by hand
 * and then against plain per-pixel sampling. Transforms map each output pixel back to a source
 * point, and points outside the image take the background value. ReferenceAffine and the resize
 * tests call FillWork before sampling, since the samplers read the work buffer and not the pixels.
 * The larger transform tests repeat the plain form on each available vector path and demand exact
 * equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFilters.h"
#include "foundation/image/SAffineParams.h"
#include "foundation/random/Random.h"
#include "foundation/simd/VectorPath.h"
#include "tests/foundation/imageops/ImageOpsTestUtil.h"
#include "tests/support/TestPaths.h"

using imageops_test::FromRows;
using imageops_test::Numbered;
using imageops_test::Pixels;

namespace {

// Must run after the pixels are set and before sampling. Pixels changed later do not reach the
// samplers until it is called again, which lets ReferenceAffine overwrite its image while it
// samples.
void FillWork(CBmpImage& img) {
    img.CopyPixelsTo(img.workBuffer.get());
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Bilinear, SamplesAndBackground) {
    CBmpImage img = FromRows({{10, 20, 100}, {30, 41, 100}});
    FillWork(img);
    struct SCase {
        float x, y;
        int background;
        int expected;
    };
    // The last rows hold NaN and coordinates too large for an int or for exact float steps: at
    // 16777216 adding 1 no longer changes a float. They must give the background and not reach an
    // index computation.
    const SCase cases[] = {
        {1, 1, 255, 41},       {0, 0, 255, 10},       {2, 0, 255, 100},  // integer positions
        {2, 1, 0, 100},        {2, 1, 255, 100},                         // last column: outside weight 0
        {0.5f, 0.5f, 255, 25},                                           // 17.75 + 7.5, truncated
        {-0.5f, 0, 255, 132},  {-0.5f, 0, 0, 5},                         // half the background
        {0.25f, 0.75f, 0, 27},                                           // 0.75 * 32.75 + 0.25 * 12.5
        {-3, -3, 77, 77},      {5, 1, 77, 77},        {kNaN, 0, 66, 66},        {0, kNaN, 66, 66},
        {3.0e9f, 0, 66, 66},   {-1.0e30f, 1, 66, 66}, {16777216.0f, 0, 66, 66},
    };
    for (const auto& c : cases) {
        img.backgroundValue = static_cast<uint8_t>(c.background);
        EXPECT_EQ(img.SampleBilinear(c.x, c.y), c.expected) << c.x << ", " << c.y;
    }
    img.backgroundValue = 9;
    // The arguments are x, then y, whereas GetPixel and SetPixel take the row first.
    EXPECT_EQ(img.GetPixelOrBackground(2, 1), 100);
    EXPECT_EQ(img.GetPixelOrBackground(3, 1), 9);
    EXPECT_EQ(img.GetPixelOrBackground(0, -1), 9);
}

TEST(Bilinear, ExcludedValueTakesTheFirstOther) {
    CBmpImage img = FromRows({{0, 100, 0}, {100, 60, 0}});
    FillWork(img);
    img.backgroundValue = 0;
    EXPECT_EQ(img.SampleBilinearExcluding(0.5f, 0.5f, 0),
              90);  // q00 becomes 100: (100 + 60) / 2 * .5 + 100 * .5
    // Without exclusion the rows blend to 50 and 80, which gives 65.
    EXPECT_EQ(img.SampleBilinearExcluding(0.5f, 0.5f, -1), 65);  // nothing excluded
    // The two points to the right lie outside and take the background 0, so the excluded value
    // covers them as well.
    EXPECT_EQ(img.SampleBilinearExcluding(2.5f, 0.5f, 0), 0);    // all four excluded
    // The order of the search matters: if the lower zero took its own row's 60, the result would
    // be (100 + 60) / 2 = 80.
    EXPECT_EQ(img.SampleBilinearExcluding(1.5f, 0.5f, 0), 90);   // 100, 0, 60, 0: the zeros take 100, not 60
}

TEST(AffineResampling, IdentityLeavesTheImage) {
    for (auto [w, h] : {std::pair{8, 6}, std::pair{64, 40}}) {
        CBmpImage img = Numbered(w, h);
        const CBmpImage before(img);
        // A centre other than the origin makes the transform subtract it and add it back, which
        // must cancel exactly for the pixels to stay equal.
        img.RotateTranslateScale(
            SAffineParams{.trX = 0, .trY = 0, .angle = 0, .rcX = 0.5f, .rcY = 0.5f, .scaleX = 1, .scaleY = 1},
            255);
        EXPECT_EQ(img, before);
    }
}

TEST(AffineResampling, ShiftAndScaleByHand) {
    CBmpImage img = FromRows({{0, 40, 80, 120, 160, 200, 240, 250}});
    img.backgroundValue = 200;
    // Source x = (x - 2) * 0.5: two pixels of background 7 (one half), then every half pixel.
    img.RotateTranslateScale(
        SAffineParams{.trX = 0.25f, .trY = 0, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 0.5f, .scaleY = 1},
        7);
    // The shift is a fraction of the width, 0.25 * 8 = 2 pixels. The second pixel samples x =
    // -0.5, (7 + 0) / 2 = 3.5, truncated to 3. A scale below 1 magnifies, because it multiplies
    // the output coordinate.
    EXPECT_EQ(Pixels(img), (std::vector<int>{7, 3, 0, 20, 40, 60, 80, 100}));
    EXPECT_EQ(img.backgroundValue, 200);  // restored

    // With -1 the image's own background fills the uncovered rows.
    CBmpImage tall = FromRows({{1}, {2}, {3}, {4}});
    tall.backgroundValue = 50;
    tall.RotateTranslateScale(
        SAffineParams{.trX = 0, .trY = 0.5f, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1}, -1);
    // The shift of 0.5 * 4 = 2 rows leaves the first two rows uncovered.
    EXPECT_EQ(Pixels(tall), (std::vector<int>{50, 50, 1, 2}));
}

TEST(AffineResampling, ExcludingKeepsValuesAwayFromTheExcludedOne) {
    // Half a pixel to the right: the plain form blends 100 with the zeros, the excluding one
    // does not; where all four are 0 the result stays 0.
    const SAffineParams half{
        .trX = 0.125f, .trY = 0, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1};
    // The shift is 0.125 * 4 = 0.5 pixels, so output x samples x - 0.5. Pixels 1 and 2 each lie
    // halfway between the 100 and a 0.
    CBmpImage excl = FromRows({{0, 100, 0, 0}});
    excl.RotateTranslateScaleExcluding(half, 0);
    EXPECT_EQ(Pixels(excl), (std::vector<int>{0, 100, 100, 0}));
    CBmpImage plain = FromRows({{0, 100, 0, 0}});
    plain.RotateTranslateScale(half, 0);
    EXPECT_EQ(Pixels(plain), (std::vector<int>{0, 50, 50, 0}));
}

TEST(AffineResampling, NaNOrHugeTransformGivesBackground) {
    CBmpImage img = Numbered(9, 5);
    // A NaN scale makes the source coordinates NaN, which must be caught before any conversion to
    // int.
    img.RotateTranslateScale(
        SAffineParams{.trX = 0, .trY = 0, .angle = 30, .rcX = 0.5f, .rcY = 0.5f, .scaleX = kNaN, .scaleY = 1},
        9);
    for (int i = 0; i < img.pixelCount; ++i)
        ASSERT_EQ(img.pixels[i], 9);
    CBmpImage far = Numbered(9, 5);
    // The source x is about (x - 9e9) * 1e30, beyond the largest float, so infinities must end in
    // the background too.
    far.RotateTranslateScale(
        SAffineParams{
            .trX = 1.0e9f, .trY = 0, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1.0e30f, .scaleY = 1},
        4);
    for (int i = 0; i < far.pixelCount; ++i)
        ASSERT_EQ(far.pixels[i], 4);
}

// Plain per-pixel form: the source point of every pixel, sampled from a copy.
CBmpImage ReferenceAffine(const CBmpImage& src, const SAffineParams& p, int background, bool excluding) {
    CBmpImage work(src);
    // A background of -1 selects the image's own value. In the excluding form the same argument
    // also serves as the excluded value, so points outside the image are excluded along with it.
    work.backgroundValue = background == -1 ? src.backgroundValue : static_cast<uint8_t>(background);
    FillWork(work);
    const float w = static_cast<float>(src.width);
    const float h = static_cast<float>(src.height);
    // Degrees to radians, computed in double and then narrowed to float. The tests compare for
    // equality, so another rounding here could shift a sample across a whole number and change a
    // pixel by one.
    const float a = static_cast<float>(p.angle * 0.0174532925);
    const float sn = static_cast<float>(std::sin(a));
    const float cs = static_cast<float>(std::cos(a));
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            float sx, sy;
            // Centre and shift are given as fractions of the image size and become pixels here.
            RotateScalePoint(x, y, p.rcX * w, p.rcY * h, p.trX * w, p.trY * h, p.scaleX, p.scaleY, cs, sn,
                             &sx, &sy);
            const int v =
                excluding ? work.SampleBilinearExcluding(sx, sy, background) : work.SampleBilinear(sx, sy);
            // Writing into the image being sampled is harmless only because the samplers read the
            // copy made by FillWork.
            work.SetPixel(y, x, static_cast<uint8_t>(v));
        }
    return work;
}

TEST(AffineResampling, MatchesThePlainFormForRandomTransforms) {
    RandSeed(77);
    for (int trial = 0; trial < 40; ++trial) {
        // Sizes down to a single row or column are included, where most neighbours lie outside the
        // image.
        const int w = RandomInt(1, 90);
        const int h = RandomInt(1, 50);
        CBmpImage img(w, h);
        // At least a quarter of the pixels are 0, so the excluding form meets its special value
        // often.
        for (int i = 0; i < img.pixelCount; ++i)
            img.pixels[i] = static_cast<uint8_t>(RandomInt(0, 3) == 0 ? 0 : RandomInt(0, 255));
        img.backgroundValue = static_cast<uint8_t>(RandomInt(0, 255));
        // Braced initialisers are evaluated from left to right, so the fixed seed gives the same
        // transform in each run.
        const SAffineParams p{.trX = RandomFloat(-0.3f, 0.3f),
                              .trY = RandomFloat(-0.3f, 0.3f),
                              .angle = RandomFloat(-180, 180),
                              .rcX = RandomFloat(0, 1),
                              .rcY = RandomFloat(0, 1),
                              .scaleX = RandomFloat(0.5f, 2),
                              .scaleY = RandomFloat(0.5f, 2)};
        const int background = trial % 3 == 0 ? -1 : RandomInt(0, 255);
        CBmpImage plain(img);
        // Set explicitly, because with -1 the result depends on it and must match the background
        // that the reference reads from img.
        plain.backgroundValue = img.backgroundValue;
        plain.RotateTranslateScale(p, background);
        EXPECT_EQ(plain, ReferenceAffine(img, p, background, false)) << "trial " << trial;
        CBmpImage excl(img);
        excl.backgroundValue = img.backgroundValue;
        excl.RotateTranslateScaleExcluding(p, 0);
        EXPECT_EQ(excl, ReferenceAffine(img, p, 0, true)) << "trial " << trial;
    }
}

// Ridge-like stripes with a zero margin, as the contact step moves its image, clean ridges,
// frequency image and pore mask: shifts without rotation, with and without scaling.
TEST(AffineResampling, TranslationsMatchThePlainForm) {
    struct SCase {
        const char* name;
        int w, h;
        // The shifts cover fractions (0.02 * 672 = 13.44 pixels), whole pixels (84 and 204), and
        // 1.5 * 64 = 96 pixels, which pushes the content fully off an image 64 wide. The mirror
        // case walks the source from right to left.
        SAffineParams p;
    } const cases[] = {
        {"contact shift",
         672,
         816,
         {.trX = 0.02f, .trY = -0.03f, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1}},
        {"negative shift",
         672,
         816,
         {.trX = -0.0731f, .trY = 0.049f, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1}},
        {"whole pixels",
         336,
         408,
         {.trX = 0.25f, .trY = 0.5f, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1}},
        {"centred scale",
         203,
         117,
         {.trX = 0.01f, .trY = 0.0f, .angle = 0, .rcX = 0.5f, .rcY = 0.4f, .scaleX = 1.3f, .scaleY = 0.8f}},
        {"mirror",
         97,
         61,
         {.trX = 0.1f, .trY = 0.1f, .angle = 0, .rcX = 0.5f, .rcY = 0.5f, .scaleX = -1, .scaleY = 1}},
        {"off the image",
         64,
         48,
         {.trX = 1.5f, .trY = 0.2f, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1}},
        {"narrow",
         5,
         40,
         {.trX = 0.13f, .trY = 0.07f, .angle = 0, .rcX = 0, .rcY = 0, .scaleX = 1, .scaleY = 1}},
    };
    RandSeed(12);
    for (const SCase& c : cases) {
        CBmpImage img(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // For 672 x 816 this clears 67 columns on the left, 74 on the right and 68 rows at
                // the top, with none at the bottom. On the 5-wide case the side margins round down
                // to 0.
                const bool margin = x < c.w / 10 || y < c.h / 12 || x >= c.w - c.w / 9;
                // The sine term stays between 0.5 and 254.5, so the cast to a byte is in range.
                // The stripe period is 2 * pi / 0.698, about 9 pixels.
                const double v = 127.5 + 127.0 * std::sin((x * 0.8 + y * 0.6) * 0.698);
                img.pixels[y * c.w + x] =
                    margin ? 0 : static_cast<uint8_t>(RandomInt(0, 30) == 0 ? RandomInt(0, 255) : v);
            }
        for (const EVectorPath path : kAllVectorPaths) {
            if (!VectorPathAvailable(path))
                continue;
            // The chosen path holds until the end of this iteration, so the object must stay alive
            // across the calls below.
            const CScopedVectorPath onPath(path);
            for (const int background : {-1, 255, 0}) {
                CBmpImage plain(img);
                plain.RotateTranslateScale(c.p, background);
                EXPECT_EQ(plain, ReferenceAffine(img, c.p, background, false))
                    << c.name << " " << background << " " << VectorPathName(path);
            }
        }
        // With 255 both the bright speckles and the outside are excluded; with 0 it is the margin
        // and the outside.
        for (const int excluded : {0, 255}) {
            CBmpImage excl(img);
            excl.RotateTranslateScaleExcluding(c.p, excluded);
            EXPECT_EQ(excl, ReferenceAffine(img, c.p, excluded, true)) << c.name << " excluding " << excluded;
        }
    }
}

// The rotation step on canvases: small and large angles about the centre, with shifts and
// scales, the frequency image's excluded zeros included.
TEST(AffineResampling, RotationsMatchThePlainFormOnCanvases) {
    struct SCase {
        const char* name;
        int w, h;
        SAffineParams p;
    } const cases[] = {
        {"rotation step",
         672,
         816,
         {.trX = 0.01f, .trY = -0.015f, .angle = 6, .rcX = 0.5f, .rcY = 0.5f, .scaleX = 1, .scaleY = 1}},
        {"back",
         672,
         816,
         {.trX = -0.02f,
          .trY = 0.01f,
          .angle = -12.5f,
          .rcX = 0.45f,
          .rcY = 0.55f,
          .scaleX = 1,
          .scaleY = 1}},
        {"quarter turn",
         336,
         408,
         {.trX = 0, .trY = 0, .angle = 90, .rcX = 0.5f, .rcY = 0.5f, .scaleX = 1, .scaleY = 1}},
        {"scaled",
         203,
         117,
         {.trX = 0.05f, .trY = 0, .angle = 33, .rcX = 0.3f, .rcY = 0.6f, .scaleX = 1.4f, .scaleY = 0.7f}},
    };
    RandSeed(14);
    for (const SCase& c : cases) {
        CBmpImage img(c.w, c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const bool margin = x < c.w / 10 || y < c.h / 12 || x >= c.w - c.w / 9;
                const double v = 127.5 + 127.0 * std::sin((x * 0.8 + y * 0.6) * 0.698);
                img.pixels[y * c.w + x] =
                    margin ? 0 : static_cast<uint8_t>(RandomInt(0, 30) == 0 ? RandomInt(0, 255) : v);
            }
        for (const EVectorPath path : kAllVectorPaths) {
            if (!VectorPathAvailable(path))
                continue;
            const CScopedVectorPath onPath(path);
            // With 255 the uncovered corners stand out against the zero margin, so a pixel wrongly
            // counted as inside or outside shows up.
            for (const int background : {-1, 255}) {
                CBmpImage plain(img);
                plain.RotateTranslateScale(c.p, background);
                EXPECT_EQ(plain, ReferenceAffine(img, c.p, background, false))
                    << c.name << " " << background << " " << VectorPathName(path);
            }
            // Here the excluding form runs inside the path's scope, so it is compared once for
            // each available path.
            CBmpImage excl(img);
            excl.RotateTranslateScaleExcluding(c.p, 0);
            EXPECT_EQ(excl, ReferenceAffine(img, c.p, 0, true))
                << c.name << " excluding " << VectorPathName(path);
        }
    }
}

TEST(AffineResampling, RotatedStripesLookRotated) {
    // Diagonal stripes turned by 30 degrees about the centre; written for a look.
    CBmpImage img(200, 160);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.SetPixel(y, x, ((x / 10) % 2) ? 30 : 230);
    // A scale of 1.25 shrinks the picture, because source coordinates grow faster than output
    // ones. Together with the turn this leaves the corners uncovered.
    img.RotateTranslateScale(
        SAffineParams{
            .trX = 0.1f, .trY = 0, .angle = 30, .rcX = 0.5f, .rcY = 0.5f, .scaleX = 1.25f, .scaleY = 1.25f},
        128);
    EXPECT_TRUE(img.SavePng(corvel::test::OutputPath("imageops/rotated_stripes.png").c_str()));
    // Rotated counter-clockwise on screen: along the column through the centre the stripes
    // change, and the corners show the background.
    EXPECT_EQ(img.GetPixel(0, 0), 128);
    EXPECT_EQ(img.GetPixel(159, 199), 128);
}

TEST(Resize, ByFactorAndToSize) {
    CBmpImage big = Numbered(256, 336);
    CBmpImage half;
    // The factor is the source step per output pixel, so 2 halves the size and each output pixel
    // falls on a whole source pixel.
    big.ResizeByFactor(2, 2, &half, -1);
    ASSERT_EQ(half.width, 128);
    ASSERT_EQ(half.height, 168);
    for (int y = 0; y < 168; y += 17)
        for (int x = 0; x < 128; x += 13)
            EXPECT_EQ(half.GetPixel(y, x), big.GetPixel(2 * y, 2 * x));

    CBmpImage small = FromRows({{0, 100}, {200, 40}});
    small.backgroundValue = 255;
    CBmpImage up;
    small.ResizeByFactor(0.5f, 0.5f, &up, 0);
    // Output pixel k samples the source at k / 2. The fourth column lies at x = 1.5, halfway into
    // the background 0, so 100 becomes 50. The second row starts with (0 + 200) / 2 = 100 and then
    // (0 + 100 + 200 + 40) / 4 = 85.
    EXPECT_EQ(Pixels(up),
              (std::vector<int>{0, 50, 100, 50, 100, 85, 70, 35, 200, 120, 40, 20, 100, 60, 20, 10}));
    EXPECT_EQ(small.backgroundValue, 255);
    small.ResizeByFactor(0.5f, 0.5f, &up, -1);
    EXPECT_EQ(up.GetPixel(0, 3), 177);  // half of the image's own background 255

    // Width 7 / 2.0 = 3.5 rounds away from zero.
    CBmpImage odd = Numbered(7, 5);
    odd.ResizeByFactor(2, 2, &up, -1);
    EXPECT_EQ(up.width, 4);
    // The height 5 / 2 = 2.5 becomes 3; rounding halves to even would give 2.
    EXPECT_EQ(up.height, 3);

    CBmpImage to;
    Numbered(6, 4).ResizeTo(3, 2, &to);
    const CBmpImage src = Numbered(6, 4);
    // The factors are 6 / 3 = 2 and 4 / 2 = 2, so rows 0 and 2 and columns 0, 2 and 4 are picked
    // unblended.
    EXPECT_EQ(Pixels(to), (std::vector<int>{src.GetPixel(0, 0), src.GetPixel(0, 2), src.GetPixel(0, 4),
                                            src.GetPixel(2, 0), src.GetPixel(2, 2), src.GetPixel(2, 4)}));
}

TEST(Resize, RefusesBadSizesAndItself) {
    CBmpImage img = Numbered(10, 8);
    CBmpImage out;
    // Each value breaks the size in its own way: 100 gives 10 / 100, which rounds to 0, and
    // 1.0e-12 gives about 1e13, too large for an int. NaN compares false with everything, so a
    // test for f <= 0 would let it through.
    for (float f : {0.0f, -1.0f, kNaN, 100.0f, 1.0e-12f}) {
        EXPECT_THROW(img.ResizeByFactor(f, 1, &out, -1), std::invalid_argument) << f;
        EXPECT_THROW(img.ResizeByFactor(1, f, &out, -1), std::invalid_argument) << f;
    }
    // The output may not be the source, since it would be resized while still being read.
    EXPECT_THROW(img.ResizeByFactor(1, 1, &img, -1), std::invalid_argument);
    EXPECT_THROW(img.ResizeByFactor(1, 1, nullptr, -1), std::invalid_argument);
    EXPECT_THROW(img.ResizeTo(0, 4, &out), std::invalid_argument);
    EXPECT_THROW(img.ResizeTo(4, -2, &out), std::invalid_argument);
    EXPECT_THROW(img.ResizeTo(4, 4, &img), std::invalid_argument);
    // A refused call must leave the source as it was.
    EXPECT_EQ(img, Numbered(10, 8));
}

}  // namespace

namespace {

TEST(Resize, MatchesPlainSamplingForRandomSizes) {
    RandSeed(41);
    for (int trial = 0; trial < 20; ++trial) {
        CBmpImage src(RandomInt(1, 120), RandomInt(1, 60));
        for (int i = 0; i < src.pixelCount; ++i)
            src.pixels[i] = static_cast<uint8_t>(RandomInt(0, 255));
        src.backgroundValue = static_cast<uint8_t>(RandomInt(0, 255));
        // A separate copy is sampled, so the expected values do not depend on what the resize
        // calls do to the work buffer of src.
        CBmpImage plain(src);
        plain.backgroundValue = src.backgroundValue;
        FillWork(plain);

        const int w2 = RandomInt(1, 150), h2 = RandomInt(1, 40);
        CBmpImage to;
        src.ResizeTo(w2, h2, &to);
        // The quotient is formed in float, as the exact comparison needs; a double factor could
        // truncate to another value.
        const float sx = static_cast<float>(src.width) / w2, sy = static_cast<float>(src.height) / h2;
        for (int j = 0; j < h2; ++j)
            for (int k = 0; k < w2; ++k)
                ASSERT_EQ(to.GetPixel(j, k), plain.SampleBilinear(k * sx, j * sy)) << "trial " << trial;

        const float fx = RandomFloat(0.3f, 3.0f), fy = RandomFloat(0.3f, 3.0f);
        CBmpImage by;
        // The output size is taken from the result. With a factor below 2 the last column can lie
        // past the last source pixel, as at 1.5 for width 2 and factor 0.5, so the background
        // takes part in the comparison.
        src.ResizeByFactor(fx, fy, &by, -1);
        for (int j = 0; j < by.height; ++j)
            for (int k = 0; k < by.width; ++k)
                ASSERT_EQ(by.GetPixel(j, k), plain.SampleBilinear(k * fx, j * fy)) << "trial " << trial;
    }
}

}  // namespace
