/*
 * Computes eight bilinear samples per call from an 8-bit image with AVX2, one function for rotated
 * rows and one for rows that read a single pair of source rows. Both derive float source
 * coordinates, floor them, give up if a quad leaves the source, load the four corners, optionally
 * replace corners holding the excluded value, then blend and truncate to bytes. A false return
 * leaves out untouched, so the caller must produce those pixels another way. The order of float
 * and double operations decides the rounding and so the grey values. The CPU must support AVX2.
 */
#include <cstdint>

#include "foundation/image/ResamplingKernels.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define CORVEL_AVX2 CORVEL_RESAMPLING_AVX2

namespace image_resampling {

namespace {

// Two times four doubles to eight floats (rounded as static_cast<float>).
CORVEL_AVX2 inline __m256 JoinToFloats(__m256d low, __m256d high) {
    // The cast leaves the upper half undefined; the insert fills it.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

// Truncates, then corrects: where the truncated value lies above v, the comparison mask read as an
// integer is -1, and adding it steps down by one. So -1.25 truncates to -1 and becomes -2, while
// 3.7 stays 3. NaN and values beyond the int range give no usable index, so callers must reject
// them.
CORVEL_AVX2 inline __m256i FloorToInt8(__m256 v) {
    const __m256i t = _mm256_cvttps_epi32(v);
    return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), v, _CMP_GT_OQ)));
}

// mask ? a : b
CORVEL_AVX2 inline __m256i Select8(__m256i mask, __m256i a, __m256i b) {
    // The blend takes its second operand where the mask is set, hence b before a. Masks must be
    // all ones or all zeros per lane, as comparisons give them.
    return _mm256_blendv_epi8(b, a, mask);
}

}  // namespace

