/*
 * Checks cropping and resampling on small images whose pixel values tell where each pixel came
 * from. Each test works on an image of its own and compares sizes and, where the mapping is exact,
 * pixels with the untouched source. The resampling tests set the global geometry first, because
 * its resolution is the one that the target resolution is measured against.
 */
#include "engine/background/ImageFinishing.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

// A distinct value per pixel.
CBmpImage Numbered(int w, int h) {
    CBmpImage image(w, h);
    // The cast wraps at 256, yet the values stay distinct up to 256 pixels because 3 and 256 share
    // no factor; the largest image here has 16 x 8 = 128.
    for (int i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 3 + 1);
    return image;
}

}  // namespace

TEST(ImageFinishingCrop, KeepsTheInclusiveRectangle) {
    const CBmpImage source = Numbered(7, 5);
    CBmpImage image = source;
    // The bounds come as left, right, top, bottom: columns 1 to 4 and rows 2 to 3 give 4 x 2
    // pixels.
    CropImage(&image, 1, 4, 2, 3);
    ASSERT_EQ(image.width, 4);
    ASSERT_EQ(image.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.GetPixel(y, x), source.GetPixel(y + 2, x + 1)) << x << "," << y;
    CBmpImage outside = source;
    // Column 7 is one past the last column of a 7 pixel wide image, the nearest bound that must be
    // refused.
    EXPECT_THROW(CropImage(&outside, 3, 7, 0, 1), std::out_of_range);
}

TEST(ImageFinishingResample, ScalesByTheResolutionsAndKeepsTheGridPoints) {
    SetImageGeometry(0, 1);  // 500 dpi
    // Sizes that the resolution rounding (widths of 4n, even heights) leaves as they are.
    const CBmpImage source = Numbered(16, 8);
    CBmpImage doubled = source;
    ResampleToResolution(&doubled, 1000);
    ASSERT_EQ(doubled.width, 32);
    ASSERT_EQ(doubled.height, 16);
    // Only the even rows and columns coincide with source pixels; the interpolated ones between
    // them are not compared.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(doubled.GetPixel(2 * y, 2 * x), source.GetPixel(y, x)) << x << "," << y;

    CBmpImage halved = source;
    ResampleToResolution(&halved, 250);
    ASSERT_EQ(halved.width, 8);
    ASSERT_EQ(halved.height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(halved.GetPixel(y, x), source.GetPixel(2 * y, 2 * x)) << x << "," << y;
}

TEST(ImageFinishingResample, SizesFollowTheResolutionRounding) {
    SetImageGeometry(0, 1);
    CBmpImage image = Numbered(10, 5);
    // The width 10 goes up to 12, the next multiple of 4, and the height 5 to 6, the next even
    // number.
    ResampleToResolution(&image, 500);  // same resolution: the rounding alone
    EXPECT_EQ(image.width, 12);
    EXPECT_EQ(image.height, 6);
}
