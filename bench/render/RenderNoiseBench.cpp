// Noising and rendering of the largest sensor canvas at 500 dpi (672 x 816), whole and by stage.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "engine/render/NoiseRendering.h"
#include "engine/render/SSpeckleShape.h"
#include "engine/ridge/GradientNoise.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"

namespace {

// Concentric ridges of period 9 inside an elliptic fingerprint, with its border distances.
struct SCanvas {
    CBmpImage ridges;
    // One distance per pixel, row by row, filled from the elliptic mask.
    std::vector<int> border;
    std::vector<SSpeckleShape> shapes;
    std::vector<int> cum;
    int total = 0;
    SNoiseRenderParams params;

    SCanvas() {
        // Must come first: the canvas size and g_Resolution used below are set by it.
        SetImageGeometry(2, 1);
        const int w = g_CanvasWidth, h = g_CanvasHeight;
        ridges.Create(w, h, 255);
        CBmpImage mask(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Scaling y by 0.8 stretches the rings, so the period is 9 pixels along x and 9 /
                // 0.8 = 11.25 along y. The first half of each period is ridge (0): r = 13 leaves 4
                // and is ridge, r = 14 leaves 5 and is valley (255).
                const double r = std::hypot(x - w / 2.0, (y - h / 2.0) * 0.8);
                ridges.SetPixel(y, x, std::fmod(r, 9.0) < 4.5 ? 0 : 255);
                // Half axes of 0.36 w and 0.40 h, about 242 and 326 pixels on this canvas. Inside
                // the ellipse the mask is 0.
                const double ex = (x - w / 2.0) / (0.36 * w), ey = (y - h / 2.0) / (0.40 * h);
                mask.SetPixel(y, x, ex * ex + ey * ey < 1.0 ? 0 : 255);
            }
        // Sized before DistanceTransform, which gets a bare pointer and can't grow the vector.
        border.resize(static_cast<size_t>(w) * h);
        DistanceTransform(border.data(), mask);
        GenerateSpeckleShapesFromSeed(5489, g_Resolution, w, &shapes, &cum, &total);
        // The wizard's default step parameters.
        params.resolution = g_Resolution;
        params.speckleProbability = 0.0712857;
        params.valleyProbability = 0.0033333;
        // Three times the speckle probability, about 0.214; the two have to be changed together.
        params.speckleCap = 3 * 0.0712857;
        params.scratchCount = 10;
        params.ridgeProminence = 2.02;
    }
    SSpeckleTable Table() const { return {shapes, cum, total}; }
};

// Built once on first use and const, so no benchmark can change the input of another. One that
// needs to write to the ridges must copy them first.
const SCanvas& Canvas() {
    static const SCanvas canvas;
    return canvas;
}

void BM_RenderNoise(benchmark::State& state) {
    const SCanvas& c = Canvas();
    CBmpImage out;
    // Seeded once, so successive iterations draw different noise and the time is an average over
    // them.
    RandSeed(1);
    for (auto _ : state) {
        RenderNoise(c.ridges, out, c.params, c.border.data(), c.Table());
        benchmark::DoNotOptimize(out.pixels);
    }
    state.SetItemsProcessed(state.iterations() * c.ridges.pixelCount);
}
BENCHMARK(BM_RenderNoise)->Unit(benchmark::kMillisecond);

// The texture on each vector path; "differing" counts pixels unlike the plain form.
void BM_RenderTexture(benchmark::State& state) {
    const auto path = static_cast<EVectorPath>(state.range(0));
    if (!VectorPathAvailable(path)) {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const SCanvas& c = Canvas();
    RandSeed(1);
    // Done once for both renders, so that the texture of the chosen path and the plain reference
    // come from the same noise and can be compared pixel by pixel.
    InitGradientNoise();
    CBmpImage texture, scalar;
    RenderTextureOnPath(&scalar, c.ridges.width, c.ridges.height, EVectorPath::kPlain);
    for (auto _ : state) {
        RenderTextureOnPath(&texture, c.ridges.width, c.ridges.height, path);
        benchmark::DoNotOptimize(texture.pixels);
    }
    // Compared after the loop, outside the measured time, on the texture of the last iteration.
    int differing = 0;
    for (int i = 0; i < texture.pixelCount; ++i)
        differing += texture.pixels[i] != scalar.pixels[i];
    state.counters["differing"] = differing;
}
BENCHMARK(BM_RenderTexture)
    ->Arg(static_cast<int>(EVectorPath::kPlain))
    ->Arg(static_cast<int>(EVectorPath::kSse2))
    ->Arg(static_cast<int>(EVectorPath::kAvx2))
    ->Unit(benchmark::kMillisecond);

void BM_ScatterSpeckles(benchmark::State& state) {
    const SCanvas& c = Canvas();
    RandSeed(1);
    InitGradientNoise();
    CBmpImage texture;
    RenderTexture(&texture, c.ridges.width, c.ridges.height);
    // Depth and texture are made once before the loop, which leaves only the scattering to be
    // timed.
    const CBmpImage depth = BinaryDistanceImage(c.ridges, kRidgeThreshold, true);
    CBmpImage image;
    for (auto _ : state) {
        // ScatterSpeckles draws into the image it is given, so each iteration needs clean ridges
        // or the speckles would pile up. The copy is kept out of the time.
        state.PauseTiming();
        image = c.ridges;
        state.ResumeTiming();
        ScatterSpeckles(&image, depth, texture, c.border.data(), c.params, c.Table());
        benchmark::DoNotOptimize(image.pixels);
    }
}
BENCHMARK(BM_ScatterSpeckles)->Unit(benchmark::kMillisecond);

// The ridge depths and the valley's first pixels, as the step makes them.
void BM_DistanceImages(benchmark::State& state) {
    const SCanvas& c = Canvas();
    for (auto _ : state) {
        const CBmpImage a = BinaryDistanceImage(c.ridges, kRidgeThreshold, true);
        const CBmpImage v = ValleyEdgeImage(c.ridges, kRidgeThreshold);
        benchmark::DoNotOptimize(a.pixels);
        benchmark::DoNotOptimize(v.pixels);
    }
}
BENCHMARK(BM_DistanceImages)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {
// Calibration: the uniform draws of one sweep without anything else.
void BM_CanvasDraws(benchmark::State& state) {
    const SCanvas& c = Canvas();
    RandSeed(1);
    for (auto _ : state) {
        double s = 0;
        // Two draws per pixel, 2 x 672 x 816 = 1096704 per iteration. Set against the time of
        // BM_RenderNoise, this shows how much the draws alone would take.
        for (int i = 0; i < 2 * c.ridges.pixelCount; ++i)
            s += RandUniform();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_CanvasDraws)->Unit(benchmark::kMillisecond);
}  // namespace
