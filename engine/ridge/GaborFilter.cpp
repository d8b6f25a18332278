/*
 * Builds oriented Gabor kernels from each entry's period and angle and filters the canvas with
 * them. Each kernel is split into row and column cosine and sine parts, so a two-dimensional
 * filter becomes two one-dimensional passes. Kernels are built one entry at a time by
 * BuildEntryKernels, or queued in a CGaborKernelBatch and written together by Flush; both routes
 * end in GaborKernelPair and use the same block layout. GaborFilterPass copies the canvas to a
 * work image, has the active cells filtered, and then copies or mixes the result back. The scalar
 * filter keeps its row sums in two process-wide buffers.
 */
#include "engine/ridge/GaborFilter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/GaborFilterBlocks.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/simd/VectorPath.h"
#include "platform/math/Elementary.h"
#include "platform/math/ElementaryLanes.h"

// Row-pass results of FilterRegionScalar, cosine and sine apart. Every call overwrites them from
// the start, so two calls must not run at the same time.
alignas(32) float g_GaborRowCosBuffer[kGaborScratchRows * kGaborScratchColumns];
alignas(32) float g_GaborRowSinBuffer[kGaborScratchRows * kGaborScratchColumns];

namespace {

// Both constants are shortened decimals, and more digits could change the last bits of the taps.
constexpr double kTwoPi = 6.2831853;
constexpr double kHalfPi = 1.570796325;
// sigma = 1.5 T / sqrt(6 ln 10): the envelope falls to 10^-3 at 1.5 periods from the centre.
const double kSigmaDivisor = std::sqrt(6.0 * corvel::math::Log(10.0));
// Keep values up to this weight leave the canvas to the filter alone.
constexpr int kKeepThreshold = 30;
// The float nearest to 1/255 lies slightly above it, so an exact multiple of 255 does not truncate
// to one less: 51000 gives 200, not 199.
constexpr float kInverse255 = static_cast<float>(1.0 / 255.0);

using gabor_detail::SBlockKernels;

// The parameters alternate row and column while SBlockKernels groups them by row and column. All
// four have the same type, so a swapped pair would still compile.
SBlockKernels KernelsOf(const float* rowCos, const float* colCos, const float* rowSin, const float* colSin,
                        int size) {
    return {rowCos, rowSin, colCos, colSin, size};
}

// The double arguments of exp and of sin / cos for tap x, rounded as the kernels round them.
double EnvelopeArgument(int x, float inverseTwoSigmaSquared) {
    // The product is rounded to float before it is widened. Computing it in double would give
    // slightly different taps from the vector code, which multiplies floats.
    return static_cast<double>(-static_cast<float>(x * x) * inverseTwoSigmaSquared);
}

double TapArgument(int x, float frequency) {
    return static_cast<double>(static_cast<float>(x * frequency));
}

float Envelope(int x, float inverseTwoSigmaSquared) {
    return static_cast<float>(corvel::math::Exp(EnvelopeArgument(x, inverseTwoSigmaSquared)));
}

// Writes envelope times cosine or sine for taps -half to half, so size 9 covers -4 to 4 with the
// centre at out[4]. GaborKernelPair has to reproduce these values.
template <class Trig>
void GaborKernel(float* out, float twoSigmaSquared, float frequency, int size, Trig trig) {
    const int half = size / 2;
    const float inverse = 1 / twoSigmaSquared;
    for (int i = 0; i < size; ++i) {
        const int x = i - half;
        out[i] = Envelope(x, inverse) * static_cast<float>(trig(TapArgument(x, frequency)));
    }
}

// Clamped to [4, 32.5]; a period that is not a number counts as the shortest.
float ClampedPeriod(float period) {
    // The comparison is false for a NaN, which therefore takes the last branch; std::min and
    // std::max alone would not promise that.
    return period >= kGaborMinPeriod ? std::min(period, kGaborMaxPeriod) : kGaborMinPeriod;
}

int TapsOf(float clampedPeriod) {
    // An odd count gives the kernel a centre tap. A period of 4 gives 9 taps; 4.5 gives 10, raised
    // to 11. The shortest period thus guarantees half >= 4, which the vector loop in
    // GaborKernelPair relies on.
    int taps = static_cast<int>(2.0f * clampedPeriod + 1.0f);
    if (taps % 2 == 0) {
        ++taps;
    }
    return std::min(taps, kGaborMaxTaps);
}

// What an entry's kernels depend on.
struct SKernelShape {
    int taps;
    float w;        // 2 pi / period
    float t;        // theta - pi/2: its cosine and minus its sine give the row and column frequencies
    float inverse;  // 1 / (2 sigma^2)
};

SKernelShape ShapeOf(const GaborFilterEntry* entry) {
    const float period = ClampedPeriod(entry->period);
    const float inversePeriod = 1.0f / period;
    SKernelShape shape;
    shape.taps = TapsOf(period);
    shape.w = static_cast<float>(inversePeriod * kTwoPi);
    // The shift by pi/2 lets one sine and cosine pair serve both axes: cos(t) is sin(theta) and
    // -sin(t) is cos(theta). With theta near pi/2, t is near 0 and almost the whole frequency
    // falls on the rows.
    shape.t = static_cast<float>(entry->theta - kHalfPi);
    const float sigma = static_cast<float>(1.5 * period / kSigmaDivisor);
    const float twoSigmaSquared = 2.0f * sigma * sigma;
    shape.inverse = 1 / twoSigmaSquared;
    return shape;
}

#if defined(__x86_64__)
// x, x + 1, x + 2, x + 3 as floats.
inline __m128 FourTaps(int x) {
    return _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
}

// Always writes four doubles, however many the caller still needs, which is where the overrun of
// the argument writers comes from.
inline void StoreAsDoubles(double* out, __m128 v) {
    _mm_storeu_pd(out, _mm_cvtps_pd(v));
    _mm_storeu_pd(out + 2, _mm_cvtps_pd(_mm_movehl_ps(v, v)));
}

inline __m128 LoadAsFloats(const double* in) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(in)), _mm_cvtpd_ps(_mm_loadu_pd(in + 2)));
}

