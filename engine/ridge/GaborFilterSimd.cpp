// Vector code of the exact 4 x 4 and 8 x 8 Gabor blocks. The lanes run across output pixels and
// every lane evaluates the plain loop's expressions in the plain loop's order (no reassociation,
// no fused multiply-add), so each path gives the bits of FilterBlockScalar.
#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/ridge/GaborFilter.h"
#include "engine/ridge/GaborFilterBlocks.h"

#include "foundation/simd/VectorPath.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVEL_GABOR_X86 1
#define CORVEL_AVX2 __attribute__((target("avx2")))
#define CORVEL_AVX512 __attribute__((target("avx512f")))
#define CORVEL_AVX512_INLINE __attribute__((target("avx512f"), always_inline)) inline
#endif

namespace gabor_detail {

#ifdef CORVEL_GABOR_X86
namespace {

// A loaded vector kept in a register: GCC would otherwise fold the load into both of its
// multiplies, and the row passes are bound by their loads.
inline __m128 Pinned(__m128 v) {
    asm("" : "+x"(v));
    return v;
}
CORVEL_AVX2 inline __m256 Pinned(__m256 v) {
    asm("" : "+x"(v));
    return v;
}
CORVEL_AVX512 inline __m512 Pinned(__m512 v) {
    asm("" : "+v"(v));
    return v;
}

// ---- SSE: four lanes ----

inline __m128 Clamp4(__m128 v) {
    // Lane-wise v < 0 ? 0 : v, then v > 255 ? 255 : v, exactly as ClampToByteRange.
    v = _mm_max_ps(_mm_setzero_ps(), v);
    return _mm_min_ps(_mm_set1_ps(255.0f), v);
}

// Row pass of N rows x (4 V) columns starting at `in`; results at out[r * 4V + 4v].
template <int N, int V>
inline void RowPassSse(const float* in, int stride, const SBlockKernels& k, float* hc, float* hs) {
    const int taps = k.size;
    __m128 accCos[N][V];
    __m128 accSin[N][V];
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            accCos[r][v] = _mm_setzero_ps();
            accSin[r][v] = _mm_setzero_ps();
        }
    }
    for (int t = 0; t < taps; ++t) {
        const __m128 kc = _mm_set1_ps(k.rowCos[t]);
        const __m128 ks = _mm_set1_ps(k.rowSin[t]);
#pragma GCC unroll 16
        for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const __m128 x = Pinned(_mm_loadu_ps(in + r * stride + 4 * v + t));
                accCos[r][v] = _mm_add_ps(accCos[r][v], _mm_mul_ps(kc, x));
                accSin[r][v] = _mm_add_ps(accSin[r][v], _mm_mul_ps(ks, x));
            }
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            _mm_storeu_ps(hc + r * 4 * V + 4 * v, accCos[r][v]);
            _mm_storeu_ps(hs + r * 4 * V + 4 * v, accSin[r][v]);
        }
    }
}

// Column pass of N output rows x (4 V) columns from scratch row `first`.
template <int N, int V>
inline void ColumnPassSse(const float* hc, const float* hs, const SBlockKernels& k, int first, float* dst,
                          int stride) {
    const int taps = k.size;
    __m128 acc[N][V];
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            acc[r][v] = _mm_setzero_ps();
        }
    }
    for (int t = 0; t < taps; ++t) {
        const __m128 kc = _mm_set1_ps(k.colCos[t]);
        const __m128 ks = _mm_set1_ps(k.colSin[t]);
#pragma GCC unroll 16
        for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
            for (int v = 0; v < V; ++v) {
                const int at = (first + r + t) * 4 * V + 4 * v;
                const __m128 term =
                    _mm_sub_ps(_mm_mul_ps(kc, _mm_loadu_ps(hc + at)), _mm_mul_ps(ks, _mm_loadu_ps(hs + at)));
                acc[r][v] = _mm_add_ps(acc[r][v], term);
            }
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
        for (int v = 0; v < V; ++v) {
            _mm_storeu_ps(dst + (first + r) * stride + 4 * v, Clamp4(acc[r][v]));
        }
    }
}

// ---- AVX2: eight lanes ----

CORVEL_AVX2 inline __m256 Clamp8(__m256 v) {
    v = _mm256_max_ps(_mm256_setzero_ps(), v);
    return _mm256_min_ps(_mm256_set1_ps(255.0f), v);
}

CORVEL_AVX2 inline __m256 LoadTwoRows(const float* upper, const float* lower) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(upper)), _mm_loadu_ps(lower), 1);
}

// 4-wide blocks: one vector holds four columns of two consecutive rows, so the scratch (row
// stride 4) is filled and read eight floats at a time. N pairs of rows from `in`.
template <int N>
CORVEL_AVX2 inline void RowPairsAvx2(const float* in, int stride, const SBlockKernels& k, float* hc,
                                     float* hs) {
    const int taps = k.size;
    __m256 accCos[N];
    __m256 accSin[N];
#pragma GCC unroll 8
    for (int p = 0; p < N; ++p) {
        accCos[p] = _mm256_setzero_ps();
        accSin[p] = _mm256_setzero_ps();
    }
    for (int t = 0; t < taps; ++t) {
        const __m256 kc = _mm256_broadcast_ss(k.rowCos + t);
        const __m256 ks = _mm256_broadcast_ss(k.rowSin + t);
#pragma GCC unroll 8
        for (int p = 0; p < N; ++p) {
            const float* row = in + 2 * p * stride + t;
            const __m256 x = LoadTwoRows(row, row + stride);
            accCos[p] = _mm256_add_ps(accCos[p], _mm256_mul_ps(kc, x));
            accSin[p] = _mm256_add_ps(accSin[p], _mm256_mul_ps(ks, x));
        }
    }
#pragma GCC unroll 8
    for (int p = 0; p < N; ++p) {
        _mm256_storeu_ps(hc + 8 * p, accCos[p]);
        _mm256_storeu_ps(hs + 8 * p, accSin[p]);
    }
}

// N rows of eight columns from `in`, one vector a row; kernels(t, kc, ks) gives tap t's row
// kernels lane by lane.
template <int N, class Kernels>
CORVEL_AVX2 inline void RowsOf8Avx2(const float* in, int stride, int taps, const Kernels& kernels, float* hc,
                                    float* hs) {
    __m256 accCos[N];
    __m256 accSin[N];
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
        accCos[r] = _mm256_setzero_ps();
        accSin[r] = _mm256_setzero_ps();
    }
