// Step 7: skin distortion.
#include "engine/core/GenerationEngine.h"
#include "engine/distortion/SkinDistortion.h"

void GenerationEngine::ApplySkinDistortion(bool skip) {
    if (!distortionSolverReady) {
        distortionSolver = std::make_unique<CDistortionSolver>();
        distortionSolverReady = true;
    }

    distortionImage = pressureImage;
    if (saveIsoTemplate)
        distortionTemplate = contactTemplate;
    if (OrientationChainOn())
        dirMapDistortion = dirMapContact;
    if (saveRidgePattern)
        cleanRidgeImage[kChainDistortion] = cleanRidgeImage[kChainContact];
    if (saveFrequencyImage)
        freqImage[kChainDistortion] = freqImage[kChainContact];
    if (skip)
        return;

    // The ellipse is checked only when it is used, so a flat one can still be viewed passed through.
    const SContactEllipse ellipse = MakeContactEllipse(fxX, fxY, fxA, fxB);
    SDistortionParams params = MakeDistortionParams(&ellipse, elast, distTrX, distTrY, distRcX, distRcY,
                                                    distAngle, distortionSolver.get());
    distortionImage.Remap(params, 255);
    if (saveIsoTemplate)
        distortionTemplate.ApplyDistortion(params);
    if (OrientationChainOn())
        dirMapDistortion.ApplyDistortion(&params);
    if (saveRidgePattern)
        cleanRidgeImage[kChainDistortion].Remap(params, -1);
    if (saveFrequencyImage)
        dirMapContact.ApplyDistortionWithFrequency(&freqImage[kChainDistortion], &params);
}
