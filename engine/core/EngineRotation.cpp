// Step 9 (rotation and translation) and the final crop.
#include "engine/background/ImageFinishing.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

void GenerationEngine::ApplyRotationTranslation(bool skip) {
    RequirePrepared("ApplyRotationTranslation");
    // One parameter set serves the image and all its chains, so that minutiae, directions and
    // ridges stay aligned with the picture. The scales of 1 leave sizes alone.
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
    // Skipping leaves out the movement only; the white-out above has been done by then.
    if (!skip)
        rotationImage.RotateTranslateScale(a, 255);

    AdvanceChains(kChainRotation, skip,
                  {.minutiae = [&](CMinutiaeTemplate& t) { t.Transform(a); },
                   .dirMap = [&](CDirMat& m) { m.Transform(a); },
                   .cleanRidge = [&](CBmpImage& r) { r.RotateTranslateScale(a, -1); },
                   .frequency = [&](CBmpImage& f) { f.RotateTranslateScaleExcluding(a, 0); }});
}

// Removes the canvas margin and the requested crop from the image and its chains, then resamples
// them if asked.
void GenerationEngine::CropToOutput() {
    RequirePrepared("CropToOutput");
    const int m = CanvasMargin(g_Resolution);
    // Half the crop goes from each side, so an odd value loses one pixel: cropX = 5 removes 2 + 2.
    const int hx = cropX / 2;
    const int hy = cropY / 2;
    const int x0 = m + hx;
    // The bounds are inclusive, hence the - 1. A canvas 416 wide with margin 8 and cropX = 10
    // keeps 13..402, that is 390 pixels.
    const int x1 = g_CanvasWidth - m - hx - 1;
    const int y0 = m + hy;
    const int y1 = g_CanvasHeight - m - hy - 1;

    finalImage.CopyRegion(backgroundImage, x0, x1, y0, y1, false);
    // Saved now because resampling replaces finalImage, while the directional map still needs the
    // size before it.
    const int w0 = finalImage.width;
    const int h0 = finalImage.height;
    AdvanceChains(
        kChainFinal, false,
        {.minutiae = [&](CMinutiaeTemplate& t) { t.Crop(x0, x1, y0, y1, noExternalMinutiaeRemoval); },
         .dirMap = [&](CDirMat& map) { map.Crop(x0, x1, y0, y1); },
         .cleanRidge = [&](CBmpImage& r) { CropImage(&r, x0, x1, y0, y1); },
         .frequency = [&](CBmpImage& f) { CropImage(&f, x0, x1, y0, y1); }});
    if (!resample)
        return;

    ResampleToResolution(&finalImage, resampleDpi);
    const int w1 = finalImage.width, h1 = finalImage.height;
    // The chains already stand at the final stage, so they are changed in place instead of being
    // advanced again.
    ApplyToChains(kChainFinal, {.minutiae = [&](CMinutiaeTemplate& t) { t.Rescale(w1, h1, resampleDpi); },
                                .dirMap = [&](CDirMat& map) { map.ChangeResolution(w0, h0, resampleDpi); },
                                .cleanRidge = [&](CBmpImage& r) { ResampleToResolution(&r, resampleDpi); },
                                .frequency = [&](CBmpImage& f) { ResampleToResolution(&f, resampleDpi); }});
}
