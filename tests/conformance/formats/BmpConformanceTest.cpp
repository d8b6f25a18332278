/*
 * Pins the bitmap class to exact bytes in both of its layouts: the top-down block held in memory
 * and the bottom-up file. MakeImage fills an image with position-dependent pixels,
 * InfoHeaderAndPalette supplies the part common to both layouts, and ExpectedBmpFile adds the file
 * header and the reversed rows. The save tests compare a file or a memory sink with that
 * expectation, and the load test feeds the same bytes back in.
 */
#include <gtest/gtest.h>

#include "ConformanceSupport.h"
#include "foundation/image/CBmpImage.h"
#include "platform/io/CByteSink.h"
#include "tests/support/TestPaths.h"

using conformance::ByteBuilder;
using conformance::Bytes;
using conformance::FirstDifference;

namespace {

// 8 x 3 image whose pixel (x, y) is 0x10 x (y + 1) + x: every byte tells its row and column.
void MakeImage(CBmpImage& image) {
    // SetPixel and GetPixel take the row first, while Create takes the width first. Pixel x 7, y 2
    // gets 0x10 x 3 + 7 = 0x37.
    image.Create(8, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>(0x10 * (y + 1) + x));
}

// The 40-byte info header followed by the grey palette, with the given height word.
ByteBuilder& InfoHeaderAndPalette(ByteBuilder& b, uint32_t heightWord) {
    // Only the height word differs between the layouts: 3 for the file, -3 for the memory block.
    // Palette entry i is the grey (i, i, i, 0), so pixel values are grey levels.
    b.LE32(40).LE32(8).LE32(heightWord).LE16(1).LE16(8).LE32(0).LE32(0).LE32(0).LE32(0).LE32(256).LE32(256);
    for (int i = 0; i < 256; ++i)
        b.Raw({uint8_t(i), uint8_t(i), uint8_t(i), 0});
    return b;
}

Bytes ExpectedBmpFile() {
    ByteBuilder b;
    // Pixels start at 1078 = 14 bytes of file header + 40 of info header + 256 x 4 of palette;
    // with 24 pixels the file size is 1102.
    b.Text("BM").LE32(8 * 3 + 1078).LE16(0).LE16(0).LE32(1078);
    InfoHeaderAndPalette(b, 3);
    b.Raw({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37});  // row 2 first
    b.Raw({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27});
    b.Raw({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    return b.bytes;
}

TEST(BmpConformance, InMemoryBlockIsTopDownDib) {
    CBmpImage image;
    MakeImage(image);
    ByteBuilder b;
    InfoHeaderAndPalette(b, 0xFFFFFFFDu);  // biHeight = -3
    b.Raw({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    b.Raw({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27});
    b.Raw({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37});
    // Here the 14-byte file header is absent, so pixels begin at 40 + 1024 = 1064 and the block
    // holds 1088 bytes.
    ASSERT_EQ(b.bytes.size(), 1064u + 24u);
    ASSERT_EQ(image.blockSize, 1088);
    const Bytes actual(image.GetBlock(), image.GetBlock() + image.blockSize);
    EXPECT_EQ(FirstDifference(actual, b.bytes), -1);
    EXPECT_EQ(image.GetHeader(), image.GetBlock());
    EXPECT_EQ(image.pixels, image.GetBlock() + 1064);
}

TEST(BmpConformance, FileIsBottomUpWithFullHeader) {
    CBmpImage image;
    MakeImage(image);
    const std::string path = corvel::test::OutputPath("conformance_8x3.bmp");
    ASSERT_TRUE(image.SaveBmp(path.c_str()));
    const Bytes expected = ExpectedBmpFile();
    ASSERT_EQ(expected.size(), 1102u);
    const Bytes actual = conformance::ReadFileBytes(path);
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(FirstDifference(actual, expected), -1);
    // The image's own header keeps its negative height.
    const uint8_t* h = image.GetHeader();
    EXPECT_EQ((Bytes{h[8], h[9], h[10], h[11]}), (Bytes{0xFD, 0xFF, 0xFF, 0xFF}));
}

TEST(BmpConformance, SinkGetsTheSameBytesAsTheFile) {
    CBmpImage image;
    MakeImage(image);
    CMemorySink sink;
    ASSERT_TRUE(image.SaveBmp(sink));
    EXPECT_EQ(FirstDifference(sink.Bytes(), ExpectedBmpFile()), -1);
}

TEST(BmpConformance, FileCarriesTheOutputCopyWithOverlay) {
    CBmpImage image;
    MakeImage(image);
    CBmpImage mask(8, 3);
    mask.Create(8, 3, 0);
    // Any nonzero mask value marks the pixel: 1, 9 and 255 are used, and the result depends on the
    // image pixel alone. 0x30 is 48 and becomes 248; 0x17 is 23 and becomes 223.
    mask.SetPixel(2, 0, 1);    // pixel 0x30 < 55: + 200
    mask.SetPixel(0, 7, 9);    // pixel 0x17 < 55: + 200
    image.SetPixel(1, 3, 60);  // 60 >= 55: 255
    mask.SetPixel(1, 3, 255);
    image.overlay = &mask;
    CMemorySink sink;
    ASSERT_TRUE(image.SaveBmp(sink));
    Bytes expected = ExpectedBmpFile();
    expected[1078 + 0] = 0x30 + 200;       // row 2, column 0
    expected[1078 + 8 + 3] = 255;          // row 1, column 3
    expected[1078 + 16 + 7] = 0x17 + 200;  // row 0, column 7
    EXPECT_EQ(FirstDifference(sink.Bytes(), expected), -1);
    // The overlay is applied to the bytes written out; the image keeps its own pixels, so saving
    // does not alter it.
    EXPECT_EQ(image.GetPixel(2, 0), 0x30);
    EXPECT_EQ(image.GetPixel(1, 3), 60);
}

TEST(BmpConformance, LoaderReadsTheBottomUpRowsUpright) {
    const Bytes file = ExpectedBmpFile();
    CBmpImage loaded;
    // The header's height is positive here, so the loader has to flip the rows: file bytes 0x30 to
    // 0x37 come first but belong to row 2.
    ASSERT_TRUE(loaded.LoadFromMemory(file.data(), file.size()));
    ASSERT_EQ(loaded.width, 8);
    ASSERT_EQ(loaded.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(loaded.GetPixel(y, x), 0x10 * (y + 1) + x) << x << "," << y;
}

TEST(BmpConformance, RowsAreNotPaddedForOtherWidths) {
    // 6 x 2: a padded writer would put 8 bytes per row.
    CBmpImage image;
    image.Create(6, 2, 0);
    const uint8_t rows[2][6] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            image.SetPixel(y, x, rows[y][x]);
    CMemorySink sink;
    ASSERT_TRUE(image.SaveBmp(sink));
    const Bytes& actual = sink.Bytes();
    ASSERT_EQ(actual.size(), 1078u + 12u);
    EXPECT_EQ((Bytes{actual[2], actual[3], actual[4], actual[5]}), (Bytes{0x42, 0x04, 0, 0}));  // 1090
    // Width and height sit at file offsets 14 + 4 = 18 and 14 + 8 = 22.
    EXPECT_EQ((Bytes{actual[18], actual[19], actual[22], actual[23]}), (Bytes{6, 0, 2, 0}));
    EXPECT_EQ(Bytes(actual.begin() + 1078, actual.end()), (Bytes{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
