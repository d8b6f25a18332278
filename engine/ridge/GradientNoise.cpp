/*
 * Evaluates smooth lattice noise either at one point or over whole grid rows, reading two global
 * tables that InitGradientNoise must fill first. The grid class splits the work in two: its
 * constructor works out the lattice terms of each axis and octave without reading the tables, and
 * AddRow later combines them with the gradients current at that moment. Refilling the tables
 * between two rows therefore changes the later row. The plain, SSE2 and AVX2 loops evaluate the
 * same expressions in the same order, so a change to one formula must be made in all of them and
 * in GradientNoise2.
 */
#include "engine/ridge/GradientNoise.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/random/Random.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define CORVEL_NOISE_X86 1
#define CORVEL_NOISE_AVX2 __attribute__((target("avx2")))
#endif

// The repeated half lets a lookup use the sum of two indices up to 255 + 255 = 510 without masking
// it again.
int g_NoisePermutation[kNoiseTableEntries];
SNoiseGradient g_NoiseGradients[kNoiseTableEntries];

namespace {

constexpr double kCoordinateOffset = 4096.0;

// Runs from 0 to 1 with zero slope at both ends, so neighbouring lattice cells join without a
// crease. For example, t = 0.25 gives 0.0625 x 2.5 = 0.15625.
double SCurve(double t) {
    return t * t * (3.0 - 2.0 * t);
}
// The vector loops spell out this same form; another arrangement such as (1 - t) p + t q would
// round differently.
double Lerp(double t, double p, double q) {
    return p + t * (q - p);
}
double Dot(int b, double dx, double dy) {
    return g_NoiseGradients[b].x * dx + g_NoiseGradients[b].y * dy;
}

// One octave between two lattice columns of one grid row: the corner gradients' x parts, their
// y terms (fixed along the row), the row's blend weight and the octave's amplitude.
struct SNoiseRun {
    // In the two-digit suffixes the first digit picks the left or right column and the second the
    // nearer or next row. AddRow fills the fields by position, so their order matters.
    double gx00, gx10, gx01, gx11;
    double y00, y10, y01, y11;
    double sy, amplitude;
};

// sum[col] += amplitude x noise (|noise| when kAbsolute) for col = begin .. end - 1, in
// GradientNoise2's order of operations.
template <bool kAbsolute>
void AccumulateRunPlain(const SNoiseRun& q, const double* __restrict r0, const double* __restrict r1,
                        const double* __restrict sx, double* __restrict sum, int begin, int end) {
    // Also finishes the columns a vector loop leaves over; an empty range does nothing.
    for (int col = begin; col < end; ++col) {
        const double d00 = q.gx00 * r0[col] + q.y00;
        const double d10 = q.gx10 * r1[col] + q.y10;
        const double d01 = q.gx01 * r0[col] + q.y01;
        const double d11 = q.gx11 * r1[col] + q.y11;
        const double a = Lerp(sx[col], d00, d10);
        const double b = Lerp(sx[col], d01, d11);
        const double n = Lerp(q.sy, a, b);
        // The absolute value is taken before the amplitude is applied, so a negative amplitude
        // keeps its sign, as in TurbulenceNoise2.
        sum[col] += q.amplitude * (kAbsolute ? std::fabs(n) : n);
    }
}

#ifdef CORVEL_NOISE_X86
// The same, two or four columns per step: every lane evaluates the plain expressions in their
// order (no reassociation, no fused multiply-add). Return the first column left over.
template <bool kAbsolute>
int AccumulateRunSse2(const SNoiseRun& q, const double* r0, const double* r1, const double* sx, double* sum,
                      int begin, int end) {
    const __m128d gx00 = _mm_set1_pd(q.gx00), gx10 = _mm_set1_pd(q.gx10);
    const __m128d gx01 = _mm_set1_pd(q.gx01), gx11 = _mm_set1_pd(q.gx11);
    const __m128d y00 = _mm_set1_pd(q.y00), y10 = _mm_set1_pd(q.y10);
    const __m128d y01 = _mm_set1_pd(q.y01), y11 = _mm_set1_pd(q.y11);
    const __m128d sy = _mm_set1_pd(q.sy), amplitude = _mm_set1_pd(q.amplitude);
    // All bits but the sign bit, so the AND below gives the same result as std::fabs.
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    int col = begin;
    // With begin = 3 and end = 8 this handles columns 3 to 6 and returns 7 for the plain loop.
    for (; col + 2 <= end; col += 2) {
        // Runs can begin at any column, so the loads and stores must not assume alignment.
        const __m128d vr0 = _mm_loadu_pd(r0 + col), vr1 = _mm_loadu_pd(r1 + col);
        const __m128d vsx = _mm_loadu_pd(sx + col);
        const __m128d d00 = _mm_add_pd(_mm_mul_pd(gx00, vr0), y00);
        const __m128d d10 = _mm_add_pd(_mm_mul_pd(gx10, vr1), y10);
        const __m128d d01 = _mm_add_pd(_mm_mul_pd(gx01, vr0), y01);
        const __m128d d11 = _mm_add_pd(_mm_mul_pd(gx11, vr1), y11);
        const __m128d a = _mm_add_pd(d00, _mm_mul_pd(vsx, _mm_sub_pd(d10, d00)));
        const __m128d b = _mm_add_pd(d01, _mm_mul_pd(vsx, _mm_sub_pd(d11, d01)));
        __m128d n = _mm_add_pd(a, _mm_mul_pd(sy, _mm_sub_pd(b, a)));
        if constexpr (kAbsolute)
            n = _mm_and_pd(n, absMask);
        _mm_storeu_pd(sum + col, _mm_add_pd(_mm_loadu_pd(sum + col), _mm_mul_pd(amplitude, n)));
    }
    return col;
}

// The target attribute allows AVX2 instructions in this function alone, so it may be called only
// on a processor that has them. It names avx2 and not fma; adding fma could let the compiler fuse
// the multiply and add pairs and change the last bits.
template <bool kAbsolute>
CORVEL_NOISE_AVX2 int AccumulateRunAvx2(const SNoiseRun& q, const double* r0, const double* r1,
                                        const double* sx, double* sum, int begin, int end) {
    const __m256d gx00 = _mm256_set1_pd(q.gx00), gx10 = _mm256_set1_pd(q.gx10);
    const __m256d gx01 = _mm256_set1_pd(q.gx01), gx11 = _mm256_set1_pd(q.gx11);
    const __m256d y00 = _mm256_set1_pd(q.y00), y10 = _mm256_set1_pd(q.y10);
    const __m256d y01 = _mm256_set1_pd(q.y01), y11 = _mm256_set1_pd(q.y11);
    const __m256d sy = _mm256_set1_pd(q.sy), amplitude = _mm256_set1_pd(q.amplitude);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    int col = begin;
    // Up to three columns remain: begin = 3 and end = 12 handles 3 to 10 and returns 11.
    for (; col + 4 <= end; col += 4) {
        const __m256d vr0 = _mm256_loadu_pd(r0 + col), vr1 = _mm256_loadu_pd(r1 + col);
        const __m256d vsx = _mm256_loadu_pd(sx + col);
        const __m256d d00 = _mm256_add_pd(_mm256_mul_pd(gx00, vr0), y00);
        const __m256d d10 = _mm256_add_pd(_mm256_mul_pd(gx10, vr1), y10);
        const __m256d d01 = _mm256_add_pd(_mm256_mul_pd(gx01, vr0), y01);
        const __m256d d11 = _mm256_add_pd(_mm256_mul_pd(gx11, vr1), y11);
        const __m256d a = _mm256_add_pd(d00, _mm256_mul_pd(vsx, _mm256_sub_pd(d10, d00)));
        const __m256d b = _mm256_add_pd(d01, _mm256_mul_pd(vsx, _mm256_sub_pd(d11, d01)));
        __m256d n = _mm256_add_pd(a, _mm256_mul_pd(sy, _mm256_sub_pd(b, a)));
        if constexpr (kAbsolute)
            n = _mm256_and_pd(n, absMask);
        _mm256_storeu_pd(sum + col, _mm256_add_pd(_mm256_loadu_pd(sum + col), _mm256_mul_pd(amplitude, n)));
    }
    return col;
}
#endif

}  // namespace

