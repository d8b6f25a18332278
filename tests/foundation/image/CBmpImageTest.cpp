/*
 * Checks an 8-bit grey image whose header, 256-entry palette and pixels share one block, from
 * allocation through copying to drawing. Create lays out the block, the accessors and copies then
 * work on its pixels, and Draw shows either those pixels or, under an overlay, lightened values
 * like those PrepareOutput leaves in workBuffer. Display settings and the overlay pointer sit
 * outside the block, so several cases check which of them survive an operation. Each case builds
 * its own images, so the cases can run in any order.
 */
#include "foundation/image/CBmpImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace {

uint32_t LE32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting 0xFF left by 24 would overflow
    // int; the negative heights read below have that top byte.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t LE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Fixture image with a distinct value per pixel so that a shift or transposition shows.
CBmpImage Numbered(int w, int h) {
    CBmpImage img(w, h);
    // 7 is odd, so values repeat only after 256 pixels; a larger fixture would no longer have
    // distinct values.
    for (int i = 0; i < img.pixelCount; ++i)
        img.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    return img;
}

TEST(CBmpImage, DefaultIsEmpty) {
    CBmpImage img;
    EXPECT_EQ(img.GetHeader(), nullptr);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.pixelCount, 0);
    EXPECT_EQ(img.backgroundValue, 255);
    EXPECT_EQ(img.morphologyFill, 0);
    EXPECT_EQ(img.morphologyObject, 255);
    EXPECT_EQ(img.overlay, nullptr);
}

TEST(CBmpImage, CreateWritesThePackedBlock) {
    CBmpImage img;
    img.displayCropX = 12;
    img.backgroundValue = 9;
    img.SetMorphologyValues(3, 4);
    img.Create(8, 5, 7);

    ASSERT_NE(img.GetHeader(), nullptr);
    // 1064 is the 40-byte header plus 256 palette entries of 4 bytes, so this block takes 1104
    // bytes, with no padding between rows.
    EXPECT_EQ(img.blockSize, 8 * 5 + 1064);
    EXPECT_EQ(img.pixelCount, 40);
    EXPECT_EQ(img.pixels, img.GetBlock() + 1064);
    const uint8_t* h = img.GetHeader();
    EXPECT_EQ(LE32(h + 0), 40u);
    EXPECT_EQ(static_cast<int32_t>(LE32(h + 4)), 8);
    // A negative height marks a top-down bitmap: row 0 comes first in memory, which lets pixel
    // indexes run as row * width + column.
    EXPECT_EQ(static_cast<int32_t>(LE32(h + 8)), -5);
    EXPECT_EQ(LE16(h + 12), 1);
    EXPECT_EQ(LE16(h + 14), 8);
    for (int off = 16; off < 32; off += 4)
        EXPECT_EQ(LE32(h + off), 0u) << off;
    EXPECT_EQ(LE32(h + 32), 256u);
    EXPECT_EQ(LE32(h + 36), 256u);
    const uint8_t* pal = h + 40;
    EXPECT_EQ(pal[4 * 200 + 0], 200);
    EXPECT_EQ(pal[4 * 200 + 1], 200);
    EXPECT_EQ(pal[4 * 200 + 2], 200);
    EXPECT_EQ(pal[4 * 200 + 3], 0);
    for (int i = 0; i < img.pixelCount; ++i)
        ASSERT_EQ(img.pixels[i], 7);

    // Settings survive Create.
    EXPECT_EQ(img.displayCropX, 12);
    EXPECT_EQ(img.backgroundValue, 9);
    EXPECT_EQ(img.morphologyFill, 3);
    EXPECT_EQ(img.morphologyObject, 4);
}

TEST(CBmpImage, CreateAtTheSameSizeReusesTheBlock) {
    CBmpImage img = Numbered(8, 4);
    const uint8_t* block = img.GetBlock();
    img.Create(8, 4, 9);
    EXPECT_EQ(img.GetBlock(), block);
    for (int i = 0; i < img.pixelCount; ++i)
        ASSERT_EQ(img.pixels[i], 9);
    EXPECT_EQ(img.GetHeader()[8], 0xFC);  // biHeight -4, little-endian
    // The pixel count is again 32 but the shape differs, so the header has to be rewritten even
    // where the block size still fits.
    img.Create(4, 8, 1);
    EXPECT_EQ(img.width, 4);
    EXPECT_EQ(static_cast<int8_t>(img.GetHeader()[8]), -8);
}

