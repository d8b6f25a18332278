// Vector code of the exact 4 x 4 and 8 x 8 Gabor blocks. The lanes run across output pixels and
// every lane evaluates the plain loop's expressions in the plain loop's order (no reassociation,
// no fused multiply-add), so each path gives the bits of FilterBlockScalar.
#include <algorithm>

#include "engine/ridge/GaborFilter.h"
#include "engine/ridge/GaborFilterBlocks.h"

#include "foundation/simd/VectorPath.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CORVEL_GABOR_X86 1
#define CORVEL_AVX2 __attribute__((target("avx2")))
#define CORVEL_AVX512 __attribute__((target("avx512f")))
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

// 8-wide blocks: one vector per row. N rows from `in`.
template <int N>
CORVEL_AVX2 inline void Rows8Avx2(const float* in, int stride, const SBlockKernels& k, float* hc, float* hs) {
    const int taps = k.size;
    __m256 accCos[N];
    __m256 accSin[N];
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
        accCos[r] = _mm256_setzero_ps();
        accSin[r] = _mm256_setzero_ps();
    }
    for (int t = 0; t < taps; ++t) {
        const __m256 kc = _mm256_broadcast_ss(k.rowCos + t);
        const __m256 ks = _mm256_broadcast_ss(k.rowSin + t);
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

// N rows of a pair's row pass from `in`.
template <int N>
CORVEL_AVX2 inline void PairRowsAvx2(const float* in, int stride, int taps, float* hc, float* hs) {
    __m256 accCos[N];
    __m256 accSin[N];
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
        accCos[r] = _mm256_setzero_ps();
        accSin[r] = _mm256_setzero_ps();
    }
#pragma GCC unroll 2
    for (int t = 0; t < taps; ++t) {
        const __m256 kc = _mm256_load_ps(g_PairRowCos + 8 * t);
        const __m256 ks = _mm256_load_ps(g_PairRowSin + 8 * t);
#pragma GCC unroll 8
        for (int r = 0; r < N; ++r) {
            const __m256 x = Pinned(_mm256_loadu_ps(in + r * stride + t));
            accCos[r] = _mm256_add_ps(accCos[r], _mm256_mul_ps(kc, x));
            accSin[r] = _mm256_add_ps(accSin[r], _mm256_mul_ps(ks, x));
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
        _mm256_store_ps(hc + 8 * r, accCos[r]);
        _mm256_store_ps(hs + 8 * r, accSin[r]);
    }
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

// Per-lane kernels of a group: tap t of block c in lanes 4c .. 4c + 3 (whole groups of eight
// taps are written).
constexpr int kGroupTableTaps = (kGaborMaxTaps + 7) / 8 * 8;
alignas(64) float g_GroupRowCos[kGroupTableTaps * 16];
alignas(64) float g_GroupRowSin[kGroupTableTaps * 16];
alignas(64) float g_GroupColCos[kGroupTableTaps * 16];
alignas(64) float g_GroupColSin[kGroupTableTaps * 16];
// Zero-padded kernels of the blocks whose kernel is narrower than the group's widest.
float g_GroupPadded[16 * kGaborMaxTaps];

// Eight floats of low in lanes 0-7, eight of high in lanes 8-15.
CORVEL_AVX512 inline __m512 LowHalves(__m512 low, __m512 high) {
    // (The masked form: the unmasked one trips a false uninitialised warning in GCC 12.)
    return _mm512_mask_shuffle_f32x4(low, static_cast<__mmask16>(0xFFFF), low, high, _MM_SHUFFLE(1, 0, 1, 0));
}

// The taps of the four blocks' kernels (taps each) spread to a table of sixteen lanes per tap:
// eight taps of blocks 0-1 and of blocks 2-3 in two vectors, then one two-source permute per tap.
CORVEL_AVX512 void SpreadGroupKernels(const float* const* kernels, int taps, float* table) {
    const __m512i firstTap = _mm512_setr_epi32(0, 0, 0, 0, 8, 8, 8, 8, 16, 16, 16, 16, 24, 24, 24, 24);
    for (int t0 = 0; t0 < taps; t0 += 8) {
        const __mmask16 valid = static_cast<__mmask16>((1u << std::min(8, taps - t0)) - 1);
        const __m512 blocks01 = LowHalves(_mm512_maskz_loadu_ps(valid, kernels[0] + t0),
                                          _mm512_maskz_loadu_ps(valid, kernels[1] + t0));
        const __m512 blocks23 = LowHalves(_mm512_maskz_loadu_ps(valid, kernels[2] + t0),
                                          _mm512_maskz_loadu_ps(valid, kernels[3] + t0));
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const __m512i index = _mm512_add_epi32(firstTap, _mm512_set1_epi32(j));
            _mm512_store_ps(table + 16 * (t0 + j), _mm512_permutex2var_ps(blocks01, index, blocks23));
        }
    }
}

// N rows of a group's row pass from `in`, rows first .. first + N - 1 of the group's support, each
// then taken into the column pass of the output rows it lies under: row first + r is tap
// first + r - y of output row y, and the rows come in order, so every output still sums its taps
// in tap order.
template <int N>
CORVEL_AVX512 inline void GroupRowsAvx512(const float* in, int stride, int taps, int first,
                                          __m512 (&acc)[4]) {
    __m512 accCos[N];
    __m512 accSin[N];
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
        accCos[r] = _mm512_setzero_ps();
        accSin[r] = _mm512_setzero_ps();
    }
    for (int t = 0; t < taps; ++t) {
        const __m512 kc = _mm512_load_ps(g_GroupRowCos + 16 * t);
        const __m512 ks = _mm512_load_ps(g_GroupRowSin + 16 * t);
#pragma GCC unroll 8
        for (int r = 0; r < N; ++r) {
            const __m512 x = Pinned(_mm512_loadu_ps(in + r * stride + t));
            accCos[r] = _mm512_add_ps(accCos[r], _mm512_mul_ps(kc, x));
            accSin[r] = _mm512_add_ps(accSin[r], _mm512_mul_ps(ks, x));
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < N; ++r) {
#pragma GCC unroll 4
        for (int y = 0; y < 4; ++y) {
            const int t = first + r - y;
            if (t >= 0 && t < taps) {
                const __m512 kc = _mm512_load_ps(g_GroupColCos + 16 * t);
                const __m512 ks = _mm512_load_ps(g_GroupColSin + 16 * t);
                const __m512 term = _mm512_sub_ps(_mm512_mul_ps(kc, accCos[r]), _mm512_mul_ps(ks, accSin[r]));
                acc[y] = _mm512_add_ps(acc[y], term);
            }
        }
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
    // Per block the four kernels at the widest size: its own taps, or a zero-padded copy.
    const float* lane[4][4];  // [kernel][block]: row cos, row sin, column cos, column sin
    for (int c = 0; c < 4; ++c) {
        const SBlockKernels& k = kernels[std::min(c, count - 1)];
        const float* own[4] = {k.rowCos, k.rowSin, k.colCos, k.colSin};
        const int shift = h - k.size / 2;
        for (int kind = 0; kind < 4; ++kind) {
            if (shift == 0) {
                lane[kind][c] = own[kind];
                continue;
            }
            float* padded = g_GroupPadded + (4 * c + kind) * kGaborMaxTaps;
            std::fill_n(padded, taps, 0.0f);
            std::copy_n(own[kind], k.size, padded + shift);
            lane[kind][c] = padded;
        }
    }
    float* tables[4] = {g_GroupRowCos, g_GroupRowSin, g_GroupColCos, g_GroupColSin};
    for (int kind = 0; kind < 4; ++kind) {
        SpreadGroupKernels(lane[kind], taps, tables[kind]);
    }
    const int rows = 4 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    __m512 acc[4];
#pragma GCC unroll 4
    for (int y = 0; y < 4; ++y) {
        acc[y] = _mm512_setzero_ps();
    }
    // Eight rows a trip: thirty-two registers hold their sums, and each kernel load serves eight
    // row loads.
    int r = 0;
    for (; r + 8 <= rows; r += 8) {
        GroupRowsAvx512<8>(in + r * stride, stride, taps, r, acc);
    }
    switch (rows - r) {
        case 6:
            GroupRowsAvx512<6>(in + r * stride, stride, taps, r, acc);
            break;
        case 4:
            GroupRowsAvx512<4>(in + r * stride, stride, taps, r, acc);
            break;
        case 2:
            GroupRowsAvx512<2>(in + r * stride, stride, taps, r, acc);
            break;
        default:
            break;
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

#endif

namespace {

struct SPathTable {
    SquareBlockFilter block4;
    SquareBlockFilter block8;
    GroupBlockFilter group4;  // null: no group filter
    GroupBlockFilter pair4;   // null: no pair filter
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
            return {FilterBlock4x4Sse, FilterBlock8x8Sse, nullptr, nullptr};
        case EVectorPath::kAvx2:
            return {FilterBlock4x4Avx2, FilterBlock8x8Avx2, nullptr, FilterPair4x4Avx2};
        case EVectorPath::kAvx512:
            return {FilterBlock4x4Avx2, FilterBlock8x8Avx2, FilterGroup4x4Avx512, FilterPair4x4Avx2};
    }
#else
    (void)path;
#endif
    return {Scalar4x4, Scalar8x8, nullptr, nullptr};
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
      block4(ActiveTable().block4),
      block8(ActiveTable().block8),
      capacity(group != nullptr  ? kGroup
               : pair != nullptr ? 2
                                 : 0) {}

bool CBlockBatch::SupportFits(int first, int count, int columns) const {
    int h = 0;
    for (int c = first; c < first + count; ++c) {
        h = std::max(h, kernels[c].size / 2);
    }
    const int x = firstX + 4 * first;
    return x - h >= 0 && x + columns + h <= stride && firstY - h >= 0 && firstY + 4 + h <= height;
}

void CBlockBatch::FlushPart() {
    // A group costs about two single blocks, whatever its count; a pair about one and a half.
    if (group != nullptr && pending >= kMinGroup && SupportFits(0, pending, 4 * kGroup)) {
        group(canvas, stride, kernels, pending, firstX, firstY,
              work + static_cast<ptrdiff_t>(firstY) * stride + firstX, stride);
        pending = 0;
        return;
    }
    int c = 0;
    for (; pair != nullptr && c + 2 <= pending && SupportFits(c, 2, 8); c += 2) {
        const int x = firstX + 4 * c;
        pair(canvas, stride, kernels + c, 2, x, firstY, work + static_cast<ptrdiff_t>(firstY) * stride + x,
             stride);
    }
    for (; c < pending; ++c) {
        FilterBlockDispatch(canvas, work, stride, kernels[c], firstX + 4 * c, firstY, firstX + 4 * c + 4,
                            firstY + 4, height);
    }
    pending = 0;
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

}  // namespace gabor_detail
