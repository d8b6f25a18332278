/*
 * Drives the fingerprint pipeline on one engine object. Prepare builds the buffers and blanks the
 * images, GenerateMaster runs steps 1 to 4, and GenerateImpression runs steps 5 to 10 and the
 * crop. Values are requested from the caller's interface as each step comes up and copied into the
 * engine fields before the step is called. Beside the images, up to four chains carry the
 * template, orientation map, clean ridge image and frequency image from stage to stage. Both
 * Generate calls throw unless Prepare has run.
 */
#include "engine/core/GenerationEngine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/RidgePatternGenerator.h"

GenerationEngine g_Engine;

GenerationEngine::GenerationEngine() = default;

GenerationEngine::~GenerationEngine() {
    ReleaseBuffers();
}

namespace {

void ClearPixels(CBmpImage& image) {
    if (image.pixelCount > 0)
        std::memset(image.pixels, 0, static_cast<size_t>(image.pixelCount));
}

}  // namespace

void GenerationEngine::Prepare() {
    // Releasing first lets a second call start over, and leaves the engine unprepared if the size
    // test below throws.
    ReleaseBuffers();

    // A map whose byte count does not fit in 32 bits cannot be allocated.
    if (static_cast<int64_t>(g_CanvasArea) * static_cast<int64_t>(sizeof(int)) > INT32_MAX ||
        g_CanvasArea < 0)
        throw std::bad_alloc();
    // IsPrepared tests this pointer. The block is left unfilled. With a 4-byte int, the largest
    // area that passes the test is 536,870,911 pixels.
    borderDistance = std::make_unique_for_overwrite<int[]>(static_cast<size_t>(g_CanvasArea));
    ridgeGenerator = std::make_unique<RidgePatternGenerator>(&dirMap, &classParams);
    CreateStructuringElements();
    CreateSpeckleShapes();

    // Only the contents are zeroed; the orientation maps keep their sizes.
    for (SChainStage& stage : chains) {
        stage.dirMap.Clear();
        ClearPixels(stage.frequency);
        ClearPixels(stage.cleanRidge);
        stage.minutiae.RemoveAll();
    }
    for (CBmpImage* image : {&seedImage, &ridgeImage, &scratchImage, &contactImage, &pressureImage,
                             &distortionImage, &renderImage, &rotationImage, &backgroundImage, &finalImage})
        ClearPixels(*image);
}

void GenerationEngine::ReleaseBuffers() {
    borderDistance.reset();
    ridgeGenerator.reset();
    FreeStructuringElements();
    FreeSpeckleShapes();
    // Solver and flag are cleared together, so the flag does not outlive the object it vouches
    // for.
    if (distortionSolverReady) {
        distortionSolver.reset();
        distortionSolverReady = false;
    }
}

void GenerationEngine::RequirePrepared(const char* step) const {
    if (!IsPrepared())
        throw std::logic_error(std::string("GenerationEngine::") + step + ": called before Prepare");
}

void GenerationEngine::GenerateMaster(IMasterValues& v, const SMasterInputs& in) {
    RequirePrepared("GenerateMaster");
    SetShape(v.Shape());
    // With a map, shape and orientation come from it, yet v.Shape and v.Orientation are still
    // called, so the sequence of value requests is the same in both cases.
    in.directionalMap != nullptr ? GenerateShapeFromDirectionalMap(*in.directionalMap) : GenerateShape();
    SetOrientation(v.Orientation(*this));
    in.directionalMap != nullptr ? SetOrientationField(*in.directionalMap) : GenerateOrientationField();
    avgPeriod = v.AveragePeriod(*this);
    GenerateFrequencyImage(in.frequencyFile);
    seedProb = v.SeedProbability();
    InitRidgeSeeds(in.seedImageFile);
    if (generatePores)
        SetPoreParameters();
    (void)GenerateRidgePattern(nullptr, nullptr, in.growthLimit, in.keepImageFile);  // goes on when stopped
    numPermScr = v.PermanentScratches();
    AddPermanentScratches(in.skipPermanentScratches);
}