inline __m128 Reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}
#endif

// out[x] = EnvelopeArgument(x, inverse) for x = 0 .. half. May write three doubles more.
void EnvelopeArguments(float inverse, int half, double* out) {
#if defined(__x86_64__)
    const __m128 scale = _mm_set1_ps(inverse);
    const __m128 sign = _mm_set1_ps(-0.0f);
    // With half = 4 the steps at 0 and 4 write eight doubles where five are needed, the full
    // overrun of three.
    for (int x = 0; x <= half; x += 4) {
        const __m128 t = FourTaps(x);
        StoreAsDoubles(out + x, _mm_mul_ps(_mm_xor_ps(_mm_mul_ps(t, t), sign), scale));  // x^2 exact
    }
#else
    for (int x = 0; x <= half; ++x) {
        out[x] = EnvelopeArgument(x, inverse);
    }
#endif
}

// out[x - 1] = TapArgument(x, frequency) for x = 1 .. half. May write three doubles more.
void TapArguments(float frequency, int half, double* out) {
#if defined(__x86_64__)
    const __m128 f = _mm_set1_ps(frequency);
    // Tap 0 is left out because GaborKernelPair handles the centre itself. With half = 5 the steps
    // at 1 and 5 write eight doubles for five taps.
    for (int x = 1; x <= half; x += 4) {
        StoreAsDoubles(out + x - 1, _mm_mul_ps(FourTaps(x), f));
    }
#else
    for (int x = 1; x <= half; ++x) {
        out[x - 1] = TapArgument(x, frequency);
    }
#endif
}

