/*
 * Compares the output of SaveTiff byte for byte with a file assembled by hand: header, one
 * directory, zero padding, then the pixel rows. The same expected bytes are used for the path
 * overload and for the sink overload, so the two must also agree with each other.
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

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t value;
};

TEST(TiffConformance, HeaderDirectoryAndPixels) {
    // 8 x 3, pixel (x, y) = 0x10 x (y + 1) + x.
    CBmpImage image;
    image.Create(8, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>(0x10 * (y + 1) + x));

    const Entry entries[11] = {
        {254, 4, 0},   {256, 4, 8}, {257, 4, 3}, {258, 3, 8},  {259, 3, 1}, {262, 3, 1},
        {273, 4, 512}, {277, 3, 1}, {278, 4, 3}, {279, 4, 24}, {284, 3, 1},
    };
    ByteBuilder b;
    b.Text("II").LE16(42).LE32(8).LE16(11);
    for (const Entry& e : entries) {
        b.LE16(e.tag).LE16(e.type).LE32(1);
        // A type 3 value is 16 bits wide and sits at the start of the four-byte value field, with
        // zeros behind it.
        if (e.type == 3)
            b.LE16(static_cast<uint16_t>(e.value)).LE16(0);
        else
            b.LE32(e.value);
    }
    // 8 header bytes, 2 for the entry count and 11 x 12 for the entries make 142. The
    // next-directory offset (4) and 366 zeros then put the pixels at 512, the value stored under
    // tag 273.
    ASSERT_EQ(b.bytes.size(), 142u);
    b.LE32(0).Zeros(366);
    ASSERT_EQ(b.bytes.size(), 512u);
    b.Raw({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});  // row 0 first
    b.Raw({0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27});
    b.Raw({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37});

    const std::string path = corvel::test::OutputPath("conformance_8x3.tif");
    ASSERT_TRUE(image.SaveTiff(path.c_str()));
    const Bytes actual = conformance::ReadFileBytes(path);
    EXPECT_EQ(actual.size(), 536u);
    EXPECT_EQ(FirstDifference(actual, b.bytes), -1);

    CMemorySink sink;
    ASSERT_TRUE(image.SaveTiff(sink));
    EXPECT_EQ(FirstDifference(sink.Bytes(), b.bytes), -1);
}

}  // namespace
