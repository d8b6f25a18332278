// Step 7: skin distortion.
#include "engine/core/GenerationEngine.h"

// PLACEHOLDER until the distortion model lands: the step passes its image and chains through.
void GenerationEngine::ApplySkinDistortion(bool) {
    distortionImage = pressureImage;
    if (saveIsoTemplate)
        distortionTemplate = contactTemplate;
    if (OrientationChainOn())
        dirMapDistortion = dirMapContact;
    if (saveRidgePattern)
        cleanRidgeImage[kChainDistortion] = cleanRidgeImage[kChainContact];
    if (saveFrequencyImage)
        freqImage[kChainDistortion] = freqImage[kChainContact];
}