// The cosine and sine kernels of one frequency at once, with the same taps as GaborKernelCos
// and GaborKernelSin: the envelope is even, cos(-a) = cos(a) and sin(-a) = -sin(a), and
// (float)(-x f) = -(float)(x f), so each mirrored tap is the same value (negated for the sine).
// envelope[x] holds Exp(EnvelopeArgument(x, ..)), x = 0 .. size / 2; sines[x - 1] and
// cosines[x - 1] hold SinCos(TapArgument(x, frequency)), x = 1 .. size / 2.
void GaborKernelPair(float* outCos, float* outSin, const double* envelope, float frequency, int size,
                     const double* sines, const double* cosines) {
    const int half = size / 2;
    // The centre's argument (float)(0 f) is a signed zero for a finite f, whose cosine is 1 and
    // whose sine is itself.
    const double centre = TapArgument(0, frequency);  // -0 for f < 0
    // For an infinite or NaN frequency 0 x f is NaN, so the shortcut does not hold and the real
    // functions are called.
    const bool finite = std::isfinite(frequency);
    const float g = static_cast<float>(envelope[0]);
    outCos[half] = g * (finite ? 1.0f : static_cast<float>(corvel::math::Cos(centre)));
    outSin[half] = g * static_cast<float>(finite ? centre : corvel::math::Sin(centre));
#if defined(__x86_64__)
    // Four taps at a time (half >= 4), the last four ending at half: taps done twice get the same
    // values again.
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int x = 1;; x += 4) {
        // With half = 6 the first step covers taps 1 to 4 and the second is pulled back from 5 to
        // 3, covering 3 to 6. A half below 4 would make x less than 1 and read before the arrays.
        x = std::min(x, half - 3);
        // Envelope and sine or cosine are each narrowed to float before the multiplication, the
        // same order of rounding as in GaborKernel.
        const __m128 e = LoadAsFloats(envelope + x);
        const __m128 c = _mm_mul_ps(e, LoadAsFloats(cosines + x - 1));
        const __m128 s = _mm_mul_ps(e, LoadAsFloats(sines + x - 1));
        _mm_storeu_ps(outCos + half + x, c);
        _mm_storeu_ps(outSin + half + x, s);
        // The mirrored taps run downwards, hence the reversal: with half = 4 and x = 1 this fills
        // out[0] to out[3] with taps -4 to -1.
        _mm_storeu_ps(outCos + half - x - 3, Reversed(c));
        _mm_storeu_ps(outSin + half - x - 3, Reversed(_mm_xor_ps(s, sign)));
        if (x + 3 == half) {
            break;
        }
    }
#else
    for (int x = 1; x <= half; ++x) {
        const float c = static_cast<float>(envelope[x]) * static_cast<float>(cosines[x - 1]);
        const float s = static_cast<float>(envelope[x]) * static_cast<float>(sines[x - 1]);
        outCos[half + x] = c;
        outCos[half - x] = c;
        outSin[half + x] = s;
        outSin[half - x] = -s;
    }
#endif
}

corvel::math::ELaneWidth ActiveLaneWidth() {
    switch (ActiveVectorPath()) {
        case EVectorPath::kSse2:
            return corvel::math::ELaneWidth::kSse2;
        case EVectorPath::kAvx2:
            return corvel::math::ELaneWidth::kAvx2;
        case EVectorPath::kAvx512:
            return corvel::math::ELaneWidth::kAvx512;
        default:
            return corvel::math::ELaneWidth::kOne;
    }
}

}  // namespace

// After BuildEntryKernels the four pointers point into kernelBlock, so they must be cleared
// together with it or they would dangle.
void GaborFilterEntry::ResetKernels() {
    kernelBlock.reset();
    rowKernelCos = rowKernelSin = colKernelCos = colKernelSin = nullptr;
    size = 0;
}

void GaborKernelCos(float* out, float twoSigmaSquared, float frequency, int size) {
    GaborKernel(out, twoSigmaSquared, frequency, size, [](double a) { return corvel::math::Cos(a); });
}

void GaborKernelSin(float* out, float twoSigmaSquared, float frequency, int size) {
    GaborKernel(out, twoSigmaSquared, frequency, size, [](double a) { return corvel::math::Sin(a); });
}