// Eight samples of a rotated row with AVX2: the source points as the scalar loop computes them
// (dx in float, the rotation in double, back to float), then, when all eight quads lie inside
// the image, four-byte gathers and Interpolate (and ReplaceExcluded) lane by lane in their order
// of operations. False, with nothing written, when a quad reaches outside.
template <bool kExcluding>
CORVEL_AVX2 bool RotatedSamples8(const uint8_t* work, int w, int h, int x, float originX, float scaleX,
                                 double cs, double sn, double dySn, double dyCs, float cx, float cy,
                                 int excluded, uint8_t* out) {
    const __m256 column =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 dxf = _mm256_mul_ps(_mm256_sub_ps(column, _mm256_set1_ps(originX)), _mm256_set1_ps(scaleX));
    const __m256d dxLow = _mm256_cvtps_pd(_mm256_castps256_ps128(dxf));
    const __m256d dxHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(dxf, 1));
    const __m256d vcs = _mm256_set1_pd(cs), vsn = _mm256_set1_pd(sn);
    const __m256d vdySn = _mm256_set1_pd(dySn), vdyCs = _mm256_set1_pd(dyCs);
    // dySn and dyCs are the row's share of the rotation, constant over the eight pixels. Each sum
    // is rounded to float before the centre is added.
    const __m256 sx = _mm256_add_ps(JoinToFloats(_mm256_sub_pd(_mm256_mul_pd(dxLow, vcs), vdySn),
                                                 _mm256_sub_pd(_mm256_mul_pd(dxHigh, vcs), vdySn)),
                                    _mm256_set1_ps(cx));
    const __m256 sy = _mm256_add_ps(JoinToFloats(_mm256_add_pd(_mm256_mul_pd(dxLow, vsn), vdyCs),
                                                 _mm256_add_pd(_mm256_mul_pd(dxHigh, vsn), vdyCs)),
                                    _mm256_set1_ps(cy));
    // Far or undefined points (NaN compares false) leave the fast path.
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 limit = _mm256_set1_ps(kMaxCoordinate);
    const __m256 near = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(sx, absMask), limit, _CMP_LT_OQ),
                                      _mm256_cmp_ps(_mm256_and_ps(sy, absMask), limit, _CMP_LT_OQ));
    // Must come before FloorToInt8, whose conversion is meaningless for values that do not fit an
    // int.
    if (_mm256_movemask_ps(near) != 0xFF)
        return false;
    const __m256i x0 = FloorToInt8(sx);
    const __m256i y0 = FloorToInt8(sy);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    // A quad also needs column x0 + 1 and row y0 + 1, so x0 may reach w - 2 and y0 h - 2. With w =
    // 100, x0 = 98 passes and 99 fails.
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(x0, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(w - 1), x0)),
        _mm256_and_si256(_mm256_cmpgt_epi32(y0, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(h - 1), y0)));
    if (_mm256_movemask_epi8(inside) != -1)
        return false;
    const __m256i first = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(w)), x0);
    // Row y0 from its first pixel, row y0 + 1 from two before: both loads end inside the image.
    const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int*>(work), first, 1);
    // Each gather reads four bytes though only two are needed. Starting at x0 - 2 puts the wanted
    // pair in bytes 2 and 3; starting at x0 could run two bytes past the end of the last row. For
    // x0 = 0 the load begins in the tail of row y0, still inside the image.
    const __m256i lower = _mm256_i32gather_epi32(reinterpret_cast<const int*>(work),
                                                 _mm256_add_epi32(first, _mm256_set1_epi32(w - 2)), 1);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i q00 = _mm256_and_si256(upper, byte);
    __m256i q10 = _mm256_and_si256(_mm256_srli_epi32(upper, 8), byte);
    __m256i q01 = _mm256_and_si256(_mm256_srli_epi32(lower, 16), byte);
    __m256i q11 = _mm256_srli_epi32(lower, 24);
    const __m256i e = _mm256_set1_epi32(excluded);
    __m256i allExcluded = _mm256_setzero_si256();
    if constexpr (kExcluding) {
        const __m256i is00 = _mm256_cmpeq_epi32(q00, e), is10 = _mm256_cmpeq_epi32(q10, e);
        const __m256i is01 = _mm256_cmpeq_epi32(q01, e), is11 = _mm256_cmpeq_epi32(q11, e);
        // Later selections override earlier ones, so other ends as the first corner not excluded
        // in the order q00, q10, q01, q11. With excluded 0 and corners 0, 50, 0, 80 it is 50,
        // which then replaces q00 and q01.
        __m256i other = Select8(is11, e, q11);
        other = Select8(is01, other, q01);
        other = Select8(is10, other, q10);
        other = Select8(is00, other, q00);
        allExcluded = _mm256_and_si256(_mm256_and_si256(is00, is10), _mm256_and_si256(is01, is11));
        q00 = Select8(is00, other, q00);
        q10 = Select8(is10, other, q10);
        q01 = Select8(is01, other, q01);
        q11 = Select8(is11, other, q11);
    }
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(x0));
    const __m256 gx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(x0, one)), sx);
    const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(y0));
    const __m256 gy = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(y0, one)), sy);
    // top is row y0 + 1 and takes fy, bottom is row y0 and takes gy: at sy = 4.75, row 5 counts
    // three quarters.
    const __m256 top =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q01), gx), _mm256_mul_ps(_mm256_cvtepi32_ps(q11), fx));
    const __m256 bottom =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q00), gx), _mm256_mul_ps(_mm256_cvtepi32_ps(q10), fx));
    __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(top, fy), _mm256_mul_ps(bottom, gy)));
    // With four excluded corners the exact value is written, since rounding in the blend could
    // truncate it to one less.
    if constexpr (kExcluding)
        v = _mm256_blendv_epi8(v, e, allExcluded);
    // The aligned store needs this 32-byte alignment.
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    for (int j = 0; j < 8; ++j)
        out[j] = static_cast<uint8_t>(lanes[j]);
    return true;
}

