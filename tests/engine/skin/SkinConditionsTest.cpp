// The skin-condition operations on their own: scratches, the element levels, the discs and
// the pressure and dryness morphology.
#include "engine/skin/SkinConditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/GradientNoise.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/SStructElement.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

CBmpImage Filled(int w, int h, uint8_t value) {
    CBmpImage image;
    image.Create(w, h, value);
    return image;
}

// Limits in pixels for one resolution, each doubling with the next index. The margin equals the
// greatest length plus the greatest width, for example 90 + 6 = 96, so a scratch starting on the
// margin still ends on the canvas.
struct SResolutionCase {
    int resolutionIndex;
    int margin;
    int minLength, maxLength;
    int minWidth, maxWidth;
};
const SResolutionCase kResolutions[] = {
    {0, 48, 25, 45, 1, 3},
    {1, 96, 50, 90, 2, 6},
    {2, 192, 100, 180, 4, 12},
};

TEST(PermanentScratches, NoScratchNoDraw) {
    SetImageGeometry(0, 1);
    CBmpImage image = Filled(g_CanvasWidth, g_CanvasHeight, 0);
    RandSeed(1);
    ResetRandOutputCount();
    DrawPermanentScratches(&image, 0);
    // The image alone would not show a wasted draw, which would shift the random sequence for
    // whatever runs next.
    EXPECT_EQ(RandOutputCount(), 0u);
    EXPECT_EQ(image, Filled(g_CanvasWidth, g_CanvasHeight, 0));
}

// The draws in their order: row, column, direction, half-turn flip, length, width.
TEST(PermanentScratches, DrawsPositionDirectionLengthAndWidthInOrder) {
    for (const SResolutionCase& c : kResolutions) {
        SCOPED_TRACE(c.resolutionIndex);
        SetImageGeometry(1, c.resolutionIndex);
        EXPECT_EQ(ScratchMargin(g_Resolution), c.margin);
        const int w = g_CanvasWidth;
        const int h = g_CanvasHeight;
        CBmpImage expected = Filled(w, h, 0);
        // The same seed is set twice: first the draws are replayed here by hand to build the
        // expected image, then the real function runs. Reordering the calls in the loop changes
        // the picture.
        RandSeed(77);
        // The counter is not reset here, so the two runs are compared by the difference between
        // their start and end.
        const uint64_t before = RandOutputCount();
        for (int k = 0; k < 20; ++k) {
            const int row = RandomInt(c.margin, h - c.margin);
            const int col = RandomInt(c.margin, w - c.margin);
            // A direction within 45 degrees of horizontal, in radians and as a float. Precision
            // matters, since the rounded end point must match the function's own exactly.
            float t = RandTruncatedGaussian(-0.7853982f, 0.7853982f, 3.0f);
            // Half of the scratches are turned round to run west. The number is drawn in either
            // case, so both branches use the same amount of the random sequence.
            if (RandUniform() < 0.5)
                t = static_cast<float>(t - 3.14159265);
            const int length = RandomInt(c.minLength, c.maxLength);
            const int width = RandomInt(c.minWidth, c.maxWidth);
            // The sine is negated because rows count downwards. With length 50 and direction 0 the
            // line ends at column col + 50; after the half turn it ends at col - 50 in the same
            // row.
            expected.DrawTaperedLine(col, row, col + RoundHalfAway(length * std::cos(t)),
                                     row + RoundHalfAway(-length * std::sin(t)), width, 255);
        }
        const uint64_t draws = RandOutputCount() - before;
        CBmpImage image = Filled(w, h, 0);
        RandSeed(77);
        const uint64_t start = RandOutputCount();
        DrawPermanentScratches(&image, 20);
        // An equal picture is not enough: the generator must also be left at the same point for
        // the steps that follow.
        EXPECT_EQ(RandOutputCount() - start, draws);
        EXPECT_EQ(image, expected);
    }
}