// Nothing here prepares or clears the engine, so several impressions can follow one master. A
// skipped step still has its values fetched, which keeps the sequence of requests independent of
// the flags.
void GenerationEngine::GenerateImpression(IImpressionValues& v, const SImpressionInputs& in) {
    RequirePrepared("GenerateImpression");
    SetCrop(in.crop);  // step 10 places the background by the crop
    ApplyContactRegion(v.Contact(), in.skipContactRegion);
    ApplyPressureDryness(v.PressureLevel(), in.skipPressureDryness);
    ApplySkinDistortion(v.Distortion(*this), in.skipSkinDistortion);
    ApplyNoiseAndRendering(v.Noise(), in.skipNoising);
    ApplyRotationTranslation(v.Rotation(), in.skipRotTransl);
    ApplyBackgroundAndContrast(v.Background(), in.skipBackground);
    CropToOutput();
}

void GenerationEngine::SetShape(const SShapeValues& v) {
    a1 = v.a1, a2 = v.a2, b1 = v.b1, b2 = v.b2;
}

void GenerationEngine::SetOrientation(const SOrientationValues& v) {
    classParams = v.classParams;
    pert = v.pert;
}

// Stores the values, then runs the overload that takes only skip. The fields are written even when
// skip is set.
void GenerationEngine::ApplyContactRegion(const SContactValues& v, bool skip) {
    sktx = v.sktx, skty = v.skty;
    ApplyContactRegion(skip);
}

// Keep both arguments in calls: a lone level would still compile, converting to bool and selecting
// the skip-only overload.
void GenerationEngine::ApplyPressureDryness(int level, bool skip) {
    pdLev = level;
    ApplyPressureDryness(skip);
}

void GenerationEngine::ApplySkinDistortion(const SDistortionValues& v, bool skip) {
    fxX = v.fxX, fxY = v.fxY, fxA = v.fxA, fxB = v.fxB, elast = v.elast;
    distTrX = v.distTrX, distTrY = v.distTrY, distRcX = v.distRcX, distRcY = v.distRcY;
    distAngle = v.distAngle;
    ApplySkinDistortion(skip);
}

void GenerationEngine::ApplyNoiseAndRendering(const SNoiseValues& v, bool skip) {
    probN = v.probN, numScr = v.numScr, ridgeProm = v.ridgeProm, vNoise = v.vNoise;
    ApplyNoiseAndRendering(skip);
}

void GenerationEngine::ApplyRotationTranslation(const SRotationValues& v, bool skip) {
    rotRcX = v.rotRcX, rotRcY = v.rotRcY, rotTrX = v.rotTrX, rotTrY = v.rotTrY, rotAngle = v.rotAngle;
    ApplyRotationTranslation(skip);
}

void GenerationEngine::ApplyBackgroundAndContrast(const SBackgroundValues& v, bool skip) {
    ctrLev = v.ctrLev, gamma = v.gamma, bkType = v.bkType, bkN = v.bkN;
    ApplyBackgroundAndContrast(skip);
}

void GenerationEngine::SetCrop(const SCropValues& v) {
    cropX = v.cropX, cropY = v.cropY, resample = v.resample, resampleDpi = v.resampleDpi;
}

void GenerationEngine::ApplyToChains(EChainStage stage, const SChainOps& ops) {
    SChainStage& s = chains[stage];
    // An empty std::function tests false here; calling one would throw std::bad_function_call.
    if (saveIsoTemplate && ops.minutiae)
        ops.minutiae(s.minutiae);
    if (OrientationChainOn() && ops.dirMap)
        ops.dirMap(s.dirMap);
    if (saveRidgePattern && ops.cleanRidge)
        ops.cleanRidge(s.cleanRidge);
    if (saveFrequencyImage && ops.frequency)
        ops.frequency(s.frequency);
}

void GenerationEngine::AdvanceChains(EChainStage stage, bool skip, const SChainOps& ops) {
    // stage must be kChainContact or later, since kChainStart has no stage before it.
    const SChainStage& from = chains[stage - 1];
    SChainStage& to = chains[stage];
    if (saveIsoTemplate)
        to.minutiae = from.minutiae;
    if (OrientationChainOn())
        to.dirMap = from.dirMap;
    if (saveRidgePattern)
        to.cleanRidge = from.cleanRidge;
    if (saveFrequencyImage)
        to.frequency = from.frequency;
    // The copies above are made even for a skipped step, so the next stage still finds its input.
    if (!skip)
        ApplyToChains(stage, ops);
}

double ProbabilityForResolution(double p) {
    switch (g_Resolution) {
        case 250: {
            const double q = 1.0 - p;
            const double q2 = q * q;
            return 1.0 - q2 * q2;
        }
        case 500:
            return p;
        case 1000:
            return 1.0 - std::sqrt(std::sqrt(1.0 - p));
        default:
            return 0.0;
    }
}
