/*
 * Encodes a synthetic 416 x 560 ring pattern to WSQ and checks the structure of the stream against
 * fixed values. The saved file is read back whole, its opening comment is compared at fixed
 * offsets, and a walker then splits the stream into marker segments. The later checks search that
 * list by marker, taking field values from the payloads and raw slices from the offsets. A final
 * decode confirms the dimensions but compares no pixels, since the coding is lossy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConformanceSupport.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/WsqWrapper.h"
#include "tests/support/TestPaths.h"

using conformance::Bytes;

namespace {

struct Segment {
    uint16_t marker;
    size_t offset;  // of the marker
    Bytes payload;  // after the length field
};

// Reads a big-endian 16-bit value. There is no bounds check, so at + 1 must lie inside b.
uint16_t BE16At(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Walks the markers of a stream; entropy-coded data after a block header is skipped up to
// the next 0xFF that is not followed by 0x00.
std::vector<Segment> WalkSegments(const Bytes& s) {
    std::vector<Segment> out;
    size_t at = 0;
    while (at + 1 < s.size()) {
        if (s[at] != 0xFF)
            break;
        const uint16_t marker = BE16At(s, at);
        Segment seg{marker, at, {}};
        // The start and end markers carry no length field, so the walk advances by the two marker
        // bytes alone. The end marker is recorded before the loop stops, which lets the test check
        // its position.
        if (marker == 0xFFA0 || marker == 0xFFA1) {
            out.push_back(seg);
            at += 2;
            if (marker == 0xFFA1)
                break;
            continue;
        }
        const uint16_t length = BE16At(s, at + 2);
        // The length counts its own two bytes but not the marker. For the comment segment at
        // offset 2, length 122 gives a payload from 6 up to 126, which is 120 bytes, and the next
        // marker is at 126.
        seg.payload.assign(s.begin() + static_cast<long>(at + 4),
                           s.begin() + static_cast<long>(at + 2 + length));
        out.push_back(seg);
        at += 2 + length;
        if (marker == 0xFFA3) {
            while (at + 1 < s.size() && !(s[at] == 0xFF && s[at + 1] != 0x00))
                ++at;
        }
    }
    return out;
}

TEST(WsqConformance, HeaderFieldsOf416x560At500Ppi) {
    CBmpImage image;
    image.Create(416, 560, 255);
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 416; ++x) {
            // Rings nine pixels apart with greys between 28 and 228, inside an ellipse around the
            // image centre; the 0.8 stretches it vertically. Outside it the white from Create
            // remains.
            const double dx = x - 208.0, dy = y - 280.0;
            const double r = std::sqrt(dx * dx + 0.8 * dy * dy);
            if (r < 190.0)
                image.SetPixel(
                    y, x, static_cast<uint8_t>(128.0 + 100.0 * std::sin(2.0 * 3.141592653589793 * r / 9.0)));
        }
    const std::string path = corvel::test::OutputPath("conformance_416x560.wsq");
    ASSERT_TRUE(image.SaveWsq(path.c_str()));
    const Bytes s = conformance::ReadFileBytes(path);
    ASSERT_GT(s.size(), 200u);

    // SOI, then the NISTCOM comment right after it.
    EXPECT_EQ(BE16At(s, 0), 0xFFA0);
    const std::string nistcom =
        "NIST_COM 9\nPIX_WIDTH 416\nPIX_HEIGHT 560\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\nCOLORSPACE GRAY\n"
        "COMPRESSION WSQ\nWSQ_BITRATE 0.750000";
    ASSERT_EQ(nistcom.size(), 120u);
    EXPECT_EQ(BE16At(s, 2), 0xFFA8);
    EXPECT_EQ(BE16At(s, 4), 122);
    EXPECT_EQ(std::string(s.begin() + 6, s.begin() + 6 + 120), nistcom);

    const std::vector<Segment> segs = WalkSegments(s);
    std::vector<uint16_t> markers;
    for (const Segment& g : segs)
        markers.push_back(g.marker);
    // Two 0xFFA6 table segments serve three 0xFFA3 blocks: the third block follows the second
    // directly and reuses its table, which agrees with the table numbers 0, 1, 1 checked further
    // down.
    const std::vector<uint16_t> expectedOrder = {0xFFA0, 0xFFA8, 0xFFA4, 0xFFA5, 0xFFA2, 0xFFA6,
                                                 0xFFA3, 0xFFA6, 0xFFA3, 0xFFA3, 0xFFA1};
    EXPECT_EQ(markers, expectedOrder);
    EXPECT_EQ(segs.back().offset + 2, s.size());  // EOI closes the stream

    // Frame header: length 17, A 0, B 255, Y = height, X = width, encoder 2, software 0.
    for (const Segment& g : segs) {
        if (g.marker != 0xFFA2)
            continue;
        // This check is fatal because the ones below index up to payload byte 14. 15 is the length
        // 17 without its own two bytes.
        ASSERT_EQ(g.payload.size(), 15u);
        EXPECT_EQ(BE16At(s, g.offset + 2), 17);
        EXPECT_EQ(g.payload[0], 0);
        EXPECT_EQ(g.payload[1], 255);
        EXPECT_EQ(BE16At(g.payload, 2), 560);
        EXPECT_EQ(BE16At(g.payload, 4), 416);
        EXPECT_EQ(g.payload[12], 2);
        EXPECT_EQ(BE16At(g.payload, 13), 0);
    }
    // Block headers name tables 0, 1, 1; the transform table segment is 58 long.
    std::vector<int> tables;
    for (const Segment& g : segs) {
        if (g.marker == 0xFFA3) {
            ASSERT_EQ(g.payload.size(), 1u);
            tables.push_back(g.payload[0]);
        }
        if (g.marker == 0xFFA4) {
            EXPECT_EQ(g.payload.size(), 56u);
        }
    }
    EXPECT_EQ(tables, (std::vector<int>{0, 1, 1}));

    // The 9/7 analysis filters of encoder number one: a constant 60-byte segment.
    const Bytes dtt = {0xFF, 0xA4, 0x00, 0x3A, 0x09, 0x07,                                      //
                       0x00, 0x09, 0x32, 0xD3, 0x25, 0xCD, 0x00, 0x0A, 0xE0, 0xF3, 0x19, 0x9A,  //
                       0x01, 0x0A, 0x41, 0xEF, 0xF1, 0x9A, 0x01, 0x0B, 0x8E, 0x27, 0x64, 0xCD,  //
                       0x00, 0x0B, 0xE1, 0x79, 0xA3, 0x33, 0x00, 0x09, 0x2E, 0xFF, 0x56, 0x00,  //
                       0x01, 0x0A, 0xF9, 0x33, 0xD3, 0x33, 0x01, 0x0B, 0xF2, 0x87, 0x21, 0x9A,  //
                       0x00, 0x0A, 0x26, 0x77, 0xDA, 0x33};
    // Quantisation table: length 389, bin centre C = 44 / 10^2, subbands 60 to 63 not sent.
    for (const Segment& g : segs) {
        if (g.marker == 0xFFA4) {
            const Bytes actualDtt(s.begin() + static_cast<long>(g.offset),
                                  s.begin() + static_cast<long>(g.offset + 60));
            EXPECT_EQ(actualDtt, dtt);
        }
        if (g.marker == 0xFFA5) {
            // 1 + 2 bytes for the bin centre and 64 subbands of 6 bytes make 387. In the loop
            // below subband 60 is read at 3 + 360 + 1 = 364, one past the first byte of its entry.
            ASSERT_EQ(g.payload.size(), 387u);
            EXPECT_EQ(g.payload[0], 2);
            EXPECT_EQ(BE16At(g.payload, 1), 44);
            for (size_t k = 60; k < 64; ++k)
                EXPECT_EQ(BE16At(g.payload, 3 + 6 * k + 1), 0) << "subband " << k;
        }
    }

    // The codec reads its own stream back at the same size.
    int width = 0, height = 0;
    // The decoder allocates this buffer and the caller releases it with free, not delete.
    uint8_t* pixels = nullptr;
    ASSERT_EQ(WsqDecode(s.data(), static_cast<int>(s.size()), &width, &height, &pixels), 0);
    std::free(pixels);
    EXPECT_EQ(width, 416);
    EXPECT_EQ(height, 560);
}

}  // namespace