// One scratch from the middle of a black canvas, measured on the image: its reach from the
// start and the number of lines across it halfway.
TEST(PermanentScratches, LengthAndWidthStayInTheirRanges) {
    for (const SResolutionCase& c : kResolutions) {
        SCOPED_TRACE(c.resolutionIndex);
        SetImageGeometry(1, c.resolutionIndex);
        const int w = g_CanvasWidth;
        const int h = g_CanvasHeight;
        const int row = h / 2;
        const int col = w / 2;
        // The minima start far above, and the maxima below, anything measurable, so the first
        // scratch replaces all four.
        int shortest = 1 << 20, longest = 0, thinnest = 1 << 20, thickest = 0;
        bool turnedEast = false, turnedWest = false;
        for (uint32_t seed = 1; seed <= 150; ++seed) {
            CBmpImage image = Filled(w, h, 0);
            RandSeed(seed);
            DrawPermanentScratch(&image, row, col);
            double reach = 0;
            int sumX = 0, count = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (image.GetPixel(y, x) == 255) {
                        // The farthest white pixel from the known start stands for the length. It
                        // includes the thickness of the line, which is why the limits below allow
                        // a little more than the table.
                        reach = std::max(reach, std::hypot(x - col, y - row));
                        sumX += x - col;
                        ++count;
                    }
            // Also protects the division by the count that finds the middle column.
            ASSERT_GT(count, 0);
            (sumX > 0 ? turnedEast : turnedWest) = true;
            const int length = static_cast<int>(std::lround(reach));
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
            // Within 45 degrees of horizontal: the lines lie above one another at the middle.
            const int midX = col + static_cast<int>(std::lround(sumX / static_cast<double>(count)));
            int across = 0;
            for (int y = 0; y < h; ++y)
                across += image.GetPixel(y, midX) == 255;
            thinnest = std::min(thinnest, across);
            thickest = std::max(thickest, across);
        }
        // The four length checks show that the range is both kept and used. At index 1 the
        // shortest of 150 scratches must lie between 49 and 58, the longest between 87 and 96.
        EXPECT_GE(shortest, c.minLength - 1);
        EXPECT_LE(shortest, c.minLength + c.maxWidth + 2);
        EXPECT_LE(longest, c.maxLength + c.maxWidth);
        EXPECT_GE(longest, c.maxLength - 3);
        EXPECT_GE(thinnest, c.minWidth);
        EXPECT_LE(thickest, c.maxWidth + 1);  // a steep line may cross the middle column twice
        // Over all seeds both directions must occur, which shows that the half turn is really
        // applied.
        EXPECT_TRUE(turnedEast);
        EXPECT_TRUE(turnedWest);
    }
}

TEST(PermanentScratches, ScratchThatWouldLeaveASmallImageIsNotDrawn) {
    SetImageGeometry(0, 1);
    // At this geometry the margin is 96, so a 40 x 30 image has no row or column at which a
    // scratch could start. The step must leave it alone instead of writing outside it.
    CBmpImage image = Filled(40, 30, 0);
    RandSeed(9);
    DrawPermanentScratches(&image, 10);
    EXPECT_EQ(image, Filled(40, 30, 0));
    CBmpImage empty;
    DrawPermanentScratches(&empty, 3);
    EXPECT_EQ(empty.pixelCount, 0);
}

TEST(PressureLevels, LevelsPerPressureAndDrynessLevel) {
    // Dryness, with level 0 on its side, counts in sixes: 6, 12, 18, 24. Pressure counts in
    // eights: 8, 16, 24. Beyond 3 either way the number stays at 24.
    const std::array<std::pair<int, int>, 9> cases = {
        {{-5, 24}, {-3, 24}, {-2, 18}, {-1, 12}, {0, 6}, {1, 8}, {2, 16}, {3, 24}, {5, 24}}};
    for (const auto& [level, expected] : cases)
        EXPECT_EQ(PressureLevels(level), expected) << level;
}

