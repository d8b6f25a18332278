// Ridge growth on the largest sensor canvas at 500 and 1000 dpi, and the Gabor block filters per path.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// FNV-1a over the canvas's bytes.
uint32_t HashCanvas(const float* canvas, int count) {
    uint32_t hash = 2166136261u;
    const auto* bytes = reinterpret_cast<const unsigned char*>(canvas);
    for (size_t i = 0; i < static_cast<size_t>(count) * sizeof(float); ++i) {
        hash = (hash ^ bytes[i]) * 16777619u;
    }
    return hash;
}

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// ---- The arithmetic bound of a growth ----
//
// A growth needs about GMulAdd multiply-adds: a 4 x 4 block of s taps (h = s / 2) takes
// 2 x 4 (4 + 2h) s in its row pass and 2 x 16 s in its column pass (an 8 x 8 block 2 x 8
// (8 + 2h) s and 2 x 64 s). Without contraction a multiply-add is a multiply and an add,
// separate instructions; a core with two multiply pipes and two add pipes of the vector width
// issues per cycle two of each, so with 4-, 8- and 16-lane vectors at most 8, 16 and 32
// multiply-adds (a core that splits 512-bit operations in two halves gets 16 on the 16-lane
// path). Nothing else the growth does (loads, clamps, bookkeeping) is counted, so no path can
// beat
//   bound = GMulAdd / (multiply-adds per cycle x clock).
// Rather than trust a processor table, the benchmark measures both: the clock by a chain of
// dependent integer adds (one a cycle), the multiply-adds per cycle by eight independent
// multiply-add chains on the path's vectors, each timed over a fixed count with the steady clock
// (the 4-lane path's two-operand instructions reach fewer than 8). Reported: clockGHz,
// mulAddPerCycle, boundMs and ratio = mean growth time / bound.
//
// Why the ratio stays well above 1: the row pass needs an unaligned vector load for every two
// multiplies, most of them split over two cache lines, so even the bare row loop of a group of
// four blocks stays below the multiply-add rate; the per-lane kernel tables of each group or
// pair, the column pass through the scratch rows and the clamps add to that; and outside the
// filter a growth builds every cell's kernels once (trigonometry in double precision), streams
// about 7 MB of kernels through the cache in every pass and keeps the per-cell figures current.

#if defined(__x86_64__)
double SecondsOf(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Cycles per second: eight dependent adds per loop trip, one cycle each.
double MeasureClock() {
    constexpr long kAdds = 400'000'000;
    uint64_t x = 0;
    double best = 1e300;
    for (int rep = 0; rep < 3; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < kAdds; i += 8) {
            asm volatile(
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                : "+r"(x));
        }
        best = std::min(best, SecondsOf(start));
    }
    return kAdds / best;
}

// Eight accumulators a = a + m x, x hidden from the compiler in each trip so that nothing is
// hoisted: 8 x lanes multiply-adds per trip (eight chains and eight multipliers fit sixteen registers).
#define CORVEL_PEAK_LOOP(Vec, set1, mul, add, lanes, constraint)                            \
    Vec a[8];                                                                               \
    Vec m[8];                                                                               \
    Vec x = set1(1e-9f);                                                                    \
    for (int q = 0; q < 8; ++q) {                                                           \
        a[q] = set1(static_cast<float>(q));                                                 \
        m[q] = set1(1.0f - static_cast<float>(q) * 1e-4f);                                  \
    }                                                                                       \
    for (long i = 0; i < trips; ++i) {                                                      \
        _Pragma("GCC unroll 8") for (int q = 0; q < 8; ++q) a[q] = add(a[q], mul(m[q], x)); \
        asm volatile("" : constraint(x));                                                   \
    }                                                                                       \
    Vec sum = a[0];                                                                         \
    for (int q = 1; q < 8; ++q) {                                                           \
        sum = add(sum, a[q]);                                                               \
    }                                                                                       \
    benchmark::DoNotOptimize(sum);                                                          \
    return 8.0 * (lanes) * static_cast<double>(trips)