// TranslatedQuad4 for eight samples with AVX2: the eight quads x0 .. x0 + 7 of one source row.
template <bool kExcluding>
CORVEL_AVX2 bool TranslatedQuad8(const uint8_t* row0, int w, int x, float originX, float scaleX, float cx,
                                 float fyScalar, float gyScalar, int excluded, uint8_t* out) {
    // Without rotation the source rows and vertical weights are the same for all eight pixels, so
    // they come in ready-made. No height is passed: the caller must ensure that the row after row0
    // lies in the image.
    const __m256 column =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 sx =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(column, _mm256_set1_ps(originX)), _mm256_set1_ps(scaleX)),
                      _mm256_set1_ps(cx));
    const __m256i x0 = FloorToInt8(sx);
    const int first = _mm_cvtsi128_si32(_mm256_castsi256_si128(x0));
    // The columns must be consecutive, so that one 8-byte load serves each corner. A scale of 0.5
    // repeats columns and fails.
    const __m256i expected =
        _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // The quads touch columns first to first + 8: with w = 100 the last allowed start is 91,
    // reading up to column 99. NaN and huge coordinates convert to extreme integers, which fail
    // here too.
    if (first < 0 || first > w - 9 || _mm256_movemask_epi8(_mm256_cmpeq_epi32(x0, expected)) != -1)
        return false;
    auto widen = [](const uint8_t* p) {
        int64_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        return bytes;
    };
    const uint8_t* row1 = row0 + w;
    __m256i q00 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(widen(row0 + first)));
    __m256i q10 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(widen(row0 + first + 1)));
    __m256i q01 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(widen(row1 + first)));
    __m256i q11 = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(widen(row1 + first + 1)));
    const __m256i e = _mm256_set1_epi32(excluded);
    __m256i allExcluded = _mm256_setzero_si256();
    if constexpr (kExcluding) {
        const __m256i is00 = _mm256_cmpeq_epi32(q00, e), is10 = _mm256_cmpeq_epi32(q10, e);
        const __m256i is01 = _mm256_cmpeq_epi32(q01, e), is11 = _mm256_cmpeq_epi32(q11, e);
        __m256i other = Select8(is11, e, q11);
        other = Select8(is01, other, q01);
        other = Select8(is10, other, q10);
        other = Select8(is00, other, q00);
        allExcluded = _mm256_and_si256(_mm256_and_si256(is00, is10), _mm256_and_si256(is01, is11));
        q00 = Select8(is00, other, q00);
        q10 = Select8(is10, other, q10);
        q01 = Select8(is01, other, q01);
        q11 = Select8(is11, other, q11);
    }
    const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(x0));
    const __m256 gx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(x0, _mm256_set1_epi32(1))), sx);
    const __m256 fy = _mm256_set1_ps(fyScalar), gy = _mm256_set1_ps(gyScalar);
    // top is row1 and bottom is row0, as in RotatedSamples8.
    const __m256 top =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q01), gx), _mm256_mul_ps(_mm256_cvtepi32_ps(q11), fx));
    const __m256 bottom =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q00), gx), _mm256_mul_ps(_mm256_cvtepi32_ps(q10), fx));
    __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(top, fy), _mm256_mul_ps(bottom, gy)));
    if constexpr (kExcluding)
        v = _mm256_blendv_epi8(v, e, allExcluded);
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    for (int j = 0; j < 8; ++j)
        out[j] = static_cast<uint8_t>(lanes[j]);
    return true;
}

// The template bodies live in this source file, so both variants are instantiated here for callers
// elsewhere to link against.
template CORVEL_AVX2 bool RotatedSamples8<false>(const uint8_t*, int, int, int, float, float, double, double,
                                                 double, double, float, float, int, uint8_t*);
template CORVEL_AVX2 bool RotatedSamples8<true>(const uint8_t*, int, int, int, float, float, double, double,
                                                double, double, float, float, int, uint8_t*);
template CORVEL_AVX2 bool TranslatedQuad8<false>(const uint8_t*, int, int, float, float, float, float, float,
                                                 int, uint8_t*);
template CORVEL_AVX2 bool TranslatedQuad8<true>(const uint8_t*, int, int, float, float, float, float, float,
                                                int, uint8_t*);

}  // namespace image_resampling
#endif
