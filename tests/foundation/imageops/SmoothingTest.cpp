/*
 * Checks the in-place smoothing filters and the point operations of CBmpImage against pixels
 * worked out by hand or by plain loops. ReferenceSmooth recomputes a filter from the untouched
 * image, and kFilters pairs its name with the member function so that one test body serves the
 * whole table. Pixels are addressed as one linear array, so a kernel near a row end reads the
 * neighbouring row, and the tests pin that behaviour down. The later tests cover table lookup,
 * contrast stretch, border filling and masking, with their clamping and size checks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/image/CBmpImage.h"
#include "tests/foundation/imageops/ImageOpsTestUtil.h"

using imageops_test::Numbered;
using imageops_test::Pixels;

namespace {

using Filter = void (CBmpImage::*)();

// Plain form of the linear-index smoothing filters: out[i] for i in [first, last].
std::vector<int> ReferenceSmooth(const CBmpImage& img, const std::string& name) {
    const int w = img.width;
    const int n = img.pixelCount;
    const uint8_t* r = img.pixels;
    // Starts as a copy, so pixels outside the filtered range keep their old value. The sums below
    // read r and never out, so no smoothed value feeds the next one.
    std::vector<int> out = Pixels(img);
    // The rows add up to 3 + 6 + 9 + 6 + 3 = 27, which is the divisor of the weighted forms.
    static const int kWeights[5][5] = {
        {0, 1, 1, 1, 0}, {1, 1, 2, 1, 1}, {1, 2, 3, 2, 1}, {1, 1, 2, 1, 1}, {0, 1, 1, 1, 0}};
    if (name == "3x3") {
        // The last index reads i + w + 1 = n - 1, the final pixel. For 5 x 5 the range is 6 to 18,
        // so it includes index 10 in column 0, whose left neighbour is index 9 at the end of the
        // row above.
        for (int i = w + 1; i <= n - w - 2; ++i) {
            int s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    s += r[i + dy * w + dx];
            out[i] = s / 9;
        }
    } else if (name == "2x2") {
        // Reads only up and to the left, so a pixel spreads right and down. The range still stops
        // before the last row, which stays unchanged.
        for (int i = w + 1; i <= n - w - 1; ++i)
            out[i] = (r[i - w] + r[i - w - 1] + r[i - 1] + r[i]) >> 2;
    } else {
        // Two rows and two pixels stay free at each end: a 5 x 5 image has only index 12 to
        // filter, and a 3 x 2 image has none.
        for (int i = 2 * w + 2; i <= n - 2 * w - 3; ++i) {
            int s = 0;
            int ws = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    s += r[i + dy * w + dx];
                    ws += kWeights[dy + 2][dx + 2] * r[i + dy * w + dx];
                }
            if (name == "5x5")
                out[i] = s / 25;
            if (name == "w5x5")
                out[i] = ws / 27;
            if (name == "w5x5max")
                out[i] = std::max(ws / 27, static_cast<int>(r[i]));
        }
    }
    return out;
}

struct SFilterCase {
    const char* name;
    Filter filter;
};

const SFilterCase kFilters[] = {
    {"3x3", &CBmpImage::Smooth3x3},
    {"2x2", &CBmpImage::Smooth2x2},
    {"5x5", &CBmpImage::Smooth5x5},
    {"w5x5", &CBmpImage::SmoothWeighted5x5},
    {"w5x5max", &CBmpImage::SmoothWeighted5x5Max},
};

TEST(Smoothing, EveryFilterMatchesThePlainFormIncludingRowWrap) {
    // Odd widths and sizes past the vector block make the wrap and the tail loops show.
    for (const auto& c : kFilters) {
        for (auto [w, h] : {std::pair{37, 23}, std::pair{64, 9}, std::pair{5, 5}, std::pair{3, 2}}) {
            CBmpImage img = Numbered(w, h);
            // Computed before the filter runs, because the filter overwrites img.
            const std::vector<int> expected = ReferenceSmooth(img, c.name);
            (img.*c.filter)();
            EXPECT_EQ(Pixels(img), expected) << c.name << " " << w << " x " << h;
        }
    }
}

TEST(Smoothing, UniformImageIsUnchanged) {
    for (const auto& c : kFilters) {
        CBmpImage img;
        img.Create(12, 11, 77);
        (img.*c.filter)();
        for (int i = 0; i < img.pixelCount; ++i)
            ASSERT_EQ(img.pixels[i], 77) << c.name << " at " << i;
    }
}

TEST(Smoothing, SinglePixelSpreadsByTheKernel) {
    struct SCase {
        Filter filter;
        int value;
        std::vector<std::vector<int>> around;  // 5 x 5 result centred on the pixel
        int cx;                                // column/row of the pixel in that window
    };
    // The values divide to easily read results: 100 / 9 = 11, 100 >> 2 = 25, 250 / 25 = 10, and 27
    // * weight / 27 gives back the weight itself.
    const SCase cases[] = {
        {&CBmpImage::Smooth3x3,
         100,
         {{0, 0, 0, 0, 0}, {0, 11, 11, 11, 0}, {0, 11, 11, 11, 0}, {0, 11, 11, 11, 0}, {0, 0, 0, 0, 0}},
         2},
        {&CBmpImage::Smooth2x2,
         100,
         {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 25, 25, 0}, {0, 0, 25, 25, 0}, {0, 0, 0, 0, 0}},
         2},
        {&CBmpImage::Smooth5x5,
         250,
         {{10, 10, 10, 10, 10},
          {10, 10, 10, 10, 10},
          {10, 10, 10, 10, 10},
          {10, 10, 10, 10, 10},
          {10, 10, 10, 10, 10}},
         2},
        {&CBmpImage::SmoothWeighted5x5,
         27,
         {{0, 1, 1, 1, 0}, {1, 1, 2, 1, 1}, {1, 2, 3, 2, 1}, {1, 1, 2, 1, 1}, {0, 1, 1, 1, 0}},
         2},
    };
    for (const auto& c : cases) {
        CBmpImage img;
        img.Create(11, 11, 0);
        img.SetPixel(5, 5, static_cast<uint8_t>(c.value));
        (img.*c.filter)();
        int total = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 11; ++x) {
                // Shifts image coordinates so that pixel (5, 5) falls on window cell (2, 2); x = 3
                // becomes 0 and x = 7 becomes 4. Outside the window the image must still be 0.
                const int wx = x - 5 + c.cx;
                const int wy = y - 5 + c.cx;
                const bool inWindow = wx >= 0 && wx < 5 && wy >= 0 && wy < 5;
                EXPECT_EQ(img.GetPixel(y, x), inWindow ? c.around[wy][wx] : 0) << "at " << x << ", " << y;
                total += img.GetPixel(y, x);
            }
        EXPECT_GT(total, 0);
    }
}

TEST(Smoothing, KernelCrossingTheRowEndReadsTheNextRow) {
    // A bright pixel in the last column reaches column 0 of the rows below it.
    CBmpImage img;
    img.Create(10, 10, 0);
    // Row 4, column 9 is index 49. Indices 40, 50 and 60 have it as a left-hand neighbour in
    // linear order, which are column 0 of rows 4, 5 and 6, and each gets 90 / 9 = 10.
    img.SetPixel(4, 9, 90);
    img.Smooth3x3();
    for (int y = 3; y <= 6; ++y)
        EXPECT_EQ(img.GetPixel(y, 0), y >= 4 ? 10 : 0) << "row " << y;
    EXPECT_EQ(img.GetPixel(3, 9), 10);
    EXPECT_EQ(img.GetPixel(5, 8), 10);
}

TEST(Smoothing, WeightedMaxKeepsBrighterPixels) {
    CBmpImage img;
    img.Create(9, 9, 0);
    img.SetPixel(4, 4, 27);
    img.SmoothWeighted5x5Max();
    EXPECT_EQ(img.GetPixel(4, 4), 27);  // the mean 3 is not larger
    EXPECT_EQ(img.GetPixel(4, 5), 2);
    EXPECT_EQ(img.GetPixel(2, 2), 0);
}

TEST(Smoothing, EmptyImageIsLeftAlone) {
    CBmpImage img;
    for (const auto& c : kFilters)
        (img.*c.filter)();
    img.Create(0, 0, 0);
    for (const auto& c : kFilters)
        (img.*c.filter)();
    EXPECT_EQ(img.pixelCount, 0);
}

int LinearLut(int v, int a, int b, double c, double d) {
    return static_cast<int>(v * a / b + c - d);
}

TEST(PointOperations, ApplyLutClampsTheTable) {
    CBmpImage img = imageops_test::FromRows({{10, 60, 200, 0}});
    // 10 gives -80 and is clamped to 0, 60 gives 20, and 200 gives 300 and is clamped to 255.
    img.ApplyLut(&LinearLut, 4, 2, -90.0, 10.0);  // 2v - 100
    EXPECT_EQ(Pixels(img), (std::vector<int>{0, 20, 255, 0}));
}

TEST(PointOperations, ContrastStretchAroundTheMiddleWithLimit) {
    // lo 100, hi 140, mid 120; 101 gives 90.5, rounded away from zero; 140 is not below the limit.
    CBmpImage img = imageops_test::FromRows({{100, 101, 120, 140}});
    // The middle 120 moves to 100 and distances from it are halved, so 100 becomes 100 - 10 = 90.
    img.ContrastStretch(100, 0.5f, 130);
    EXPECT_EQ(Pixels(img), (std::vector<int>{90, 91, 100, 140}));

    CBmpImage all = imageops_test::FromRows({{0, 100, 200}});
    // With -1 no pixel is held back by the limit: 0 gives 128 - 200 = -72 and 200 gives 328, both
    // clamped.
    all.ContrastStretch(128, 2.0f, -1);  // mid 100
    EXPECT_EQ(Pixels(all), (std::vector<int>{0, 128, 255}));
}

TEST(PointOperations, FillBorderLeavesTheInnerSquare) {
    CBmpImage img(10, 10);
    img.FillBorder(2, 0);
    int white = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inner = x >= 2 && x <= 7 && y >= 2 && y <= 7;
            EXPECT_EQ(img.GetPixel(y, x), inner ? 255 : 0) << x << ", " << y;
            white += img.GetPixel(y, x) == 255;
        }
    EXPECT_EQ(white, 36);

    CBmpImage small(3, 4);
    small.FillBorder(9, 5);  // wider than the image: everything
    for (int i = 0; i < small.pixelCount; ++i)
        EXPECT_EQ(small.pixels[i], 5);
}

TEST(PointOperations, WhiteOutMaskNeedsTheSameSize) {
    CBmpImage img = Numbered(4, 3);
    CBmpImage mask;
    mask.Create(4, 3, 0);
    // Mask values 1 and 200 both count, so any nonzero value has to whiten the pixel.
    mask.SetPixel(1, 2, 1);
    mask.SetPixel(2, 3, 200);
    std::vector<int> expected = Pixels(img);
    expected[1 * 4 + 2] = 255;
    expected[2 * 4 + 3] = 255;
    img.WhiteOutMask(mask);
    EXPECT_EQ(Pixels(img), expected);

    // Also 12 pixels, so comparing pixel counts would not be enough; width and height must match.
    CBmpImage other(3, 4);
    EXPECT_THROW(img.WhiteOutMask(other), std::invalid_argument);
}

}  // namespace