// Scales v in place to length 1, for example (3, 4) to (0.6, 0.8). The components must not both be
// zero, since 0 / 0 would leave NaN in them.
void Normalize2(double v[2]) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    v[0] = v[0] / length;
    v[1] = v[1] / length;
}

// Draws all 256 gradients first and the shuffle partners afterwards. Both the order and the number
// of draws shape everything taken later from the same random stream.
void InitGradientNoise() {
    for (int i = 0; i < kNoiseTableSize; ++i) {
        g_NoisePermutation[i] = i;
        double v[2];
        v[0] = 2.0 * RandUniform() - 1.0;  // x first: the draw order is behaviour
        v[1] = 2.0 * RandUniform() - 1.0;
        Normalize2(v);
        g_NoiseGradients[i] = {v[0], v[1]};
    }
    // Swapping keeps the table a permutation whatever is drawn. The partner comes from the whole
    // table, so a draw of 0.5 picks entry 128, and std::min holds the index at 255 should the
    // product reach 256.
    for (int i = kNoiseTableSize - 1; i > 0; --i) {
        const int k = std::min(static_cast<int>(kNoiseTableSize * RandUniform()), kNoiseTableSize - 1);
        std::swap(g_NoisePermutation[i], g_NoisePermutation[k]);
    }
    // Must follow the shuffle, or the upper half would repeat the unshuffled order. The last two
    // steps read entries 256 and 257, written earlier in this loop, so 512 and 513 equal entries 0
    // and 1.
    for (int k = 0; k < kNoiseTableSize + 2; ++k) {
        g_NoisePermutation[kNoiseTableSize + k] = g_NoisePermutation[k];
        g_NoiseGradients[kNoiseTableSize + k] = g_NoiseGradients[k];
    }
}

