#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/CDistortionSolver.h"
#include "engine/distortion/ImageRemap.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

// The 672 x 816 canvas (500 dpi, largest area) with ridges of period 9 pixels.
CBmpImage MakeCanvas() {
    CBmpImage image(672, 816);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>(127.5 + 127.0 * std::sin((x * 0.8 + y * 0.6) * 0.698)));
    return image;
}

// Contact ellipse and elasticity of the step's defaults, with a motion near the batch limits.
// A fresh solver per iteration, so that every warp solves its field (none kept from the last).
void BM_RemapCanvas(benchmark::State& state) {
    const CBmpImage source = MakeCanvas();
    const SContactEllipse ellipse = MakeContactEllipse(336.0f, 408.0f, 67.2f, 116.57143f);
    SDistortionParams params = MakeDistortionParams(&ellipse, 1.6f, 10.0f, -15.0f, 336.0f, 408.0f,
                                                    static_cast<float>(state.range(0)), nullptr);
    CBmpImage image = source;
    for (auto _ : state) {
        CDistortionSolver solver;
        params.solver = &solver;
        image.CopyData(source);
        RemapImage(image, params, 255);
        benchmark::DoNotOptimize(image.pixels);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(source.pixelCount));
}
BENCHMARK(BM_RemapCanvas)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The orientation map and the frequency image of the same canvas (500 dpi, 168 x 204 cells).
struct SMapFixture {
    SMapFixture() {
        SetImageGeometry(2, 1);
        map.Alloc(g_CanvasWidth / 4, g_CanvasHeight / 4);
        for (int r = 0; r < map.GetHeight(); ++r)
            for (int c = 0; c < map.GetWidth(); ++c)
                *map.At(r, c) = 0.3 + 0.004 * c - 0.002 * r;
        freq.Create(g_CanvasWidth, g_CanvasHeight, 90);
    }
    CDirMat map;
    CBmpImage freq;
    SContactEllipse ellipse = MakeContactEllipse(336.0f, 408.0f, 67.2f, 116.57143f);
};

void BM_DirMatDistortion(benchmark::State& state) {
    SMapFixture f;
    SDistortionParams params =
        MakeDistortionParams(&f.ellipse, 1.6f, 10.0f, -15.0f, 336.0f, 408.0f, 8.0f, nullptr);
    for (auto _ : state) {
        CDistortionSolver solver;
        params.solver = &solver;
        CDirMat map = f.map;
        map.ApplyDistortion(&params);
        benchmark::DoNotOptimize(map.At(0, 0));
    }
}
BENCHMARK(BM_DirMatDistortion)->Unit(benchmark::kMillisecond);

// The frequency image alone, its field solved in the call.
void BM_FrequencyDistortion(benchmark::State& state) {
    SMapFixture f;
    SDistortionParams params =
        MakeDistortionParams(&f.ellipse, 1.6f, 10.0f, -15.0f, 336.0f, 408.0f, 8.0f, nullptr);
    for (auto _ : state) {
        CDistortionSolver solver;
        params.solver = &solver;
        CBmpImage freq = f.freq;
        f.map.ApplyDistortionWithFrequency(&freq, &params);
        benchmark::DoNotOptimize(freq.pixels);
    }
}
BENCHMARK(BM_FrequencyDistortion)->Unit(benchmark::kMillisecond);

// Everything step 7 moves for one impression that saves all its files: the image, the clean
// ridge image, the orientation map and the frequency image, with the engine's one solver.
void BM_ImpressionDistortion(benchmark::State& state) {
    SMapFixture f;
    const CBmpImage source = MakeCanvas();
    SDistortionParams params =
        MakeDistortionParams(&f.ellipse, 1.6f, 10.0f, -15.0f, 336.0f, 408.0f, 8.0f, nullptr);
    CBmpImage image = source;
    CBmpImage ridges = source;
    for (auto _ : state) {
        CDistortionSolver solver;
        params.solver = &solver;
        image.CopyData(source);
        RemapImage(image, params, 255);
        CDirMat map = f.map;
        map.ApplyDistortion(&params);
        ridges.CopyData(source);
        RemapImage(ridges, params, -1);
        CBmpImage freq = f.freq;
        f.map.ApplyDistortionWithFrequency(&freq, &params);
        benchmark::DoNotOptimize(image.pixels);
        benchmark::DoNotOptimize(ridges.pixels);
        benchmark::DoNotOptimize(freq.pixels);
        benchmark::DoNotOptimize(map.At(0, 0));
    }
}
BENCHMARK(BM_ImpressionDistortion)->Unit(benchmark::kMillisecond);

}  // namespace
