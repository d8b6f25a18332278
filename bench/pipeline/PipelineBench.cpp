// One master fingerprint and its impressions on the largest sensor canvas at 500 dpi
// (672 x 816), every chain on, each step timed on its own.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "engine/skin/SkinConditions.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/random/Random.h"

namespace {

constexpr int kLargestArea = 2;
constexpr int kRes500 = 1;
constexpr uint32_t kFingerSeed = 1234;
constexpr uint32_t kImpressionSeed = 77;

// Plausible values of one finger and its impressions.
struct SBenchValues : IMasterValues, IImpressionValues {
    // The values go through the engine's own sampler, so they depend on the seed set in RunMaster;
    // most of the other answers are constants.
    SShapeValues Shape() override {
        SShapeValues v;
        SampleShapeParameters(2, &v.a1, &v.a2, &v.b1, &v.b2, true);
        return v;
    }
    // Reads the roll width and centre from the engine, so the engine must have set them before it
    // asks for the orientation. The class is stored before SetClassParameters is called because it
    // is an input there.
    SOrientationValues Orientation(const GenerationEngine& e) override {
        SOrientationValues v;
        v.classParams.fClass = 1;
        SetClassParameters(&v.classParams, false, e.rollWidth, e.centerX, e.centerY);
        return v;
    }
    float AveragePeriod(const GenerationEngine& e) override {
        return AverageRidgePeriodFromRollWidth(e.rollWidth);
    }
    float SeedProbability() override { return 0.00018f; }
    int PermanentScratches() override { return 3; }
    SContactValues Contact() override { return {.sktx = 0.02f, .skty = -0.03f}; }
    int PressureLevel() override { return 2; }
    // The finger's centre serves both as the fx point and as the distRc point, so the distortion
    // follows the shape drawn for the finger.
    SDistortionValues Distortion(const GenerationEngine& e) override {
        const float x = static_cast<float>(e.centerX), y = static_cast<float>(e.centerY);
        return {.fxX = x,
                .fxY = y,
                .fxA = 67.2f,
                .fxB = 116.57143f,
                .elast = 1.6f,
                .distTrX = 6.0f,
                .distTrY = -8.0f,
                .distRcX = x,
                .distRcY = y,
                .distAngle = 4.0f};
    }
    SNoiseValues Noise() override {
        return {.probN = 0.0712857, .numScr = 10, .ridgeProm = 2.02, .vNoise = 0.0033333};
    }
    SRotationValues Rotation() override {
        return {.rotRcX = 0.5f, .rotRcY = 0.5f, .rotTrX = 0.01f, .rotTrY = -0.015f, .rotAngle = 6.0f};
    }
    SBackgroundValues Background() override { return {.ctrLev = 20, .gamma = 50, .bkType = 0, .bkN = 0}; }
};

const SImpressionInputs kImpressionInputs{.crop = {.cropX = 4, .cropY = 6}};

// Steps 1 to 4 of one finger as batch generation runs them.
void RunMaster(GenerationEngine& e, bool pores) {
    // The order matters: the generator is global, and seeding it after Prepare means that nothing
    // done there can shift the finger's draws. The pore switch is set on each call because an
    // engine may be used again.
    e.Prepare();
    RandSeed(kFingerSeed);
    e.generatePores = pores;
    SBenchValues values;
    e.GenerateMaster(values, SMasterInputs{});
}

// Turns on the optional outputs, so that their cost is part of the timed master.
void SetSwitches(GenerationEngine& e) {
    e.saveIsoTemplate = true;
    e.saveSingularities = true;
    e.saveDirMap = true;
    e.saveFrequencyImage = true;
    e.saveRidgePattern = true;
}

void RunImpression(GenerationEngine& e) {
    SBenchValues values;
    e.GenerateImpression(values, kImpressionInputs);
}

// A master with pores and one impression made, and the ridge pattern without pores.
struct SPipeline {
    GenerationEngine engine;
    CBmpImage withoutPores;

    // Builds the shared state in a fixed order: geometry first, then a poreless master, then the
    // engine the benchmarks use. Both masters start from kFingerSeed, so they are of the same
    // finger. The generator is seeded again before the impression, which makes its draws
    // independent of how many the master used.
    SPipeline() {
        SetImageGeometry(kLargestArea, kRes500);
        {
            // Lives only in this scope: its ridge image is copied out and the engine is released
            // before the main one starts its master.
            GenerationEngine plain;
            RunMaster(plain, false);
            withoutPores = plain.ridgeImage;
        }
        SetSwitches(engine);
        RunMaster(engine, true);
        RandSeed(kImpressionSeed);
        RunImpression(engine);
    }
};

// Built on the first call and then shared by the benchmarks in this process. Callers fetch it
// before their timed loop, so the construction is not measured. The object is mutable: what one
// benchmark changes in the engine, the next one finds.
SPipeline& Pipeline() {
    static SPipeline pipeline;
    return pipeline;
}

void BM_MasterSteps1To4(benchmark::State& state) {
    // This call also sets the image geometry before the engine below is made; nothing else in this
    // benchmark does.
    SPipeline& p = Pipeline();
    GenerationEngine e;
    SetSwitches(e);
    for (auto _ : state)
        RunMaster(e, true);
    // Read from the last iteration, which stands for all of them because RunMaster seeds the
    // generator anew each time.
    state.counters["minutiae"] = e.extractedTemplate.GetMinutiaCount();
    benchmark::DoNotOptimize(p.engine.ridgeImage.pixels);
}
// Two iterations are fixed here instead of letting the library choose a number.
BENCHMARK(BM_MasterSteps1To4)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExtractMinutiae(benchmark::State& state) {
    SPipeline& p = Pipeline();
    CMinutiaeTemplate t;
    for (auto _ : state)
        CMinutiaeTemplate::ExtractMinutiae(p.withoutPores, t);
    // The count shows at a glance when a change made for speed also changes the result.
    state.counters["minutiae"] = t.GetMinutiaCount();
}
BENCHMARK(BM_ExtractMinutiae)->Unit(benchmark::kMillisecond);

void BM_ThinImage(benchmark::State& state) {
    SPipeline& p = Pipeline();
    // A copy, so that thresholding leaves the shared poreless pattern as it was.
    CBmpImage binary = p.withoutPores;
    // Reduces the greys to two values: 127 becomes 0 and 128 becomes 255. The two benchmark
    // arguments are these same values, so thinning is timed for each of them.
    for (int i = 0; i < binary.pixelCount; ++i)
        binary.pixels[i] = binary.pixels[i] < 128 ? 0 : 255;
    CBmpImage skeleton;
    const uint8_t v = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        ThinImage(binary, &skeleton, v);
        benchmark::DoNotOptimize(skeleton.pixels);
    }
}
BENCHMARK(BM_ThinImage)->Arg(0)->Arg(255)->Unit(benchmark::kMillisecond);