// Blends the contributions of the four surrounding lattice corners. For x = 1.25, tx is 4097.25,
// the wrapped column is 1 and the offsets are 0.25 and -0.75. At a lattice point itself the
// offsets and blend weights are zero, so the result is 0.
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

    // Two chained lookups turn a column and a row into a gradient index, so corners shared by
    // adjacent cells get the same gradient.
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

// The sum is not normalised: persistence 0.7 with two octaves weights them 1 and 0.7, so it can
// exceed the range of a single octave.
double FractalNoise2(double x, double y, double persistence, int octaves) {
    double sum = 0.0;
    double amplitude = 1.0;
    double p[2] = {x, y};
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * GradientNoise2(p);
        amplitude *= persistence;
        // FillAxis doubles its coordinates in the same stepwise way, which keeps the grid's sums
        // equal to these.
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

// Tests the sum before dividing, so only ratios inside the range are computed. With b = 4, a = -3
// gives 0.25, a = -5 gives 0 and a = 1 gives 1.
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

// Fills one axis for one octave and marks where the lattice line changes. With cells = 3, count =
// 12 and octave 0 the coordinate grows by 0.25, so runStart becomes 0, 4, 8, 12.
void CNoiseGrid::FillAxis(SAxis* axis, int count, double cells, int octave) {
    axis->lattice.resize(static_cast<size_t>(count));
    axis->r0.resize(static_cast<size_t>(count));
    axis->r1.resize(static_cast<size_t>(count));
    axis->s.resize(static_cast<size_t>(count));
    axis->runStart.clear();
    for (int k = 0; k < count; ++k) {
        // Multiplies before dividing, as the documented coordinate does; another grouping could
        // round differently and break the bitwise match.
        double c = cells * k / count;
        for (int o = 0; o < octave; ++o)
            c *= 2.0;
        const double t = c + kCoordinateOffset;
        const int it = static_cast<int>(t);
        const double r0 = t - it;
        axis->lattice[static_cast<size_t>(k)] = it & 255;
        axis->r0[static_cast<size_t>(k)] = r0;
        axis->r1[static_cast<size_t>(k)] = r0 - 1.0;
        axis->s[static_cast<size_t>(k)] = SCurve(r0);
        // Comparing wrapped line numbers is enough, because the gradients depend on nothing else
        // and each column keeps its own offset.
        if (k == 0 || axis->lattice[static_cast<size_t>(k)] != axis->lattice[static_cast<size_t>(k - 1)])
            axis->runStart.push_back(k);
    }
    // Closes the last run. For count = 0 it is the only entry, so AddRow finds no run.
    axis->runStart.push_back(count);
}

// Negative sizes and octave counts are treated as zero; with no octaves each row comes out as
// zeros.
CNoiseGrid::CNoiseGrid(int width_, int height_, double cellsX, double cellsY, int octaves)
    : width(std::max(width_, 0)), height(std::max(height_, 0)) {
    const int levels = std::max(octaves, 0);
    xs.resize(static_cast<size_t>(levels));
    ys.resize(static_cast<size_t>(levels));
    for (int o = 0; o < levels; ++o) {
        FillAxis(&xs[static_cast<size_t>(o)], width, cellsX, o);
        FillAxis(&ys[static_cast<size_t>(o)], height, cellsY, o);
    }
}

// Overwrites sum, which must hold width values and overlap none of the axis arrays. The row must
// lie in 0 .. height - 1 and is not checked.
template <bool kAbsolute>
void CNoiseGrid::AddRow(int row, double persistence, double* __restrict sum, EVectorPath path) const {
    // The comparisons rely on EVectorPath being ordered by capability. The path is taken as given
    // here, so a caller of the row methods must pass one the processor supports.
    [[maybe_unused]] const bool useAvx2 = path >= EVectorPath::kAvx2;
    [[maybe_unused]] const bool useSse2 = path >= EVectorPath::kSse2;
    const int* perm = g_NoisePermutation;
    const SNoiseGradient* grad = g_NoiseGradients;
    std::fill(sum, sum + width, 0.0);
    double amplitude = 1.0;
    for (size_t o = 0; o < xs.size(); ++o, amplitude *= persistence) {
        const SAxis& ax = xs[o];
        const SAxis& ay = ys[o];
        const int by0 = ay.lattice[static_cast<size_t>(row)];
        const int by1 = (by0 + 1) & 255;
        const double ry0 = ay.r0[static_cast<size_t>(row)];
        const double ry1 = ay.r1[static_cast<size_t>(row)];
        const double sy = ay.s[static_cast<size_t>(row)];
        const double* __restrict r0 = ax.r0.data();
        const double* __restrict r1 = ax.r1.data();
        const double* __restrict sx = ax.s.data();
        // Between two lattice columns the four corner gradients and their y terms are fixed.
        for (size_t k = 0; k + 1 < ax.runStart.size(); ++k) {
            const int begin = ax.runStart[k];
            const int end = ax.runStart[k + 1];
            const int bx0 = ax.lattice[static_cast<size_t>(begin)];
            const int bx1 = (bx0 + 1) & 255;
            const int i = perm[bx0];
            const int j = perm[bx1];
            // The same lookups as in GradientNoise2, done once per run instead of once per column.
            const SNoiseGradient g00 = grad[perm[i + by0]], g10 = grad[perm[j + by0]];
            const SNoiseGradient g01 = grad[perm[i + by1]], g11 = grad[perm[j + by1]];
            const SNoiseRun run{g00.x,       g10.x,       g01.x,       g11.x, g00.y * ry0,
                                g10.y * ry0, g01.y * ry1, g11.y * ry1, sy,    amplitude};
            // A vector loop moves col past the columns it has done and the plain loop takes the
            // rest, or the whole run when no vector path applies.
            int col = begin;
#ifdef CORVEL_NOISE_X86
            if (useAvx2)
                col = AccumulateRunAvx2<kAbsolute>(run, r0, r1, sx, sum, col, end);
            else if (useSse2)
                col = AccumulateRunSse2<kAbsolute>(run, r0, r1, sx, sum, col, end);
#endif
            AccumulateRunPlain<kAbsolute>(run, r0, r1, sx, sum, col, end);
        }
    }
}

void CNoiseGrid::FractalRow(int row, double persistence, double* sum, EVectorPath path) const {
    AddRow<false>(row, persistence, sum, path);
}

void CNoiseGrid::TurbulenceRow(int row, double persistence, double* sum, EVectorPath path) const {
    AddRow<true>(row, persistence, sum, path);
}

void CheckVectorPath(EVectorPath path, const char* what) {
    if (!VectorPathAvailable(path))
        throw std::invalid_argument(std::string(what) + ": vector path " + VectorPathName(path) +
                                    " not available on this processor");
}

// The path is checked before the size, so an unsupported path throws even for an empty grid, which
// otherwise leaves values untouched.
void FractalNoiseGrid(int width, int height, double cellsX, double cellsY, double persistence, int octaves,
                      double* values, EVectorPath path) {
    CheckVectorPath(path, "FractalNoiseGrid");
    if (width <= 0 || height <= 0)
        return;
    const CNoiseGrid grid(width, height, cellsX, cellsY, octaves);
    // Both factors of the row offset are widened first, so a large grid does not overflow int.
    for (int row = 0; row < height; ++row)
        grid.FractalRow(row, persistence, values + static_cast<size_t>(row) * static_cast<size_t>(width),
                        path);
}
