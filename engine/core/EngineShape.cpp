// Steps 1 and 2: the fingerprint shape and the orientation field.
#include "engine/core/GenerationEngine.h"

// PLACEHOLDER until the shape and orientation models land: no mask and no field are drawn.
void GenerationEngine::GenerateShape() {}

void GenerationEngine::GenerateShapeFromDirectionalMap(const CDirMat&) {}

void GenerationEngine::GenerateOrientationField() {}

void GenerationEngine::SetOrientationField(const CDirMat& map) {
    dirMap = map;
}
