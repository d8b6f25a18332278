/*
 * Encodes generated grey images, decodes the result and compares it with the source by PSNR, while
 * the stream in between is checked field by field. RoundTripCases supplies the rows of the
 * parameterised test, MakeImage turns a row into pixels, and Segments splits the stream so that
 * the headers are read without the decoder. Further tests raise the bit rate and go through the
 * wsq_*_mem calls, which report errors by return code and hand out buffers that the caller
 * releases with std::free.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wsq/WsqCodec.h"
#include "platform/wsq/WsqDecoder.h"
#include "platform/wsq/WsqEncoder.h"
#include "platform/wsq/WsqFormat.h"
#include "tests/platform/wsq/WsqTestSupport.h"
#include "tests/support/TestPaths.h"

namespace corvel::wsq::test {
namespace {

enum class EContent { Flat, Ramp, Ridge, Noise };

struct SRoundTrip {
    int width;
    int height;
    EContent content;
    double minPsnr;  // measured at 0.75 bit per pixel, less a small margin
};

std::vector<uint8_t> MakeImage(const SRoundTrip& c) {
    switch (c.content) {
        case EContent::Flat:
            return FlatImage(c.width, c.height, 131);
        case EContent::Ramp:
            return RampImage(c.width, c.height);
        case EContent::Ridge:
            return RidgeImage(c.width, c.height, 1234);
        case EContent::Noise:
            return NoiseImage(c.width, c.height, 4321);
    }
    return {};
}

const char* ContentName(EContent c) {
    switch (c) {
        case EContent::Flat:
            return "flat";
        case EContent::Ramp:
            return "ramp";
        case EContent::Ridge:
            return "ridge";
        case EContent::Noise:
            return "noise";
    }
    return "";
}

// The exact text expected in the first comment segment. The 9 counts the lines including its own,
// and no newline follows the last one. Resolution and bit rate are fixed, so it fits only streams
// encoded with 500 and 0.75f.
std::string Nistcom(int w, int h) {
    return "NIST_COM 9\nPIX_WIDTH " + std::to_string(w) + "\nPIX_HEIGHT " + std::to_string(h) +
           "\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";
}

class WsqRoundTrip : public ::testing::TestWithParam<SRoundTrip> {};

TEST_P(WsqRoundTrip, DecodesToTheImageWithTheExpectedFidelity) {
    const SRoundTrip& c = GetParam();
    const auto image = MakeImage(c);
    const auto stream = EncodeWsq(image.data(), c.width, c.height, 0.75f, 500, "");

    // Header fields as parsed independently.
    const auto segments = Segments(stream);
    // Has to end the test on failure, as the checks below index segments 0 to 10.
    ASSERT_GE(segments.size(), 11u);
    const uint16_t order[] = {0xFFA0, 0xFFA8, 0xFFA4, 0xFFA5, 0xFFA2, 0xFFA6,
                              0xFFA3, 0xFFA6, 0xFFA3, 0xFFA3, 0xFFA1};
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(segments[i].marker, order[i]) << i;
    EXPECT_EQ(std::string(segments[1].payload.begin(), segments[1].payload.end()),
              Nistcom(c.width, c.height));
    const auto& sof = segments[4].payload;
    ASSERT_EQ(sof.size(), 15u);
    EXPECT_EQ(sof[0], 0);
    EXPECT_EQ(sof[1], 255);
    // The 16-bit fields are stored high byte first, height ahead of width: a height of 336 is 0x01
    // 0x50, and 1 << 8 | 80 gives 336 again.
    EXPECT_EQ(sof[2] << 8 | sof[3], c.height);
    EXPECT_EQ(sof[4] << 8 | sof[5], c.width);
    EXPECT_EQ(sof[12], 2);  // encoder number
    const auto& dqt = segments[3].payload;
    // Three leading bytes and six for each of 64 subbands: 3 + 6 * 64 = 387. Subbands 60 to 63
    // fill bytes 363 to 386, which stay zero because the encoder sends nothing for them.
    ASSERT_EQ(dqt.size(), 387u);
    for (int k = 60; k < 64; ++k)
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(dqt[static_cast<std::size_t>(3 + 6 * k + b)], 0);

    const SWsqImage decoded = DecodeWsq(stream);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.ppi, 500);
    const double psnr = Psnr(image, decoded.pixels);
    EXPECT_GE(psnr, c.minPsnr);
    // The coded size stays near the target rate (plus the fixed tables).
    const double budget = 0.75 / 8.0 * c.width * c.height * 1.15 + 1200.0;
    // For 64 x 64 the limit is 0.09375 * 4096 * 1.15 + 1200, about 1642 bytes. The constant
    // dominates there; the rate term takes over as images grow.
    EXPECT_LE(static_cast<double>(stream.size()), budget);
    std::printf("%dx%d %s: %zu bytes (%.3f bpp), PSNR %.2f dB\n", c.width, c.height, ContentName(c.content),
                stream.size(), 8.0 * static_cast<double>(stream.size()) / (c.width * c.height), psnr);
    if (c.content == EContent::Ridge && c.width >= 256)
        WritePng(corvel::test::OutputPath("wsq/roundtrip-" + std::to_string(c.width) + "x" +
                                          std::to_string(c.height) + ".png"),
                 decoded.pixels, c.width, c.height);
}

// Nine sizes with four contents each and one large ridge image make 37 cases. Odd sizes such as 65
// x 65 make the subband splits uneven.
std::vector<SRoundTrip> RoundTripCases() {
    std::vector<SRoundTrip> cases;
    // Flat images come back exactly; ramps nearly so; ridges at fingerprint quality; uniform noise is the
    // worst case. Images under 64 x 64 (smaller than any the system makes) only have to stay valid.
    for (auto [w, h] : {std::pair{1, 1},
                        {7, 5},
                        {64, 64},
                        {65, 65},
                        {97, 131},
                        {256, 336},
                        {333, 270},
                        {416, 560},
                        {545, 623}}) {
        // Looks at the width alone, which is enough because the two narrow sizes are also the low
        // ones. A floor of 0.0 dB leaves the header, dimension and size checks to do the work.
        const bool tiny = w < 64;
        cases.push_back({w, h, EContent::Flat, 99.0});
        cases.push_back({w, h, EContent::Ramp, tiny ? 0.0 : 40.0});
        cases.push_back({w, h, EContent::Ridge, tiny ? 0.0 : (w < 256 ? 28.5 : 32.0)});
        cases.push_back({w, h, EContent::Noise, tiny ? 0.0 : 11.5});
    }
    cases.push_back({2048, 2048, EContent::Ridge, 33.0});
    return cases;
}

// The names, such as ridge_256x336, have to be unique and may hold just letters, digits and
// underscores. The Table prefix keeps this suite's name apart from the plain WsqRoundTrip test
// below.
INSTANTIATE_TEST_SUITE_P(Table, WsqRoundTrip, ::testing::ValuesIn(RoundTripCases()),
                         [](const ::testing::TestParamInfo<SRoundTrip>& p) {
                             return std::string(ContentName(p.param.content)) + "_" +
                                    std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

TEST(WsqRoundTrip, FidelityGrowsWithTheBitRate) {
    const auto image = RidgeImage(256, 336, 77);
    // Starting from zero makes the first rate show a positive PSNR and size; each later rate then
    // has to beat the one before it in both.
    double previous = 0.0;
    std::size_t previousSize = 0;
    for (float rate : {0.3f, 0.75f, 2.25f, 8.0f}) {
        const auto stream = EncodeWsq(image.data(), 256, 336, rate, 500, "");
        const double psnr = Psnr(image, DecodeWsq(stream).pixels);
        EXPECT_GT(psnr, previous) << rate;
        EXPECT_GT(stream.size(), previousSize) << rate;
        previous = psnr;
        previousSize = stream.size();
    }
    // The diagonal-high quadrant is never sent, which bounds the fidelity even at 8 bits per pixel.
    EXPECT_GT(previous, 37.0);
}

TEST(WsqCodecInterface, EncodesAndDecodesThroughTheMemoryCalls) {
    const auto image = RidgeImage(416, 560, 9);
    uint8_t* stream = nullptr;
    int length = 0;
    ASSERT_EQ(wsq_encode_mem(&stream, &length, 0.75f, image.data(), 416, 560, 8, 500, ""), 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_GT(length, 0);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xA0);
    EXPECT_EQ(stream[2], 0xFF);
    EXPECT_EQ(stream[3], 0xA8);

    uint8_t* pixels = nullptr;
    int w = 0, h = 0, depth = 0, ppi = 0, lossy = 0;
    ASSERT_EQ(wsq_decode_mem(&pixels, &w, &h, &depth, &ppi, &lossy, stream, length), 0);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 416);
    EXPECT_EQ(h, 560);
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(ppi, 500);
    EXPECT_EQ(lossy, 1);
    // The returned pointer carries no length, so the range comes from the known size, 416 * 560 =
    // 232960 bytes.
    EXPECT_GT(Psnr(image, std::vector<uint8_t>(pixels, pixels + 416 * 560)), 32.0);
    std::free(pixels);
    std::free(stream);
}

TEST(WsqCodecInterface, UserCommentBecomesASecondComment) {
    const auto image = RidgeImage(64, 64, 1);
    const auto stream = EncodeWsq(image.data(), 64, 64, 0.75f, -1, "scanned by hand");
    const auto segments = Segments(stream);
    ASSERT_EQ(segments[1].marker, 0xFFA8);
    // The newlines on both sides make the match cover the whole line, so that PPI -10, say, would
    // not pass.
    EXPECT_NE(std::string(segments[1].payload.begin(), segments[1].payload.end()).find("\nPPI -1\n"),
              std::string::npos);
    ASSERT_EQ(segments[2].marker, 0xFFA8);
    EXPECT_EQ(std::string(segments[2].payload.begin(), segments[2].payload.end()), "scanned by hand");
    EXPECT_EQ(DecodeWsq(stream).ppi, -1);
}

TEST(WsqCodecInterface, BadArgumentsFailCleanly) {
    const auto image = FlatImage(64, 64, 10);
    struct SCase {
        const char* name;
        const uint8_t* pixels;
        int width, height, depth;
        float rate;
    };
    // Each row has one unusable argument. The image holds just 4096 bytes, so 70000 x 1 or 16-bit
    // pixels must be refused before the pixels are read.
    const SCase cases[] = {{"depth 16", image.data(), 64, 64, 16, 0.75f},
                           {"no pixels", nullptr, 64, 64, 8, 0.75f},
                           {"zero width", image.data(), 0, 64, 8, 0.75f},
                           {"negative height", image.data(), 64, -1, 8, 0.75f},
                           {"width over 65535", image.data(), 70000, 1, 8, 0.75f},
                           {"zero rate", image.data(), 64, 64, 8, 0.0f},
                           {"rate not a number", image.data(), 64, 64, 8, std::nanf("")}};
    for (const SCase& c : cases) {
        // Both outputs start with values that a failing call has to overwrite, which shows that it
        // clears them and does not merely leave them alone.
        uint8_t* stream = reinterpret_cast<uint8_t*>(1);
        int length = 99;
        EXPECT_LT(wsq_encode_mem(&stream, &length, c.rate, c.pixels, c.width, c.height, c.depth, 500, ""), 0)
            << c.name;
        EXPECT_EQ(stream, nullptr) << c.name;
        EXPECT_EQ(length, 0) << c.name;
    }
    uint8_t* pixels = reinterpret_cast<uint8_t*>(1);
    int w = 0, h = 0, d = 0, p = 0, l = 0;
    EXPECT_LT(wsq_decode_mem(&pixels, &w, &h, &d, &p, &l, nullptr, 10), 0);
    EXPECT_EQ(pixels, nullptr);
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_LT(wsq_decode_mem(&pixels, &w, &h, &d, &p, &l, junk, 3), 0);
    EXPECT_EQ(pixels, nullptr);
}

}  // namespace
}  // namespace corvel::wsq::test