void BuildGaborKernels(const GaborFilterEntry* entry, float* rowCos, float* colCos, float* rowSin,
                       float* colSin, int* size) {
    // A null rowCos asks only for the tap count, so that the caller can allocate first; the other
    // outputs are not touched.
    if (rowCos == nullptr) {
        *size = TapsOf(ClampedPeriod(entry->period));
        return;
    }
    const SKernelShape shape = ShapeOf(entry);
    *size = shape.taps;
    double sinT;
    double cosT;
    corvel::math::SinCos(static_cast<double>(shape.t), &sinT, &cosT);
    const float fr = static_cast<float>(cosT) * shape.w;   // w sin theta
    const float fc = -static_cast<float>(sinT) * shape.w;  // w cos theta
    // The same taps as GaborKernelCos / GaborKernelSin for (twoSigmaSquared, fr) and (.., fc),
    // with the envelope and the mirrored half computed once.
    const int half = shape.taps / 2;
    // TapsOf caps the count at kGaborMaxTaps, so half + 1 values fit here and half values fit in
    // the arrays below.
    double envelope[kGaborMaxTaps / 2 + 1];
    for (int x = 0; x <= half; ++x) {
        envelope[x] = corvel::math::Exp(EnvelopeArgument(x, shape.inverse));
    }
    // Rows and columns share the envelope and differ only in their frequency.
    const auto pair = [&](float frequency, float* outCos, float* outSin) {
        double sines[kGaborMaxTaps / 2];
        double cosines[kGaborMaxTaps / 2];
        for (int x = 1; x <= half; ++x) {
            corvel::math::SinCos(TapArgument(x, frequency), &sines[x - 1], &cosines[x - 1]);
        }
        GaborKernelPair(outCos, outSin, envelope, frequency, shape.taps, sines, cosines);
    };
    pair(fr, rowCos, rowSin);
    pair(fc, colCos, colSin);
}

// The argument writers run up to three doubles past their runs.
CGaborKernelBatch::CGaborKernelBatch()
    : tapArguments(new double[kTapCapacity + 3]),
      tapSines(new double[kTapCapacity]),
      tapCosines(new double[kTapCapacity]),
      envelopeValues(new double[kEnvelopeCapacity + 3]) {}

// Entries still queued are dropped unbuilt, so the last Add must be followed by a Flush.
CGaborKernelBatch::~CGaborKernelBatch() = default;

// Copies what it needs from the entry but keeps the block pointer. The block must hold 4 x taps
// floats, stay alive until the next Flush, and not be read before it.
void CGaborKernelBatch::Add(const GaborFilterEntry* entry, float* block) {
    const SKernelShape shape = ShapeOf(entry);
    const int half = shape.taps / 2;
    // The test comes before queueing, so a full batch is written out first and this entry starts
    // the next one. An entry of 9 taps needs 8 tap arguments, 4 per axis, and 5 envelope values.
    if (tapCount + 2 * half > kTapCapacity || envelopeCount + half + 1 > kEnvelopeCapacity) {
        Flush();
    }
    queued.push_back({block, shape.taps, shape.w, shape.t, shape.inverse});
    tapCount += 2 * half;
    envelopeCount += half + 1;
}

void CGaborKernelBatch::Flush() {
    const size_t cells = queued.size();
    if (cells == 0) {
        return;
    }
    const corvel::math::ELaneWidth width = ActiveLaneWidth();
    // The orientations first: the frequencies depend on them.
    orientation.resize(3 * cells);
    // One allocation holds three runs of cells values each: angles, sines, cosines.
    double* angle = orientation.data();
    double* sinT = angle + cells;
    double* cosT = sinT + cells;
    for (size_t i = 0; i < cells; ++i) {
        angle[i] = static_cast<double>(queued[i].t);
    }
    corvel::math::SinCosLanes(width, angle, sinT, cosT, cells);
    // Every cell's envelope and tap arguments, then all of them at once.
    size_t taps = 0;
    size_t envelopes = 0;
    for (size_t i = 0; i < cells; ++i) {
        SQueued& q = queued[i];
        q.fr = static_cast<float>(cosT[i]) * q.w;   // w sin theta
        q.fc = -static_cast<float>(sinT[i]) * q.w;  // w cos theta
        const int half = q.taps / 2;
        // The runs are written in ascending order because each writer may spill up to three values
        // into the next run, which then overwrites them. The last spill lands in the three spare
        // elements allocated by the constructor.
        EnvelopeArguments(q.inverse, half, envelopeValues.get() + envelopes);
        TapArguments(q.fr, half, tapArguments.get() + taps);
        TapArguments(q.fc, half, tapArguments.get() + taps + half);
        envelopes += half + 1;
        taps += 2 * half;
    }
    // The arguments are replaced by their exponentials in place.
    corvel::math::ExpLanes(width, envelopeValues.get(), envelopeValues.get(), envelopes);
    corvel::math::SinCosLanes(width, tapArguments.get(), tapSines.get(), tapCosines.get(), taps);
    // The second walk must advance by the same steps as the first, since the offsets are not
    // stored per entry.
    taps = 0;
    envelopes = 0;
    for (const SQueued& q : queued) {
        const int half = q.taps / 2;
        const double* envelope = envelopeValues.get() + envelopes;
        float* block = q.block;
        // The block order is row cosine, row sine, column cosine, column sine, as in
        // BuildEntryKernels. The column taps start half values after the row taps.
        GaborKernelPair(block, block + q.taps, envelope, q.fr, q.taps, tapSines.get() + taps,
                        tapCosines.get() + taps);
        GaborKernelPair(block + 2 * q.taps, block + 3 * q.taps, envelope, q.fc, q.taps,
                        tapSines.get() + taps + half, tapCosines.get() + taps + half);
        taps += 2 * half;
        envelopes += half + 1;
    }
    queued.clear();
    tapCount = 0;
    envelopeCount = 0;
}

