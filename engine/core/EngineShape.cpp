// Steps 1 and 2: the fingerprint shape and the orientation field.
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/OrientationField.h"

void GenerationEngine::GenerateShape() {
    RequirePrepared("GenerateShape");
    // Also fills borderDistance, which the rendering step later uses to mask image chains,
    // directions and minutiae.
    DrawFingerprintMask(a1, a2, b1, b2, ScaleLength500(kHalfBand500, g_Resolution), &maskImage, &gridMask,
                        borderDistance.get(), &centerX, &centerY);
    rollWidth = ComputeRollWidth(a1 + a2);
}

void GenerationEngine::GenerateShapeFromDirectionalMap(const CDirMat& map) {
    RequirePrepared("GenerateShapeFromDirectionalMap");
    MaskFromDirectionalMap(map, &maskImage, &gridMask, borderDistance.get(), &centerX, &centerY);
    // The roll width still comes from a1 and a2, not from the map, so these must be set here too.
    rollWidth = ComputeRollWidth(a1 + a2);
}

void GenerationEngine::GenerateOrientationField() {
    RequirePrepared("GenerateOrientationField");
    ComputeOrientationField(classParams, &dirMap);
    if (pert > 0)
        PerturbOrientationField(pert, &dirMap);
}

void GenerationEngine::SetOrientationField(const CDirMat& map) {
    RequirePrepared("SetOrientationField");
    // Works on a copy, so the perturbation does not reach the caller's map; with pert at 0 the
    // field is used exactly as given.
    dirMap = map;
    if (pert > 0)
        PerturbOrientationField(pert, &dirMap);
}
