// Step 9 (rotation and translation) and the final crop.
#include "engine/background/ImageFinishing.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

void GenerationEngine::ApplyRotationTranslation(bool skip) {
    const SAffineParams a{.trX = rotTrX,
                          .trY = rotTrY,
                          .angle = rotAngle,
                          .rcX = rotRcX,
                          .rcY = rotRcY,
                          .scaleX = 1.0f,
                          .scaleY = 1.0f};
    rotationImage = renderImage;
    // The mask of step 1 is never moved: whatever lies outside it goes before the image moves.
    if (rotationImage.pixelCount > 0)
        rotationImage.WhiteOutMask(maskImage);  // an empty input stays empty
    if (!skip)
        rotationImage.RotateTranslateScale(a, 255);

    if (saveIsoTemplate) {
        rotationTemplate = renderTemplate;
        if (!skip)
            rotationTemplate.Transform(a);
    }
    if (OrientationChainOn()) {
        dirMapRotation = dirMapRender;
        if (!skip)
            dirMapRotation.Transform(a);
    }
    if (saveRidgePattern) {
        cleanRidgeImage[kChainRotation] = cleanRidgeImage[kChainRender];
        if (!skip)
            cleanRidgeImage[kChainRotation].RotateTranslateScale(a, -1);
    }
    if (saveFrequencyImage) {
        freqImage[kChainRotation] = freqImage[kChainRender];
        if (!skip)
            freqImage[kChainRotation].RotateTranslateScaleExcluding(a, 0);
    }
}

void GenerationEngine::CropToOutput() {
    const int m = CanvasMargin(g_Resolution);
    const int hx = cropX / 2;
    const int hy = cropY / 2;
    const int x0 = m + hx;
    const int x1 = g_CanvasWidth - m - hx - 1;
    const int y0 = m + hy;
    const int y1 = g_CanvasHeight - m - hy - 1;

    finalImage.CopyRegion(backgroundImage, x0, x1, y0, y1, false);
    const int w0 = finalImage.width;
    const int h0 = finalImage.height;

    if (saveIsoTemplate) {
        finalTemplate = rotationTemplate;
        finalTemplate.Crop(x0, x1, y0, y1, noExternalMinutiaeRemoval);
    }
    if (OrientationChainOn()) {
        dirMapFinal = dirMapRotation;
        dirMapFinal.Crop(x0, x1, y0, y1);
        if (saveFrequencyImage) {
            freqImage[kChainFinal] = freqImage[kChainRotation];
            CropImage(&freqImage[kChainFinal], x0, x1, y0, y1);
        }
    }
    if (saveRidgePattern) {
        cleanRidgeImage[kChainFinal] = cleanRidgeImage[kChainRotation];
        CropImage(&cleanRidgeImage[kChainFinal], x0, x1, y0, y1);
    }

    if (!resample)
        return;
    ResampleToResolution(&finalImage, resampleDpi);
    if (saveIsoTemplate)
        finalTemplate.Rescale(finalImage.width, finalImage.height, resampleDpi);
    if (OrientationChainOn()) {
        dirMapFinal.ChangeResolution(w0, h0, resampleDpi);
        if (saveFrequencyImage)
            ResampleToResolution(&freqImage[kChainFinal], resampleDpi);
    }
    if (saveRidgePattern)
        ResampleToResolution(&cleanRidgeImage[kChainFinal], resampleDpi);
}
