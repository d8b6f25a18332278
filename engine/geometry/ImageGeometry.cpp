/*
 * Turns table indexes or block counts into one process-wide set of output, canvas and grid sizes,
 * and offers size and label helpers that leave that state alone. Both setters store the output
 * size first, then let a shared helper derive the rest from it. Indexes subscript the tables
 * directly, so they must lie in 0 to 2.
 */
#include "engine/geometry/ImageGeometry.h"

#include "foundation/random/RoundHalfAway.h"
#include "foundation/text/CLocaleText.h"

const SSensorArea SensorAreaTable[kSensorAreaCount] = {{256, 336}, {288, 384}, {416, 560}};
const int ResolutionTable[kResolutionCount] = {250, 500, 1000};

int g_Resolution = 500;
int g_OutputWidth = 0;
int g_OutputHeight = 0;
int g_CanvasWidth = 0;
int g_CanvasHeight = 0;
int g_CanvasArea = 0;
int g_GridWidth = 0;
int g_GridHeight = 0;

namespace {

// Reads the output size from the globals, so callers must store it beforehand. At 500 dpi a 416 x
// 560 output gets a margin of 128 per side, giving a 672 x 816 canvas and a 168 x 204 grid of
// 4-pixel cells.
void SetCanvasAndGrid(int res) {
    const int m2 = 2 * CanvasMargin(res);
    g_CanvasWidth = g_OutputWidth + m2;
    g_CanvasHeight = g_OutputHeight + m2;
    g_CanvasArea = g_CanvasWidth * g_CanvasHeight;
    g_Resolution = res;
    const int e = GridCellSize(res);
    g_GridWidth = g_CanvasWidth / e;
    g_GridHeight = g_CanvasHeight / e;
}

}  // namespace

void SetImageGeometry(int areaIndex, int resolutionIndex) {
    const int res = ResolutionTable[resolutionIndex];
    // Multiplying before dividing matters: 288 * 250 / 500 is 144, whereas 250 / 500 alone would
    // truncate to 0.
    g_OutputWidth = SensorAreaTable[areaIndex].width * res / 500;
    g_OutputHeight = SensorAreaTable[areaIndex].height * res / 500;
    SetCanvasAndGrid(res);
}

int SetImageGeometryFromBlocks(int widthBlocks, int heightBlocks, int resolutionIndex) {
    const int res = ResolutionTable[resolutionIndex];
    const int e = GridCellSize(res);
    int w16 = widthBlocks * e;
    int h16 = heightBlocks * e;
    if (w16 % 16 != 0)
        w16 += 16 - w16 % 16;
    if (h16 % 16 != 0)
        h16 += 16 - h16 % 16;
    g_OutputWidth = res * w16 / 500;
    g_OutputHeight = res * h16 / 500;
    SetCanvasAndGrid(res);
    // This width counts the margin cells too: at 500 dpi, 65 blocks make 260 pixels, raised to
    // 272, and the 528-pixel canvas returns 132.
    return g_GridWidth;
}

void GetImageSize(int areaIndex, int resolutionIndex, int* width, int* height) {
    const int res = ResolutionTable[resolutionIndex];
    *width = SensorAreaTable[areaIndex].width * res / 500;
    *height = SensorAreaTable[areaIndex].height * res / 500;
}

void RoundImageSize(int* width, int* height) {
    if (*height % 2 != 0)
        *height += 1;
    if (*width % 4 != 0)
        *width += 4 - *width % 4;
}

void ScaleImageSize(int* width, int* height, int fromDpi, int toDpi) {
    // From 500 to 569 dpi, 256 x 336 scales to 291 x 382, and the final rounding widens it to 292
    // x 382.
    const double f = static_cast<double>(toDpi) / static_cast<double>(fromDpi);
    *width = RoundHalfAway(*width * f);
    *height = RoundHalfAway(*height * f);
    RoundImageSize(width, height);
}

void ScaleImageSizeToResolution(int* width, int* height, int resolutionIndex, int toDpi) {
    ScaleImageSize(width, height, ResolutionTable[resolutionIndex], toDpi);
}

std::string FormatAreaString(int areaIndex) {
    const float w = static_cast<float>(SensorAreaTable[areaIndex].width);
    const float h = static_cast<float>(SensorAreaTable[areaIndex].height);
    const float inchW = w * 0.002f;  // single precision, as the dialogs have always shown it
    const float inchH = h * 0.002f;
    // 0.0508 is 25.4 / 500, millimetres per pixel at the table's 500 dpi, so 256 gives 13.0 mm
    // whatever the current resolution.
    const double mmW = static_cast<double>(w) * 0.0508;
    const double mmH = static_cast<double>(h) * 0.0508;
    return FormatFixed(inchW, 2) + "\" x " + FormatFixed(inchH, 2) + "\" (" + FormatFixed(mmW, 1) + "mm x " +
           FormatFixed(mmH, 1) + "mm)";
}

std::string FormatResolutionString(int resolutionIndex) {
    const int res = ResolutionTable[resolutionIndex];
    const int dotsPerCm = RoundHalfAway(res * 0.39370078740157477);
    return std::to_string(res) + " DPI (" + std::to_string(dotsPerCm) + " dots per cm)";
}
