#include "engine/render/NoiseRendering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "engine/ridge/GradientNoise.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

// The lattice terms of one noise coordinate that do not depend on the other coordinate.
struct SNoiseAxis {
    std::vector<int> cell0, cell1;  // permutation entries of the two lattice columns (x), or the
                                    // lattice rows themselves (y)
    std::vector<double> r0, r1, s;  // offsets from the two lattice lines and the blend weight
};

// Terms of the coordinates scale x index / count for index = 0 .. count - 1, doubled per
// octave, exactly as the noise function computes them.
void FillNoiseAxis(SNoiseAxis* axis, int count, double scale, bool permute) {
    constexpr double kOffset = 4096.0;
    axis->cell0.resize(count);
    axis->cell1.resize(count);
    axis->r0.resize(count);
    axis->r1.resize(count);
    axis->s.resize(count);
    for (int k = 0; k < count; ++k) {
        const double t = kTextureFrequency * k / count * scale + kOffset;
        const int it = static_cast<int>(t);
        const double r0 = t - it;
        const int b0 = it & 255;
        const int b1 = (b0 + 1) & 255;
        axis->cell0[k] = permute ? g_NoisePermutation[b0] : b0;
        axis->cell1[k] = permute ? g_NoisePermutation[b1] : b1;
        axis->r0[k] = r0;
        axis->r1[k] = r0 - 1.0;
        axis->s[k] = r0 * r0 * (3.0 - 2.0 * r0);
    }
}

inline double Lerp(double t, double p, double q) {
    return p + t * (q - p);
}
inline double Dot(const SNoiseGradient& g, double dx, double dy) {
    return g.x * dx + g.y * dy;
}

void CheckSameSize(const CBmpImage& a, const CBmpImage& b, const char* what) {
    if (a.width != b.width || a.height != b.height)
        throw std::invalid_argument(what);
}

}  // namespace

void RenderTexture(CBmpImage* texture, int width, int height) {
    texture->Create(width, height, 255);
    if (width <= 0 || height <= 0)
        return;
    SNoiseAxis xs[kTextureOctaves], ys[kTextureOctaves];
    double scale = 1.0;
    for (int o = 0; o < kTextureOctaves; ++o, scale *= 2.0) {
        FillNoiseAxis(&xs[o], width, scale, true);
        FillNoiseAxis(&ys[o], height, scale, false);
    }

    const int* perm = g_NoisePermutation;
    const SNoiseGradient* grad = g_NoiseGradients;
    std::vector<double> sum(static_cast<size_t>(width));
    for (int row = 0; row < height; ++row) {
        std::fill(sum.begin(), sum.end(), 0.0);
        double amplitude = 1.0;
        for (int o = 0; o < kTextureOctaves; ++o, amplitude *= kTexturePersistence) {
            const SNoiseAxis& ax = xs[o];
            const int by0 = ys[o].cell0[row], by1 = ys[o].cell1[row];
            const double ry0 = ys[o].r0[row], ry1 = ys[o].r1[row], sy = ys[o].s[row];
            for (int col = 0; col < width; ++col) {
                const int i = ax.cell0[col], j = ax.cell1[col];
                const double rx0 = ax.r0[col], rx1 = ax.r1[col], sx = ax.s[col];
                const double a =
                    Lerp(sx, Dot(grad[perm[i + by0]], rx0, ry0), Dot(grad[perm[j + by0]], rx1, ry0));
                const double b =
                    Lerp(sx, Dot(grad[perm[i + by1]], rx0, ry1), Dot(grad[perm[j + by1]], rx1, ry1));
                sum[col] += amplitude * std::fabs(Lerp(sy, a, b));
            }
        }
        uint8_t* out = texture->pixels + static_cast<size_t>(row) * width;
        for (int col = 0; col < width; ++col) {
            const double light = 1.0 - sum[col];
            out[col] = static_cast<uint8_t>(static_cast<int>(light * light * 255.0));
        }
    }
}

void DrawNoiseScratch(CBmpImage* image, int row, int col, int res) {
    const int k = std::min(static_cast<int>(kScratchDirections * RandUniform()), kScratchDirections - 1);
    const int length = RandomInt(res * kScratchMinLength500 / 500, res * kScratchMargin500 / 500);
    const int halfWidth = RandomInt(res / 500, res * kScratchMaxHalfWidth500 / 500);
    const double angle = k * kScratchAngleStep;
    const int x1 = col + RoundHalfAway(length * std::cos(angle));
    const int y1 = row + RoundHalfAway(-length * std::sin(angle));
    image->DrawTaperedLine(col, row, x1, y1, 2 * halfWidth, 255);
}

void ApplyRidgeProfile(CBmpImage* image, const CBmpImage& ridgeDistance, const CBmpImage& valleyDistance,
                       const CBmpImage& texture, int res) {
    CheckSameSize(*image, ridgeDistance, "ApplyRidgeProfile: distance image of another size");
    CheckSameSize(*image, valleyDistance, "ApplyRidgeProfile: distance image of another size");
    CheckSameSize(*image, texture, "ApplyRidgeProfile: texture of another size");
    const double scale = res * 0.002;
    const uint8_t* __restrict a = ridgeDistance.pixels;
    const uint8_t* __restrict v = valleyDistance.pixels;
    const uint8_t* __restrict t = texture.pixels;
    uint8_t* __restrict p = image->pixels;
    const int n = image->pixelCount;
    for (int i = 0; i < n; ++i) {
        // d: one more than the ridge depth on a ridge, 1 on the valley's first pixel.
        const bool ridge = a[i] > 0;
        const bool edge = ridge || v[i] == 1;
        const double d = ridge ? a[i] + 1.0 : 1.0;
        const double o = std::clamp(scale * (t[i] * 0.0078125 - 1.0 + d) * 127.5, 0.0, 255.0);
        const uint8_t shaded = static_cast<uint8_t>(static_cast<int>((255.0 - o + p[i]) * 0.5));
        p[i] = edge ? shaded : p[i];
    }
}