#pragma GCC unroll 2
    for (int t = 0; t < taps; ++t) {
        __m256 kc;
        __m256 ks;
        kernels(t, kc, ks);
#pragma GCC unroll 8
        for (int r = 0; r < N; ++r) {
            const __m256 x = Pinned(_mm256_loadu_ps(in + r * stride + t));
            accCos[r] = _mm256_add_ps(accCos[r], _mm256_mul_ps(kc, x));
            accSin[r] = _mm256_add_ps(accSin[r], _mm256_mul_ps(ks, x));
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
        _mm256_storeu_ps(hc + 8 * r, accCos[r]);
        _mm256_storeu_ps(hs + 8 * r, accSin[r]);
    }
}

// One block's row kernels, the same in every lane.
struct SBroadcastRowKernels {
    const SBlockKernels& k;
    CORVEL_AVX2 void operator()(int t, __m256& kc, __m256& ks) const {
        kc = _mm256_broadcast_ss(k.rowCos + t);
        ks = _mm256_broadcast_ss(k.rowSin + t);
    }
};

// 8-wide blocks: one vector per row. N rows from `in`.
template <int N>
CORVEL_AVX2 inline void Rows8Avx2(const float* in, int stride, const SBlockKernels& k, float* hc, float* hs) {
    RowsOf8Avx2<N>(in, stride, k.size, SBroadcastRowKernels{k}, hc, hs);
}

// Column pass over scratch vectors of eight floats: N output vectors, vector q reading scratch
// floats (q + t) * step .. + 7 at tap t (step 4 for 4-wide blocks, 8 for 8-wide ones).
template <int N>
CORVEL_AVX2 inline void ColumnsAvx2(const float* hc, const float* hs, const SBlockKernels& k, int step,
                                    __m256* out) {
    const int taps = k.size;
    __m256 acc[N];
#pragma GCC unroll 8
    for (int q = 0; q < N; ++q) {
        acc[q] = _mm256_setzero_ps();
    }
    for (int t = 0; t < taps; ++t) {
        const __m256 kc = _mm256_broadcast_ss(k.colCos + t);
        const __m256 ks = _mm256_broadcast_ss(k.colSin + t);
#pragma GCC unroll 8
        for (int q = 0; q < N; ++q) {
            const int at = (q * (8 / step) + t) * step;
            const __m256 term = _mm256_sub_ps(_mm256_mul_ps(kc, _mm256_loadu_ps(hc + at)),
                                              _mm256_mul_ps(ks, _mm256_loadu_ps(hs + at)));
            acc[q] = _mm256_add_ps(acc[q], term);
        }
    }
#pragma GCC unroll 8
    for (int q = 0; q < N; ++q) {
        out[q] = Clamp8(acc[q]);
    }
}

}  // namespace

void FilterBlock4x4Sse(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
                       int outStride) {
    const int h = k.size / 2;
    const int rows = 4 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    // Six rows a trip: their sums, the two kernels and the row fill the sixteen registers.
    int r = 0;
    for (; r + 6 <= rows; r += 6) {
        RowPassSse<6, 1>(in + r * stride, stride, k, hc + 4 * r, hs + 4 * r);
    }
    if (r + 4 == rows) {
        RowPassSse<4, 1>(in + r * stride, stride, k, hc + 4 * r, hs + 4 * r);
    } else if (r < rows) {
        RowPassSse<2, 1>(in + r * stride, stride, k, hc + 4 * r, hs + 4 * r);
    }
    ColumnPassSse<4, 1>(hc, hs, k, 0, out, outStride);
}

void FilterBlock8x8Sse(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
                       int outStride) {
    const int h = k.size / 2;
    const int rows = 8 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    for (int r = 0; r < rows; r += 2) {
        RowPassSse<2, 2>(in + r * stride, stride, k, hc + 8 * r, hs + 8 * r);
    }
    ColumnPassSse<4, 2>(hc, hs, k, 0, out, outStride);
    ColumnPassSse<4, 2>(hc, hs, k, 4, out, outStride);
}

CORVEL_AVX2 void FilterBlock4x4Avx2(const float* src, int stride, const SBlockKernels& k, int x0, int y0,
                                    float* out, int outStride) {
    const int h = k.size / 2;
    const int pairs = 2 + h;  // (4 + 2h) rows
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
        RowPairsAvx2<4>(in + 2 * p * stride, stride, k, hc + 8 * p, hs + 8 * p);
    }
    switch (pairs - p) {
        case 3:
            RowPairsAvx2<3>(in + 2 * p * stride, stride, k, hc + 8 * p, hs + 8 * p);
            break;
        case 2:
            RowPairsAvx2<2>(in + 2 * p * stride, stride, k, hc + 8 * p, hs + 8 * p);
            break;
        case 1:
            RowPairsAvx2<1>(in + 2 * p * stride, stride, k, hc + 8 * p, hs + 8 * p);
            break;
        default:
            break;
    }
    __m256 v[2];  // rows 0-1 and 2-3
    ColumnsAvx2<2>(hc, hs, k, 4, v);
    _mm_storeu_ps(out, _mm256_castps256_ps128(v[0]));
    _mm_storeu_ps(out + outStride, _mm256_extractf128_ps(v[0], 1));
    _mm_storeu_ps(out + 2 * outStride, _mm256_castps256_ps128(v[1]));
    _mm_storeu_ps(out + 3 * outStride, _mm256_extractf128_ps(v[1], 1));
}

CORVEL_AVX2 void FilterBlock8x8Avx2(const float* src, int stride, const SBlockKernels& k, int x0, int y0,
                                    float* out, int outStride) {
    const int h = k.size / 2;
    const int rows = 8 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        Rows8Avx2<4>(in + r * stride, stride, k, hc + 8 * r, hs + 8 * r);
    }
    if (r < rows) {
        Rows8Avx2<2>(in + r * stride, stride, k, hc + 8 * r, hs + 8 * r);
    }
    __m256 v[8];
    ColumnsAvx2<8>(hc, hs, k, 8, v);
    for (int q = 0; q < 8; ++q) {
        _mm256_storeu_ps(out + q * outStride, v[q]);
    }
}

namespace {

// Per-lane row kernels of a pair: tap t of block c in lanes 4c .. 4c + 3 (whole groups of four
// taps are written).
constexpr int kPairTableTaps = (kGaborMaxTaps + 3) / 4 * 4;
alignas(32) float g_PairRowCos[kPairTableTaps * 8];
alignas(32) float g_PairRowSin[kPairTableTaps * 8];
float g_PairPadded[4 * kGaborMaxTaps];
// Row-pass results of a pair: (4 + 2h) rows of eight columns.
alignas(32) float g_PairHc[(4 + kGaborMaxTaps) * 8];
alignas(32) float g_PairHs[(4 + kGaborMaxTaps) * 8];

// Tap mask of the first `count` (0..4) of four floats, for the masked loads.
CORVEL_AVX2 inline __m128i FirstLanes(int count) {
    return _mm_cmpgt_epi32(_mm_set1_epi32(count), _mm_setr_epi32(0, 1, 2, 3));
}

// Taps 0 .. n - 1 (n <= 4) of `first` in lanes 0-3 and of `second` in lanes 4-7.
CORVEL_AVX2 inline __m256 FourTapsOfTwo(const float* first, const float* second, int n) {
    if (n == 4) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(first)), _mm_loadu_ps(second), 1);
    }
    const __m128i valid = FirstLanes(n);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_maskload_ps(first, valid)),
                                _mm_maskload_ps(second, valid), 1);
}

