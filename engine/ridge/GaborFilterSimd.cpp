// Vector code of the exact 4 x 4 and 8 x 8 Gabor blocks. The lanes run across output pixels and
// every lane evaluates the plain loop's expressions in the plain loop's order (no reassociation,
// no fused multiply-add), so each path gives the bits of FilterBlockScalar.
#include "engine/ridge/GaborFilter.h"
#include "engine/ridge/GaborFilterBlocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CORVEL_GABOR_X86 1
#define CORVEL_AVX2 __attribute__((target("avx2")))
#endif

namespace gabor_detail {

#ifdef CORVEL_GABOR_X86
namespace {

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
                const __m128 x = _mm_loadu_ps(in + r * stride + 4 * v + t);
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
            const __m256 x = _mm256_loadu_ps(in + r * stride + t);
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

void FilterBlock4x4Sse(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    const int h = k.size / 2;
    const int rows = 4 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        RowPassSse<4, 1>(in + r * stride, stride, k, hc + 4 * r, hs + 4 * r);
    }
    if (r < rows) {
        RowPassSse<2, 1>(in + r * stride, stride, k, hc + 4 * r, hs + 4 * r);
    }
    ColumnPassSse<4, 1>(hc, hs, k, 0, dst + static_cast<ptrdiff_t>(y0) * stride + x0, stride);
}

void FilterBlock8x8Sse(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    const int h = k.size / 2;
    const int rows = 8 + 2 * h;  // even
    const float* in = src + static_cast<ptrdiff_t>(y0 - h) * stride + (x0 - h);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    for (int r = 0; r < rows; r += 2) {
        RowPassSse<2, 2>(in + r * stride, stride, k, hc + 8 * r, hs + 8 * r);
    }
    float* out = dst + static_cast<ptrdiff_t>(y0) * stride + x0;
    ColumnPassSse<4, 2>(hc, hs, k, 0, out, stride);
    ColumnPassSse<4, 2>(hc, hs, k, 4, out, stride);
}

CORVEL_AVX2 void FilterBlock4x4Avx2(const float* src, float* dst, int stride, const SBlockKernels& k, int x0,
                                    int y0) {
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
    __m256 out[2];  // rows 0-1 and 2-3
    ColumnsAvx2<2>(hc, hs, k, 4, out);
    float* row = dst + static_cast<ptrdiff_t>(y0) * stride + x0;
    _mm_storeu_ps(row, _mm256_castps256_ps128(out[0]));
    _mm_storeu_ps(row + stride, _mm256_extractf128_ps(out[0], 1));
    _mm_storeu_ps(row + 2 * stride, _mm256_castps256_ps128(out[1]));
    _mm_storeu_ps(row + 3 * stride, _mm256_extractf128_ps(out[1], 1));
}

CORVEL_AVX2 void FilterBlock8x8Avx2(const float* src, float* dst, int stride, const SBlockKernels& k, int x0,
                                    int y0) {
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
    __m256 out[8];
    ColumnsAvx2<8>(hc, hs, k, 8, out);
    float* row = dst + static_cast<ptrdiff_t>(y0) * stride + x0;
    for (int q = 0; q < 8; ++q) {
        _mm256_storeu_ps(row + q * stride, out[q]);
    }
}

bool CpuHasAvx2() {
    return __builtin_cpu_supports("avx2");
}

#else  // no x86 vector code: the plain loops serve every path

void FilterBlock4x4Sse(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    FilterBlockScalar(src, dst, stride, k, x0, y0, x0 + 4, y0 + 4);
}
void FilterBlock8x8Sse(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    FilterBlockScalar(src, dst, stride, k, x0, y0, x0 + 8, y0 + 8);
}
void FilterBlock4x4Avx2(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    FilterBlockScalar(src, dst, stride, k, x0, y0, x0 + 4, y0 + 4);
}
void FilterBlock8x8Avx2(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    FilterBlockScalar(src, dst, stride, k, x0, y0, x0 + 8, y0 + 8);
}
bool CpuHasAvx2() {
    return false;
}

#endif

namespace {

using SquareBlockFilter = void (*)(const float*, float*, int, const SBlockKernels&, int, int);

struct SPathTable {
    EGaborPath path;
    SquareBlockFilter block4;
    SquareBlockFilter block8;
};

void Scalar4x4(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    FilterBlockScalar(src, dst, stride, k, x0, y0, x0 + 4, y0 + 4);
}
void Scalar8x8(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0) {
    FilterBlockScalar(src, dst, stride, k, x0, y0, x0 + 8, y0 + 8);
}

SPathTable TableFor(EGaborPath path) {
    switch (path) {
        case EGaborPath::Scalar:
            return {path, Scalar4x4, Scalar8x8};
        case EGaborPath::Sse:
            return {path, FilterBlock4x4Sse, FilterBlock8x8Sse};
        case EGaborPath::Avx2:
            return {path, FilterBlock4x4Avx2, FilterBlock8x8Avx2};
        case EGaborPath::Auto:
            break;
    }
    return TableFor(CpuHasAvx2() ? EGaborPath::Avx2 : EGaborPath::Sse);
}

SPathTable& ActiveTable() {
    static SPathTable table = TableFor(EGaborPath::Auto);
    return table;
}

}  // namespace

void FilterBlockDispatch(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0,
                         int x1, int y1) {
    const int width = x1 - x0;
    const int height = y1 - y0;
    if (width == 4 && height == 4) {
        ActiveTable().block4(src, dst, stride, k, x0, y0);
    } else if (width == 8 && height == 8) {
        ActiveTable().block8(src, dst, stride, k, x0, y0);
    } else {
        FilterBlockScalar(src, dst, stride, k, x0, y0, x1, y1);
    }
}

}  // namespace gabor_detail

bool GaborPathAvailable(EGaborPath path) {
    return path != EGaborPath::Avx2 || gabor_detail::CpuHasAvx2();
}

EGaborPath SelectGaborPath(EGaborPath path) {
    if (!GaborPathAvailable(path)) {
        path = EGaborPath::Auto;
    }
    gabor_detail::ActiveTable() = gabor_detail::TableFor(path);
    return gabor_detail::ActiveTable().path;
}

EGaborPath CurrentGaborPath() {
    return gabor_detail::ActiveTable().path;
}
