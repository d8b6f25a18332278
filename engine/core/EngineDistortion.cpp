// Step 7: skin distortion.
#include "engine/core/GenerationEngine.h"
#include "engine/distortion/ImageRemap.h"
#include "engine/distortion/SkinDistortion.h"

void GenerationEngine::ApplySkinDistortion(bool skip) {
    RequirePrepared("ApplySkinDistortion");
    if (!distortionSolverReady) {
        distortionSolver = std::make_unique<CDistortionSolver>();
        distortionSolverReady = true;
    }

    distortionImage = pressureImage;
    if (skip) {
        AdvanceChains(kChainDistortion, true, {});
        return;
    }

    // The ellipse is checked only when it is used, so a flat one can still be viewed passed through.
    const SContactEllipse ellipse = MakeContactEllipse(fxX, fxY, fxA, fxB);
    SDistortionParams params = MakeDistortionParams(&ellipse, elast, distTrX, distTrY, distRcX, distRcY,
                                                    distAngle, distortionSolver.get());
    RemapImage(distortionImage, params, 255);
    // The frequency image follows the map of the stage before.
    const CDirMat& contactMap = chains[kChainContact].dirMap;
    AdvanceChains(kChainDistortion, false,
                  {.minutiae = [&](CMinutiaeTemplate& t) { t.ApplyDistortion(params); },
                   .dirMap = [&](CDirMat& m) { m.ApplyDistortion(&params); },
                   .cleanRidge = [&](CBmpImage& r) { RemapImage(r, params, -1); },
                   .frequency = [&](CBmpImage& f) { contactMap.ApplyDistortionWithFrequency(&f, &params); }});
}
