// Step 8: noising and rendering.
#include "engine/core/GenerationEngine.h"

namespace {

// Pixels outside the mask (border distance below 1) take value.
void MaskOutside(CBmpImage& image, const int* borderDistance, uint8_t value) {
    for (int i = 0; i < image.pixelCount; ++i)
        if (borderDistance[i] < 1)
            image.pixels[i] = value;
}

}  // namespace

void GenerationEngine::ApplyNoiseAndRendering(bool) {
    // PLACEHOLDER until the rendering lands: the image passes through.
    renderImage = distortionImage;

    // The chains are masked by the border distance whatever the flag.
    if (saveIsoTemplate) {
        renderTemplate = distortionTemplate;
        renderTemplate.RemoveOutsideMask(borderDistance.get(), noExternalMinutiaeRemoval);
    }
    if (OrientationChainOn()) {
        dirMapRender = dirMapDistortion;
        dirMapRender.MaskByDistance(borderDistance.get());
    }
    if (saveRidgePattern) {
        cleanRidgeImage[kChainRender] = cleanRidgeImage[kChainDistortion];
        MaskOutside(cleanRidgeImage[kChainRender], borderDistance.get(), 255);
    }
    if (saveFrequencyImage) {
        freqImage[kChainRender] = freqImage[kChainDistortion];
        MaskOutside(freqImage[kChainRender], borderDistance.get(), 0);
    }
}

void GenerationEngine::CreateSpeckleShapes() {}

void GenerationEngine::FreeSpeckleShapes() {}
