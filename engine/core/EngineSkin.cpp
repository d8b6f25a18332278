// Steps 4 to 6: permanent scratches, contact region, pressure and dryness.
#include <array>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/skin/SkinConditions.h"
#include "foundation/image/SStructElement.h"

static_assert(std::tuple_size_v<decltype(SEngineBuffers::structElements)> == kPressureElementCount);

void GenerationEngine::AddPermanentScratches(bool skip) {
    RequirePrepared("AddPermanentScratches");
    scratchImage = ridgeImage;
    if (!skip)
        DrawPermanentScratches(&scratchImage, numPermScr);
}

void GenerationEngine::ApplyContactRegion(bool skip) {
    RequirePrepared("ApplyContactRegion");
    const SAffineParams shift = ContactShiftParams(sktx, skty);
    // A zero shift samples every pixel at its own place, which gives back the pixel: the plain
    // resamplings are then skipped (the excluding one is not an identity and still runs).
    const bool moves = shift.trX != 0.0f || shift.trY != 0.0f;
    contactImage = scratchImage;
    if (!skip && moves)
        contactImage.RotateTranslateScale(shift, 255);

    // The mask always derives from the ridge step's own, so repeated shifts never add up.
    if (ridgeGenerator->poreMask.pixelCount > 0 && unmovedPoreMask.width == ridgeGenerator->poreMask.width &&
        unmovedPoreMask.height == ridgeGenerator->poreMask.height) {
        ridgeGenerator->poreMask.CopyData(unmovedPoreMask);
        if (!skip && generatePores && moves)
            ridgeGenerator->poreMask.RotateTranslateScale(shift, 0);
    }

    AdvanceChains(kChainContact, skip,
                  {.minutiae = [&](CMinutiaeTemplate& t) { t.Transform(shift); },
                   .dirMap = [&](CDirMat& m) { m.Transform(shift); },
                   .cleanRidge =
                       [&](CBmpImage& r) {
                           if (moves)
                               r.RotateTranslateScale(shift, -1);
                       },
                   .frequency = [&](CBmpImage& f) { f.RotateTranslateScaleExcluding(shift, 0); }});
}

void GenerationEngine::ApplyPressureDryness(bool skip) {
    RequirePrepared("ApplyPressureDryness");
    pressureImage = contactImage;
    if (skip)
        return;
    // The elements and their index map are made for the canvas of the prepared fingerprint.
    if (pressureImage.width != g_CanvasWidth || pressureImage.height != g_CanvasHeight ||
        pressureImage.pixelCount == 0)
        return;
    // A growth stopped before the pores leaves no mask: nothing to spare.
    CBmpImage noPores;
    const CBmpImage* poreMask = &ridgeGenerator->poreMask;
    if (poreMask->width != pressureImage.width || poreMask->height != pressureImage.height) {
        noPores.Create(pressureImage.width, pressureImage.height, 0);
        poreMask = &noPores;
    }
    std::array<const SStructElement*, kPressureElementCount> elements;
    for (int i = 0; i < kPressureElementCount; ++i)
        elements[i] = structElements[i].get();
    ApplyPressureOrDryness(&pressureImage, pdLev, elements.data(), structElementIndex.get(), *poreMask);
}

void GenerationEngine::CreateStructuringElements() {
    FreeStructuringElements();
    for (int i = 0; i < kPressureElementCount; ++i)
        structElements[i] = CreatePressureElement(i, g_Resolution, g_CanvasWidth);
    structElementIndex = std::make_unique<int[]>(static_cast<size_t>(g_CanvasArea > 0 ? g_CanvasArea : 0));
}

void GenerationEngine::FreeStructuringElements() {
    for (std::unique_ptr<SStructElement>& element : structElements)
        element.reset();
    structElementIndex.reset();
}
