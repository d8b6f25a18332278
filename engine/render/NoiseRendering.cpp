/*
 * Turns a ridge image into a noisy grey one: scratches, shading by ridge depth, white and black
 * speckles, smoothing and a final lightening. RenderNoise runs these steps on one output image,
 * and a single noise texture drives the shading, the speckles and the lightening. Distances are
 * measured after the scratches, so a scratch acts as a gap in the ridges, and the speckles reuse
 * them. Scratches and speckles take their values from the same random sequence, so changing the
 * order or number of draws changes everything drawn later.
 */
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
#include "foundation/simd/VectorPath.h"
#include "platform/math/Elementary.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
// Enables the 16-pixel loop of ValleyEdgeImage; without it the scalar loop there handles every
// pixel.
#define CORVEL_RENDER_SSE2 1
#endif

namespace {

// The pixel loops index several images with one counter, so a smaller image would be read past its
// end.
void CheckSameSize(const CBmpImage& a, const CBmpImage& b, const char* what) {
    if (a.width != b.width || a.height != b.height)
        throw std::invalid_argument(what);
}

}  // namespace

void RenderTexture(CBmpImage* texture, int width, int height) {
    RenderTextureOnPath(texture, width, height, ActiveVectorPath());
}

void RenderTextureOnPath(CBmpImage* texture, int width, int height, EVectorPath path) {
    CheckVectorPath(path, "RenderTextureOnPath");
    texture->Create(width, height, 255);
    if (width <= 0 || height <= 0)
        return;
    const CNoiseGrid grid(width, height, kTextureFrequency, kTextureFrequency, kTextureOctaves);
    std::vector<double> sumRow(static_cast<size_t>(width));
    const double* sum = sumRow.data();
    for (int row = 0; row < height; ++row) {
        grid.TurbulenceRow(row, kTexturePersistence, sumRow.data(), path);
        uint8_t* out = texture->pixels + static_cast<size_t>(row) * width;
        for (int col = 0; col < width; ++col) {
            // A sum of 0 gives 255, 0.5 gives 63 (63.75 truncated) and 1 gives 0. The sum has to
            // stay within 0 .. 2, or the value no longer fits a byte.
            const double light = 1.0 - sum[col];
            out[col] = static_cast<uint8_t>(static_cast<int>(light * light * 255.0));
        }
    }
}

void DrawNoiseScratch(CBmpImage* image, int row, int col, int res) {
    const int k = std::min(static_cast<int>(kScratchDirections * RandUniform()), kScratchDirections - 1);
    // The longest scratch equals the margin RenderNoise keeps around starting points, so the far
    // end stays inside the image.
    const int length = RandomInt(res * kScratchMinLength500 / 500, res * kScratchMargin500 / 500);
    // Below resolution 500 the integer division makes the lower bound 0.
    const int halfWidth = RandomInt(res / 500, res * kScratchMaxHalfWidth500 / 500);
    const double angle = k * kScratchAngleStep;
    const int x1 = col + RoundHalfAway(length * corvel::math::Cos(angle));
    // The sine is negated because rows grow downwards while the angle turns counterclockwise.
    const int y1 = row + RoundHalfAway(-length * corvel::math::Sin(angle));
    image->DrawTaperedLine(col, row, x1, y1, 2 * halfWidth, 255);
}