TEST(CBmpImage, ZeroSizeExistsWithoutPixels) {
    CBmpImage img;
    img.Create(0, 0, 1);
    // A created 0 x 0 image still has its header, which tells it apart from one never created or
    // already freed.
    EXPECT_NE(img.GetHeader(), nullptr);
    EXPECT_EQ(img.pixelCount, 0);
    img.Free();
    EXPECT_EQ(img.GetHeader(), nullptr);
    EXPECT_EQ(img.blockSize, 0);
}

TEST(CBmpImage, RefusesBadSizes) {
    CBmpImage img;
    EXPECT_THROW(img.Create(-1, 4, 0), std::out_of_range);
    // 70000 * 70000 is 4.9 billion, beyond a 32-bit count, so the size must be refused before the
    // product is used.
    EXPECT_THROW(img.Create(70000, 70000, 0), std::out_of_range);
    EXPECT_EQ(img.GetHeader(), nullptr);
}

TEST(CBmpImage, CopiesAreDeepAndResetSettings) {
    CBmpImage src = Numbered(12, 4);
    src.displayCropX = 128;
    src.backgroundValue = 0;
    CBmpImage copy(src);
    // Equality disregards the settings: the crop is 128 in one image and 0 in the other.
    EXPECT_EQ(copy, src);
    EXPECT_EQ(copy.displayCropX, 0);
    EXPECT_EQ(copy.backgroundValue, 255);
    EXPECT_NE(copy.pixels, src.pixels);
    copy.pixels[0] ^= 0xFF;
    EXPECT_NE(copy.pixels[0], src.pixels[0]);

    CBmpImage assigned;
    assigned.displayCropY = 5;
    assigned = src;
    EXPECT_EQ(assigned, src);
    EXPECT_EQ(assigned.displayCropY, 5);  // assignment keeps this image's settings

    // Going through a reference makes this a self-assignment, which must not release or overwrite
    // the pixels before reading them.
    CBmpImage& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned, src);
}

