/*
 * Times the background and contrast step on a synthetic canvas. A generator is trained once from
 * seeded random samples and handed to the step through an array, and the timed loop then calls the
 * step repeatedly on the same input. Training and canvas setup stay outside the measured time.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/background/BackgroundContrast.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"

namespace {

// A model of the trained size (96 x 128, 12 components) from random surfaces.
std::unique_ptr<CCorvelBackgroundGenerator> MakeGenerator() {
    constexpr int kW = 96, kH = 128, kSamples = 24;
    RandSeed(1);
    auto g = std::make_unique<CCorvelBackgroundGenerator>();
    g->width = kW;
    g->height = kH;
    // Each row is one sample and each column one pixel, so x[r][c] is pixel c of sample r.
    CNFloatMatrix x(kW * kH, kSamples);
    for (int r = 0; r < kSamples; ++r)
        for (int c = 0; c < kW * kH; ++c)
            x[r][c] = static_cast<float>(230.0 + 8.0 * RandNormal());
    g->model.SetDim(kW * kH);
    g->model.SetK(12);
    g->model.Compute(x);
    return g;
}

// Step 10 on the largest canvas at 500 dpi, with and without a background.
void BM_BackgroundStep(benchmark::State& state) {
    // Must come first, since the canvas and output sizes read below are globals that depend on it.
    SetImageGeometry(2, 1);
    CCorvelBackgroundGeneratorArray generators;
    generators.Add(MakeGenerator());
    CBmpImage in(g_CanvasWidth, g_CanvasHeight);
    // As 7 and 256 share no factor, the pattern passes through all 256 grey levels before
    // repeating.
    for (int i = 0; i < in.pixelCount; ++i)
        in.pixels[i] = static_cast<uint8_t>(i * 7 % 256);
    SBackgroundStepParams params;
    params.ctrLev = 20;
    params.gamma = 5;
    params.bkType = static_cast<int>(state.range(0));
    params.bkN = 3;
    params.outputWidth = g_OutputWidth;
    params.outputHeight = g_OutputHeight;
    params.canvasWidth = g_CanvasWidth;
    params.canvasHeight = g_CanvasHeight;
    CBmpImage out;
    for (auto _ : state) {
        ApplyBackgroundAndContrastStep(in, out, params, generators);
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetItemsProcessed(state.iterations() * in.pixelCount);
}
BENCHMARK(BM_BackgroundStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
