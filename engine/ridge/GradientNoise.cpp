#include "engine/ridge/GradientNoise.h"

#include <algorithm>
#include <cmath>

#include "foundation/random/Random.h"

int g_NoisePermutation[kNoiseTableEntries];
SNoiseGradient g_NoiseGradients[kNoiseTableEntries];

namespace {

constexpr double kCoordinateOffset = 4096.0;

double SCurve(double t) {
    return t * t * (3.0 - 2.0 * t);
}
double Lerp(double t, double p, double q) {
    return p + t * (q - p);
}
double Dot(int b, double dx, double dy) {
    return g_NoiseGradients[b].x * dx + g_NoiseGradients[b].y * dy;
}

}  // namespace

void Normalize2(double v[2]) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] = v[0] / length;
    v[1] = v[1] / length;
}

void InitGradientNoise() {
    for (int i = 0; i < kNoiseTableSize; ++i) {
        g_NoisePermutation[i] = i;
        double v[2];
        v[0] = 2.0 * RandUniform() - 1.0;  // x first: the draw order is behaviour
        v[1] = 2.0 * RandUniform() - 1.0;
        Normalize2(v);
        g_NoiseGradients[i] = {v[0], v[1]};
    }
    for (int i = kNoiseTableSize - 1; i > 0; --i) {
        const int k = std::min(static_cast<int>(kNoiseTableSize * RandUniform()), kNoiseTableSize - 1);
        std::swap(g_NoisePermutation[i], g_NoisePermutation[k]);
    }
    for (int k = 0; k < kNoiseTableSize + 2; ++k) {
        g_NoisePermutation[kNoiseTableSize + k] = g_NoisePermutation[k];
        g_NoiseGradients[kNoiseTableSize + k] = g_NoiseGradients[k];
    }
}

double GradientNoise2(const double p[2]) {
    const double tx = p[0] + kCoordinateOffset;
    const double ty = p[1] + kCoordinateOffset;
    const int ix = static_cast<int>(tx);  // toward zero
    const int iy = static_cast<int>(ty);
    const double rx0 = tx - ix;
    const double ry0 = ty - iy;
    const double rx1 = rx0 - 1.0;
    const double ry1 = ry0 - 1.0;

    const int bx0 = ix & 255;
    const int bx1 = (bx0 + 1) & 255;
    const int by0 = iy & 255;
    const int by1 = (by0 + 1) & 255;

    const int i = g_NoisePermutation[bx0];
    const int j = g_NoisePermutation[bx1];
    const int b00 = g_NoisePermutation[i + by0];
    const int b10 = g_NoisePermutation[j + by0];
    const int b01 = g_NoisePermutation[i + by1];
    const int b11 = g_NoisePermutation[j + by1];

    const double sx = SCurve(rx0);
    const double sy = SCurve(ry0);
    const double a = Lerp(sx, Dot(b00, rx0, ry0), Dot(b10, rx1, ry0));
    const double b = Lerp(sx, Dot(b01, rx0, ry1), Dot(b11, rx1, ry1));
    return Lerp(sy, a, b);
}

double FractalNoise2(double x, double y, double persistence, int octaves) {
    double sum = 0.0;
    double amplitude = 1.0;
    double p[2] = {x, y};
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * GradientNoise2(p);
        amplitude *= persistence;
        p[0] *= 2.0;
        p[1] *= 2.0;
    }
    return sum;
}

double TurbulenceNoise2(double x, double y, double persistence, int octaves) {
    double sum = 0.0;
    double amplitude = 1.0;
    double p[2] = {x, y};
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * std::fabs(GradientNoise2(p));
        amplitude *= persistence;
        p[0] *= 2.0;
        p[1] *= 2.0;
    }
    return sum;
}

double ClampRatio(double a, double b) {
    return std::clamp(a / b, -1.0, 1.0);
}

double ClampUnitRatio(double a, double b) {
    const double s = a + b;
    if (s < 0.0) {
        return 0.0;
    }
    if (s > b) {
        return 1.0;
    }
    return s / b;
}