void ScatterSpeckles(CBmpImage* image, const CBmpImage& ridgeDistance, const CBmpImage& texture,
                     const int* borderDistance, const SNoiseRenderParams& params,
                     const SSpeckleTable& speckles) {
    CheckSameSize(*image, ridgeDistance, "ScatterSpeckles: distance image of another size");
    CheckSameSize(*image, texture, "ScatterSpeckles: texture of another size");
    const int res = params.resolution;
    const int w = image->width, h = image->height;
    const int b = res / 500 + 1;
    const int band = res * kBorderNoiseBand500 / 500;
    const double p1 = params.speckleProbability;
    const double p2 = params.valleyProbability;
    const double p3 = params.speckleCap;

    // Per grey level: the texture as a fraction; per ridge depth: the prominence before the
    // texture factor.
    double noise[256], prominence[256];
    for (int k = 0; k < 256; ++k) {
        noise[k] = k * (1.0 / 255.0);
        prominence[k] = params.ridgeProminence * std::min(k * 500.0 / res, kMaxProminenceDepth);
    }

    for (int y = b; y < h - b; ++y) {
        const int rowStart = y * w;
        for (int x = b; x < w - b; ++x) {
            const int i = rowStart + x;
            const double nz = noise[texture.pixels[i]];
            const int depth = ridgeDistance.pixels[i];
            const bool near = borderDistance[i] < band;
            const double f = near ? static_cast<double>(band - borderDistance[i]) / band : 0.0;
            double P = (nz + 1.0) * (near ? p1 + (1.0 - p1) * f : p1);
            if (depth > 0) {
                double hp = prominence[depth] * nz;
                if (near)
                    hp = (hp - 1.0) * (1.0 - f) + 1.0;
                P = P / std::max(hp, 1.0);
            }
            if (!near)
                P = std::min(P, p3);
            if (RandUniform() < P)
                PaintRandomSpeckle(speckles, image, i, 255);
            if (!near && depth == 0) {
                const double Pv = p2 + nz * p2;
                if (RandUniform() < Pv)
                    PaintRandomSpeckle(speckles, image, i, 0);
            }
        }
    }
}

void SmoothForResolution(CBmpImage* image, int res) {
    if (res == 250)
        image->Smooth2x2();
    else if (res == 500)
        image->Smooth3x3();
    else
        image->SmoothWeighted5x5();
}

void ApplyFinalLightening(CBmpImage* image, const CBmpImage& before, const CBmpImage& texture) {
    CheckSameSize(*image, before, "ApplyFinalLightening: image of another size");
    CheckSameSize(*image, texture, "ApplyFinalLightening: texture of another size");
    const uint8_t* __restrict s = before.pixels;
    const uint8_t* __restrict t = texture.pixels;
    uint8_t* __restrict p = image->pixels;
    const int n = image->pixelCount;
    for (int i = 0; i < n; ++i) {
        // Positive, so adding a half and truncating rounds half away from zero.
        const int q = static_cast<int>(s[i] * t[i] * (1.0 / 255.0) + 0.5);
        p[i] = static_cast<uint8_t>(((255 - q) * p[i] + 255 * q) / 255);
    }
}

void RenderNoise(const CBmpImage& in, CBmpImage& out, const SNoiseRenderParams& params,
                 const int* borderDistance, const SSpeckleTable& speckles) {
    const int w = in.width, h = in.height, res = params.resolution;
    if (w == 0 || h == 0) {
        out = in;
        return;
    }
    const int m = res * kScratchMargin500 / 500;
    const int b = res / 500 + 1;
    if (w < 2 * b + 1 || h < 2 * b + 1 || (params.scratchCount > 0 && (w < 2 * m + 7 || h < 2 * m + 7)))
        throw std::invalid_argument("RenderNoise: image too small for its scratches or speckle border");
    if (borderDistance == nullptr || speckles.Empty())
        throw std::logic_error("RenderNoise: border distances or speckle shapes missing");

    InitGradientNoise();
    CBmpImage texture;
    RenderTexture(&texture, w, h);

    out.Create(w, h, 255);
    out.CopyData(in);

    for (int k = 0; k < params.scratchCount; ++k) {
        const int row = RandomInt(m + 3, h - m - 4);
        const int col = RandomInt(m + 3, w - m - 4);
        DrawNoiseScratch(&out, row, col, res);
    }

    const CBmpImage ridgeDistance = BinaryDistanceImage(out, kRidgeThreshold, true);
    const CBmpImage valleyDistance = BinaryDistanceImage(out, kRidgeThreshold, false);
    ApplyRidgeProfile(&out, ridgeDistance, valleyDistance, texture, res);

    const CBmpImage beforeSpeckles = out;
    ScatterSpeckles(&out, ridgeDistance, texture, borderDistance, params, speckles);
    SmoothForResolution(&out, res);
    ApplyFinalLightening(&out, beforeSpeckles, texture);
}