// Calls BuildGaborKernels twice, first for the tap count and then to fill the new block. A block
// the entry already owned is released by the assignment, so pointers taken from it earlier become
// invalid.
void BuildEntryKernels(GaborFilterEntry* entry) {
    int taps = 0;
    BuildGaborKernels(entry, nullptr, nullptr, nullptr, nullptr, &taps);
    entry->kernelBlock = std::make_unique<float[]>(4 * static_cast<size_t>(taps));
    float* block = entry->kernelBlock.get();
    entry->rowKernelCos = block;
    entry->rowKernelSin = block + taps;
    entry->colKernelCos = block + 2 * taps;
    entry->colKernelSin = block + 3 * taps;
    BuildGaborKernels(entry, entry->rowKernelCos, entry->colKernelCos, entry->rowKernelSin,
                      entry->colKernelSin, &taps);
    entry->size = taps;
}

// src and dst are whole canvases addressed with the current canvas width; x1 and y1 are exclusive.
void FilterBlock(const float* src, float* dst, const float* rowCos, const float* colCos, const float* rowSin,
                 const float* colSin, int size, int x0, int y0, int x1, int y1) {
    gabor_detail::FilterBlockDispatch(src, dst, g_CanvasWidth,
                                      KernelsOf(rowCos, colCos, rowSin, colSin, size), x0, y0, x1, y1,
                                      g_CanvasHeight);
}

void FilterBlock4x4(const float* src, float* dst, const float* rowCos, const float* colCos,
                    const float* rowSin, const float* colSin, int size, int x0, int y0) {
    gabor_detail::FilterBlockDispatch(src, dst, g_CanvasWidth,
                                      KernelsOf(rowCos, colCos, rowSin, colSin, size), x0, y0, x0 + 4, y0 + 4,
                                      g_CanvasHeight);
}

void FilterBlock8x8(const float* src, float* dst, const float* rowCos, const float* colCos,
                    const float* rowSin, const float* colSin, int size, int x0, int y0) {
    gabor_detail::FilterBlockDispatch(src, dst, g_CanvasWidth,
                                      KernelsOf(rowCos, colCos, rowSin, colSin, size), x0, y0, x0 + 8, y0 + 8,
                                      g_CanvasHeight);
}

namespace gabor_detail {

// Uses cos(a + b) = cos a cos b - sin a sin b: the row pass forms a cosine and a sine sum, and the
// column pass combines them. The taps are not flipped, which makes no difference because the
// combined kernel is symmetric about its centre.
void FilterRegionScalar(const float* src, int stride, const SBlockKernels& k, int x0, int y0, int x1, int y1,
                        float* out, int outStride) {
    const int h = k.size / 2;
    const int columns = x1 - x0;
    // The column pass needs h extra rows above and below: an 8-row block with 9 taps takes 16
    // rows.
    const int rows = (y1 - y0) + 2 * h;
    assert(columns <= kGaborScratchColumns && rows <= kGaborScratchRows);
    float* hc = g_GaborRowCosBuffer;
    float* hs = g_GaborRowSinBuffer;
    for (int r = 0; r < rows; ++r) {
        // Reads start h pixels left of and above the region and end h pixels beyond it, with no
        // clipping. The caller must keep that margin inside src.
        const float* in = src + static_cast<ptrdiff_t>(y0 - h + r) * stride + (x0 - h);
        for (int c = 0; c < columns; ++c) {
            float sumCos = 0.0f;
            float sumSin = 0.0f;
            for (int t = 0; t < k.size; ++t) {
                sumCos += k.rowCos[t] * in[c + t];
                sumSin += k.rowSin[t] * in[c + t];
            }
            hc[r * columns + c] = sumCos;
            hs[r * columns + c] = sumSin;
        }
    }
    for (int y = 0; y < y1 - y0; ++y) {
        float* line = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int c = 0; c < columns; ++c) {
            float v = 0.0f;
            for (int t = 0; t < k.size; ++t) {
                // Scratch row y + t holds image row y0 - h + y + t, so t = h is the output row
                // itself. Rows are packed by columns, as the row pass stored them.
                const int at = (y + t) * columns + c;
                v += k.colCos[t] * hc[at] - k.colSin[t] * hs[at];
            }
            line[c] = ClampToByteRange(v);
        }
    }
}

