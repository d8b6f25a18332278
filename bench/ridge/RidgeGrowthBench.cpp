// Ridge growth on the largest sensor canvas at 500 dpi, and the Gabor block filter per path.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/GaborFilter.h"
#include "engine/ridge/GaborFilterBlocks.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "foundation/random/Random.h"
#include "foundation/simd/VectorPath.h"

namespace {

// A loop: core above a delta, by the zero-pole model (angles counter-clockwise, y up).
void LoopField(CDirMat* field, SDirMapParams* record) {
    field->Alloc(g_GridWidth, g_GridHeight);
    const double core[2] = {g_GridWidth * 0.48, g_GridHeight * 0.42};
    const double delta[2] = {g_GridWidth * 0.62, g_GridHeight * 0.62};
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            *field->At(row, col) = 0.5 * (std::atan2(-(row - core[1]), col - core[0]) -
                                          std::atan2(-(row - delta[1]), col - delta[0]));
        }
    }
    record->fClass = 1;
    record->nc = record->nd = 1;
    record->cx1 = static_cast<int>(core[0]), record->cy1 = static_cast<int>(core[1]);
    record->dx1 = static_cast<int>(delta[0]), record->dy1 = static_cast<int>(delta[1]);
}

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Arguments: average period, vector path (0 plain, 1 sse2, 2 avx2, 3 avx512).
void BM_RidgeGrowth(benchmark::State& state) {
    const float period = static_cast<float>(state.range(0));
    const auto path = static_cast<EVectorPath>(state.range(1));
    if (!VectorPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const CScopedVectorPath onPath(path);
    SetImageGeometry(2, 1);  // 672 x 816 canvas
    CDirMat field;
    SDirMapParams record;
    LoopField(&field, &record);
    int passes = 0;
    long long blocks = 0;
    long long multiplyAdds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RidgePatternGenerator gen(&field, &record);
        RandSeed(1);
        gen.GenerateFrequencyMap(period, nullptr);
        gen.InitSeeds(0.001, nullptr);
        state.ResumeTiming();
        gen.Grow(nullptr, nullptr, 12, nullptr);
        state.PauseTiming();
        passes = gen.GetPassCount();
        blocks = gen.GetFilteredBlockCount();
        // s (4 + h) per pixel of a 4 x 4 block; sizes taken from the cells.
        multiplyAdds = 0;
        for (int row = 0; row < g_GridHeight; ++row) {
            for (int col = 0; col < g_GridWidth; ++col) {
                const int s = gen.Cell(col, row).size;
                multiplyAdds += s;  // placeholder weight, scaled below
            }
        }
        const double meanSize = static_cast<double>(multiplyAdds) / (g_GridWidth * g_GridHeight);
        multiplyAdds = static_cast<long long>(blocks * 16 * meanSize * (4 + meanSize / 2));
        state.ResumeTiming();
    }
    state.counters["passes"] = passes;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["GMulAdd"] = multiplyAdds * 1e-9;
    state.counters["maxRssMB"] = MaxRssKb() / 1024.0;
}
BENCHMARK(BM_RidgeGrowth)
    ->ArgsProduct({{10, 15}, {1, 2, 3}})
    ->ArgNames({"period", "path"})
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One 4 x 4 or 8 x 8 block per iteration; "maxDiff" is the largest difference from the plain loop.
void BM_FilterBlock(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const float period = static_cast<float>(state.range(1));
    const auto path = static_cast<EVectorPath>(state.range(2));
    if (!VectorPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const int w = 256;
    std::vector<float> src(w * w);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<float>((i * 2654435761u >> 8) % 256);
    }
    GaborFilterEntry entry;
    entry.period = period;
    entry.theta = 0.7f;
    BuildEntryKernels(&entry);
    const gabor_detail::SBlockKernels k{entry.rowKernelCos, entry.rowKernelSin, entry.colKernelCos,
                                        entry.colKernelSin, entry.size};
    std::vector<float> dst(src.size(), 0.0f);
    std::vector<float> ref(src.size(), 0.0f);
    const int x0 = 120;
    const int y0 = 120;
    gabor_detail::FilterBlockScalar(src.data(), ref.data(), w, k, x0, y0, x0 + side, y0 + side);
    const gabor_detail::SquareBlockFilter filter = gabor_detail::SquareFilterFor(path, side);
    const auto run = [&] { filter(src.data(), w, k, x0, y0, dst.data() + y0 * w + x0, w); };
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    float maxDiff = 0.0f;
    for (size_t i = 0; i < dst.size(); ++i) {
        maxDiff = std::fmax(maxDiff, std::fabs(dst[i] - ref[i]));
    }
    const int h = entry.size / 2;
    const double perBlock = static_cast<double>(entry.size) * 2 * side * ((side + 2 * h) + side);
    state.counters["maxDiff"] = maxDiff;
    state.counters["MulAdd/s"] = benchmark::Counter(perBlock, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilterBlock)->ArgsProduct({{4, 8}, {10, 15}, {0, 1, 2}})->ArgNames({"side", "period", "path"});

}  // namespace
