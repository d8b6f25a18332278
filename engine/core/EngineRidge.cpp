// Step 3: ridge-period map, seeds, ridge growth, pores and the extracted template.
#include "engine/core/GenerationEngine.h"

// PLACEHOLDER until the ridge generator lands.
void GenerationEngine::GenerateFrequencyImage(const char*) {
    extractedTemplate.RemoveAll();
}

void GenerationEngine::InitRidgeSeeds(const char*) {
    extractedTemplate.RemoveAll();
}

void GenerationEngine::SetPoreParameters() {}

bool GenerationEngine::GenerateRidgePattern(RidgeProgressCallback, void*, int, const char*) {
    extractedTemplate.RemoveAll();
    return true;
}