TEST(PressureElements, DiscsGrowFromACrossToTheFullSquare) {
    // Offsets are steps within a flat pixel array, so the pixel above is 300 back and the one to
    // the left is 1 back. An element fits only images of the width it was made for.
    const int stride = 300;
    const std::unique_ptr<SStructElement> first = CreatePressureElement(0, 500, stride);
    EXPECT_EQ(first->size, 9);
    // Radius 0.596: the centre at full height and its four neighbours at 6.
    ASSERT_EQ(first->count, 5);
    const std::vector<int> offsets{-stride, -1, 0, 1, stride};
    EXPECT_EQ(first->offsets, offsets);
    EXPECT_EQ(first->heights, (std::vector<uint8_t>{6, 6, 255, 6, 6}));

    int previous = 0;
    for (int i = 0; i < kPressureElementCount; ++i) {
        const std::unique_ptr<SStructElement> e = CreatePressureElement(i, 500, stride);
        EXPECT_EQ(e->size, 9);
        // Equal counts are allowed, since a slightly larger radius need not reach another pixel.
        EXPECT_GE(e->count, previous) << i;
        previous = e->count;
    }
    // The size is odd at each resolution, which gives the element a centre pixel; it does not grow
    // in proportion to the resolution.
    EXPECT_EQ(CreatePressureElement(0, 1000, stride)->size, 13);
    EXPECT_EQ(CreatePressureElement(0, 250, stride)->size, 7);
}

TEST(LevelNoiseMap, SpansEveryLevelSmoothly) {
    const int w = 160, h = 120;
    // Filled with -1, which is no valid level, so an entry that is never written shows up as a
    // wrong minimum.
    std::vector<int> levels(static_cast<size_t>(w) * h, -1);
    RandSeed(4);
    ResetRandOutputCount();
    MakeLevelNoiseMap(18, w, h, levels.data());
    // The draws are spent on setting up the noise and none on the pixels, so the number does not
    // depend on the size of the map.
    EXPECT_EQ(RandOutputCount(), static_cast<uint64_t>(kNoiseInitDraws));
    EXPECT_EQ(*std::min_element(levels.begin(), levels.end()), 0);
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 17);
    // Neighbours within a row may differ by one level at most.
    for (int y = 0; y < h; ++y)
        for (int x = 1; x < w; ++x)
            ASSERT_LE(std::abs(levels[y * w + x] - levels[y * w + x - 1]), 1) << x << "," << y;
}