// Marks with 1 each pixel lighter than t that has a neighbour, diagonals included, not lighter
// than t. ApplyRidgeProfile tests its valley image only for the value 1, so this mask can stand in
// for a full distance image.
CBmpImage ValleyEdgeImage(const CBmpImage& src, int t) {
    const int w = src.width, h = src.height;
    CBmpImage out;
    out.Create(w, h, 0);
    const uint8_t* const s = src.pixels;
    uint8_t* const o = out.pixels;
    [[maybe_unused]] const bool sse2 = ActiveVectorPath() >= EVectorPath::kSse2;
    for (int y = 0; y < h; ++y) {
        uint8_t* const row = o + static_cast<size_t>(y) * w;
        const uint8_t* const mid = s + static_cast<size_t>(y) * w;
        // These rows lack a complete 3 x 3 neighbourhood, so every light pixel counts as an edge,
        // as do light pixels in the first and last column below.
        if (y == 0 || y == h - 1 || w < 3) {
            for (int x = 0; x < w; ++x)
                row[x] = mid[x] > t ? 1 : 0;
            continue;
        }
        const uint8_t* const up = mid - w;
        const uint8_t* const down = mid + w;
        row[0] = mid[0] > t ? 1 : 0;
        row[w - 1] = mid[w - 1] > t ? 1 : 0;
        int x = 1;
#ifdef CORVEL_RENDER_SSE2
        // Both t and t + 1 must fit an unsigned byte; for other thresholds the scalar loop does
        // the row.
        if (t >= 0 && t < 255 && sse2) {
            // 16 pixels per step: lighter than t (max(v, t + 1) == v) and a 3 x 3 minimum not
            // lighter than t (min(m, t) == m).
            const __m128i above = _mm_set1_epi8(static_cast<char>(t + 1));
            const __m128i limit = _mm_set1_epi8(static_cast<char>(t));
            const __m128i one = _mm_set1_epi8(1);
            // A step reads columns x - 1 .. x + 16, so the bound keeps the right neighbour in the
            // row: with w = 18 one step covers columns 1 .. 16 and reads up to 17.
            for (; x + 16 <= w - 1; x += 16) {
                auto load = [x](const uint8_t* r, int dx) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x + dx));
                };
                const __m128i centre = load(mid, 0);
                __m128i m = _mm_min_epu8(_mm_min_epu8(load(up, -1), load(up, 0)), load(up, 1));
                m = _mm_min_epu8(m, _mm_min_epu8(load(mid, -1), load(mid, 1)));
                m = _mm_min_epu8(m, _mm_min_epu8(_mm_min_epu8(load(down, -1), load(down, 0)), load(down, 1)));
                // SSE2 has no unsigned greater-than for bytes, hence the detour through maximum
                // and equality.
                const __m128i light = _mm_cmpeq_epi8(_mm_max_epu8(centre, above), centre);
                const __m128i touches = _mm_cmpeq_epi8(_mm_min_epu8(m, limit), m);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                                 _mm_and_si128(_mm_and_si128(light, touches), one));
            }
        }
#endif
        // Continues at the x where the vector loop stopped, with the same test.
        for (; x < w - 1; ++x) {
            const int m0 = std::min({up[x - 1], up[x], up[x + 1]});
            const int m1 = std::min({mid[x - 1], mid[x + 1], down[x - 1], down[x], down[x + 1]});
            row[x] = (mid[x] > t && std::min(m0, m1) <= t) ? 1 : 0;
        }
    }
    return out;
}

// Averages each ridge pixel, and each valley pixel touching a ridge, with a lightness looked up by
// depth and texture; other valley pixels keep their value. The image must not share its buffer
// with an input, since the pointers are declared __restrict.
void ApplyRidgeProfile(CBmpImage* image, const CBmpImage& ridgeDistance, const CBmpImage& valleyDistance,
                       const CBmpImage& texture, int res) {
    CheckSameSize(*image, ridgeDistance, "ApplyRidgeProfile: distance image of another size");
    CheckSameSize(*image, valleyDistance, "ApplyRidgeProfile: distance image of another size");
    CheckSameSize(*image, texture, "ApplyRidgeProfile: texture of another size");
    const double scale = res * 0.002;
    // 255 - o by (d, T), d = ridge depth + 1 or 1 on the valley's first pixel; o grows with d, so
    // once it saturates for T = 0 every deeper row is that of full saturation.
    int dCap = 256;
    std::vector<double> light;
    for (int d = 1; d <= 256; ++d) {
        bool saturated = scale > 0;
        for (int t = 0; t < 256; ++t) {
            // At resolution 500 the scale is 1: d = 1 with T = 128 gives 127.5, and d = 3 with T =
            // 0 already gives 255, so the table ends after three rows.
            const double o = std::clamp(scale * (t * 0.0078125 - 1.0 + d) * 127.5, 0.0, 255.0);
            light.push_back(255.0 - o);
            saturated = saturated && o >= 255.0;
        }
        if (saturated) {
            dCap = d;
            break;
        }
    }
    const double* const lightOf = light.data();  // row d at 256 (d - 1)
    const uint8_t* __restrict a = ridgeDistance.pixels;
    const uint8_t* __restrict v = valleyDistance.pixels;
    const uint8_t* __restrict t = texture.pixels;
    uint8_t* __restrict p = image->pixels;
    const int n = image->pixelCount;
    // Branch-free: ridge and valley pixels alternate every few pixels.
    for (int i = 0; i < n; ++i) {
        const bool ridge = a[i] > 0;
        const bool edge = ridge | (v[i] == 1);
        // Plain valley pixels also look up row 1, a valid index whose result is dropped below.
        const int d = ridge ? std::min(a[i] + 1, dCap) : 1;
        // With a lightness of 127.5 a black pixel becomes 63 and a white one 191.
        const int shaded = static_cast<int>((lightOf[256 * (d - 1) + t[i]] + p[i]) * 0.5);
        p[i] = static_cast<uint8_t>(edge ? shaded : p[i]);
    }
}

