#pragma once

// Doubled-angle interpolation of orientation fields, shared by the field's own operations and
// its distortion. Internal to the orientation-field module.

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "platform/math/Elementary.h"

namespace dirmat_detail {

// Doubled-angle interpolation over a corner source: corner(col, row, &sin2t, &cos2t) returns
// whether the cell is defined and gives its doubled-angle vector.
// InterpolateDoubledVector gives the interpolated vector itself, false where undefined.
template <typename CornerFn>
bool InterpolateDoubledVector(float x, float y, int width, int height, CornerFn corner, double* sOut,
                              double* cOut) {
    // Every corner lies outside unless -1 <= x < width and -1 <= y < height (also NaN).
    if (!(x >= -1.0f && x < static_cast<float>(width) && y >= -1.0f && y < static_cast<float>(height)))
        return false;
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const float fx1 = fx0 + 1.0f;
    const float fy1 = fy0 + 1.0f;
    const int x0 = static_cast<int>(fx0);
    const int y0 = static_cast<int>(fy0);

    // Corners in the order 00, 10, 01, 11 (x index first).
    double sn[4];
    double cs[4];
    const bool defined[4] = {corner(x0, y0, &sn[0], &cs[0]), corner(x0 + 1, y0, &sn[1], &cs[1]),
                             corner(x0, y0 + 1, &sn[2], &cs[2]), corner(x0 + 1, y0 + 1, &sn[3], &cs[3])};
    double sumSin = 0.0;
    double sumCos = 0.0;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        if (defined[i]) {
            sumSin += sn[i];
            sumCos += cs[i];
            ++count;
        }
    }
    if (count == 0)
        return false;
    // An undefined corner takes the mean vector of the defined ones.
    const double meanSin = sumSin / count;
    const double meanCos = sumCos / count;
    for (int i = 0; i < 4; ++i) {
        if (!defined[i]) {
            sn[i] = meanSin;
            cs[i] = meanCos;
        }
    }

    const float w00 = (fy1 - y) * (fx1 - x);
    const float w10 = (fy1 - y) * (x - fx0);
    const float w01 = (fx1 - x) * (y - fy0);
    const float w11 = (x - fx0) * (y - fy0);
    *sOut = w00 * sn[0] + w10 * sn[1] + w01 * sn[2] + w11 * sn[3];
    *cOut = w00 * cs[0] + w10 * cs[1] + w01 * cs[2] + w11 * cs[3];
    return true;
}

template <typename CornerFn>
double InterpolateDoubled(float x, float y, double angleOffset, int width, int height, CornerFn corner) {
    double s = 0.0;
    double c = 0.0;
    if (!InterpolateDoubledVector(x, y, width, height, corner, &s, &c))
        return kUndefinedAngle;
    return 0.5 * corvel::math::Atan2(s, c) + angleOffset;
}

// The doubled-angle vectors of a whole field, computed once for the operations that
// interpolate many points; Interpolate gives the value of CDirMat::Interpolate.
class CDoubledAngleField {
  public:
    explicit CDoubledAngleField(const CDirMat& m)
        : width(m.GetWidth()),
          height(m.GetHeight()),
          cells(static_cast<size_t>(width) * static_cast<size_t>(height)) {
        for (int r = 0; r < height; ++r) {
            const double* row = m.At(r, 0);
            SVector* out = &cells[static_cast<size_t>(r) * static_cast<size_t>(width)];
            for (int c = 0; c < width; ++c) {
                out[c].defined = row[c] != kUndefinedAngle;
                out[c].sin2 = 0.0;
                out[c].cos2 = 0.0;
                if (out[c].defined)
                    corvel::math::SinCos(2.0 * row[c], &out[c].sin2, &out[c].cos2);
            }
        }
    }

    double Interpolate(float x, float y, double angleOffset) const {
        double s = 0.0;
        double c = 0.0;
        if (!InterpolateVector(x, y, &s, &c))
            return kUndefinedAngle;
        return 0.5 * corvel::math::Atan2(s, c) + angleOffset;
    }

    // Whether Interpolate is defined at (x, y): a corner of its cell lies inside and is defined.
    bool Defined(float x, float y) const {
        if (x >= 0.0f && y >= 0.0f && x < static_cast<float>(width - 1) &&
            y < static_cast<float>(height - 1)) {
            // The truncation is the floor here.
            const SVector* c0 = &cells[static_cast<size_t>(static_cast<int>(y)) * static_cast<size_t>(width) +
                                       static_cast<size_t>(static_cast<int>(x))];
            const SVector* c1 = c0 + width;
            return c0[0].defined || c0[1].defined || c1[0].defined || c1[1].defined;
        }
        if (!(x >= -1.0f && x < static_cast<float>(width) && y >= -1.0f && y < static_cast<float>(height)))
            return false;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        for (int row = y0; row <= y0 + 1; ++row)
            for (int col = x0; col <= x0 + 1; ++col)
                if (col >= 0 && col < width && row >= 0 && row < height &&
                    cells[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)]
                        .defined)
                    return true;
        return false;
    }

    // The interpolated doubled-angle vector (sin, cos) of Interpolate, false where undefined.
    bool InterpolateVector(float x, float y, double* sOut, double* cOut) const {
        // Four defined corners inside the field: read them without the bounds tests and without
        // the mean replacement, which would replace none of them.
        if (x >= 0.0f && y >= 0.0f && x < static_cast<float>(width - 1) &&
            y < static_cast<float>(height - 1)) {
            const float fx0 = std::floor(x);
            const float fy0 = std::floor(y);
            const int x0 = static_cast<int>(fx0);
            const int y0 = static_cast<int>(fy0);
            const SVector* c0 =
                &cells[static_cast<size_t>(y0) * static_cast<size_t>(width) + static_cast<size_t>(x0)];
            const SVector* c1 = c0 + width;
            if (c0[0].defined && c0[1].defined && c1[0].defined && c1[1].defined) {
                const float fx1 = fx0 + 1.0f;
                const float fy1 = fy0 + 1.0f;
                const float w00 = (fy1 - y) * (fx1 - x);
                const float w10 = (fy1 - y) * (x - fx0);
                const float w01 = (fx1 - x) * (y - fy0);
                const float w11 = (x - fx0) * (y - fy0);
                *sOut = w00 * c0[0].sin2 + w10 * c0[1].sin2 + w01 * c1[0].sin2 + w11 * c1[1].sin2;
                *cOut = w00 * c0[0].cos2 + w10 * c0[1].cos2 + w01 * c1[0].cos2 + w11 * c1[1].cos2;
                return true;
            }
        }
        return InterpolateDoubledVector(
            x, y, width, height,
            [this](int col, int row, double* s, double* c) {
                if (col < 0 || col >= width || row < 0 || row >= height)
                    return false;
                const SVector& v =
                    cells[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)];
                *s = v.sin2;
                *c = v.cos2;
                return v.defined;
            },
            sOut, cOut);
    }

  private:
    struct SVector {
        double sin2;
        double cos2;
        bool defined;
    };
    int width;
    int height;
    std::vector<SVector> cells;
};

}  // namespace dirmat_detail
