// Until the user interface exists, the program says what was built and checks the geometry.
#include <cstdio>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

int main() {
    std::printf("Corvel %s, synthetic fingerprint generator\n", CORVEL_VERSION);
    std::printf("Built: grey image, image geometry.\n");
    for (int a = 0; a < kSensorAreaCount; ++a) {
        for (int r = 0; r < kResolutionCount; ++r) {
            SetImageGeometry(a, r);
            CBmpImage canvas(g_CanvasWidth, g_CanvasHeight);
            std::printf("  area %d %-34s %-26s output %4d x %4d, canvas %4d x %4d, grid %3d x %3d\n", a,
                        FormatAreaString(a).c_str(), FormatResolutionString(r).c_str(), g_OutputWidth,
                        g_OutputHeight, canvas.width, canvas.height, g_GridWidth, g_GridHeight);
        }
    }
    return 0;
}