// Four taps from FourTapsOfTwo spread to four table rows of eight lanes, tap j broadcast within
// each half.
CORVEL_AVX2 inline void SpreadFourTaps(__m256 both, float* table) {
    _mm256_store_ps(table, _mm256_permute_ps(both, 0x00));
    _mm256_store_ps(table + 8, _mm256_permute_ps(both, 0x55));
    _mm256_store_ps(table + 16, _mm256_permute_ps(both, 0xAA));
    _mm256_store_ps(table + 24, _mm256_permute_ps(both, 0xFF));
}

// The row kernels of the two blocks (taps each) spread to the tables.
CORVEL_AVX2 void SpreadPairRowKernels(const float* cos0, const float* cos1, const float* sin0,
                                      const float* sin1, int taps) {
    int t0 = 0;
    for (; t0 + 4 <= taps; t0 += 4) {
        SpreadFourTaps(FourTapsOfTwo(cos0 + t0, cos1 + t0, 4), g_PairRowCos + 8 * t0);
        SpreadFourTaps(FourTapsOfTwo(sin0 + t0, sin1 + t0, 4), g_PairRowSin + 8 * t0);
    }
    if (t0 < taps) {
        SpreadFourTaps(FourTapsOfTwo(cos0 + t0, cos1 + t0, taps - t0), g_PairRowCos + 8 * t0);
        SpreadFourTaps(FourTapsOfTwo(sin0 + t0, sin1 + t0, taps - t0), g_PairRowSin + 8 * t0);
    }
}

// A pair's row kernels, from the per-lane tables.
struct SPairRowKernels {
    CORVEL_AVX2 void operator()(int t, __m256& kc, __m256& ks) const {
        kc = _mm256_load_ps(g_PairRowCos + 8 * t);
        ks = _mm256_load_ps(g_PairRowSin + 8 * t);
    }
};

// N rows of a pair's row pass from `in`.
template <int N>
CORVEL_AVX2 inline void PairRowsAvx2(const float* in, int stride, int taps, float* hc, float* hs) {
    RowsOf8Avx2<N>(in, stride, taps, SPairRowKernels{}, hc, hs);
}

// Kernels of another size are centred in the wider one with zero taps around them, as in the
// groups of four: the kernels of block `narrow` become zero-padded copies of `taps` taps.
__attribute__((noinline)) void PadNarrowerKernels(const SBlockKernels& k, int taps,
                                                  const float* (&lane)[4][2], int narrow) {
    const float* own[4] = {k.rowCos, k.rowSin, k.colCos, k.colSin};
    const int shift = taps / 2 - k.size / 2;
    for (int kind = 0; kind < 4; ++kind) {
        float* padded = g_PairPadded + kind * kGaborMaxTaps;
        std::fill_n(padded, taps, 0.0f);
        std::copy_n(own[kind], k.size, padded + shift);
        lane[kind][narrow] = padded;
    }
}

}  // namespace

CORVEL_AVX2 void FilterPair4x4Avx2(const float* src, int stride, const SBlockKernels* kernels, int count,
                                   int x0, int y0, float* out, int outStride) {
    if (count < 2) {
        FilterBlock4x4Avx2(src, stride, kernels[0], x0, y0, out, outStride);
        return;
    }
    const SBlockKernels& first = kernels[0];
    const SBlockKernels& second = kernels[1];
    const int taps = std::max(first.size, second.size);
    const int h = taps / 2;
    // [kernel][block]: row cos, row sin, column cos, column sin
    const float* lane[4][2] = {{first.rowCos, second.rowCos},
                               {first.rowSin, second.rowSin},
                               {first.colCos, second.colCos},
                               {first.colSin, second.colSin}};
    if (first.size != second.size) {
        const int narrow = first.size < second.size ? 0 : 1;
        PadNarrowerKernels(kernels[narrow], taps, lane, narrow);
    }
    SpreadPairRowKernels(lane[0][0], lane[0][1], lane[1][0], lane[1][1], taps);
    const int rows = 4 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    // Six rows a trip: their sums, the two kernels and the row fill the sixteen registers. The
    // rest in trips of four, two only when it is all that is left (6 + 2 goes as 4 + 4).
    const int sixes = rows % 6 == 2 && rows > 6 ? rows / 6 - 1 : rows / 6;
    int r = 0;
    for (; r < 6 * sixes; r += 6) {
        PairRowsAvx2<6>(in + r * stride, stride, taps, g_PairHc + 8 * r, g_PairHs + 8 * r);
    }
    for (; r + 4 <= rows; r += 4) {
        PairRowsAvx2<4>(in + r * stride, stride, taps, g_PairHc + 8 * r, g_PairHs + 8 * r);
    }
    if (r < rows) {
        PairRowsAvx2<2>(in + r * stride, stride, taps, g_PairHc + 8 * r, g_PairHs + 8 * r);
    }
    // The column kernels of each tap come from four taps of both blocks in one vector.
    __m256 acc[4];
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        acc[y] = _mm256_setzero_ps();
    }
    for (int t0 = 0; t0 < taps; t0 += 4) {
        const int n = std::min(4, taps - t0);
        const __m256 cos4 = FourTapsOfTwo(lane[2][0] + t0, lane[2][1] + t0, n);
        const __m256 sin4 = FourTapsOfTwo(lane[3][0] + t0, lane[3][1] + t0, n);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            if (j < n) {
                const __m256i pick = _mm256_set1_epi32(j);
                const __m256 kc = _mm256_permutevar_ps(cos4, pick);
                const __m256 ks = _mm256_permutevar_ps(sin4, pick);
#pragma GCC unroll 4
                for (int y = 0; y < 4; ++y) {
                    const int at = (y + t0 + j) * 8;
                    const __m256 term = _mm256_sub_ps(_mm256_mul_ps(kc, _mm256_load_ps(g_PairHc + at)),
                                                      _mm256_mul_ps(ks, _mm256_load_ps(g_PairHs + at)));
                    acc[y] = _mm256_add_ps(acc[y], term);
                }
            }
        }
    }
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        _mm256_storeu_ps(out + y * outStride, Clamp8(acc[y]));
    }
}

