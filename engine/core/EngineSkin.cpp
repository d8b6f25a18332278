// Steps 4 to 6: permanent scratches, contact region, pressure and dryness.
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/skin/SkinConditions.h"
#include "foundation/image/SStructElement.h"

void GenerationEngine::AddPermanentScratches(bool skip) {
    scratchImage = ridgeImage;
    if (!skip)
        DrawPermanentScratches(&scratchImage, numPermScr);
}

void GenerationEngine::ApplyContactRegion(bool skip) {
    const SAffineParams shift = ContactShiftParams(sktx, skty);
    // A zero shift samples every pixel at its own place, which gives back the pixel: the plain
    // resamplings are then skipped (the excluding one is not an identity and still runs).
    const bool moves = shift.trX != 0.0f || shift.trY != 0.0f;
    contactImage = scratchImage;
    if (!skip && moves)
        contactImage.RotateTranslateScale(shift, 255);

    // The mask always derives from the ridge step's own, so repeated shifts never add up.
    if (ridgeGenerator != nullptr && ridgeGenerator->poreMask.pixelCount > 0 &&
        unmovedPoreMask.width == ridgeGenerator->poreMask.width &&
        unmovedPoreMask.height == ridgeGenerator->poreMask.height) {
        ridgeGenerator->poreMask.CopyData(unmovedPoreMask);
        if (!skip && generatePores && moves)
            ridgeGenerator->poreMask.RotateTranslateScale(shift, 0);
    }

    if (saveIsoTemplate) {
        contactTemplate = extractedTemplate;
        if (!skip)
            contactTemplate.Transform(shift);
    }
    if (OrientationChainOn()) {
        dirMapContact = dirMap;
        if (!skip)
            dirMapContact.Transform(shift);
    }
    if (saveRidgePattern) {
        cleanRidgeImage[kChainContact] = cleanRidgeImage[kChainStart];
        if (!skip && moves)
            cleanRidgeImage[kChainContact].RotateTranslateScale(shift, -1);
    }
    if (saveFrequencyImage) {
        freqImage[kChainContact] = freqImage[kChainStart];
        if (!skip)
            freqImage[kChainContact].RotateTranslateScaleExcluding(shift, 0);
    }
}

void GenerationEngine::ApplyPressureDryness(bool skip) {
    pressureImage = contactImage;
    if (skip)
        return;
    // The elements and their index map are made for the canvas of the prepared fingerprint.
    if (pressureImage.width != g_CanvasWidth || pressureImage.height != g_CanvasHeight ||
        pressureImage.pixelCount == 0 || structElementIndex == nullptr || structElements[0] == nullptr)
        return;
    // A growth stopped before the pores leaves no mask: nothing to spare.
    CBmpImage noPores;
    const CBmpImage* poreMask = ridgeGenerator != nullptr ? &ridgeGenerator->poreMask : nullptr;
    if (poreMask == nullptr || poreMask->width != pressureImage.width ||
        poreMask->height != pressureImage.height) {
        noPores.Create(pressureImage.width, pressureImage.height, 0);
        poreMask = &noPores;
    }
    ApplyPressureOrDryness(&pressureImage, pdLev, structElements.data(), structElementIndex.get(), *poreMask);
}

void GenerationEngine::CreateStructuringElements() {
    FreeStructuringElements();
    for (int i = 0; i < kPressureElementCount; ++i)
        structElements[i] = CreatePressureElement(i, g_Resolution, g_CanvasWidth).release();
    structElementIndex = std::make_unique<int[]>(static_cast<size_t>(g_CanvasArea > 0 ? g_CanvasArea : 0));
}

void GenerationEngine::FreeStructuringElements() {
    for (SStructElement*& element : structElements) {
        if (element != nullptr) {
            element->Free();
            delete element;
            element = nullptr;
        }
    }
    structElementIndex.reset();
}
