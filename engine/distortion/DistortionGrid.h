#pragma once

// The distortion as a picture: a 40 x 40 grid of image points pushed through the forward map,
// drawn in red inside a frame (no generation road uses it).
//
//   CRasterDC dc(200, 200, RGB(255, 255, 255));
//   DrawDistortionGrid(dc, {0, 0, 200, 200}, params, g_CanvasWidth, g_CanvasHeight);
//   std::string svg = DistortionGridSvg(params, g_CanvasWidth, g_CanvasHeight);

#include "engine/distortion/SkinDistortion.h"
#include "platform/gdi/DeviceContext.h"

#include <string>

inline constexpr int kDistortionGridSize = 40;

// (origin.x + truncate(p.x * sx), origin.y + truncate(p.y * sy)).
POINT GridPointToPixel(const SFloatPoint& p, const POINT& origin, float sx, float sy);

// Frame around rect (black) and the grid (red) of an image of width x height pixels.
void DrawDistortionGrid(CDeviceContext& dc, const RECT& rect, const SDistortionParams& params, int width,
                        int height);

// The grid drawn over the whole of a width x height picture, as an SVG document.
std::string DistortionGridSvg(const SDistortionParams& params, int width, int height);