namespace {

// Per-lane kernels of a group in quads: quad q of a kind holds taps 4q .. 4q + 3 of block c in
// lanes 4c .. 4c + 3, so tap 4q + j of all four blocks is one in-lane shuffle of it away.
constexpr int kGroupQuads = (kGaborMaxTaps + 15) / 16 * 4;  // whole loads of sixteen taps
alignas(64) float g_GroupQuads[4][kGroupQuads * 16];        // row cos, row sin, column cos, column sin

// Lanes 4c + J of a quad in lanes 4c .. 4c + 3, for each c.
template <int J>
CORVEL_AVX512_INLINE __m512 TapOfQuad(__m512 quad) {
    // (The masked form: the unmasked one trips a false uninitialised warning in GCC 12.)
    return _mm512_mask_permute_ps(quad, static_cast<__mmask16>(0xFFFF), quad, J * 0x55);
}

// The same for j known once the loops are unrolled.
CORVEL_AVX512_INLINE __m512 TapOfQuad(__m512 quad, int j) {
    switch (j) {
        case 0:
            return TapOfQuad<0>(quad);
        case 1:
            return TapOfQuad<1>(quad);
        case 2:
            return TapOfQuad<2>(quad);
        default:
            return TapOfQuad<3>(quad);
    }
}

// Lanes 0 .. n - 1 of sixteen.
inline __mmask16 LanesBelow(int n) {
    return static_cast<__mmask16>(n <= 0 ? 0u : n >= 16 ? 0xFFFFu : (1u << n) - 1);
}

// p + n as an address: it may lie before p's array when the lanes there are masked off.
inline const float* FloatsAway(const float* p, int n) {
    const auto bytes = static_cast<intptr_t>(n) * static_cast<intptr_t>(sizeof(float));
    return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

// Blocks a and b of four floats from x and c and d from y.
template <int A, int B, int C, int D>
CORVEL_AVX512_INLINE __m512 PickBlocks(__m512 x, __m512 y) {
    // (The masked form: the unmasked one trips a false uninitialised warning in GCC 12.)
    return _mm512_mask_shuffle_f32x4(x, static_cast<__mmask16>(0xFFFF), x, y, _MM_SHUFFLE(D, C, B, A));
}

// The quads of the four blocks' kernels for a group of `taps` taps: block c's own taps start at
// tap shift[c], with zero taps around them. Sixteen taps of each block a load, four quads from
// the four loads (a transpose of their blocks of four).
CORVEL_AVX512 void BuildGroupQuads(const SBlockKernels* const* blocks, const int* shift, int taps) {
    const float* own[4][4];  // [kind][block]
    int lo[4];
    int hi[4];
    for (int c = 0; c < 4; ++c) {
        const SBlockKernels& k = *blocks[c];
        own[0][c] = k.rowCos;
        own[1][c] = k.rowSin;
        own[2][c] = k.colCos;
        own[3][c] = k.colSin;
        lo[c] = shift[c];
        hi[c] = shift[c] + k.size;
    }
    for (int u = 0; 16 * u < taps; ++u) {
        // Lanes lo - 16u .. hi - 16u - 1 hold own taps, the others zeros.
        __mmask16 valid[4];
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            valid[c] = LanesBelow(hi[c] - 16 * u) & static_cast<__mmask16>(~LanesBelow(lo[c] - 16 * u));
        }
#pragma GCC unroll 4
        for (int kind = 0; kind < 4; ++kind) {
            __m512 v[4];
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) {
                const float* p = FloatsAway(own[kind][c], 16 * u - lo[c]);
                v[c] = valid[c] == 0xFFFF ? _mm512_loadu_ps(p) : _mm512_maskz_loadu_ps(valid[c], p);
            }
            const __m512 low01 = PickBlocks<0, 1, 0, 1>(v[0], v[1]);
            const __m512 high01 = PickBlocks<2, 3, 2, 3>(v[0], v[1]);
            const __m512 low23 = PickBlocks<0, 1, 0, 1>(v[2], v[3]);
            const __m512 high23 = PickBlocks<2, 3, 2, 3>(v[2], v[3]);
            float* to = g_GroupQuads[kind] + 64 * u;
            _mm512_store_ps(to, PickBlocks<0, 2, 0, 2>(low01, low23));
            _mm512_store_ps(to + 16, PickBlocks<1, 3, 1, 3>(low01, low23));
            _mm512_store_ps(to + 32, PickBlocks<0, 2, 0, 2>(high01, high23));
            _mm512_store_ps(to + 48, PickBlocks<1, 3, 1, 3>(high01, high23));
        }
    }
}

// The rows of a trip: row r at row[r / 4] + (r mod 4) stride, a few registers for twelve rows.
struct STripRows {
    const float* row0;
    const float* row4;
    const float* row8;
    intptr_t stride;       // bytes
    intptr_t threeStride;  // bytes
};

// sumCos += kc x and sumSin += ks x, x row R of the trip at tap J. Written out: the compiler would
// keep a pointer for every row and tap and spill them, or hoist the loads of four taps and spill
// the sums.
template <int R, int J>
CORVEL_AVX512_INLINE void RowStep(const STripRows& rows, __m512 kc, __m512 ks, __m512& sumCos,
                                  __m512& sumSin) {
    __m512 x;
    __m512 product;
    // (Only the canvas rows are read, which nothing writes while a group is filtered.)
    // clang-format off
#define CORVEL_ROW_STEP(address)                                                                      \
    asm volatile("vmovups " address ", %[x]\n\t"                                                   \
                 "vmulps %[x], %[kc], %[product]\n\t"                                              \
                 "vmulps %[x], %[ks], %[x]\n\t"                                                    \
                 "vaddps %[product], %[sumCos], %[sumCos]\n\t"                                     \
                 "vaddps %[x], %[sumSin], %[sumSin]"                                                \
                 : [sumCos] "+v"(sumCos), [sumSin] "+v"(sumSin), [x] "=&v"(x), [product] "=&v"(product) \
                 : [base] "r"(R < 4 ? rows.row0 : R < 8 ? rows.row4 : rows.row8),                   \
                   [stride] "r"(rows.stride), [three] "r"(rows.threeStride), [offset] "i"(4 * J),     \
                   [kc] "v"(kc), [ks] "v"(ks))
    // clang-format on
    if constexpr (R % 4 == 0) {
        CORVEL_ROW_STEP("%c[offset](%[base])");
    } else if constexpr (R % 4 == 1) {
        CORVEL_ROW_STEP("%c[offset](%[base],%[stride],1)");
    } else if constexpr (R % 4 == 2) {
        CORVEL_ROW_STEP("%c[offset](%[base],%[stride],2)");
    } else {
        CORVEL_ROW_STEP("%c[offset](%[base],%[three],1)");
    }
#undef CORVEL_ROW_STEP
}

