#pragma once

#include <string>

// The process-wide image geometry of one generated fingerprint: resolution, output size,
// canvas (output plus a margin on every side) and orientation grid.

struct SSensorArea {
    int width;  // pixels at 500 dpi
    int height;
};

inline constexpr int kSensorAreaCount = 3;
inline constexpr int kResolutionCount = 3;

extern const SSensorArea SensorAreaTable[kSensorAreaCount];
extern const int ResolutionTable[kResolutionCount];

extern int g_Resolution;
extern int g_OutputWidth;
extern int g_OutputHeight;
extern int g_CanvasWidth;
extern int g_CanvasHeight;
extern int g_CanvasArea;
extern int g_GridWidth;
extern int g_GridHeight;

void SetImageGeometry(int areaIndex, int resolutionIndex);
int SetImageGeometryFromBlocks(int widthBlocks, int heightBlocks, int resolutionIndex);
void GetImageSize(int areaIndex, int resolutionIndex, int* width, int* height);
void RoundImageSize(int* width, int* height);
void ScaleImageSize(int* width, int* height, int fromDpi, int toDpi);
void ScaleImageSizeToResolution(int* width, int* height, int resolutionIndex, int toDpi);
std::string FormatAreaString(int areaIndex);
std::string FormatResolutionString(int resolutionIndex);

// Derived quantities of the current geometry (integer arithmetic, multiplication first).
inline int CanvasMargin(int res) {
    return res * 128 / 500;
}
inline int GridCellSize(int res) {
    return res * 4 / 500;
}
inline int ScaleLength500(int length, int res) {
    return length * res / 500;
}
