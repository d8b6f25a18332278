// Step 10: contrast, gamma and background.
#include "engine/core/GenerationEngine.h"

// PLACEHOLDER until the background models land: the step passes its image through.
void GenerationEngine::ApplyBackgroundAndContrast(bool) {
    backgroundImage = rotationImage;
}