// Visits pixels in scan order and paints a random shape where a draw falls below the tabulated
// probability. Painting is not clipped: offsets are added to the pixel index, so shapes must be
// built for this image width and reach no farther than b pixels.
void ScatterSpeckles(CBmpImage* image, const CBmpImage& ridgeDistance, const CBmpImage& texture,
                     const int* borderDistance, const SNoiseRenderParams& params,
                     const SSpeckleTable& speckles) {
    CheckSameSize(*image, ridgeDistance, "ScatterSpeckles: distance image of another size");
    CheckSameSize(*image, texture, "ScatterSpeckles: texture of another size");
    if (speckles.Empty())
        throw std::logic_error("ScatterSpeckles: no speckle shapes");
    const int res = params.resolution;
    const int w = image->width, h = image->height;
    const int b = res / 500 + 1;
    const int band = res * kBorderNoiseBand500 / 500;
    const double p1 = params.speckleProbability;
    const double p2 = params.valleyProbability;
    const double p3 = params.speckleCap;

    // Every factor of the probabilities, tabulated by what it depends on and computed as the
    // per-pixel formulas: nz = T / 255, the prominence by ridge depth (constant from the depth
    // where it saturates), the border factor f and the speckle base by border distance.
    double noise[256], prominence[256];
    int depthCap = 255;
    for (int k = 0; k < 256; ++k) {
        noise[k] = k * (1.0 / 255.0);
        const double depth500 = k * 500.0 / res;
        prominence[k] = params.ridgeProminence * std::min(depth500, kMaxProminenceDepth);
        // Keeps the first saturated depth only; deeper pixels share its table row.
        if (depth500 >= kMaxProminenceDepth && depthCap == 255)
            depthCap = k;
    }
    // Away from the border: white probability by (capped depth, T), valley probabilities by T.
    std::vector<double> farWhite(static_cast<size_t>(depthCap + 1) * 256);
    double farDark[256];
    for (int t = 0; t < 256; ++t) {
        const double nz = noise[t];
        for (int d = 0; d <= depthCap; ++d) {
            double P = (nz + 1.0) * p1;
            if (d > 0)
                P = P / std::max(prominence[d] * nz, 1.0);
            farWhite[static_cast<size_t>(d) * 256 + t] = std::min(P, p3);
        }
        farDark[t] = p2 + nz * p2;
    }
    // A band of 0 or less gives empty tables; a negative size cast to size_t would be enormous.
    std::vector<double> nearFactor(static_cast<size_t>(std::max(band, 0))), nearBase(nearFactor.size());
    for (int d = 0; d < band; ++d) {
        // Falls linearly from 1 at the border: with a band of 10, distance 5 gives 0.5.
        nearFactor[d] = static_cast<double>(band - d) / band;
        nearBase[d] = p1 + (1.0 - p1) * nearFactor[d];
    }
    // The offsets of the shape of every draw key k (the first j with k < cum[j + 1]), padded to
    // the largest shape by repeating the first offset: painting a pixel twice with one value is
    // painting it once, and a fixed count keeps the loop free of mispredicted exits.
    const int total = speckles.totalWeight;
    size_t longest = 1;
    for (const SSpeckleShape& shape : speckles.shapes)
        longest = std::max(longest, shape.offsets.size());
    std::vector<int> keyOffsets(static_cast<size_t>(total) * longest);
    for (int k = 0; k < total; ++k) {
        size_t j = 0;
        // With cumulative weights 0, 3, 5, keys 0 .. 2 select the first shape and 3 and 4 the
        // second.
        while (j + 1 < speckles.shapes.size() && k >= speckles.cumulativeWeights[j + 1])
            ++j;
        const std::vector<int>& own = speckles.shapes[j].offsets;
        if (own.empty())
            throw std::logic_error("ScatterSpeckles: a speckle shape without cells");
        for (size_t c = 0; c < longest; ++c)
            keyOffsets[k * longest + c] = own[c < own.size() ? c : 0];
    }
    const int* const offsets = keyOffsets.data();
    const int count = static_cast<int>(longest);
    uint8_t* const pixels = image->pixels;
    auto paint = [offsets, count, pixels, total](int i, uint8_t value) {
        const int k = std::min(static_cast<int>(RandUniform() * total), total - 1);
        const int* const own = offsets + k * count;
        uint8_t* const centre = pixels + i;
        for (int c = 0; c < count; ++c)
            centre[own[c]] = value;
    };
    // At distance 0 the border factor is 1 and the eased prominence exactly 1: no division.
    const bool finiteProminence = std::isfinite(params.ridgeProminence);

    const uint8_t* const tex = texture.pixels;
    const uint8_t* const depthImage = ridgeDistance.pixels;
    for (int y = b; y < h - b; ++y) {
        const int rowStart = y * w;
        for (int x = b; x < w - b; ++x) {
            const int i = rowStart + x;
            const int t = tex[i];
            const int depth = depthImage[i];
            const int bd = borderDistance[i];
            if (bd >= band) {
                if (RandUniform() < farWhite[static_cast<size_t>(std::min(depth, depthCap)) * 256 + t])
                    paint(i, 255);
                // Only valley pixels take this second draw. It comes after the white speckle, so
                // black wins where the two overlap.
                if (depth == 0 && RandUniform() < farDark[t])
                    paint(i, 0);
                continue;
            }
            // Near the border: likelier white speckles, the prominence eased towards the border.
            const double nz = noise[t];
            // A negative distance cannot index the tables, so the formula is evaluated directly:
            // band 10 and distance -5 give 1.5.
            const double f = bd >= 0 ? nearFactor[bd] : static_cast<double>(band - bd) / band;
            // At distance 0 the base is 1, so P is at least 1 before any division. The cap p3
            // applies only to the table used away from the border.
            double P = (nz + 1.0) * (bd >= 0 ? nearBase[bd] : p1 + (1.0 - p1) * f);
            if (depth > 0 && !(bd == 0 && finiteProminence)) {
                // Blends from no effect at the border to full prominence at the band's inner edge:
                // a product of 5 with f = 0.5 gives 3.
                const double hp = (prominence[depth] * nz - 1.0) * (1.0 - f) + 1.0;
                P = P / std::max(hp, 1.0);
            }
            if (RandUniform() < P)
                paint(i, 255);
        }
    }
}

