// Minutiae extraction, pores and the pressure/dryness morphology on a loop grown on the
// largest sensor canvas at 500 dpi.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "engine/skin/SkinConditions.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/SStructElement.h"
#include "foundation/random/Random.h"

namespace {

// The constructor sets the global image geometry first, since the grid and canvas sizes read here
// and in the benchmarks come from it. The generator receives the addresses of field and record, so
// both are declared before it and are destroyed after it.
struct SGrown {
    CDirMat field;
    SDirMapParams record;
    std::unique_ptr<RidgePatternGenerator> generator;
    CBmpImage pattern;

    SGrown() {
        SetImageGeometry(2, 1);  // 672 x 816 canvas
        field.Alloc(g_GridWidth, g_GridHeight);
        const double core[2] = {g_GridWidth * 0.48, g_GridHeight * 0.42};
        const double delta[2] = {g_GridWidth * 0.62, g_GridHeight * 0.62};
        // The ridge direction is half the angle around the core less half the angle around the
        // delta. One turn around either point changes it by pi, which is the same ridge direction
        // again, so the field closes up. Rows grow downwards, hence the minus sign.
        for (int row = 0; row < g_GridHeight; ++row)
            for (int col = 0; col < g_GridWidth; ++col)
                *field.At(row, col) = 0.5 * (std::atan2(-(row - core[1]), col - core[0]) -
                                             std::atan2(-(row - delta[1]), col - delta[0]));
        record.fClass = 1;
        record.nc = record.nd = 1;
        record.cx1 = static_cast<int>(core[0]), record.cy1 = static_cast<int>(core[1]);
        record.dx1 = static_cast<int>(delta[0]), record.dy1 = static_cast<int>(delta[1]);
        generator = std::make_unique<RidgePatternGenerator>(&field, &record);
        RandSeed(42);
        generator->GenerateFrequencyMap(9.0f, nullptr);
        generator->InitSeeds(0.0008, nullptr);
        generator->Grow(nullptr, nullptr, 12, nullptr);
        // Kept apart from the generator's own image, which BM_AddPores restores from this one on
        // every pass.
        pattern = generator->ridgeImage;
    }
};

// Built on the first call and shared by the benchmarks after that; they call it ahead of their
// loops, so growing the pattern is not timed.
SGrown& Grown() {
    static SGrown grown;
    return grown;
}

void BM_ExtractMinutiae(benchmark::State& state) {
    SGrown& g = Grown();
    CMinutiaeTemplate t;
    for (auto _ : state) {
        CMinutiaeTemplate::ExtractMinutiae(g.pattern, t);
        benchmark::DoNotOptimize(t.minutiae.data());
    }
    state.counters["minutiae"] = t.GetMinutiaCount();
}
BENCHMARK(BM_ExtractMinutiae)->Unit(benchmark::kMillisecond);

void BM_AddPores(benchmark::State& state) {
    SGrown& g = Grown();
    for (auto _ : state) {
        // Image, pore mask and random seed are reset so that each pass starts from the same state.
        // The resets are part of the measured time.
        g.generator->ridgeImage.CopyData(g.pattern);
        g.generator->poreMask.Create(g_CanvasWidth, g_CanvasHeight, 0);
        RandSeed(7);
        g.generator->AddPores(0.15, 55.0, 4.5);
    }
}
BENCHMARK(BM_AddPores)->Unit(benchmark::kMillisecond);

void BM_PressureDryness(benchmark::State& state) {
    SGrown& g = Grown();
    // Owned keeps the elements alive, while elements is the array of plain pointers that
    // ApplyPressureOrDryness takes.
    std::array<std::unique_ptr<SStructElement>, kPressureElementCount> owned;
    std::array<const SStructElement*, kPressureElementCount> elements{};
    for (int i = 0; i < kPressureElementCount; ++i) {
        owned[i] = CreatePressureElement(i, g_Resolution, g_CanvasWidth);
        elements[i] = owned[i].get();
    }
    std::vector<int> index(static_cast<size_t>(g_CanvasArea));
    CBmpImage mask;
    mask.Create(g_CanvasWidth, g_CanvasHeight, 0);
    CBmpImage image;
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh copy each time, as the call works on the image in place and would otherwise
        // build on its previous result.
        image = g.pattern;
        RandSeed(3);
        ApplyPressureOrDryness(&image, level, elements.data(), index.data(), mask);
    }
}
BENCHMARK(BM_PressureDryness)->Arg(3)->Arg(-3)->Unit(benchmark::kMillisecond);

void BM_LevelNoiseMap(benchmark::State& state) {
    // Called only for its side effect: the geometry has to be set before g_CanvasArea sizes the
    // buffer, even if this benchmark runs alone.
    Grown();
    std::vector<int> index(static_cast<size_t>(g_CanvasArea));
    for (auto _ : state) {
        RandSeed(3);
        MakeLevelNoiseMap(24, index.data());
    }
}
BENCHMARK(BM_LevelNoiseMap)->Unit(benchmark::kMillisecond);

}  // namespace
