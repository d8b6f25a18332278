// Steps 1 and 2: the fingerprint shape and the orientation field.
#include <stdexcept>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/OrientationField.h"

namespace {

void RequireBorderDistance(const std::unique_ptr<int[]>& borderDistance) {
    if (!borderDistance)
        throw std::logic_error("GenerationEngine: shape step before Prepare");
}

}  // namespace

void GenerationEngine::GenerateShape() {
    RequireBorderDistance(borderDistance);
    DrawFingerprintMask(a1, a2, b1, b2, ScaleLength500(kHalfBand500, g_Resolution), &maskImage, &gridMask,
                        borderDistance.get(), &centerX, &centerY);
    rollWidth = ComputeRollWidth(a1 + a2);
}

void GenerationEngine::GenerateShapeFromDirectionalMap(const CDirMat& map) {
    RequireBorderDistance(borderDistance);
    MaskFromDirectionalMap(map, &maskImage, &gridMask, borderDistance.get(), &centerX, &centerY);
    rollWidth = ComputeRollWidth(a1 + a2);
}

void GenerationEngine::GenerateOrientationField() {
    ComputeOrientationField(classParams, &dirMap);
    if (pert > 0)
        PerturbOrientationField(pert, &dirMap);
}

void GenerationEngine::SetOrientationField(const CDirMat& map) {
    dirMap = map;
    if (pert > 0)
        PerturbOrientationField(pert, &dirMap);
}
