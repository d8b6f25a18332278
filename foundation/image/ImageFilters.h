#pragma once

// Helpers of the grey-image filters and resampling.

namespace image_filters {

// Pixels per fixed-length inner loop: fixed trip counts let the compiler vectorise at -O2.
inline constexpr int kBlock = 32;

}  // namespace image_filters

// Source point of the affine resampling for pixel (x, y): the pixel is moved by -shift around
// the centre, scaled, and rotated by the angle whose cosine and sine are given.
void RotateScalePoint(int x, int y, float centreX, float centreY, float shiftX, float shiftY, float scaleX,
                      float scaleY, float cs, float sn, float* sx, float* sy);

// Rounded half away from zero and clamped to 0..255.
int ClampRoundByte(double x);
