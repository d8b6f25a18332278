/*
 * Times saving one synthetic picture as BMP, TIFF, PNG and WSQ files, and as PNG into memory. Two
 * templates hold the loops and take the save method as a compile-time member pointer, whose
 * parameter type picks the path or the sink overload.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/image/CBmpImage.h"
#include "platform/io/CByteSink.h"

namespace {

// A ridge-like 416 x 560 picture: concentric rings plus a little deterministic noise, so the
// PNG compressor sees what a fingerprint gives it.
CBmpImage RidgePicture() {
    CBmpImage img(416, 560);
    uint32_t state = 12345;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Unsigned wrap-around makes this a repeatable generator. Its top four bits give 0 to
            // 15, so the noise added below runs from -8 to 7 and v stays between 20 and 235.
            state = state * 1664525u + 1013904223u;
            const double r = std::sqrt((x - 208.0) * (x - 208.0) + 0.8 * (y - 280.0) * (y - 280.0));
            const double v = 128 + 100 * std::sin(r * 0.698) + static_cast<int>(state >> 28) - 8;
            img.SetPixel(y, x, static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v));
        }
    return img;
}

std::string BenchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("corvel-bench-") + name)).string();
}

template <bool (CBmpImage::*Save)(const char*)>
void SaveToFile(benchmark::State& state, const char* name) {
    CBmpImage img = RidgePicture();
    const std::string path = BenchPath(name);
    // Every iteration overwrites the same file, which is removed only after the loop.
    for (auto _ : state) {
        if (!(img.*Save)(path.c_str()))
            state.SkipWithError("save failed");
    }
    std::filesystem::remove(path);
    // Counts uncompressed pixels, 416 * 560 = 232960 bytes per save, so the rates of different
    // formats can be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * img.pixelCount);
}

template <bool (CBmpImage::*Save)(CByteSink&)>
void SaveToMemory(benchmark::State& state) {
    CBmpImage img = RidgePicture();
    size_t size = 0;
    for (auto _ : state) {
        // A new sink per iteration keeps the output of earlier saves out of the size.
        CMemorySink sink;
        if (!(img.*Save)(sink))
            state.SkipWithError("save failed");
        size = sink.Bytes().size();
    }
    state.counters["file_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * img.pixelCount);
}

void BM_SaveBmp416x560(benchmark::State& state) {
    SaveToFile<&CBmpImage::SaveBmp>(state, "save.bmp");
}
void BM_SaveTiff416x560(benchmark::State& state) {
    SaveToFile<&CBmpImage::SaveTiff>(state, "save.tif");
}
void BM_SavePng416x560(benchmark::State& state) {
    SaveToFile<&CBmpImage::SavePng>(state, "save.png");
}
void BM_SaveWsq416x560(benchmark::State& state) {
    SaveToFile<&CBmpImage::SaveWsq>(state, "save.wsq");
}
void BM_SavePng416x560Memory(benchmark::State& state) {
    SaveToMemory<&CBmpImage::SavePng>(state);
}

}  // namespace

BENCHMARK(BM_SaveBmp416x560)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveTiff416x560)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePng416x560)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveWsq416x560)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePng416x560Memory)->Unit(benchmark::kMicrosecond);
