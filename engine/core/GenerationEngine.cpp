#include "engine/core/GenerationEngine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/RidgePatternGenerator.h"

GenerationEngine g_Engine;

GenerationEngine::GenerationEngine() = default;

GenerationEngine::~GenerationEngine() {
    ReleaseBuffers();
}

namespace {

void ClearPixels(CBmpImage& image) {
    if (image.pixelCount > 0)
        std::memset(image.pixels, 0, static_cast<size_t>(image.pixelCount));
}

}  // namespace

void GenerationEngine::Prepare() {
    ReleaseBuffers();

    // A map whose byte count does not fit in 32 bits cannot be allocated.
    if (static_cast<int64_t>(g_CanvasArea) * static_cast<int64_t>(sizeof(int)) > INT32_MAX ||
        g_CanvasArea < 0)
        throw std::bad_alloc();
    borderDistance = std::make_unique_for_overwrite<int[]>(static_cast<size_t>(g_CanvasArea));
    ridgeGenerator = std::make_unique<RidgePatternGenerator>(&dirMap, &classParams);
    CreateStructuringElements();
    CreateSpeckleShapes();

    for (CDirMat* map :
         {&dirMap, &dirMapContact, &dirMapDistortion, &dirMapRender, &dirMapRotation, &dirMapFinal})
        map->Clear();
    for (CBmpImage* image : {&seedImage, &ridgeImage, &scratchImage, &contactImage, &pressureImage,
                             &distortionImage, &renderImage, &rotationImage, &backgroundImage, &finalImage})
        ClearPixels(*image);
    for (CBmpImage& image : freqImage)
        ClearPixels(image);
    for (CBmpImage& image : cleanRidgeImage)
        ClearPixels(image);
    for (CMinutiaeTemplate* t : {&extractedTemplate, &contactTemplate, &distortionTemplate, &renderTemplate,
                                 &rotationTemplate, &finalTemplate})
        t->RemoveAll();
}

void GenerationEngine::ReleaseBuffers() {
    borderDistance.reset();
    ridgeGenerator.reset();
    FreeStructuringElements();
    FreeSpeckleShapes();
    if (distortionSolverReady) {
        distortionSolver.reset();
        distortionSolverReady = false;
    }
}

double ProbabilityForResolution(double p) {
    switch (g_Resolution) {
        case 250: {
            const double q = 1.0 - p;
            const double q2 = q * q;
            return 1.0 - q2 * q2;
        }
        case 500:
            return p;
        case 1000:
            return 1.0 - std::sqrt(std::sqrt(1.0 - p));
        default:
            return 0.0;
    }
}
