// The fingerprint mask, its border distances, grid mask and centre.
#include <emmintrin.h>

#include <cfloat>
#include <stdexcept>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

constexpr uint8_t kInside = 0;
constexpr uint8_t kOutside = 255;
static_assert(kInside == 0 && kOutside == 255, "the vector row writes 0x00 and 0xFF");
// Outside regions of a loaded map up to this many pixels are holes of the finger.
constexpr int kMaxHolePixels = 128;

// row[x] = t <= 1 ? 0 : 255 with t = rowTerm + colTerm[x], sixteen pixels at a time (a NaN
// is outside, as in the scalar form). Returns the first pixel left to the caller.
int InsideRowSse2(const float* colTerm, float rowTerm, int width, uint8_t* row) {
    const __m128 rowTerms = _mm_set1_ps(rowTerm);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i allOnes = _mm_set1_epi32(-1);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i inside[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 t = _mm_add_ps(rowTerms, _mm_loadu_ps(colTerm + x + 4 * k));
            inside[k] = _mm_castps_si128(_mm_cmple_ps(t, one));
        }
        const __m128i packed =
            _mm_packs_epi16(_mm_packs_epi32(inside[0], inside[1]), _mm_packs_epi32(inside[2], inside[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_xor_si128(packed, allOnes));
    }
    return x;
}

// Distances and grid mask shared by both mask sources.
void FinishMask(CBmpImage& mask, CBmpImage* gridMask, int* borderDistance) {
    DistanceTransform(borderDistance, mask);
    const float fx = static_cast<float>(mask.width) / static_cast<float>(g_GridWidth);
    const float fy = static_cast<float>(mask.height) / static_cast<float>(g_GridHeight);
    mask.ResizeByFactor(fx, fy, gridMask, -1);
}

}  // namespace

void DrawFingerprintMask(int a1, int a2, int b1, int b2, int halfBand, CBmpImage* mask, CBmpImage* gridMask,
                         int* borderDistance, int* centerX, int* centerY) {
    const int width = g_CanvasWidth;
    const int height = g_CanvasHeight;
    mask->Create(width, height, kOutside);
    const int originX = width / 2;
    const int bandMiddle = height / 2 + halfBand;

    // t = l^2 / b^2 + j^2 / a^2 splits into a row term and a column term; the sum of the two
    // single-precision quotients is the same whichever is computed first.
    const float a1Sq = static_cast<float>(a1 * a1);
    const float a2Sq = static_cast<float>(a2 * a2);
    const float b1Sq = static_cast<float>(b1 * b1);
    const float b2Sq = static_cast<float>(b2 * b2);
    std::vector<float> columnTerm(static_cast<size_t>(width));
    std::vector<uint8_t> bandRow(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        const int j = x - originX;
        columnTerm[static_cast<size_t>(x)] = static_cast<float>(j * j) / (j > 0 ? a1Sq : a2Sq);
        bandRow[static_cast<size_t>(x)] = (j >= -a2 && j <= a1) ? kInside : kOutside;
    }
    const float* colTerm = columnTerm.data();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = mask->pixels + static_cast<ptrdiff_t>(y) * width;
        const int n = bandMiddle - y;
        if (n > -halfBand && n < halfBand) {
            for (int x = 0; x < width; ++x)
                row[x] = bandRow[static_cast<size_t>(x)];
            continue;
        }
        const int l = n > 0 ? n - halfBand : n + halfBand;
        const float rowTerm = static_cast<float>(l * l) / (l > 0 ? b1Sq : b2Sq);
        const int vectorEnd = InsideRowSse2(colTerm, rowTerm, width, row);
        for (int x = vectorEnd; x < width; ++x)
            row[x] = rowTerm + colTerm[x] <= 1.0f ? kInside : kOutside;
    }

    FinishMask(*mask, gridMask, borderDistance);
    *centerX = (2 * originX + a1 - a2) / 2;
    *centerY = (2 * bandMiddle + b2 - b1) / 2;
}

void MaskFromDirectionalMap(const CDirMat& map, CBmpImage* mask, CBmpImage* gridMask, int* borderDistance,
                            int* centerX, int* centerY) {
    if (map.GetWidth() < g_GridWidth || map.GetHeight() < g_GridHeight)
        throw std::invalid_argument("orientation map smaller than the orientation grid");
    const int width = g_CanvasWidth;
    const int cell = GridCellSize(g_Resolution);
    mask->Create(width, g_CanvasHeight, kInside);
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            if (*map.At(row, col) != kUndefinedAngle)
                continue;
            for (int dy = 0; dy < cell; ++dy) {
                uint8_t* p = mask->pixels + static_cast<ptrdiff_t>(row * cell + dy) * width + col * cell;
                for (int dx = 0; dx < cell; ++dx)
                    p[dx] = kOutside;
            }
        }
    }
    FillSmallComponents(*mask, kOutside, kInside, kMaxHolePixels);
    FinishMask(*mask, gridMask, borderDistance);
    MaskCentroid(*mask, centerX, centerY);
}

void MaskCentroid(const CBmpImage& mask, int* x, int* y) {
    // Single-precision sums in raster order, as the centre has always been computed.
    float sumX = 0.0f;
    float sumY = 0.0f;
    int count = 0;
    for (int r = 0; r < mask.height; ++r) {
        const uint8_t* row = mask.pixels + static_cast<ptrdiff_t>(r) * mask.width;
        for (int c = 0; c < mask.width; ++c) {
            if (row[c] == kInside) {
                sumX += static_cast<float>(c);
                sumY += static_cast<float>(r);
                ++count;
            }
        }
    }
    if (count == 0) {
        *x = 0;
        *y = 0;
        return;
    }
    const float inverse = 1.0f / static_cast<float>(count);
    *x = RoundHalfAway(sumX * inverse);
    *y = RoundHalfAway(sumY * inverse);
}