// Only exactly 250 and 500 have their own filter; every other resolution gets the 5 x 5 one.
void SmoothForResolution(CBmpImage* image, int res) {
    if (res == 250)
        image->Smooth2x2();
    else if (res == 500)
        image->Smooth3x3();
    else
        image->SmoothWeighted5x5();
}

// Moves each pixel towards white by q / 255, where q is high only if the pixel was light before
// the speckles and the texture is light too. Before 200 and texture 128 give q = 100, which lifts
// 50 to 130. No pixel gets darker, and where q is 0 it stays as it was.
void ApplyFinalLightening(CBmpImage* image, const CBmpImage& before, const CBmpImage& texture) {
    CheckSameSize(*image, before, "ApplyFinalLightening: image of another size");
    CheckSameSize(*image, texture, "ApplyFinalLightening: texture of another size");
    // q by (before, texture); positive, so adding a half and truncating rounds half away from zero.
    std::vector<uint8_t> qTable(256 * 256);
    for (int sv = 0; sv < 256; ++sv)
        for (int tv = 0; tv < 256; ++tv)
            qTable[sv * 256 + tv] = static_cast<uint8_t>(static_cast<int>(sv * tv * (1.0 / 255.0) + 0.5));
    const uint8_t* __restrict q = qTable.data();
    const uint8_t* __restrict s = before.pixels;
    const uint8_t* __restrict t = texture.pixels;
    uint8_t* __restrict p = image->pixels;
    const int n = image->pixelCount;
    for (int i = 0; i < n; ++i) {
        const int qi = q[s[i] * 256 + t[i]];
        p[i] = static_cast<uint8_t>(((255 - qi) * p[i] + 255 * qi) / 255);
    }
}

void RenderNoise(const CBmpImage& in, CBmpImage& out, const SNoiseRenderParams& params,
                 const int* borderDistance, const SSpeckleTable& speckles) {
    if (&in == &out) {
        const CBmpImage input = in;  // out is remade below
        RenderNoise(input, out, params, borderDistance, speckles);
        return;
    }
    const int w = in.width, h = in.height, res = params.resolution;
    if (w == 0 || h == 0) {
        out = in;
        return;
    }
    const int m = res * kScratchMargin500 / 500;
    const int b = res / 500 + 1;
    // At 2 * m + 7 the scratch ranges below shrink to the single value m + 3, and at 2 * b + 1 one
    // speckle centre is left; anything smaller would make them empty. These checks run before out
    // is touched.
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
        // Row, column, then the draws inside DrawNoiseScratch: this order fixes which random value
        // each one gets.
        const int row = RandomInt(m + 3, h - m - 4);
        const int col = RandomInt(m + 3, w - m - 4);
        DrawNoiseScratch(&out, row, col, res);
    }

    // Both masks must be taken before ApplyRidgeProfile, which changes the grey values they are
    // thresholded from.
    const CBmpImage ridgeDistance = BinaryDistanceImage(out, kRidgeThreshold, true);
    const CBmpImage valleyEdge = ValleyEdgeImage(out, kRidgeThreshold);
    ApplyRidgeProfile(&out, ridgeDistance, valleyEdge, texture, res);

    // A copy, because speckles and smoothing overwrite out while the lightening needs the shaded
    // image without them.
    const CBmpImage beforeSpeckles = out;
    ScatterSpeckles(&out, ridgeDistance, texture, borderDistance, params, speckles);
    SmoothForResolution(&out, res);
    ApplyFinalLightening(&out, beforeSpeckles, texture);
}
