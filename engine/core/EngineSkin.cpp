// Steps 4 to 6: permanent scratches, contact region, pressure and dryness.
#include "engine/core/GenerationEngine.h"

// PLACEHOLDER until the skin-condition steps land: the three steps pass their image through.
void GenerationEngine::AddPermanentScratches(bool) {
    scratchImage = ridgeImage;
}

void GenerationEngine::ApplyContactRegion(bool) {
    contactImage = scratchImage;
    if (saveIsoTemplate)
        contactTemplate = extractedTemplate;
    if (OrientationChainOn())
        dirMapContact = dirMap;
    if (saveRidgePattern)
        cleanRidgeImage[kChainContact] = cleanRidgeImage[kChainStart];
    if (saveFrequencyImage)
        freqImage[kChainContact] = freqImage[kChainStart];
}

void GenerationEngine::ApplyPressureDryness(bool) {
    pressureImage = contactImage;
}

void GenerationEngine::CreateStructuringElements() {}

void GenerationEngine::FreeStructuringElements() {}
