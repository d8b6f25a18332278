// Until the user interface exists, the program says what was built: the image geometry of
// every sensor area and resolution, and the background models found beside it.
#include <cstdio>

#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/geometry/ImageGeometry.h"

int main() {
    std::printf("Corvel %s, synthetic fingerprint generator\n", CORVEL_VERSION);
    std::printf(
        "Built: image foundation, synthesis engine (steps 1 to 10 and the final crop), batch parameters.\n");
    std::printf("Image geometry:\n");
    for (int a = 0; a < kSensorAreaCount; ++a) {
        for (int r = 0; r < kResolutionCount; ++r) {
            SetImageGeometry(a, r);
            std::printf("  area %d %-34s %-26s output %4d x %4d, canvas %4d x %4d, grid %3d x %3d\n", a,
                        FormatAreaString(a).c_str(), FormatResolutionString(r).c_str(), g_OutputWidth,
                        g_OutputHeight, g_CanvasWidth, g_CanvasHeight, g_GridWidth, g_GridHeight);
        }
    }
    const int loaded = LoadProgramFolderBackgrounds();
    std::printf("Background models in %s: %d\n", GetProgramFolder().c_str(), loaded);
    const CCorvelBackgroundGeneratorArray& models = *GetBackgroundGenerators();
    for (int i = 0; i < models.GetSize(); ++i)
        std::printf("  %d %s\n", i + 1, models.GetAt(i)->GetName().c_str());
    return 0;
}