template <int N, int J, int R = 0>
CORVEL_AVX512_INLINE void TapRows(const STripRows& rows, __m512 kc, __m512 ks, __m512 (&accCos)[N],
                                  __m512 (&accSin)[N]) {
    if constexpr (R < N) {
        RowStep<R, J>(rows, kc, ks, accCos[R], accSin[R]);
        TapRows<N, J, R + 1>(rows, kc, ks, accCos, accSin);
    }
}

// Row kernels in quads of taps: quad t / 4 of each kind holds taps t .. t + 3 (TapOfQuad).
struct SQuadRowKernels {
    const float* cos;
    const float* sin;
    struct SFour {
        __m512 cos;
        __m512 sin;
    };
    CORVEL_AVX512_INLINE SFour Four(int t) const {
        return {_mm512_load_ps(cos + 4 * t), _mm512_load_ps(sin + 4 * t)};
    }
    template <int N, int J>
    CORVEL_AVX512_INLINE void Tap(const STripRows& rows, const SFour& four, __m512 (&accCos)[N],
                                  __m512 (&accSin)[N]) const {
        TapRows<N, J>(rows, TapOfQuad<J>(four.cos), TapOfQuad<J>(four.sin), accCos, accSin);
    }
};

// Row kernels one vector a tap.
struct STapRowKernels {
    const float* cos;
    const float* sin;
    struct SFour {
        const float* cos;
        const float* sin;
    };
    CORVEL_AVX512_INLINE SFour Four(int t) const { return {cos + 16 * t, sin + 16 * t}; }
    template <int N, int J>
    CORVEL_AVX512_INLINE void Tap(const STripRows& rows, const SFour& four, __m512 (&accCos)[N],
                                  __m512 (&accSin)[N]) const {
        TapRows<N, J>(rows, _mm512_load_ps(four.cos + 16 * J), _mm512_load_ps(four.sin + 16 * J), accCos,
                      accSin);
    }
};

// The row sums of the N rows of a trip from `in` (at most twelve: their sums, the two kernels
// and a row fill the thirty-two registers), tap by tap in order.
template <int N, class Kernels>
CORVEL_AVX512_INLINE void RowTrip(const float* in, int stride, int taps, const Kernels& kernels,
                                  __m512 (&accCos)[N], __m512 (&accSin)[N]) {
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
        accCos[r] = _mm512_setzero_ps();
        accSin[r] = _mm512_setzero_ps();
    }
    const auto bytes = static_cast<intptr_t>(stride) * static_cast<intptr_t>(sizeof(float));
    STripRows at{in, in + 4 * stride, in + 8 * stride, bytes, 3 * bytes};
    int t = 0;
    for (; t + 4 <= taps; t += 4) {
        const auto four = kernels.Four(t);
        kernels.template Tap<N, 0>(at, four, accCos, accSin);
        kernels.template Tap<N, 1>(at, four, accCos, accSin);
        kernels.template Tap<N, 2>(at, four, accCos, accSin);
        kernels.template Tap<N, 3>(at, four, accCos, accSin);
        at.row0 += 4;
        at.row4 += 4;
        at.row8 += 4;
    }
    if (t < taps) {
        const auto four = kernels.Four(t);
        kernels.template Tap<N, 0>(at, four, accCos, accSin);
        if (t + 1 < taps) {
            kernels.template Tap<N, 1>(at, four, accCos, accSin);
        }
        if (t + 2 < taps) {
            kernels.template Tap<N, 2>(at, four, accCos, accSin);
        }
    }
}

// One trip of the row pass: rows first .. first + N - 1 of the group's support from `in` (first a
// multiple of four), each then taken into the column pass of the output rows it lies under. Row
// first + r is tap first + r - y of output row y; the taps outside 0 .. taps - 1 are left out,
// which the first and the last trip know (the trips between have none: the trips before them
// hold at least four rows, those after at least three). The rows come in order, and so does each
// output's taps.
template <int N, bool kFirst, bool kLast>
__attribute__((noinline)) CORVEL_AVX512 void GroupTrip(const float* in, int stride, int taps, int first,
                                                       __m512 (&acc)[4]) {
    __m512 accCos[N];
    __m512 accSin[N];
    RowTrip<N>(in, stride, taps, SQuadRowKernels{g_GroupQuads[0], g_GroupQuads[1]}, accCos, accSin);
    // Column taps first + d, d = -3 .. N - 1, in order; quad (first + d) / 4 lane d mod 4.
    const float* colCos = g_GroupQuads[2] + 4 * first;
    const float* colSin = g_GroupQuads[3] + 4 * first;
#pragma GCC unroll 16
    for (int d = -3; d < N; ++d) {
        if ((kFirst && d < 0) || (kLast && d >= N - 3)) {
            continue;
        }
        const int q = d < 0 ? -1 : d / 4;
        const __m512 qc = Pinned(_mm512_load_ps(colCos + 16 * q));
        const __m512 qs = Pinned(_mm512_load_ps(colSin + 16 * q));
        const __m512 kc = TapOfQuad(qc, d & 3);
        const __m512 ks = TapOfQuad(qs, d & 3);
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const int r = d + y;
            if (r >= 0 && r < N) {
                const __m512 term = _mm512_sub_ps(_mm512_mul_ps(kc, accCos[r]), _mm512_mul_ps(ks, accSin[r]));
                acc[y] = _mm512_add_ps(acc[y], term);
            }
        }
    }
}

// The trips of a group whose support has `rows` rows (even, 8 .. 4 + kGaborMaxTaps - 1): at most
// twelve rows each (their sums, the kernels and a row fill the thirty-two registers), every
// trip but the last a multiple of four, the last at least six unless it is the only one.
constexpr int kTripRows = 12;
constexpr int kGroupMaxRows = 4 + 2 * (kGaborMaxTaps / 2);

struct SGroupSchedule {
    int count = 0;
    int rows[(kGroupMaxRows + kTripRows - 1) / kTripRows] = {};
};

constexpr SGroupSchedule ScheduleFor(int rows) {
    SGroupSchedule s;
    const int trips = (rows + kTripRows - 1) / kTripRows;
    if (trips == 1) {
        s.count = 1;
        s.rows[0] = rows;
        return s;
    }
    // The last trip takes rows mod 4 plus enough fours to leave the rest to trips - 1 trips of
    // at most twelve; the rest is spread over them in fours, the larger ones first.
    int last = rows % 4 == 0 ? 4 : 6;
    while (rows - last > kTripRows * (trips - 1) || last < 6) {
        last += 4;
    }
    const int fours = (rows - last) / 4;
    for (int i = 0; i < trips - 1; ++i) {
        s.rows[i] = 4 * (fours / (trips - 1) + (i < fours % (trips - 1) ? 1 : 0));
    }
    s.rows[trips - 1] = last;
    s.count = trips;
    return s;
}