// The level map as the plain formula: the fractal noise of every pixel, clamped, then spread
// over the levels between its smallest and largest value.
std::vector<int> ReferenceLevelNoiseMap(int levels, int w, int h) {
    InitGradientNoise();
    std::vector<double> values(static_cast<size_t>(w) * h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            values[static_cast<size_t>(row) * w + col] =
                ClampRatio(FractalNoise2(2.0 * col / w, 2.0 * row / h, 0.7, 3), 1.0);
    double lowest = values[0], highest = values[0];
    for (const double v : values) {
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    double span = highest - lowest;
    // A flat map has no span to divide by. With 1 in its place each pixel gets level 0.
    if (!(span > 0.0))
        span = 1.0;
    // The lowest value maps to 0 and the highest to levels - 1. With 24 levels a value halfway is
    // 0.5 * 23 = 11.5 and rounds to 12; with one level the factor is 0 and the map is all zeros.
    std::vector<int> out(values.size());
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = RoundHalfAway((values[i] - lowest) / span * (levels - 1));
    return out;
}

TEST(LevelNoiseMap, MatchesThePlainFormula) {
    struct SCase {
        int levels, w, h;
        uint32_t seed;
    } const cases[] = {
        {24, 672, 816, 3}, {6, 672, 816, 8}, {16, 336, 408, 5}, {1, 50, 40, 2}, {0, 31, 17, 6}};
    for (const SCase& c : cases) {
        std::vector<int> got(static_cast<size_t>(c.w) * c.h, -1);
        RandSeed(c.seed);
        MakeLevelNoiseMap(c.levels, c.w, c.h, got.data());
        // The reference sets up the noise itself from the same generator, so the seed has to be
        // set again before it runs.
        RandSeed(c.seed);
        EXPECT_EQ(got, ReferenceLevelNoiseMap(c.levels, c.w, c.h))
            << c.levels << " levels, " << c.w << " x " << c.h;
    }
}

// Horizontal ridges of 5 dark pixels every 10, with one lit pore pixel in the middle of a ridge.
struct SPressureFixture {
    static constexpr int kW = 96, kH = 96;
    CBmpImage image = Filled(kW, kH, 255);
    CBmpImage poreMask = Filled(kW, kH, 0);
    std::array<std::unique_ptr<SStructElement>, kPressureElementCount> owned;
    // Plain pointers in the form the function takes; the array above owns the elements, which live
    // as long as the fixture.
    std::array<const SStructElement*, kPressureElementCount> elements{};
    // Index 0 everywhere selects the smallest disc for each pixel before the function is called.
    std::vector<int> index = std::vector<int>(kW * kH, 0);

    SPressureFixture() {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (y % 10 < 5)
                    image.SetPixel(y, x, 0);
        // Row 42 is the middle of the ridge in rows 40 to 44, so thickening would close this pixel
        // from all sides if the mask did not protect it.
        image.SetPixel(42, 50, 255);
        poreMask.SetPixel(42, 50, 255);
        for (int i = 0; i < kPressureElementCount; ++i) {
            // The stride has to be the width of this image, or the offsets would point at the
            // wrong rows.
            owned[i] = CreatePressureElement(i, 500, kW);
            elements[i] = owned[i].get();
        }
    }
    // Leaves out 8 pixels on each side, because pressure whitens a margin of half an element,
    // which would otherwise count as lighter ridges.
    double DarkFraction(const CBmpImage& img) const {
        int dark = 0, all = 0;
        for (int y = 8; y < kH - 8; ++y)
            for (int x = 8; x < kW - 8; ++x) {
                dark += img.GetPixel(y, x) < 128;
                ++all;
            }
        return static_cast<double>(dark) / all;
    }
    // Catches changes the dark fraction misses, where a pixel gets lighter or darker without
    // crossing 128.
    double MeanGrey(const CBmpImage& img) const {
        double sum = 0;
        int all = 0;
        for (int y = 8; y < kH - 8; ++y)
            for (int x = 8; x < kW - 8; ++x) {
                sum += img.GetPixel(y, x);
                ++all;
            }
        return sum / all;
    }
};

TEST(PressureDryness, PressureThickensAndDrynessThinsTheRidges) {
    SPressureFixture f;
    const double originalDark = f.DarkFraction(f.image);
    const double originalGrey = f.MeanGrey(f.image);
    double previous = 0.0;
    for (const int level : {3, 1, 0, -3}) {
        SCOPED_TRACE(level);
        // Each level starts from the untouched image and the same seed, so the results do not
        // build on one another and can be compared.
        CBmpImage image(f.image);
        RandSeed(12);
        ApplyPressureOrDryness(&image, level, f.elements.data(), f.index.data(), f.poreMask);
        const double grey = f.MeanGrey(image);
        EXPECT_GT(grey, previous);  // lighter with every step towards dryness
        previous = grey;
        // Two comparisons: the image must be darker than the original exactly when the level is
        // above zero. Level 0 must therefore not darken it.
        EXPECT_EQ(grey<originalGrey, level> 0);
        if (level > 0) {
            // The pore stays open and the margin of half an element is white.
            EXPECT_EQ(image.GetPixel(42, 50), 255);
            EXPECT_EQ(image.GetPixel(0, 0), 255);
            // Row 2 belongs to a dark ridge in the fixture, so white here can only come from the
            // margin, half of 9 being 4 rows.
            EXPECT_EQ(image.GetPixel(2, 40), 255);
        }
        // Only the two ends of the scale have to move the dark share by five points; the levels
        // between are judged by their mean grey.
        if (level == 3) {
            EXPECT_GT(f.DarkFraction(image), originalDark + 0.05);
        } else if (level == -3) {
            EXPECT_LT(f.DarkFraction(image), originalDark - 0.05);
        }
    }
}

}  // namespace