void FilterBlockScalar(const float* src, float* dst, int stride, const SBlockKernels& k, int x0, int y0,
                       int x1, int y1) {
    // dst is a whole image, so the output pointer is moved to the block's corner;
    // FilterSquareScalar instead writes from the start of its own buffer.
    FilterRegionScalar(src, stride, k, x0, y0, x1, y1, dst + static_cast<ptrdiff_t>(y0) * stride + x0,
                       stride);
}

void FilterSquareScalar(const float* src, int stride, const SBlockKernels& k, int x0, int y0, int side,
                        float* out, int outStride) {
    FilterRegionScalar(src, stride, k, x0, y0, x0 + side, y0 + side, out, outStride);
}

}  // namespace gabor_detail

SGaborGeometry CurrentGaborGeometry() {
    // The integer divisions count whole cells only, so a remainder at the right or bottom edge
    // belongs to no cell.
    const int e = GridCellSize(g_Resolution);
    return {g_CanvasWidth, g_CanvasHeight, e, g_CanvasWidth / e, g_CanvasHeight / e};
}

int GaborFilterPass(GaborFilterEntry** rows, float* canvas, float* work, const int* cellState, int maxExtra,
                    const CBmpImage* keepImage) {
    return GaborFilterPass(CurrentGaborGeometry(), rows, canvas, work, cellState, maxExtra, keepImage);
}

int GaborFilterPass(const SGaborGeometry& g, GaborFilterEntry** rows, float* canvas, float* work,
                    const int* cellState, int maxExtra, const CBmpImage* keepImage) {
    const size_t area = static_cast<size_t>(g.width) * g.height;
    // Starting from a copy means that pixels no cell writes keep their canvas value when work is
    // copied back.
    std::memcpy(work, canvas, area * sizeof(float));

    // Scans the half-open rectangle and stops at the first nonzero pixel. The bounds are not
    // checked, so they must lie within the canvas.
    const auto supportHasInk = [&](int xa, int ya, int xb, int yb) {
        for (int y = ya; y < yb; ++y) {
            const float* row = canvas + static_cast<ptrdiff_t>(y) * g.width;
            for (int x = xa; x < xb; ++x) {
                if (row[x] != 0.0f) {
                    return true;
                }
            }
        }
        return false;
    };
    // The last three callbacks do nothing in this pass: one answers false for every block and two
    // are empty.
    const int filtered = gabor_detail::FilterActiveCells(
        g, rows, canvas, work, cellState, maxExtra, supportHasInk, [](int, int, int, int) { return false; },
        [](int, int) {}, [](int) {});

    if (keepImage == nullptr) {
        std::memcpy(canvas, work, area * sizeof(float));
        return filtered;
    }
    // One index runs over all three images, so the keep image must have the canvas size and no
    // padding between rows.
    const uint8_t* keep = keepImage->pixels;
    for (size_t i = 0; i < area; ++i) {
        const int m = keep[i];
        // At or below the threshold the filtered value is taken as it is, fraction included; above
        // it the mix is cut to a whole number.
        if (m <= kKeepThreshold) {
            canvas[i] = work[i];
        } else {
            // The previous value weighs m / 255.
            const float mix = static_cast<float>(255 - m) * work[i] + static_cast<float>(m) * canvas[i];
            // With m = 51, a filtered value of 200 and an old value of 100 the mix is 40800 + 5100
            // = 45900, which gives 180.
            const int v = static_cast<int>(std::trunc(static_cast<double>(mix) * kInverse255));
            canvas[i] = static_cast<float>(v & 255);
        }
    }
    return filtered;
}
