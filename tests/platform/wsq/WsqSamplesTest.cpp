/*
 * Checks the codec against stored samples in both directions. The decode cases compare the pixels
 * of a sample stream with the reference decoder's output, allowing a little for rounding; the
 * encode cases compress raw pixels and expect the reference encoder's stream back byte for byte.
 * Both parameterised tests take their rows from the tables after them and write the decoded image
 * to a PNG for viewing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/wsq/WsqCodec.h"
#include "platform/wsq/WsqDecoder.h"
#include "platform/wsq/WsqEncoder.h"
#include "tests/platform/wsq/WsqTestSupport.h"
#include "tests/support/TestPaths.h"

namespace corvel::wsq::test {
namespace {

struct SDecodeCase {
    const char* stream;
    const char* expected;  // nullptr: uniform 200
    int width;
    int height;
    int maxDiffering;  // pixels allowed one level off (single- versus double-precision rounding)
};

class WsqKnownAnswerDecode : public ::testing::TestWithParam<SDecodeCase> {};

TEST_P(WsqKnownAnswerDecode, ReproducesTheReferenceDecoder) {
    const SDecodeCase& c = GetParam();
    const auto stream = ReadSample(c.stream);
    const SWsqImage image = DecodeWsq(stream);
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    EXPECT_EQ(image.ppi, 500);
    const std::vector<uint8_t> expected =
        c.expected ? ReadSample(c.expected) : FlatImage(c.width, c.height, 200);
    // Guards the loop, which indexes both buffers up to the expected size.
    ASSERT_EQ(image.pixels.size(), expected.size());
    int differing = 0, worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int{image.pixels[i]} - int{expected[i]});
        // Adds one for a pixel that differs at all; worst keeps the size of the difference
        // separately.
        differing += d != 0;
        worst = std::max(worst, d);
    }
    // Both limits are needed: the count alone would let one pixel be far off, and the level alone
    // would let the whole image be shifted by one.
    EXPECT_LE(worst, 1);
    EXPECT_LE(differing, c.maxDiffering);
    WritePng(corvel::test::OutputPath(std::string("wsq/decoded-") + c.stream + ".png"), image.pixels,
             image.width, image.height);
}

// The variant stream shares the expected pixels of the plain one. At 416 x 560 the allowance is 13
// of 232960 pixels.
INSTANTIATE_TEST_SUITE_P(
    Samples, WsqKnownAnswerDecode,
    ::testing::Values(SDecodeCase{"ridge416x560.wsq", "ridge416x560.dec.raw", 416, 560, 13},
                      SDecodeCase{"ridge97x131.wsq", "ridge97x131.dec.raw", 97, 131, 1},
                      SDecodeCase{"ridge97x131.variant.wsq", "ridge97x131.dec.raw", 97, 131, 1},
                      SDecodeCase{"ridge97x131.even62.wsq", "ridge97x131.even62.dec.raw", 97, 131, 0},
                      SDecodeCase{"flat256x256.wsq", nullptr, 256, 256, 0}),
    [](const ::testing::TestParamInfo<SDecodeCase>& p) {
        std::string name = p.param.stream;
        // Test names may hold just letters, digits and underscores, so ridge97x131.variant.wsq
        // becomes ridge97x131_variant_wsq. The cast keeps negative char values out of isalnum,
        // where they would be undefined.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(WsqKnownAnswerDecode, VariantStreamDecodesLikeTheOriginal) {
    // Exact equality, tighter than the one-pixel allowance that either stream has against the
    // reference pixels.
    EXPECT_EQ(DecodeWsq(ReadSample("ridge97x131.variant.wsq")).pixels,
              DecodeWsq(ReadSample("ridge97x131.wsq")).pixels);
}

struct SEncodeCase {
    const char* input;
    const char* reference;
    const char* referenceDecoded;
    int width;
    int height;
};

class WsqKnownAnswerEncode : public ::testing::TestWithParam<SEncodeCase> {};

TEST_P(WsqKnownAnswerEncode, MatchesTheReferenceEncoder) {
    const SEncodeCase& c = GetParam();
    const auto input = ReadSample(c.input);
    const auto reference = ReadSample(c.reference);
    const auto ours = EncodeWsq(input.data(), c.width, c.height, 0.75f, 500, "");

    // Same segment sequence, same header fields.
    const auto refSegments = Segments(reference);
    const auto ourSegments = Segments(ours);
    ASSERT_EQ(refSegments.size(), ourSegments.size());
    for (std::size_t i = 0; i < refSegments.size(); ++i) {
        EXPECT_EQ(refSegments[i].marker, ourSegments[i].marker) << "segment " << i;
        // Compares the payloads of the comment, transform table, frame header and block headers.
        // The quantisation and Huffman tables are compared by marker alone here, and by content in
        // the whole-stream check below.
        if (refSegments[i].marker == 0xFFA8 || refSegments[i].marker == 0xFFA4 ||
            refSegments[i].marker == 0xFFA2 || refSegments[i].marker == 0xFFA3) {
            EXPECT_EQ(refSegments[i].payload, ourSegments[i].payload) << "segment " << i;
        }
    }

    // Size within a few per cent, fidelity at least that of the reference.
    const double sizeRatio = static_cast<double>(ours.size()) / static_cast<double>(reference.size());
    // The looser checks still run when the streams differ, as EXPECT does not end the test, and
    // then tell how far size and quality are off.
    EXPECT_NEAR(sizeRatio, 1.0, 0.05);
    const SWsqImage decoded = DecodeWsq(ours);
    const double ourPsnr = Psnr(input, decoded.pixels);
    const double refPsnr = Psnr(input, ReadSample(c.referenceDecoded));
    EXPECT_GE(ourPsnr, refPsnr - 0.01);
    // Regression pin: the encoder reproduces the reference streams byte for byte.
    EXPECT_EQ(ours, reference);
    std::printf("%s: %zu bytes (reference %zu), PSNR %.3f dB (reference %.3f dB), identical: %s\n", c.input,
                ours.size(), reference.size(), ourPsnr, refPsnr, ours == reference ? "yes" : "no");
    WritePng(corvel::test::OutputPath(std::string("wsq/ours-") + c.input + ".png"), decoded.pixels, c.width,
             c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, WsqKnownAnswerEncode,
    ::testing::Values(SEncodeCase{"ridge416x560.raw", "ridge416x560.wsq", "ridge416x560.dec.raw", 416, 560},
                      SEncodeCase{"ridge97x131.raw", "ridge97x131.wsq", "ridge97x131.dec.raw", 97, 131}),
    [](const ::testing::TestParamInfo<SEncodeCase>& p) {
        return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
    });

TEST(WsqKnownAnswerEncode, FlatImageGivesTheReferenceStream) {
    const auto input = FlatImage(256, 256, 200);
    EXPECT_EQ(EncodeWsq(input.data(), 256, 256, 0.75f, 500, ""), ReadSample("flat256x256.wsq"));
}

}  // namespace
}  // namespace corvel::wsq::test
