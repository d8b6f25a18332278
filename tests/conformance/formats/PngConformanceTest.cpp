/*
 * Checks that a saved 8-bit grey PNG can be read by libpng itself, so the writer is judged by an
 * independent decoder. The test fills an 8 x 3 image, saves it with SavePng and hands the path to
 * a helper, which returns the header fields and the raw rows in one struct. That struct's success
 * flag has to be checked before its other fields are used.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "tests/support/TestPaths.h"

namespace {

struct DecodedPng {
    bool ok = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    std::vector<uint8_t> pixels;  // rows as stored (one byte per pixel for 8-bit grey)
};

DecodedPng DecodeWithLibpng(const std::string& path) {
    DecodedPng out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a read error by jumping back to this point with a non-zero value, so the
    // block is skipped on the first pass and runs on failure. It has to release the read structs
    // and the file itself, because the jump bypasses the normal clean-up below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        out.ok = false;
        return out;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colorType, &interlace, nullptr,
                 nullptr);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.pixels.resize(rowBytes * out.height);
    // libpng fills the image through one pointer per row. The pointers lead into pixels, which
    // must therefore have its final size already; for 8 x 3 the rows start at bytes 0, 8 and 16.
    std::vector<png_bytep> rows(out.height);
    for (png_uint_32 y = 0; y < out.height; ++y)
        rows[y] = out.pixels.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    out.ok = true;
    return out;
}

TEST(PngConformance, EightBitGreyWithTheImagesLevels) {
    // 8 x 3, pixel (x, y) = 0x10 x (y + 1) + x, plus the extremes 0 and 255.
    CBmpImage image;
    image.Create(8, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>(0x10 * (y + 1) + x));
    image.SetPixel(0, 0, 0);
    image.SetPixel(2, 7, 255);
    const std::string path = corvel::test::OutputPath("conformance_8x3.png");
    ASSERT_TRUE(image.SavePng(path.c_str()));

    const DecodedPng png = DecodeWithLibpng(path);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 8u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_GRAY);
    const std::vector<uint8_t> expected = {
        0x00, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,  //
        0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,  //
        0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0xFF,
    };
    EXPECT_EQ(png.pixels, expected);
}

}  // namespace
