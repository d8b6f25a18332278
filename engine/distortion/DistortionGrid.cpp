/*
 * Draws the forward distortion as a net of lines. DrawDistortionGrid pushes a regular lattice of
 * image points through DistortPoint and keeps the results, normalised by half the image size. It
 * then joins neighbouring results inside the target rectangle, with GridPointToPixel placing each
 * end, so the whole lattice must be computed before the first line is drawn.
 */
#include "engine/distortion/DistortionGrid.h"

#include "platform/gdi/CSvgDC.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kGridStep = 0.05;           // of half the image size per sample
// Half a sample spacing: undistorted samples run from -1 to 0.95, so their middle lies 0.0125 of
// the rectangle size before its centre, and the shift makes up for that. It depends on kGridStep
// and kDistortionGridSize.
constexpr double kGridOriginShift = 0.0125;  // of the rectangle size
constexpr COLORREF kGridColor = RGB(255, 0, 0);
constexpr COLORREF kFrameColor = RGB(0, 0, 0);

}  // namespace

// Truncation is toward zero and precedes adding the origin, so offsets of -0.7 and 0.7 both land
// on the origin.
POINT GridPointToPixel(const SFloatPoint& p, const POINT& origin, float sx, float sy) {
    return {origin.x + static_cast<int32_t>(std::trunc(p.x * sx)),
            origin.y + static_cast<int32_t>(std::trunc(p.y * sy))};
}

void DrawDistortionGrid(CDeviceContext& dc, const RECT& rect, const SDistortionParams& params, int width,
                        int height) {
    // Works on a copy, so the caller's cos and sin stay as they were.
    SDistortionParams d = params;
    SetDistortionRotation(d);
    // Integer halves: a width of 201 is normalised by 100, and a side below 2 would give a zero
    // divisor.
    const float halfWidth = static_cast<float>(width / 2);
    const float halfHeight = static_cast<float>(height / 2);
    // Distorted samples, normalised to [-1, 1) of the image.
    std::vector<SFloatPoint> grid(kDistortionGridSize * kDistortionGridSize);
    for (int j = 0; j < kDistortionGridSize; ++j) {
        for (int i = 0; i < kDistortionGridSize; ++i) {
            const SFloatPoint sample{static_cast<float>(i * kGridStep * width * 0.5),
                                     static_cast<float>(j * kGridStep * height * 0.5)};
            const SFloatPoint moved = DistortPoint(sample, d);
            grid[j * kDistortionGridSize + i] = {moved.x / halfWidth - 1.0f, moved.y / halfHeight - 1.0f};
        }
    }

    dc.FrameRect(rect, kFrameColor);
    const int rw = rect.right - rect.left;
    const int rh = rect.bottom - rect.top;
    const POINT origin{static_cast<int32_t>(std::trunc(rect.left + rw / 2.0 + kGridOriginShift * rw)),
                       static_cast<int32_t>(std::trunc(rect.top + rh / 2.0 + kGridOriginShift * rh))};
    const float sx = static_cast<float>(rw) / 2;
    const float sy = static_cast<float>(rh) / 2;
    auto pixel = [&](int i, int j) {
        return GridPointToPixel(grid[j * kDistortionGridSize + i], origin, sx, sy);
    };

    // Each sample joined with its right, left, lower and upper neighbours.
    dc.SetPen(kGridColor);
    constexpr int kNeighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int j = 0; j < kDistortionGridSize; ++j) {
        for (int i = 0; i < kDistortionGridSize; ++i) {
            const POINT from = pixel(i, j);
            for (const auto& [di, dj] : kNeighbours) {
                const int ni = i + di;
                const int nj = j + dj;
                // Border samples have fewer neighbours; every join is drawn twice, once from each
                // end.
                if (ni < 0 || nj < 0 || ni >= kDistortionGridSize || nj >= kDistortionGridSize)
                    continue;
                const POINT to = pixel(ni, nj);
                dc.MoveTo(from.x, from.y);
                dc.LineTo(to.x, to.y);
            }
        }
    }
}

std::string DistortionGridSvg(const SDistortionParams& params, int width, int height) {
    CSvgDC svg(width, height);
    DrawDistortionGrid(svg, {0, 0, width, height}, params, width, height);
    return svg.Text();
}
