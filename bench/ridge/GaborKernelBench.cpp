// The kernels of a growth on the largest 500 dpi canvas: one by one with BuildGaborKernels, or in
// runs with CGaborKernelBatch as the growth builds them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/ridge/GaborFilter.h"
#include "foundation/simd/VectorPath.h"

namespace {

constexpr int kGridWidth = 168;  // 672 x 816 pixels in 4 x 4 cells
constexpr int kGridHeight = 204;
constexpr int kCells = kGridWidth * kGridHeight;

// Periods between 8 and 12 pixels and orientations over half a turn, both varying smoothly over
// the grid as in a grown fingerprint.
std::vector<GaborFilterEntry> Cells() {
    std::vector<GaborFilterEntry> cells(kCells);
    for (int row = 0; row < kGridHeight; ++row) {
        for (int col = 0; col < kGridWidth; ++col) {
            GaborFilterEntry& cell = cells[static_cast<size_t>(row) * kGridWidth + col];
            cell.period = static_cast<float>(10.0 + 2.0 * std::sin(col * 0.05) * std::cos(row * 0.04));
            cell.theta = static_cast<float>(std::atan2(row - 90.0, col - 80.0) * 0.5 + 0.8);
        }
    }
    return cells;
}

// Arguments: batch (0 one by one, 1 in runs), vector path (0 plain .. 3 AVX-512).
void BM_GaborKernels(benchmark::State& state) {
    const bool batched = state.range(0) != 0;
    const auto path = static_cast<EVectorPath>(state.range(1));
    if (!VectorPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const CScopedVectorPath onPath(path);
    const std::vector<GaborFilterEntry> cells = Cells();
    std::vector<float*> blocks;
    std::vector<float> arena;
    size_t floats = 0;
    std::vector<int> taps(kCells);
    for (int i = 0; i < kCells; ++i) {
        BuildGaborKernels(&cells[i], nullptr, nullptr, nullptr, nullptr, &taps[i]);
        floats += 4 * static_cast<size_t>(taps[i]);
    }
    arena.resize(floats);
    float* at = arena.data();
    for (int i = 0; i < kCells; ++i) {
        blocks.push_back(at);
        at += 4 * static_cast<size_t>(taps[i]);
    }
    CGaborKernelBatch batch;
    for (auto _ : state) {
        if (batched) {
            for (int i = 0; i < kCells; ++i) {
                batch.Add(&cells[i], blocks[i]);
            }
            batch.Flush();
        } else {
            for (int i = 0; i < kCells; ++i) {
                float* b = blocks[i];
                const int n = taps[i];
                BuildGaborKernels(&cells[i], b, b + 2 * n, b + n, b + 3 * n, &taps[i]);
            }
        }
        benchmark::DoNotOptimize(arena.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCells);
}
BENCHMARK(BM_GaborKernels)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->ArgNames({"batch", "path"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