void BM_AddPores(benchmark::State& state) {
    SPipeline& p = Pipeline();
    GenerationEngine& e = p.engine;
    RidgePatternGenerator& g = *e.ridgeGenerator;
    for (auto _ : state) {
        // AddPores works on the generator's own images, so every iteration restores the poreless
        // ridges, clears the mask and seeds again; otherwise pores would pile up on those of the
        // iteration before. These resets are inside the measured time.
        g.ridgeImage.CopyData(p.withoutPores);
        g.poreMask.Create(g_CanvasWidth, g_CanvasHeight, 0);
        RandSeed(kImpressionSeed);
        g.AddPores(e.poreDiameter, e.poreSpacingDivisor, static_cast<double>(0.5f * e.avgPeriod));
    }
    // The engine's pore mask as the ridge step left it.
    g.poreMask.CopyData(e.unmovedPoreMask);
}
BENCHMARK(BM_AddPores)->Unit(benchmark::kMillisecond);

// One step of an impression, run again on the current output of the step before it.
template <void (GenerationEngine::*kStep)(bool)>
void BM_Step(benchmark::State& state) {
    // The step is a template argument, so this body serves every step. It needs the full
    // impression that the pipeline's constructor has run, since that leaves each step's input in
    // the engine.
    GenerationEngine& e = Pipeline().engine;
    for (auto _ : state) {
        // Seeded in each iteration, so that the same random draws, and so the same work, are timed
        // every time.
        RandSeed(kImpressionSeed);
        (e.*kStep)(false);
    }
}
// Name replaces the template's name in the report with the number of the step.
BENCHMARK(BM_Step<&GenerationEngine::AddPermanentScratches>)
    ->Name("BM_Step4_Scratches")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&GenerationEngine::ApplyContactRegion>)
    ->Name("BM_Step5_Contact")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&GenerationEngine::ApplyPressureDryness>)
    ->Name("BM_Step6_Pressure")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&GenerationEngine::ApplySkinDistortion>)
    ->Name("BM_Step7_Distortion")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&GenerationEngine::ApplyNoiseAndRendering>)
    ->Name("BM_Step8_Render")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&GenerationEngine::ApplyRotationTranslation>)
    ->Name("BM_Step9_Rotation")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step<&GenerationEngine::ApplyBackgroundAndContrast>)
    ->Name("BM_Step10_Background")
    ->Unit(benchmark::kMillisecond);

void BM_Dryness(benchmark::State& state) {
    GenerationEngine& e = Pipeline().engine;
    // A negative level for this run only. It is put back to 2, the value PressureLevel() gives,
    // because the engine is shared and BM_LevelNoiseMap reads pdLev from it.
    e.pdLev = -2;
    for (auto _ : state) {
        RandSeed(kImpressionSeed);
        e.ApplyPressureDryness(false);
    }
    e.pdLev = 2;
}
BENCHMARK(BM_Dryness)->Unit(benchmark::kMillisecond);

void BM_LevelNoiseMap(benchmark::State& state) {
    GenerationEngine& e = Pipeline().engine;
    for (auto _ : state) {
        RandSeed(kImpressionSeed);
        // Writes into the engine's own index buffer, so nothing is allocated here for the result.
        MakeLevelNoiseMap(PressureLevels(e.pdLev), e.structElementIndex.get());
    }
}
BENCHMARK(BM_LevelNoiseMap)->Unit(benchmark::kMillisecond);

void BM_CropToOutput(benchmark::State& state) {
    // Crops whatever image the constructor or the last benchmark left in the engine.
    GenerationEngine& e = Pipeline().engine;
    for (auto _ : state)
        e.CropToOutput();
}
BENCHMARK(BM_CropToOutput)->Unit(benchmark::kMillisecond);

// Repeats the whole impression on the master already held by the engine; steps 1 to 4 are not run
// again. With the same seed and inputs as in the constructor, every iteration makes the same
// impression.
void BM_Impression(benchmark::State& state) {
    GenerationEngine& e = Pipeline().engine;
    for (auto _ : state) {
        RandSeed(kImpressionSeed);
        RunImpression(e);
    }
}
BENCHMARK(BM_Impression)->Unit(benchmark::kMillisecond);

}  // namespace
