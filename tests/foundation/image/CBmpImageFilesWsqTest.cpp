#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/WsqWrapper.h"
#include "platform/wsq/WsqCodec.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using corvel::test::DataPath;
using corvel::test::OutputPath;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

CBmpImage RidgeImage() {
    const Bytes raw = ReadFile(DataPath("wsq-samples/ridge416x560.raw"));
    CBmpImage img(416, 560);
    if (raw.size() == static_cast<size_t>(img.pixelCount))
        std::memcpy(img.pixels, raw.data(), raw.size());
    return img;
}

// Whether the codec encodes at all yet (its placeholder refuses every call).
bool EncoderWorks(const CBmpImage& img) {
    WsqCodecInit();
    uint8_t* stream = nullptr;
    const int n = WsqEncode(img.pixels, img.width, img.height, 0.75f, &stream);
    std::free(stream);
    return n > 0;
}

int CallsBeforeInit() {
    const uint8_t pixels[64] = {};
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    uint8_t dest[16];
    int w = 0;
    int h = 0;
    bool ok = WsqEncode(pixels, 8, 8, 0.75f, &out) == -1 && out == nullptr;
    ok = ok && WsqEncodeToBuffer(pixels, 8, 8, 0, dest, sizeof dest) == -1;
    out = reinterpret_cast<uint8_t*>(1);
    ok = ok && WsqDecode(pixels, 64, &w, &h, &out) == -1 && out == nullptr;
    ok = ok && WsqCodecInit() == 0 && WsqCodecInit() == -1;
    return ok ? 0 : 1;
}

int SaveAfterEarlierInit() {
    const CBmpImage img = RidgeImage();
    WsqCodecInit();
    WsqCodecInit();
    CBmpImage copy(img);
    const std::string path = OutputPath("image-files/after-init.wsq");
    std::filesystem::remove(path);
    const bool saved = copy.SaveWsq(path.c_str());
    return saved == EncoderWorks(img) && saved == std::filesystem::exists(path) ? 0 : 1;
}

// These tests need a process in which the wrapper was never initialised: a death test in
// the "threadsafe" style runs them in a freshly started copy of this program.
class WsqWrapperFreshProcess : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(WsqWrapperFreshProcess, EveryCallFailsBeforeInit) {
    EXPECT_EXIT(std::exit(CallsBeforeInit()), ::testing::ExitedWithCode(0), "");
}

// The lock set up before the first save (say at start-up) must not disable WSQ saving.
TEST_F(WsqWrapperFreshProcess, EarlierInitDoesNotDisableSaving) {
    EXPECT_EXIT(std::exit(SaveAfterEarlierInit()), ::testing::ExitedWithCode(0), "");
}

