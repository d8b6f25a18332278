/*
 * Times WSQ encoding and decoding of one synthetic greyscale image. RidgeImage builds the same
 * pixels on every call, so both benchmarks work on equal input. The encoder benchmark also reports
 * the size of its stream, and the decoder benchmark prepares its stream with the same encoder
 * settings before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/wsq/WsqDecoder.h"
#include "platform/wsq/WsqEncoder.h"

namespace {

constexpr int kWidth = 416;
constexpr int kHeight = 560;

// A ridge pattern with light noise inside a disc on white, like a generated impression.
std::vector<uint8_t> RidgeImage() {
    std::vector<uint8_t> img(static_cast<std::size_t>(kWidth) * kHeight);
    uint32_t state = 12345;
    const double cx = (kWidth - 1) / 2.0, cy = (kHeight - 1) / 2.0, radius = 0.46 * kWidth;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Unsigned arithmetic wraps modulo 2^32. The state advances outside the disc too, so a
            // pixel's noise depends only on its place in the scan.
            state = state * 1664525u + 1013904223u;
            const double dx = x - cx, dy = y - cy;
            double v = 255.0;
            // Along x the rings repeat every 9 pixels. The top four bits give 0..15, so the noise
            // is -8..7 and values in the disc stay within 20..235, clear of the white 255 around
            // it.
            if (dx * dx + dy * dy <= radius * radius)
                v = 128.0 + 100.0 * std::sin(2.0 * M_PI * std::sqrt(dx * dx + 0.8 * dy * dy) / 9.0) +
                    static_cast<double>(state >> 28) - 8.0;
            img[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] =
                static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, std::floor(v + 0.5))));
        }
    return img;
}

void BM_Encode416x560(benchmark::State& state) {
    const auto image = RidgeImage();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto stream = corvel::wsq::EncodeWsq(image.data(), kWidth, kHeight, 0.75f, 500, "");
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Encode416x560)->Unit(benchmark::kMillisecond);

void BM_Decode416x560(benchmark::State& state) {
    const auto image = RidgeImage();
    const auto stream = corvel::wsq::EncodeWsq(image.data(), kWidth, kHeight, 0.75f, 500, "");
    for (auto _ : state) {
        auto decoded = corvel::wsq::DecodeWsq(stream);
        benchmark::DoNotOptimize(decoded.pixels.data());
    }
}
BENCHMARK(BM_Decode416x560)->Unit(benchmark::kMillisecond);

}  // namespace