double PeakSse(long trips) {
    CORVEL_PEAK_LOOP(__m128, _mm_set1_ps, _mm_mul_ps, _mm_add_ps, 4, "+x");
}
__attribute__((target("avx2"))) double PeakAvx2(long trips) {
    CORVEL_PEAK_LOOP(__m256, _mm256_set1_ps, _mm256_mul_ps, _mm256_add_ps, 8, "+x");
}
__attribute__((target("avx512f"))) double PeakAvx512(long trips) {
    CORVEL_PEAK_LOOP(__m512, _mm512_set1_ps, _mm512_mul_ps, _mm512_add_ps, 16, "+v");
}
#undef CORVEL_PEAK_LOOP

// Multiply-adds per second of a path's vectors at their best.
double MeasurePeakMulAdds(EVectorPath path) {
    constexpr long kTrips = 20'000'000;
    double best = 0.0;
    for (int rep = 0; rep < 3; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        const double mulAdds = path == EVectorPath::kAvx512 ? PeakAvx512(kTrips)
                               : path == EVectorPath::kAvx2 ? PeakAvx2(kTrips)
                                                            : PeakSse(kTrips);
        best = std::max(best, mulAdds / SecondsOf(start));
    }
    return best;
}
#endif

// A loop grown on the largest sensor canvas at resolution index `resolution` (1: 500 dpi, 672 x
// 816, 4 x 4 cells; 2: 1000 dpi, 1344 x 1632, 8 x 8 cells). Arguments: average period, vector
// path (0 plain, 1 sse2, 2 avx2, 3 avx512).
void RidgeGrowth(benchmark::State& state, int resolution) {
    const float period = static_cast<float>(state.range(0));
    const auto path = static_cast<EVectorPath>(state.range(1));
    if (!VectorPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const CScopedVectorPath onPath(path);
    SetImageGeometry(2, resolution);
    const int side = GridCellSize(g_Resolution);
    CDirMat field;
    SDirMapParams record;
    LoopField(&field, &record);
    int passes = 0;
    long long blocks = 0;
    long long multiplyAdds = 0;
    double growSeconds = 0.0;
    int grows = 0;
    uint32_t canvasHash = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RidgePatternGenerator gen(&field, &record);
        RandSeed(1);
        gen.GenerateFrequencyMap(period, nullptr);
        gen.InitSeeds(0.001, nullptr);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        gen.Grow(nullptr, nullptr, 12, nullptr);
        growSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++grows;
        state.PauseTiming();
        passes = gen.GetPassCount();
        blocks = gen.GetFilteredBlockCount();
        // 4 e s (e + h) per block of side e (s taps, h = s / 2); sizes taken from the cells.
        multiplyAdds = 0;
        for (int row = 0; row < g_GridHeight; ++row) {
            for (int col = 0; col < g_GridWidth; ++col) {
                const int s = gen.Cell(col, row).size;
                multiplyAdds += s;  // placeholder weight, scaled below
            }
        }
        const double meanSize = static_cast<double>(multiplyAdds) / (g_GridWidth * g_GridHeight);
        multiplyAdds = static_cast<long long>(blocks * 4 * side * meanSize * (side + meanSize / 2));
        canvasHash = HashCanvas(gen.GetCanvas(), g_CanvasArea);
        state.ResumeTiming();
    }
    state.counters["passes"] = passes;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["GMulAdd"] = multiplyAdds * 1e-9;
    state.counters["maxRssMB"] = MaxRssKb() / 1024.0;
    state.counters["growMs"] = growSeconds / grows * 1e3;
    // The grown canvas: every path and every change to the growth's speed must keep it.
    char label[32];
    std::snprintf(label, sizeof label, "canvas %08x", canvasHash);
    state.SetLabel(label);
#if defined(__x86_64__)
    if (path != EVectorPath::kPlain) {
        const double clock = MeasureClock();
        const double peak = MeasurePeakMulAdds(path);
        const double boundSeconds = static_cast<double>(multiplyAdds) / peak;
        state.counters["clockGHz"] = clock * 1e-9;
        state.counters["mulAddPerCycle"] = peak / clock;
        state.counters["boundMs"] = boundSeconds * 1e3;
        state.counters["ratio"] = growSeconds / grows / boundSeconds;
    }
#endif
}

