#pragma once

// Bilinear sampling kernels shared by the plain and the vector resampling.

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace image_resampling {

// From 2^24 on, a float no longer tells neighbouring pixels apart, and far beyond it the
// conversion to int is undefined: such positions count as outside.
inline constexpr float kMaxCoordinate = 16777216.0f;

inline bool Outside(float x, float y) {
    return !(std::fabs(x) < kMaxCoordinate) || !(std::fabs(y) < kMaxCoordinate);
}

// floor for |v| < 2^24 without a library call (truncation, one down for negative fractions).
inline int FloorToInt(float v) {
    const int t = static_cast<int>(v);
    return static_cast<float>(t) > v ? t - 1 : t;
}

// The four pixels around (x, y) of a w x h buffer, background outside it.
struct SQuad {
    int x0, y0;
    int q00, q10, q01, q11;
};

inline SQuad GatherQuad(const uint8_t* src, int w, int h, uint8_t background, float x, float y) {
    SQuad q;
    q.x0 = FloorToInt(x);
    q.y0 = FloorToInt(y);
    if (q.x0 >= 0 && q.x0 < w - 1 && q.y0 >= 0 && q.y0 < h - 1) {
        const uint8_t* p = src + q.y0 * w + q.x0;
        q.q00 = p[0];
        q.q10 = p[1];
        q.q01 = p[w];
        q.q11 = p[w + 1];
        return q;
    }
    auto at = [&](int px, int py) -> int {
        return (px >= 0 && px < w && py >= 0 && py < h) ? src[py * w + px] : background;
    };
    q.q00 = at(q.x0, q.y0);
    q.q10 = at(q.x0 + 1, q.y0);
    q.q01 = at(q.x0, q.y0 + 1);
    q.q11 = at(q.x0 + 1, q.y0 + 1);
    return q;
}

inline int Interpolate(const SQuad& q, float x, float y) {
    const float fx = x - static_cast<float>(q.x0);
    const float gx = static_cast<float>(q.x0 + 1) - x;
    const float fy = y - static_cast<float>(q.y0);
    const float gy = static_cast<float>(q.y0 + 1) - y;
    const float q00 = static_cast<float>(q.q00), q10 = static_cast<float>(q.q10);
    const float q01 = static_cast<float>(q.q01), q11 = static_cast<float>(q.q11);
    return static_cast<int>((q01 * gx + q11 * fx) * fy + (q00 * gx + q10 * fx) * gy);
}

inline int Bilinear(const uint8_t* src, int w, int h, uint8_t background, float x, float y) {
    if (Outside(x, y))
        return background;
    return Interpolate(GatherQuad(src, w, h, background, x, y), x, y);
}

// Values equal to excluded take the first of q00, q10, q01, q11 that differs; false when all
// four are excluded.
inline bool ReplaceExcluded(SQuad& q, int excluded) {
    int* v[4] = {&q.q00, &q.q10, &q.q01, &q.q11};
    const int* other = nullptr;
    for (const int* p : v)
        if (*p != excluded) {
            other = p;
            break;
        }
    if (other == nullptr)
        return false;
    const int replacement = *other;
    for (int* p : v)
        if (*p == excluded)
            *p = replacement;
    return true;
}

inline int BilinearExcluding(const uint8_t* src, int w, int h, uint8_t background, float x, float y,
                             int excluded) {
    if (Outside(x, y))
        return background;
    SQuad q = GatherQuad(src, w, h, background, x, y);
    if (!ReplaceExcluded(q, excluded))
        return excluded;
    return Interpolate(q, x, y);
}

#if defined(__x86_64__) && defined(__SSE2__)
// Four samples of one row of a pure translation (no rotation): source columns sx, one source row
// whose pixels y0 and y0 + 1 both lie inside, weights fy and gy. Every lane evaluates Interpolate
// (and ReplaceExcluded) in their order of operations. False, with nothing written, when the four
// quads are not the consecutive ones x0 .. x0 + 3 inside the row: the caller samples them one
// by one.
template <bool kExcluding>
inline bool TranslatedQuad4(const uint8_t* row0, int w, __m128 sx, __m128 fy, __m128 gy, int excluded,
                            uint8_t* out) {
    const __m128i t = _mm_cvttps_epi32(sx);
    // floor: one down where the truncation rose above the value
    const __m128i x0 = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), sx)));
    const int first = _mm_cvtsi128_si32(x0);
    const __m128i expected = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
    if (first < 0 || first > w - 5 || _mm_movemask_epi8(_mm_cmpeq_epi32(x0, expected)) != 0xFFFF)
        return false;
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](const uint8_t* p) {
        uint32_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
    };
    const uint8_t* row1 = row0 + w;
    __m128i q00 = widen(row0 + first), q10 = widen(row0 + first + 1);
    __m128i q01 = widen(row1 + first), q11 = widen(row1 + first + 1);
    __m128i allExcluded = zero;
    const __m128i e = _mm_set1_epi32(excluded);
    if constexpr (kExcluding) {
        auto select = [](__m128i mask, __m128i a, __m128i b) {  // mask ? a : b
            return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
        };
        const __m128i is00 = _mm_cmpeq_epi32(q00, e), is10 = _mm_cmpeq_epi32(q10, e);
        const __m128i is01 = _mm_cmpeq_epi32(q01, e), is11 = _mm_cmpeq_epi32(q11, e);
        // The first value of q00, q10, q01, q11 that is not excluded.
        __m128i other = select(is11, e, q11);
        other = select(is01, other, q01);
        other = select(is10, other, q10);
        other = select(is00, other, q00);
        allExcluded = _mm_and_si128(_mm_and_si128(is00, is10), _mm_and_si128(is01, is11));
        q00 = select(is00, other, q00);
        q10 = select(is10, other, q10);
        q01 = select(is01, other, q01);
        q11 = select(is11, other, q11);
    }
    const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(x0));
    const __m128 gx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(x0, _mm_set1_epi32(1))), sx);
    const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(q01), gx), _mm_mul_ps(_mm_cvtepi32_ps(q11), fx));
    const __m128 bottom =
        _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(q00), gx), _mm_mul_ps(_mm_cvtepi32_ps(q10), fx));
    __m128i v = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(top, fy), _mm_mul_ps(bottom, gy)));
    if constexpr (kExcluding)
        v = _mm_or_si128(_mm_and_si128(allExcluded, e), _mm_andnot_si128(allExcluded, v));
    // Interpolated values lie in 0..255; the excluded value may not, and keeps its low byte.
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    for (int j = 0; j < 4; ++j)
        out[j] = static_cast<uint8_t>(lanes[j]);
    return true;
}
#endif

#if defined(__x86_64__) && defined(__SSE2__)
// Vector forms (CBmpImageResamplingAvx2.cpp), for processors with AVX2.
#define CORVEL_RESAMPLING_AVX2 __attribute__((target("avx2")))

// Eight samples of a rotated row with AVX2: the source points as the scalar loop computes them
// (dx in float, the rotation in double, back to float), then, when all eight quads lie inside
// the image, four-byte gathers and Interpolate (and ReplaceExcluded) lane by lane in their order
// of operations. False, with nothing written, when a quad reaches outside.
template <bool kExcluding>
CORVEL_RESAMPLING_AVX2 bool RotatedSamples8(const uint8_t* work, int w, int h, int x, float originX,
                                            float scaleX, double cs, double sn, double dySn, double dyCs,
                                            float cx, float cy, int excluded, uint8_t* out);

// TranslatedQuad4 for eight samples with AVX2: the eight quads x0 .. x0 + 7 of one source row.
template <bool kExcluding>
CORVEL_RESAMPLING_AVX2 bool TranslatedQuad8(const uint8_t* row0, int w, int x, float originX, float scaleX,
                                            float cx, float fyScalar, float gyScalar, int excluded,
                                            uint8_t* out);
#endif

}  // namespace image_resampling
