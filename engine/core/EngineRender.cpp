// Step 8: noising and rendering.
#include <algorithm>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/render/NoiseRendering.h"

namespace {

// The speckle shapes come from a stream of their own with this seed, so that they are the same
// in every engine and run whatever the process-wide stream has drawn before.
constexpr uint32_t kSpeckleShapeSeed = 5489;

// Pixels outside the mask (border distance below 1) take value; a select, not a branch.
void MaskOutside(CBmpImage& image, const int* borderDistance, uint8_t value) {
    uint8_t* __restrict p = image.pixels;
    const int* __restrict d = borderDistance;
    for (int i = 0; i < image.pixelCount; ++i)
        p[i] = d[i] < 1 ? value : p[i];
}

}  // namespace

void GenerationEngine::ApplyNoiseAndRendering(bool skip) {
    RequirePrepared("ApplyNoiseAndRendering");
    if (skip)
        renderImage = distortionImage;
    else
        RenderNoise(distortionImage, renderImage);

    // The chains are masked by the border distance whatever the flag.
    const int* distance = borderDistance.get();
    AdvanceChains(
        kChainRender, false,
        {.minutiae = [&](CMinutiaeTemplate& t) { t.RemoveOutsideMask(distance, noExternalMinutiaeRemoval); },
         .dirMap = [&](CDirMat& m) { m.MaskByDistance(distance); },
         .cleanRidge = [&](CBmpImage& r) { MaskOutside(r, distance, 255); },
         .frequency = [&](CBmpImage& f) { MaskOutside(f, distance, 0); }});
}

void GenerationEngine::RenderNoise(const CBmpImage& in, CBmpImage& out) {
    SNoiseRenderParams params;
    params.resolution = g_Resolution;
    params.speckleProbability = ProbabilityForResolution(probN);
    params.valleyProbability = ProbabilityForResolution(vNoise);
    params.speckleCap = ProbabilityForResolution(std::min(3.0 * probN, 0.9));
    params.scratchCount = numScr;
    params.ridgeProminence = ridgeProm;
    const SSpeckleTable table{speckleShapes, speckleCumulativeWeights, speckleTotalWeight};
    ::RenderNoise(in, out, params, borderDistance.get(), table);
}

void GenerationEngine::PaintRandomSpeckle(CBmpImage* image, int pixelIndex, int value) {
    const SSpeckleTable table{speckleShapes, speckleCumulativeWeights, speckleTotalWeight};
    ::PaintRandomSpeckle(table, image, pixelIndex, value);
}

void GenerationEngine::BlendRandomSpeckle(CBmpImage* image, int pixelIndex, int value,
                                          const CBmpImage* weightImage, int factor) {
    const SSpeckleTable table{speckleShapes, speckleCumulativeWeights, speckleTotalWeight};
    ::BlendRandomSpeckle(table, image, pixelIndex, value, weightImage, factor);
}

void GenerationEngine::CreateSpeckleShapes() {
    GenerateSpeckleShapesFromSeed(kSpeckleShapeSeed, g_Resolution, g_CanvasWidth, &speckleShapes,
                                  &speckleCumulativeWeights, &speckleTotalWeight);
    speckleShapeCount = static_cast<int>(speckleShapes.size());
}

void GenerationEngine::FreeSpeckleShapes() {
    speckleShapes.clear();
    speckleShapes.shrink_to_fit();
    speckleCumulativeWeights.clear();
    speckleCumulativeWeights.shrink_to_fit();
    speckleShapeCount = 0;
    speckleTotalWeight = 0;
}