constexpr std::array<SGroupSchedule, kGroupMaxRows + 1> kGroupSchedules = [] {
    std::array<SGroupSchedule, kGroupMaxRows + 1> all{};
    for (int rows = 8; rows <= kGroupMaxRows; rows += 2) {
        all[rows] = ScheduleFor(rows);
    }
    return all;
}();

// Whether, for every even support height from 8 to maxRows, the trips count(rows) of
// tripRows(rows, i) rows cover it exactly and each has a size fits(n, first, last) allows.
template <class Count, class TripRows, class Fits>
constexpr bool TripsCover(int maxRows, Count count, TripRows tripRows, Fits fits) {
    for (int rows = 8; rows <= maxRows; rows += 2) {
        const int trips = count(rows);
        int sum = 0;
        for (int i = 0; i < trips; ++i) {
            const int n = tripRows(rows, i);
            if (!fits(n, i == 0, i == trips - 1)) {
                return false;
            }
            sum += n;
        }
        if (sum != rows) {
            return false;
        }
    }
    return true;
}

// Every schedule covers its rows with the trips RunGroupTrip has.
static_assert(TripsCover(
    kGroupMaxRows, [](int rows) { return kGroupSchedules[rows].count; },
    [](int rows, int i) { return kGroupSchedules[rows].rows[i]; },
    [](int n, bool first, bool last) {
        return first && last ? n == 8 || n == 10 || n == 12
               : first       ? n == 8 || n == 12
               : last        ? n == 6 || n == 8 || n == 10 || n == 12
                             : n == 4 || n == 8 || n == 12;
    }));

CORVEL_AVX512 void RunGroupTrip(int n, bool first, bool last, const float* in, int stride, int taps, int row,
                                __m512 (&acc)[4]) {
    if (first && last) {
        (n == 8    ? GroupTrip<8, true, true>
         : n == 10 ? GroupTrip<10, true, true>
                   : GroupTrip<12, true, true>)(in, stride, taps, row, acc);
    } else if (first) {
        (n == 8 ? GroupTrip<8, true, false> : GroupTrip<12, true, false>)(in, stride, taps, row, acc);
    } else if (last) {
        (n == 6    ? GroupTrip<6, false, true>
         : n == 8  ? GroupTrip<8, false, true>
         : n == 10 ? GroupTrip<10, false, true>
                   : GroupTrip<12, false, true>)(in, stride, taps, row, acc);
    } else {
        (n == 4   ? GroupTrip<4, false, false>
         : n == 8 ? GroupTrip<8, false, false>
                  : GroupTrip<12, false, false>)(in, stride, taps, row, acc);
    }
}

}  // namespace

CORVEL_AVX512 void FilterGroup4x4Avx512(const float* src, int stride, const SBlockKernels* kernels, int count,
                                        int x0, int y0, float* out, int outStride) {
    // Kernels of other sizes are centred in the widest one with zero taps around them: a zero
    // tap adds a zero product, which leaves every partial sum as it was. Missing blocks repeat the
    // last kernel and are not stored.
    int taps = 0;
    for (int c = 0; c < count; ++c) {
        taps = std::max(taps, kernels[c].size);
    }
    const int h = taps / 2;
    taps = 2 * h + 1;  // a zero tap after an even widest kernel
    const SBlockKernels* blocks[4];
    int shift[4];
    for (int c = 0; c < 4; ++c) {
        blocks[c] = &kernels[std::min(c, count - 1)];
        shift[c] = h - blocks[c]->size / 2;
    }
    BuildGroupQuads(blocks, shift, taps);
    const int rows = 4 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    __m512 acc[4];
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        acc[y] = _mm512_setzero_ps();
    }
    const SGroupSchedule& schedule = kGroupSchedules[rows];
    int first = 0;
    for (int i = 0; i < schedule.count; ++i) {
        RunGroupTrip(schedule.rows[i], i == 0, i == schedule.count - 1,
                     in + static_cast<ptrdiff_t>(first) * stride, stride, taps, first, acc);
        first += schedule.rows[i];
    }
    const __m512 zero = _mm512_setzero_ps();
    const __m512 top = _mm512_set1_ps(255.0f);
    const __mmask16 lanes = static_cast<__mmask16>((1u << (4 * count)) - 1);
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        // Lane-wise v < 0 ? 0 : v, then v > 255 ? 255 : v.
        // (The masked forms: the unmasked ones trip a false uninitialised warning in GCC 12.)
        const __m512 low = _mm512_mask_max_ps(zero, static_cast<__mmask16>(0xFFFF), zero, acc[y]);
        const __m512 v = _mm512_mask_min_ps(zero, static_cast<__mmask16>(0xFFFF), top, low);
        _mm512_mask_storeu_ps(out + y * outStride, lanes, v);
    }
}