void BM_RidgeGrowth(benchmark::State& state) {
    RidgeGrowth(state, 1);
}
BENCHMARK(BM_RidgeGrowth)
    ->ArgsProduct({{10, 15}, {1, 2, 3}})
    ->ArgNames({"period", "path"})
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same at 1000 dpi, periods doubled: 8 x 8 blocks.
void BM_RidgeGrowth1000(benchmark::State& state) {
    RidgeGrowth(state, 2);
}
BENCHMARK(BM_RidgeGrowth1000)
    ->ArgsProduct({{20}, {0, 1, 2, 3}})
    ->ArgNames({"period", "path"})
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A kBlockCanvas-square canvas of scattered grey values for the block filters (or one `width`
// columns wide).
constexpr int kBlockCanvas = 256;
std::vector<float> BlockCanvas(int width = kBlockCanvas) {
    std::vector<float> src(static_cast<size_t>(width) * kBlockCanvas);
    for (size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<float>((i * 2654435761u >> 8) % 256);
    }
    return src;
}

// The kernels of a block of `period` and `theta`, kept by entry.
gabor_detail::SBlockKernels BlockKernels(GaborFilterEntry* entry, float period, float theta) {
    entry->period = period;
    entry->theta = theta;
    BuildEntryKernels(entry);
    return {entry->rowKernelCos, entry->rowKernelSin, entry->colKernelCos, entry->colKernelSin, entry->size};
}

// Reported as "maxDiff": the largest difference of a fast filter's canvas from the plain loops'.
void ReportMaxDiff(benchmark::State& state, const std::vector<float>& dst, const std::vector<float>& ref) {
    float maxDiff = 0.0f;
    for (size_t i = 0; i < dst.size(); ++i) {
        maxDiff = std::fmax(maxDiff, std::fabs(dst[i] - ref[i]));
    }
    state.counters["maxDiff"] = maxDiff;
}

// One 4 x 4 or 8 x 8 block per iteration; "maxDiff" is the largest difference from the plain loop.
void BM_FilterBlock(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const float period = static_cast<float>(state.range(1));
    const auto path = static_cast<EVectorPath>(state.range(2));
    if (!VectorPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const int w = kBlockCanvas;
    const std::vector<float> src = BlockCanvas();
    GaborFilterEntry entry;
    const gabor_detail::SBlockKernels k = BlockKernels(&entry, period, 0.7f);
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
    ReportMaxDiff(state, dst, ref);
    const int h = entry.size / 2;
    const double perBlock = static_cast<double>(entry.size) * 2 * side * ((side + 2 * h) + side);
    state.counters["MulAdd/s"] = benchmark::Counter(perBlock, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilterBlock)->ArgsProduct({{4, 8}, {10, 15}, {0, 1, 2}})->ArgNames({"side", "period", "path"});

// Adjacent 4 x 4 blocks through a group filter: four through the AVX-512 group one or two
// through the AVX2 pair one, periods p, p + 0.1, p + 0.2, p + 0.3 (one kernel size) or p, p + 1,
// p, p + 0.5 (two sizes); "maxDiff" against the plain loops.
void BM_FilterGroup(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const float period = static_cast<float>(state.range(1));
    const bool mixed = state.range(2) != 0;
    const EVectorPath path = count == 4 ? EVectorPath::kAvx512 : EVectorPath::kAvx2;
    const gabor_detail::GroupBlockFilter group =
        count == 4 ? gabor_detail::GroupFilterFor(path) : gabor_detail::PairFilterFor(path);
    if (!VectorPathAvailable(path) || group == nullptr) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const int w = kBlockCanvas;
    const std::vector<float> src = BlockCanvas();
    GaborFilterEntry entries[4];
    gabor_detail::SBlockKernels k[4];
    const float periods[4] = {period, period + (mixed ? 1.0f : 0.1f), period + (mixed ? 0.0f : 0.2f),
                              period + (mixed ? 0.5f : 0.3f)};
    double perGroup = 0.0;
    for (int c = 0; c < count; ++c) {
        k[c] = BlockKernels(&entries[c], periods[c], 0.7f + 0.1f * c);
        perGroup += static_cast<double>(k[c].size) * 2 * 4 * ((4 + 2 * (k[c].size / 2)) + 4);
    }
    std::vector<float> dst(src.size(), 0.0f);
    std::vector<float> ref(src.size(), 0.0f);
    const int x0 = 120;
    const int y0 = 120;
    for (int c = 0; c < count; ++c) {
        gabor_detail::FilterBlockScalar(src.data(), ref.data(), w, k[c], x0 + 4 * c, y0, x0 + 4 * c + 4,
                                        y0 + 4);
    }
    for (auto _ : state) {
        group(src.data(), w, k, count, x0, y0, dst.data() + y0 * w + x0, w);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    ReportMaxDiff(state, dst, ref);
    state.counters["MulAdd/s"] = benchmark::Counter(perGroup, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilterGroup)->ArgsProduct({{2, 4}, {10, 15}, {0, 1}})->ArgNames({"blocks", "period", "mixed"});

// Two adjacent 8 x 8 blocks, periods p and p + 0.1 (one kernel size) or p and p + 1 (two sizes):
// path 2 filters them one after the other with the AVX2 block filter, path 3 together with the
// AVX-512 pair filter; "maxDiff" against the plain loops.
void BM_FilterPair8(benchmark::State& state) {
    const float period = static_cast<float>(state.range(0));
    const bool mixed = state.range(1) != 0;
    const auto path = static_cast<EVectorPath>(state.range(2));
    const gabor_detail::GroupBlockFilter pair = gabor_detail::Pair8FilterFor(EVectorPath::kAvx512);
    if (!VectorPathAvailable(path) || (path == EVectorPath::kAvx512 && pair == nullptr)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const gabor_detail::SquareBlockFilter block = gabor_detail::SquareFilterFor(EVectorPath::kAvx2, 8);
    // Rows as far apart as those of the 1000 dpi canvas (1344 columns).
    const int w = 1344;
    const std::vector<float> src = BlockCanvas(w);
    GaborFilterEntry entries[2];
    gabor_detail::SBlockKernels k[2];
    double perPair = 0.0;
    for (int c = 0; c < 2; ++c) {
        k[c] = BlockKernels(&entries[c], period + (mixed ? 1.0f : 0.1f) * static_cast<float>(c),
                            0.7f + 0.1f * static_cast<float>(c));
        perPair += static_cast<double>(k[c].size) * 2 * 8 * ((8 + 2 * (k[c].size / 2)) + 8);
    }
    std::vector<float> dst(src.size(), 0.0f);
    std::vector<float> ref(src.size(), 0.0f);
    const int x0 = 112;
    const int y0 = 120;
    for (int c = 0; c < 2; ++c) {
        gabor_detail::FilterBlockScalar(src.data(), ref.data(), w, k[c], x0 + 8 * c, y0, x0 + 8 * c + 8,
                                        y0 + 8);
    }
    float* out = dst.data() + y0 * w + x0;
    for (auto _ : state) {
        if (path == EVectorPath::kAvx512) {
            pair(src.data(), w, k, 2, x0, y0, out, w);
        } else {
            block(src.data(), w, k[0], x0, y0, out, w);
            block(src.data(), w, k[1], x0 + 8, y0, out + 8, w);
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    ReportMaxDiff(state, dst, ref);
    state.counters["MulAdd/s"] = benchmark::Counter(perPair, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilterPair8)->ArgsProduct({{10, 20, 30}, {0, 1}, {2, 3}})->ArgNames({"period", "mixed", "path"});

}  // namespace
