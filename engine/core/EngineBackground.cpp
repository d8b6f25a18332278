// Step 10: contrast, gamma and background.
#include "engine/background/BackgroundContrast.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

// Gathers engine settings and global sizes into one struct, so the step itself needs no engine.
// rotationImage is only read, which lets the step run again with other settings without repeating
// the rotation.
void GenerationEngine::ApplyBackgroundAndContrast(bool skip) {
    RequirePrepared("ApplyBackgroundAndContrast");
    if (skip) {
        // CropToOutput reads backgroundImage, so a skipped step must still fill it.
        backgroundImage = rotationImage;
        return;
    }
    SBackgroundStepParams params;
    params.ctrLev = ctrLev;
    params.gamma = gamma;
    params.bkType = bkType;
    params.bkN = bkN;
    params.outputWidth = g_OutputWidth;
    params.outputHeight = g_OutputHeight;
    params.canvasWidth = g_CanvasWidth;
    params.canvasHeight = g_CanvasHeight;
    params.cropX = cropX;
    params.cropY = cropY;
    ApplyBackgroundAndContrastStep(rotationImage, backgroundImage, params, *GetBackgroundGenerators());
}