namespace {

// Per-lane kernels of a pair of 8 x 8 blocks. The row kernels a tap: sixteen floats, tap t of the
// first block in lanes 0-7 and of the second in lanes 8-15 (the row pass loads them as they
// are). The column kernels in quads: quad q holds taps 4q .. 4q + 3 of the first block in lanes
// 0-3 and 4-7 and of the second in lanes 8-11 and 12-15, so tap 4q + j of both blocks is one
// in-lane shuffle of it away (TapOfQuad). Whole runs of sixteen taps are written.
constexpr int kPair8Taps = (kGaborMaxTaps + 15) / 16 * 16;
alignas(64) float g_Pair8RowTaps[2][kPair8Taps * 16];     // cos, sin
alignas(64) float g_Pair8ColumnQuads[2][kPair8Taps * 4];  // cos, sin
// Row-pass results of a pair: (8 + 2h) rows of sixteen columns.
constexpr int kPair8MaxRows = 8 + 2 * (kGaborMaxTaps / 2);
alignas(64) float g_Pair8Hc[kPair8MaxRows * 16];
alignas(64) float g_Pair8Hs[kPair8MaxRows * 16];

// The kernel tables of a pair of `taps` taps: block c's own taps start at tap shift[c], with
// zero taps around them. Sixteen taps of each block a load; a two-source permute a row tap, a
// shuffle of blocks of four a column quad.
CORVEL_AVX512 void BuildPair8Kernels(const SBlockKernels* kernels, const int* shift, int taps) {
    const float* own[4][2];  // [kind][block]: row cos, row sin, column cos, column sin
    int lo[2];
    int hi[2];
    for (int c = 0; c < 2; ++c) {
        const SBlockKernels& k = kernels[c];
        own[0][c] = k.rowCos;
        own[1][c] = k.rowSin;
        own[2][c] = k.colCos;
        own[3][c] = k.colSin;
        lo[c] = shift[c];
        hi[c] = shift[c] + k.size;
    }
    // Lane j of the first load in lanes 0-7 and of the second in lanes 8-15.
    const __m512i first = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 16, 16, 16, 16, 16, 16, 16, 16);
    for (int u = 0; 16 * u < taps; ++u) {
        // Lanes lo - 16u .. hi - 16u - 1 hold own taps, the others zeros.
        __mmask16 valid[2];
        for (int c = 0; c < 2; ++c) {
            valid[c] = LanesBelow(hi[c] - 16 * u) & static_cast<__mmask16>(~LanesBelow(lo[c] - 16 * u));
        }
#pragma GCC unroll 4
        for (int kind = 0; kind < 4; ++kind) {
            __m512 v[2];
#pragma GCC unroll 2
            for (int c = 0; c < 2; ++c) {
                const float* p = FloatsAway(own[kind][c], 16 * u - lo[c]);
                v[c] = valid[c] == 0xFFFF ? _mm512_loadu_ps(p) : _mm512_maskz_loadu_ps(valid[c], p);
            }
            if (kind < 2) {
                float* to = g_Pair8RowTaps[kind] + 256 * u;
                __m512i pick = first;
#pragma GCC unroll 16
                for (int j = 0; j < 16; ++j) {
                    _mm512_store_ps(to + 16 * j, _mm512_permutex2var_ps(v[0], pick, v[1]));
                    pick = _mm512_add_epi32(pick, _mm512_set1_epi32(1));
                }
            } else {
                float* to = g_Pair8ColumnQuads[kind - 2] + 64 * u;
                _mm512_store_ps(to, PickBlocks<0, 0, 0, 0>(v[0], v[1]));
                _mm512_store_ps(to + 16, PickBlocks<1, 1, 1, 1>(v[0], v[1]));
                _mm512_store_ps(to + 32, PickBlocks<2, 2, 2, 2>(v[0], v[1]));
                _mm512_store_ps(to + 48, PickBlocks<3, 3, 3, 3>(v[0], v[1]));
            }
        }
    }
}

// The row pass of N rows (at most twelve) from `in`, one vector a row, into hc and hs.
template <int N>
__attribute__((noinline)) CORVEL_AVX512 void Pair8RowTrip(const float* in, int stride, int taps, float* hc,
                                                          float* hs) {
    __m512 accCos[N];
    __m512 accSin[N];
    RowTrip<N>(in, stride, taps, STapRowKernels{g_Pair8RowTaps[0], g_Pair8RowTaps[1]}, accCos, accSin);
#pragma GCC unroll 16
    for (int r = 0; r < N; ++r) {
        _mm512_store_ps(hc + 16 * r, accCos[r]);
        _mm512_store_ps(hs + 16 * r, accSin[r]);
    }
}

// The column pass of a pair's eight output rows from g_Pair8Hc / g_Pair8Hs, clamped.
CORVEL_AVX512 void Pair8Columns(int taps, float* out, int outStride) {
    const float* colCos = g_Pair8ColumnQuads[0];
    const float* colSin = g_Pair8ColumnQuads[1];
    __m512 acc[8];
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        acc[y] = _mm512_setzero_ps();
    }
    for (int t0 = 0; t0 < taps; t0 += 4) {
        const __m512 qc = _mm512_load_ps(colCos + 4 * t0);
        const __m512 qs = _mm512_load_ps(colSin + 4 * t0);
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            if (t0 + j < taps) {
                const __m512 kc = TapOfQuad(qc, j);
                const __m512 ks = TapOfQuad(qs, j);
#pragma GCC unroll 8
                for (int y = 0; y < 8; ++y) {
                    const int at = (y + t0 + j) * 16;
                    const __m512 term = _mm512_sub_ps(_mm512_mul_ps(kc, _mm512_load_ps(g_Pair8Hc + at)),
                                                      _mm512_mul_ps(ks, _mm512_load_ps(g_Pair8Hs + at)));
                    acc[y] = _mm512_add_ps(acc[y], term);
                }
            }
        }
    }
    const __m512 zero = _mm512_setzero_ps();
    const __m512 top = _mm512_set1_ps(255.0f);
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        // Lane-wise v < 0 ? 0 : v, then v > 255 ? 255 : v (the masked forms, as in the groups).
        const __m512 low = _mm512_mask_max_ps(zero, static_cast<__mmask16>(0xFFFF), zero, acc[y]);
        _mm512_storeu_ps(out + y * outStride,
                         _mm512_mask_min_ps(zero, static_cast<__mmask16>(0xFFFF), top, low));
    }
}

// Trips of a pair's (8 + 2h) support rows: at most twelve each, of even sizes as near each other
// as may be. Rows of trip i of `trips`.
constexpr int Pair8TripRows(int rows, int trips, int i) {
    return 2 * (rows / 2 / trips + (i < rows / 2 % trips ? 1 : 0));
}
constexpr int Pair8Trips(int rows) {
    return (rows + 11) / 12;
}

// Every trip has a row count Pair8RowTrip is instantiated for.
static_assert(TripsCover(
    kPair8MaxRows, Pair8Trips, [](int rows, int i) { return Pair8TripRows(rows, Pair8Trips(rows), i); },
    [](int n, bool, bool) { return n == 6 || n == 8 || n == 10 || n == 12; }));

}  // namespace

CORVEL_AVX512 void FilterPair8x8Avx512(const float* src, int stride, const SBlockKernels* kernels, int count,
                                       int x0, int y0, float* out, int outStride) {
    if (count < 2) {
        FilterBlock8x8Avx2(src, stride, kernels[0], x0, y0, out, outStride);
        return;
    }
    // The narrower kernels are centred in the wider one with zero taps around them (a zero tap
    // adds a zero product, which leaves every partial sum as it was); an even wider one gets a
    // zero tap after it.
    const int h = std::max(kernels[0].size, kernels[1].size) / 2;
    const int taps = 2 * h + 1;
    const int shift[2] = {h - kernels[0].size / 2, h - kernels[1].size / 2};
    BuildPair8Kernels(kernels, shift, taps);
    const int rows = 8 + 2 * h;
    const int trips = Pair8Trips(rows);
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    int r = 0;
    for (int i = 0; i < trips; ++i) {
        const int n = Pair8TripRows(rows, trips, i);
        const float* at = in + static_cast<ptrdiff_t>(r) * stride;
        float* hc = g_Pair8Hc + 16 * r;
        float* hs = g_Pair8Hs + 16 * r;
        switch (n) {
            case 6:
                Pair8RowTrip<6>(at, stride, taps, hc, hs);
                break;
            case 8:
                Pair8RowTrip<8>(at, stride, taps, hc, hs);
                break;
            case 10:
                Pair8RowTrip<10>(at, stride, taps, hc, hs);
                break;
            default:
                Pair8RowTrip<12>(at, stride, taps, hc, hs);
                break;
        }
        r += n;
    }
    Pair8Columns(taps, out, outStride);
}

