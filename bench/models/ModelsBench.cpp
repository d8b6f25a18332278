// Steps 1 and 2 on the largest canvas (1344 x 1632 pixels, 168 x 204 cells at 1000 dpi).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/OrientationField.h"
#include "engine/models/SingularityModels.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"

namespace {

void BM_DrawFingerprintMask(benchmark::State& state) {
    // Comes first, because the size of dist and the item count below are read from the globals it
    // sets.
    SetImageGeometry(2, 2);
    CBmpImage mask, grid;
    std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
    int cx = 0, cy = 0;
    for (auto _ : state) {
        DrawFingerprintMask(300, 320, 560, 200, 120, &mask, &grid, dist.get(), &cx, &cy);
        benchmark::DoNotOptimize(mask.pixels);
    }
    // Items are canvas pixels here; the orientation benchmark below counts grid cells, 168 x 204 =
    // 34272 per iteration.
    state.SetItemsProcessed(state.iterations() * g_CanvasArea);
}
BENCHMARK(BM_DrawFingerprintMask)->Unit(benchmark::kMillisecond);

void BM_ComputeOrientationFieldWhorl(benchmark::State& state) {
    SetImageGeometry(2, 2);
    SDirMapParams rec;
    // The class is an input: SetClassParameters receives it only through the record, so it must be
    // set before the call.
    rec.fClass = kClassWhorl;
    // Seeded before the parameters are made, so that each run computes the field of the same
    // whorl.
    RandSeed(1);
    SetClassParameters(&rec, false, 918.0, g_CanvasWidth / 2, g_CanvasHeight / 2);
    CDirMat map;
    for (auto _ : state) {
        ComputeOrientationField(rec, &map);
        benchmark::DoNotOptimize(map.At(0, 0));
    }
    state.SetItemsProcessed(state.iterations() * g_GridWidth * g_GridHeight);
}
BENCHMARK(BM_ComputeOrientationFieldWhorl)->Unit(benchmark::kMicrosecond);

void BM_SetClassParametersWhorl(benchmark::State& state) {
    // The 500 dpi canvas, unlike the two benchmarks above; the width passed below is halved to
    // match, 918 / 2 = 459.
    SetImageGeometry(2, 1);
    // Seeded once outside the loop, so random draws run on from one iteration to the next instead
    // of repeating.
    RandSeed(1);
    SDirMapParams rec;
    for (auto _ : state) {
        rec.fClass = kClassWhorl;
        SetClassParameters(&rec, false, 459.0, g_CanvasWidth / 2, g_CanvasHeight / 2);
        benchmark::DoNotOptimize(rec.cx1);
    }
}
BENCHMARK(BM_SetClassParametersWhorl)->Unit(benchmark::kMicrosecond);

}  // namespace