TEST(CBmpImage, CopyRegion) {
    CBmpImage src = Numbered(24, 10);
    CBmpImage dst;
    // The bounds run left, right, top, bottom and are inclusive: columns 10 to 19 give width 10,
    // rows 5 to 7 give height 3.
    dst.CopyRegion(src, 10, 19, 5, 7, false);
    ASSERT_EQ(dst.width, 10);
    ASSERT_EQ(dst.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(dst.GetPixel(y, x), src.GetPixel(y + 5, x + 10));
}

TEST(CBmpImage, CopyRegionWithOverlayMarksWhite) {
    CBmpImage src = Numbered(8, 8);
    CBmpImage mask(8, 8);
    mask.Create(8, 8, 0);
    // Row 3, column 2 of the mask, less the region's origin at row 2, column 1, lands on row 1,
    // column 1 of the result.
    mask.SetPixel(3, 2, 1);
    src.overlay = &mask;
    CBmpImage dst;
    dst.CopyRegion(src, 1, 4, 2, 5, true);
    EXPECT_EQ(dst.GetPixel(1, 1), 255);  // src (2, 3)
    EXPECT_EQ(dst.GetPixel(0, 0), src.GetPixel(2, 1));
    dst.CopyRegion(src, 1, 4, 2, 5, false);
    EXPECT_EQ(dst.GetPixel(1, 1), src.GetPixel(3, 2));
}

TEST(CBmpImage, RegressionCopyRegionFromItself) {
    CBmpImage img = Numbered(16, 16);
    const CBmpImage original = img;
    // Source and destination are the same object, so the region must be read before the old block
    // is replaced or resized.
    img.CopyRegion(img, 4, 11, 2, 9, false);
    ASSERT_EQ(img.width, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(img.GetPixel(y, x), original.GetPixel(y + 2, x + 4));
}

TEST(CBmpImage, CopyRegionRefusesRectanglesOutside) {
    CBmpImage src = Numbered(8, 8);
    CBmpImage dst;
    // Bounds being inclusive, 7 is the last valid column of an image 8 wide; the third call has
    // its right edge left of its left edge.
    EXPECT_THROW(dst.CopyRegion(src, 0, 8, 0, 7, false), std::out_of_range);
    EXPECT_THROW(dst.CopyRegion(src, -1, 3, 0, 7, false), std::out_of_range);
    EXPECT_THROW(dst.CopyRegion(src, 5, 4, 0, 7, false), std::out_of_range);
}

TEST(CBmpImage, PrepareOutputLightensUnderTheOverlay) {
    CBmpImage img(4, 1);
    const uint8_t values[4] = {40, 55, 54, 10};
    for (int i = 0; i < 4; ++i)
        img.pixels[i] = values[i];
    CBmpImage mask;
    mask.Create(4, 1, 0);
    mask.pixels[0] = 1;
    mask.pixels[1] = 255;
    mask.pixels[2] = 1;
    img.overlay = &mask;

    img.PrepareOutput(true);
    // Masked pixels gain 200, whether the mask holds 1 or 255: 40 becomes 240 and 55 just reaches
    // 255. The last pixel has mask 0 and keeps its 10.
    EXPECT_EQ(img.workBuffer[0], 240);
    EXPECT_EQ(img.workBuffer[1], 255);
    EXPECT_EQ(img.workBuffer[2], 254);
    EXPECT_EQ(img.workBuffer[3], 10);
    img.PrepareOutput(false);
    // With false, a masked pixel comes out plain white instead of lightened.
    EXPECT_EQ(img.workBuffer[0], 255);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(img.pixels[i], values[i]);
}

TEST(CBmpImage, DrawsEmptyAsWhite) {
    CBmpImage img;
    CRasterDC dc(6, 6);
    img.Draw(dc, {1, 1, 5, 5});
    EXPECT_EQ(dc.Pixel(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(dc.Pixel(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(dc.Pixel(4, 4), RGB(255, 255, 255));
    // Depth 0 means every saved device state was restored, even on the path without pixels.
    EXPECT_EQ(dc.SaveDepth(), 0);
}

TEST(CBmpImage, DrawHidesTheDisplayCrop) {
    // A canvas whose margin is dark and whose centre is numbered: with the crop the margin never shows.
    CBmpImage img(16, 12);
    img.Create(16, 12, 0);
    // The largest value is 100 + 7 * 16 + 11 = 223, so the numbering fits a byte without wrapping.
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 12; ++x)
            img.SetPixel(y, x, static_cast<uint8_t>(100 + y * 16 + x));
    img.displayCropX = 4;
    img.displayCropY = 4;
    CRasterDC dc(16, 8, RGB(1, 2, 3));
    img.Draw(dc, {0, 0, 16, 8});  // the 8 x 4 centre enlarged twice
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Halving undoes the enlargement and adding 4 skips the crop: target (15, 7) shows
            // source column 11, row 7.
            const int expected = 100 + (4 + y / 2) * 16 + (4 + x / 2);
            EXPECT_EQ(dc.Pixel(x, y) & 0xFF, static_cast<uint32_t>(expected)) << x << "," << y;
        }
    EXPECT_EQ(dc.CurrentStretchMode(), StretchMode::BlackOnWhite);  // state restored
}

TEST(CBmpImage, DrawUsesTheOverlayOutput) {
    CBmpImage img(4, 4);
    img.Create(4, 4, 10);
    CBmpImage mask;
    mask.Create(4, 4, 1);
    img.overlay = &mask;
    CRasterDC dc(4, 4);
    img.Draw(dc, {0, 0, 4, 4});
    // 10 + 200 = 210: Draw applies the lightening itself, with no earlier PrepareOutput call, and
    // leaves the stored pixels alone.
    EXPECT_EQ(dc.Pixel(2, 2), RGB(210, 210, 210));
    EXPECT_EQ(img.pixels[0], 10);
}

TEST(CBmpImage, AccessorsUseRowThenColumn) {
    CBmpImage img = Numbered(5, 3);
    EXPECT_EQ(img.GetPixel(2, 1), img.pixels[2 * 5 + 1]);
    img.SetPixel(1, 4, 99);
    // Row 1, column 4 at width 5 is linear index 1 * 5 + 4 = 9, which the three linear accessors
    // must agree on.
    EXPECT_EQ(img.GetPixelAt(9), 99);
    EXPECT_EQ(img.GetPixelByteAt(9), 99);
    EXPECT_EQ(*img.GetPixelAddress(9), 99);
    uint8_t out[15];
    img.CopyPixelsTo(out);
    EXPECT_EQ(out[9], 99);
    EXPECT_EQ(out[14], img.pixels[14]);
}

}  // namespace