#endif

namespace {

struct SPathTable {
    SquareBlockFilter block4;
    SquareBlockFilter block8;
    GroupBlockFilter group4;  // null: no group filter
    GroupBlockFilter pair4;   // null: no pair filter
    GroupBlockFilter pair8;   // null: no pair filter of 8 x 8 blocks
};

void Scalar4x4(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
               int outStride) {
    FilterSquareScalar(src, stride, k, x0, y0, 4, out, outStride);
}
void Scalar8x8(const float* src, int stride, const SBlockKernels& k, int x0, int y0, float* out,
               int outStride) {
    FilterSquareScalar(src, stride, k, x0, y0, 8, out, outStride);
}

constexpr SPathTable TableFor(EVectorPath path) {
#ifdef CORVEL_GABOR_X86
    switch (path) {
        case EVectorPath::kPlain:
            break;
        case EVectorPath::kSse2:
            return {FilterBlock4x4Sse, FilterBlock8x8Sse, nullptr, nullptr, nullptr};
        case EVectorPath::kAvx2:
            return {FilterBlock4x4Avx2, FilterBlock8x8Avx2, nullptr, FilterPair4x4Avx2, nullptr};
        case EVectorPath::kAvx512:
            return {FilterBlock4x4Avx2, FilterBlock8x8Avx2, FilterGroup4x4Avx512, FilterPair4x4Avx2,
                    FilterPair8x8Avx512};
    }
#else
    (void)path;
#endif
    return {Scalar4x4, Scalar8x8, nullptr, nullptr, nullptr};
}

constexpr SPathTable kTables[] = {TableFor(EVectorPath::kPlain), TableFor(EVectorPath::kSse2),
                                  TableFor(EVectorPath::kAvx2), TableFor(EVectorPath::kAvx512)};

const SPathTable& TableOf(EVectorPath path) {
    return kTables[static_cast<int>(path)];
}

const SPathTable& ActiveTable() {
    return TableOf(ActiveVectorPath());
}

// A square vector block anchored so that it covers [x0, x1) and its support stays inside the
// canvas; -1 when there is none.
int Anchor(int first, int last, int side, int h, int extent) {
    const int start = first + side + h <= extent ? first : last - side;
    return start - h >= 0 && start + side + h <= extent ? start : -1;
}

}  // namespace

CBlockBatch::CBlockBatch(const float* canvas_, float* work_, int stride_, int height_)
    : canvas(canvas_),
      work(work_),
      stride(stride_),
      height(height_),
      group(ActiveTable().group4),
      pair(ActiveTable().pair4),
      pair8(ActiveTable().pair8),
      block4(ActiveTable().block4),
      block8(ActiveTable().block8),
      capacity(group != nullptr  ? kGroup
               : pair != nullptr ? 2
                                 : 0) {}

bool CBlockBatch::SupportFits(const SBlockKernels* k, int count, int x0, int y0, int columns) const {
    int h = 0;
    for (int c = 0; c < count; ++c) {
        h = std::max(h, k[c].size / 2);
    }
    return x0 - h >= 0 && x0 + columns + h <= stride && y0 - h >= 0 && y0 + 4 + h <= height;
}

void CBlockBatch::FilterRunPart(const SBlockKernels* k, int count, int x0, int y0) {
    // A group costs about two single blocks, whatever its count; a pair about one and a half.
    if (group != nullptr && count >= kMinGroup && SupportFits(k, count, x0, y0, 4 * kGroup)) {
        group(canvas, stride, k, count, x0, y0, work + static_cast<ptrdiff_t>(y0) * stride + x0, stride);
        return;
    }
    int c = 0;
    for (; pair != nullptr && c + 2 <= count && SupportFits(k + c, 2, x0 + 4 * c, y0, 8); c += 2) {
        const int x = x0 + 4 * c;
        pair(canvas, stride, k + c, 2, x, y0, work + static_cast<ptrdiff_t>(y0) * stride + x, stride);
    }
    for (; c < count; ++c) {
        FilterBlockDispatch(canvas, work, stride, k[c], x0 + 4 * c, y0, x0 + 4 * c + 4, y0 + 4, height);
    }
}

void FilterBlockDispatch(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0,
                         int x1, int y1, int height) {
    const int width = x1 - x0;
    const int rows = y1 - y0;
    const SPathTable& table = ActiveTable();
    float* out = dst + static_cast<ptrdiff_t>(y0) * stride + x0;
    if (width == 4 && rows == 4) {
        table.block4(src, stride, k, x0, y0, out, stride);
        return;
    }
    if (width == 8 && rows == 8) {
        table.block8(src, stride, k, x0, y0, out, stride);
        return;
    }
    // A block clipped at the canvas border: each output depends only on its own position, so
    // a whole square block placed over it gives its pixels; the rest is thrown away.
    const int side = width <= 4 && rows <= 4 ? 4 : 8;
    const int h = k.size / 2;
    const int ax = Anchor(x0, x1, side, h, stride);
    const int ay = Anchor(y0, y1, side, h, height);
    if (width <= side && rows <= side && ax >= 0 && ay >= 0) {
        float square[8 * 8];
        (side == 4 ? table.block4 : table.block8)(src, stride, k, ax, ay, square, side);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < width; ++x) {
                out[static_cast<ptrdiff_t>(y) * stride + x] = square[(y0 - ay + y) * side + (x0 - ax + x)];
            }
        }
        return;
    }
    FilterBlockScalar(src, dst, stride, k, x0, y0, x1, y1);
}

SquareBlockFilter SquareFilterFor(EVectorPath path, int side) {
    const SPathTable& table = TableOf(path);
    return side == 4 ? table.block4 : table.block8;
}

GroupBlockFilter GroupFilterFor(EVectorPath path) {
    return TableOf(path).group4;
}

GroupBlockFilter PairFilterFor(EVectorPath path) {
    return TableOf(path).pair4;
}

GroupBlockFilter Pair8FilterFor(EVectorPath path) {
    return TableOf(path).pair8;
}

}  // namespace gabor_detail