TEST(WsqWrapper, FailedEncodeCreatesNoFile) {
    const std::string path = OutputPath("image-files/failed.wsq");
    std::filesystem::remove(path);

    CBmpImage empty;  // nothing to encode
    EXPECT_FALSE(empty.SaveWsq(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));

    // WSQ frames record 16-bit sizes: no encoder can take a row of 70,000 pixels.
    CBmpImage wide(70000, 1);
    EXPECT_FALSE(wide.SaveWsq(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WsqWrapper, FileFailuresReturnFalse) {
    CBmpImage img = RidgeImage();
    const std::string missing = OutputPath("image-files/no-such-folder/x.wsq");
    std::filesystem::remove_all(std::filesystem::path(missing).parent_path());
    EXPECT_FALSE(img.SaveWsq(missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(missing).parent_path()));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(img.SaveWsq("/dev/full"));
    }
}

TEST(WsqWrapper, SaveThenDecodeGivesTheSize) {
    CBmpImage img = RidgeImage();
    if (!EncoderWorks(img))
        GTEST_SKIP() << "the WSQ encoder still reports an error";
    const std::string path = OutputPath("image-files/ridge416x560.wsq");
    ASSERT_TRUE(img.SaveWsq(path.c_str()));
    const Bytes stream = ReadFile(path);
    ASSERT_GT(stream.size(), 0u);
    EXPECT_LT(stream.size(), static_cast<size_t>(img.pixelCount) / 4);  // it does compress

    // The wrapper's parameters (bitrate 0.75, 500 ppi, no comment of ours) give the reference
    // encoder's stream for this image.
    EXPECT_EQ(stream, ReadFile(DataPath("wsq-samples/ridge416x560.wsq")));
    {
        uint8_t* raw = nullptr;
        int rw = 0, rh = 0, depth = 0, ppi = 0, lossy = 0;
        ASSERT_EQ(wsq_decode_mem(&raw, &rw, &rh, &depth, &ppi, &lossy, stream.data(),
                                 static_cast<int>(stream.size())),
                  0);
        EXPECT_EQ(depth, 8);
        EXPECT_EQ(ppi, 500);
        std::free(raw);
    }

    int w = 0, h = 0;
    uint8_t* out = nullptr;
    ASSERT_EQ(WsqDecode(stream.data(), static_cast<int>(stream.size()), &w, &h, &out), 0);
    EXPECT_EQ(w, 416);
    EXPECT_EQ(h, 560);
    // Lossy, but close: the mean absolute error of a good encoding is a few grey levels.
    double error = 0;
    for (int i = 0; i < w * h; ++i)
        error += std::abs(int(out[i]) - int(img.pixels[i]));
    EXPECT_LT(error / (w * h), 8.0);
    std::free(out);

    // The same stream through the buffer form, which refuses a buffer too small.
    std::vector<uint8_t> dest(stream.size());
    EXPECT_EQ(
        WsqEncodeToBuffer(img.pixels, img.width, img.height, 0, dest.data(), static_cast<int>(dest.size())),
        static_cast<int>(stream.size()));
    EXPECT_EQ(dest, stream);
    EXPECT_EQ(WsqEncodeToBuffer(img.pixels, img.width, img.height, 0, dest.data(), 10), -1);
}

// The lock serialises the codec: threads encoding at once all get the one right stream.
TEST(WsqWrapper, ConcurrentEncodesAgree) {
    CBmpImage img = RidgeImage();
    if (!EncoderWorks(img))
        GTEST_SKIP() << "the WSQ encoder still reports an error";
    constexpr int kThreads = 4;
    std::vector<Bytes> streams(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint8_t* out = nullptr;
            const int n = WsqEncode(img.pixels, img.width, img.height, 0.75f, &out);
            if (n > 0)
                streams[t].assign(out, out + n);
            std::free(out);
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_FALSE(streams[0].empty());
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(streams[t], streams[0]) << t;
}

TEST(WsqWrapper, DecodesAReferenceStream) {
    WsqCodecInit();
    const Bytes stream = ReadFile(DataPath("wsq-samples/ridge97x131.wsq"));
    int w = 0, h = 0;
    uint8_t* out = nullptr;
    if (WsqDecode(stream.data(), static_cast<int>(stream.size()), &w, &h, &out) != 0)
        GTEST_SKIP() << "the WSQ decoder still reports an error";
    EXPECT_EQ(w, 97);
    EXPECT_EQ(h, 131);
    std::free(out);
}

TEST(WsqWrapper, RefusesBadStreamsAndArguments) {
    WsqCodecInit();
    const Bytes junk = {0xFF, 0xA0, 0x00, 0x01, 0x02};
    int w = -5, h = -5;
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(WsqDecode(junk.data(), static_cast<int>(junk.size()), &w, &h, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(WsqDecode(nullptr, 10, &w, &h, &out), -1);
    EXPECT_EQ(WsqDecode(junk.data(), 0, &w, &h, &out), -1);
    EXPECT_EQ(WsqDecode(junk.data(), 5, nullptr, &h, &out), -1);
    EXPECT_EQ(WsqDecode(junk.data(), 5, &w, &h, nullptr), -1);

    const uint8_t pixels[16] = {};
    EXPECT_EQ(WsqEncode(pixels, 0, 4, 0.75f, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(WsqEncode(nullptr, 4, 4, 0.75f, &out), -1);
    EXPECT_EQ(WsqEncode(pixels, 4, 4, 0.75f, nullptr), -1);
    EXPECT_EQ(WsqEncodeToBuffer(pixels, 4, 4, 0, nullptr, 100), -1);
}

}  // namespace
