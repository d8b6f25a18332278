/*
 * Times four operations on an orientation map: affine transform, change of resolution,
 * interpolation at pixels and serialising to memory. Every benchmark builds the same synthetic
 * field before its loop. The two that modify the map work on a new copy in each iteration, so the
 * copy is part of their time.
 */
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "platform/io/CByteSink.h"

namespace {

// The largest grid (168 x 204 cells) with a smooth field and an undefined border.
CDirMat CanvasField() {
    SetImageGeometry(2, 1);
    CDirMat m;
    m.Alloc(g_GridWidth, g_GridHeight);
    // With 168 x 204 cells the 20-cell border leaves 128 x 164 defined. Halving atan2 keeps angles
    // within -pi/2 to pi/2, and its jump of 2 pi becomes pi, which is the same undirected
    // orientation.
    for (int r = 0; r < m.GetHeight(); ++r)
        for (int c = 0; c < m.GetWidth(); ++c)
            *m.At(r, c) = (c < 20 || r < 20 || c >= m.GetWidth() - 20 || r >= m.GetHeight() - 20)
                              ? kUndefinedAngle
                              : 0.5 * std::atan2(r - 100.0, c - 84.0);
    return m;
}

void BM_Transform(benchmark::State& state) {
    const CDirMat field = CanvasField();
    for (auto _ : state) {
        CDirMat m = field;
        m.Transform(SAffineParams{0.03f, -0.02f, 17, 0.5f, 0.5f, 1, 1});
        benchmark::DoNotOptimize(m.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * field.GetWidth() * field.GetHeight());
}
BENCHMARK(BM_Transform)->Unit(benchmark::kMillisecond);

void BM_ChangeResolution1000(benchmark::State& state) {
    const CDirMat field = CanvasField();
    for (auto _ : state) {
        CDirMat m = field;
        m.ChangeResolution(g_CanvasWidth, g_CanvasHeight, 1000);
        benchmark::DoNotOptimize(m.At(0, 0));
    }
}
BENCHMARK(BM_ChangeResolution1000)->Unit(benchmark::kMillisecond);

void BM_InterpolateAtPixel(benchmark::State& state) {
    const CDirMat field = CanvasField();
    for (auto _ : state) {
        double sum = 0;
        // 200 rows by 167 columns give 33400 interpolations per iteration, and the sum keeps them
        // from being optimised away.
        for (int y = 100; y < 700; y += 3)
            for (int x = 100; x < 600; x += 3)
                sum += field.InterpolateAtPixel(x, y);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_InterpolateAtPixel)->Unit(benchmark::kMillisecond);

void BM_WriteDirImg(benchmark::State& state) {
    const CDirMat field = CanvasField();
    for (auto _ : state) {
        CMemorySink sink;
        benchmark::DoNotOptimize(field.WriteDirImg(sink));
    }
}
BENCHMARK(BM_WriteDirImg)->Unit(benchmark::kMicrosecond);

}  // namespace
