/*
 * Filters, reshapes and resamples 8-bit grey images in place or into a second image. Neighbourhood
 * filters, morphology and resampling share one pattern: copy pixels into the image's workBuffer,
 * then compute the new pixels from that copy, so no result feeds into a later one. The work buffer
 * is thus shared scratch, overwritten by each such call, and the sampling getters read it rather
 * than pixels. Resampling maps output positions back to source positions and interpolates between
 * four pixels; its scalar, block, SSE2 and AVX2 paths repeat the same float operations in the same
 * order, so a change to one has to be made in all of them.
 */
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFilters.h"
#include "foundation/image/ImageLines.h"
#include "foundation/image/SAffineParams.h"
#include "foundation/image/SStructElement.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

// Pixels per fixed-length inner loop: fixed trip counts let the compiler vectorise at -O2.
constexpr int kBlock = 32;

// From 2^24 on, a float no longer tells neighbouring pixels apart, and far beyond it the
// conversion to int is undefined: such positions count as outside.
constexpr float kMaxCoordinate = 16777216.0f;

// Pi / 180 cut to ten decimals. The product is narrowed to float in AffineResample, so 90 degrees
// gives a cosine of about -4e-8 rather than 0.
constexpr double kDegreesToRadians = 0.0174532925;

// dst[i] = kernel(src, i) for i in [begin, end). Blocks go through a local buffer, which the
// compiler knows does not alias the source.
template <class Kernel>
void FilterRange(const uint8_t* src, uint8_t* dst, int begin, int end, Kernel kernel) {
    // An empty or reversed range writes nothing, which is how images too small for a filter keep
    // their pixels: a 10 x 2 image in Smooth3x3 has begin 11 and end 9.
    int i = begin;
    // For a 10 x 10 image in Smooth3x3 the range is 11..88: blocks start at 11 and 43, and the
    // last 14 pixels from 75 on go through the loop below. The kernel must depend on src and i
    // alone, as both loops have to agree.
    for (; i + kBlock <= end; i += kBlock) {
        uint8_t block[kBlock];
        for (int j = 0; j < kBlock; ++j)
            block[j] = static_cast<uint8_t>(kernel(src, i + j));
        std::memcpy(dst + i, block, kBlock);
    }
    for (; i < end; ++i)
        dst[i] = static_cast<uint8_t>(kernel(src, i));
}

// Weights per row add up to 3, 6, 9, 6 and 3, together 27, which is why callers divide by 27; the
// four corners count 0. The pixel needs two rows and two pixels on each side of it. The largest
// sum, 27 * 255 = 6885, fits easily.
inline int WeightedSum5x5(const uint8_t* r, int i, int w) {
    const uint8_t* a = r + i - 2 * w;
    const uint8_t* b = r + i - w;
    const uint8_t* c = r + i;
    const uint8_t* d = r + i + w;
    const uint8_t* e = r + i + 2 * w;
    return (a[-1] + a[0] + a[1]) + (b[-2] + b[-1] + 2 * b[0] + b[1] + b[2]) +
           (c[-2] + 2 * c[-1] + 3 * c[0] + 2 * c[1] + c[2]) + (d[-2] + d[-1] + 2 * d[0] + d[1] + d[2]) +
           (e[-1] + e[0] + e[1]);
}

// Written as a negated "less than" so that NaN, for which every ordering comparison is false,
// counts as outside too.
inline bool Outside(float x, float y) {
    return !(std::fabs(x) < kMaxCoordinate) || !(std::fabs(y) < kMaxCoordinate);
}

// floor for |v| < 2^24 without a library call (truncation, one down for negative fractions).
inline int FloorToInt(float v) {
    // Truncation goes toward zero, so it lands above a negative fraction: -0.5 gives 0, which is
    // greater, hence -1. -2.0 gives -2 and stays, 2.7 gives 2.
    const int t = static_cast<int>(v);
    return static_cast<float>(t) > v ? t - 1 : t;
}

// The four pixels around (x, y) of a w x h buffer, background outside it.
struct SQuad {
    // The floor of the sampled position. Interpolate derives its weights from it, so it must stay
    // paired with the values read there.
    int x0, y0;
    // First digit is the column step, second the row step: q10 lies right of q00, q01 below it.
    int q00, q10, q01, q11;
};

inline SQuad GatherQuad(const uint8_t* src, int w, int h, uint8_t background, float x, float y) {
    SQuad q;
    q.x0 = FloorToInt(x);
    q.y0 = FloorToInt(y);
    // The strict comparison with w - 1 and h - 1 leaves room for the right and lower neighbours.
    // An image one pixel wide or high fails here and takes the slower path.
    if (q.x0 >= 0 && q.x0 < w - 1 && q.y0 >= 0 && q.y0 < h - 1) {
        const uint8_t* p = src + q.y0 * w + q.x0;
        q.q00 = p[0];
        q.q10 = p[1];
        q.q01 = p[w];
        q.q11 = p[w + 1];
        return q;
    }
    // Each of the four pixels is decided by itself, so a quad across the border mixes image and
    // background. At x = -0.5 the left pair is background and the right pair is column 0: with
    // pixel 200 and background 0 the sample comes to 100.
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
    // Has to come before GatherQuad, since converting a huge or NaN coordinate to int is
    // undefined.
    if (Outside(x, y))
        return background;
    return Interpolate(GatherQuad(src, w, h, background, x, y), x, y);
}

// Values equal to excluded take the first of q00, q10, q01, q11 that differs; false when all
// four are excluded.
inline bool ReplaceExcluded(SQuad& q, int excluded) {
    // The order of this array is the order of preference for the replacement. With excluded 0 the
    // quad 0, 80, 120, 0 becomes 80, 80, 120, 80. The vector paths have to choose the same one.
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

// Keeps the excluded value from bleeding into its neighbours: it is replaced within the quad
// before interpolation and comes back only when the whole quad has it.
inline int BilinearExcluding(const uint8_t* src, int w, int h, uint8_t background, float x, float y,
                             int excluded) {
    if (Outside(x, y))
        return background;
    // Background pixels are already in the quad when exclusion is applied. If the background
    // equals the excluded value, pixels beyond the border are replaced as well, and the image edge
    // does not fade into the background.
    SQuad q = GatherQuad(src, w, h, background, x, y);
    // Returned as the full int, even when it does not fit a byte; callers that store pixels keep
    // its low byte.
    if (!ReplaceExcluded(q, excluded))
        return excluded;
    return Interpolate(q, x, y);
}

// kBlock samples at once, with the same arithmetic as Bilinear / BilinearExcluding: positions,
// weights and interpolation run as vector loops, only the four reads per sample are scalar.
template <bool kExcluding>
void SampleBlock(const uint8_t* src, int w, int h, uint8_t background, int excluded, const float* sx,
                 const float* sy, uint8_t* out) {
    // The vector loops select by bit masks: the compiler at -O2 vectorises no branches.
    float x[kBlock], y[kBlock];
    int x0[kBlock], y0[kBlock];
    int outside[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        // Integer | instead of || keeps the loop free of branches. The negated comparison makes
        // NaN count as outside, as in Outside().
        outside[j] = static_cast<int>(!(std::fabs(sx[j]) < kMaxCoordinate)) |
                     static_cast<int>(!(std::fabs(sy[j]) < kMaxCoordinate));
        const uint32_t keep = static_cast<uint32_t>(outside[j]) - 1u;        // all ones inside, 0 outside
        // Clearing the bits turns a far or NaN position into 0, so the conversion in FloorToInt is
        // defined. The lane is then sampled at the origin like the others, and its result is
        // dropped at the end in favour of the background.
        x[j] = std::bit_cast<float>(std::bit_cast<uint32_t>(sx[j]) & keep);  // outside: 0
        y[j] = std::bit_cast<float>(std::bit_cast<uint32_t>(sy[j]) & keep);
        x0[j] = FloorToInt(x[j]);
        y0[j] = FloorToInt(y[j]);
    }
    // Samples whose four pixels all lie inside, and their first pixel.
    int inside[kBlock], first[kBlock];
    // Stays 1 when no lane needs a border check. Lanes flagged as outside sit at (0, 0) by now, so
    // in an image of at least 2 x 2 pixels they do not force the slower path.
    int allInside = 1;
    for (int j = 0; j < kBlock; ++j) {
        inside[j] = static_cast<int>(x0[j] >= 0) & static_cast<int>(x0[j] < w - 1) &
                    static_cast<int>(y0[j] >= 0) & static_cast<int>(y0[j] < h - 1);
        // Meaningful as an index just where inside is 1; the reads below use it under that
        // condition.
        first[j] = y0[j] * w + x0[j];
        allInside &= inside[j];
    }
    int q00[kBlock], q10[kBlock], q01[kBlock], q11[kBlock];
    int allExcluded[kBlock] = {};
    // The common case away from the border: plain reads without a decision per sample.
    if (allInside != 0) {
        for (int j = 0; j < kBlock; ++j) {
            const uint8_t* p = src + first[j];
            q00[j] = p[0];
            q10[j] = p[1];
            q01[j] = p[w];
            q11[j] = p[w + 1];
        }
    } else {
        // Mixed block: lanes inside still read directly, and the rest go through GatherQuad, which
        // fills in background pixel by pixel.
        for (int j = 0; j < kBlock; ++j) {
            const SQuad q = inside[j] ? SQuad{x0[j],
                                              y0[j],
                                              src[first[j]],
                                              src[first[j] + 1],
                                              src[first[j] + w],
                                              src[first[j] + w + 1]}
                                      : GatherQuad(src, w, h, background, x[j], y[j]);
            q00[j] = q.q00;
            q10[j] = q.q10;
            q01[j] = q.q01;
            q11[j] = q.q11;
        }
    }
    if constexpr (kExcluding) {
        // ReplaceExcluded lane by lane with masks (all ones where a value is the excluded one).
        for (int j = 0; j < kBlock; ++j) {
            // Negating the 0 or 1 of the comparison gives 0 or -1, which is all zeros or all ones,
            // ready to select with & and ~.
            const int is00 = -static_cast<int>(q00[j] == excluded),
                      is10 = -static_cast<int>(q10[j] == excluded);
            const int is01 = -static_cast<int>(q01[j] == excluded),
                      is11 = -static_cast<int>(q11[j] == excluded);
            // The first of q00, q10, q01, q11 that is not excluded (excluded when none is).
            int other = (excluded & is11) | (q11[j] & ~is11);
            // The choice is built from the last candidate to the first, so the earliest usable
            // value overrides the later ones. For 0, 80, 120, 0 with excluded 0, other goes 0,
            // 120, 80 and stays 80.
            other = (other & is01) | (q01[j] & ~is01);
            other = (other & is10) | (q10[j] & ~is10);
            other = (other & is00) | (q00[j] & ~is00);
            // Masks are -1, so & 1 brings the flag back to 0 or 1. It is taken before the values
            // are overwritten below.
            allExcluded[j] = is00 & is10 & is01 & is11 & 1;
            q00[j] = (other & is00) | (q00[j] & ~is00);
            q10[j] = (other & is10) | (q10[j] & ~is10);
            q01[j] = (other & is01) | (q01[j] & ~is01);
            q11[j] = (other & is11) | (q11[j] & ~is11);
        }
    }
    // Same expression as Interpolate, from the masked positions, so that a pixel does not depend
    // on whether it fell into a block or into a scalar remainder.
    for (int j = 0; j < kBlock; ++j) {
        const float fx = x[j] - static_cast<float>(x0[j]);
        const float gx = static_cast<float>(x0[j] + 1) - x[j];
        const float fy = y[j] - static_cast<float>(y0[j]);
        const float gy = static_cast<float>(y0[j] + 1) - y[j];
        const float a00 = static_cast<float>(q00[j]), a10 = static_cast<float>(q10[j]);
        const float a01 = static_cast<float>(q01[j]), a11 = static_cast<float>(q11[j]);
        const int v = static_cast<int>((a01 * gx + a11 * fx) * fy + (a00 * gx + a10 * fx) * gy);
        // A quad made up of the excluded value yields that value itself rather than an
        // interpolation of it. Without kExcluding the flags are all 0 and v passes through.
        const int useExcluded = -allExcluded[j];
        const int r = (excluded & useExcluded) | (v & ~useExcluded);
        // Applied last so that the background wins over exclusion, matching BilinearExcluding,
        // which tests the position first.
        const int useBackground = -outside[j];
        out[j] = static_cast<uint8_t>((background & useBackground) | (r & ~useBackground));
    }
}

// Swaps in a background value for the duration of a call.
class CBackgroundScope {
  public:
    // -1 means keep the current background, which is why the parameter is an int: 0..255 are all
    // usable values. Other numbers are reduced to their low byte.
    CBackgroundScope(CBmpImage& image, int background) : image_(image), saved_(image.backgroundValue) {
        if (background != -1)
            image_.backgroundValue = static_cast<uint8_t>(background);
    }
    // Runs on every way out of the enclosing function, an exception included, so a temporary
    // background does not stay behind in the image.
    ~CBackgroundScope() { image_.backgroundValue = saved_; }
    CBackgroundScope(const CBackgroundScope&) = delete;
    CBackgroundScope& operator=(const CBackgroundScope&) = delete;

  private:
    // A reference, not a copy: the image has to outlive the scope.
    CBmpImage& image_;
    uint8_t saved_;
};

// Grey erosion (dilation) value of one pixel with element e: src and mask point at the pixel;
// where the mask (when kMasked) is 255 the pixel keeps fill.
template <bool kErode, bool kMasked>
inline uint8_t MorphPixel(const uint8_t* src, const uint8_t* mask, const SStructElement& e, int bias,
                          uint8_t fill) {
    // Neutral start values: v minus a height is at most 255, below 256, and v plus a height is at
    // least 0. An element without cells leaves the start value, adjusted by the bias and clamped.
    int d = kErode ? 256 : 0;
    for (int k = 0; k < e.count; ++k) {
        // Offsets are distances in the flat pixel array with the row stride built in, so the
        // caller must stay far enough from the border for all of them.
        const int v = src[e.offsets[k]];
        d = kErode ? std::min(d, v - e.heights[k]) : std::max(d, v + e.heights[k]);
    }
    // The bias raises an erosion and lowers a dilation. Pixels 100 and 90 with heights 0 and 5
    // erode to min(100, 85) = 85, or 95 with bias 10; they dilate to max(100, 95) = 100, or 90
    // with the same bias.
    const int value = std::clamp(kErode ? d + bias : d - bias, 0, 255);
    return (kMasked && *mask == 255) ? fill : static_cast<uint8_t>(value);
}

// The same for kBlock pixels in a row, into out.
template <bool kErode, bool kMasked>
void MorphBlock(const uint8_t* src, const uint8_t* mask, const SStructElement& e, int bias, uint8_t fill,
                uint8_t* out) {
    const int count = e.count;
    const int* offsets = e.offsets.data();
    const uint8_t* heights = e.heights.data();
    // 16 bits are enough, since values before the bias lie in -255..510, and they pack more lanes
    // into a vector than int would.
    int16_t acc[kBlock];
    for (int j = 0; j < kBlock; ++j)
        acc[j] = kErode ? 256 : 0;
    // Cells form the outer loop and pixels the inner one, the reverse of MorphPixel: one offset
    // and one height then apply to a whole block of neighbouring bytes.
    for (int k = 0; k < count; ++k) {
        uint8_t s[kBlock];  // a local copy: no aliasing question for the vectoriser
        std::memcpy(s, src + offsets[k], kBlock);
        const int16_t hk = heights[k];
        for (int j = 0; j < kBlock; ++j) {
            const int16_t v = static_cast<int16_t>(kErode ? s[j] - hk : s[j] + hk);
            acc[j] = kErode ? (v < acc[j] ? v : acc[j]) : (v > acc[j] ? v : acc[j]);
        }
    }
    uint8_t block[kBlock];
    for (int j = 0; j < kBlock; ++j) {
        // The accumulator is promoted to int before the bias is added, so the sum cannot leave the
        // 16-bit range, and clamping precedes the narrowing to a byte.
        const int value = std::clamp(kErode ? acc[j] + bias : acc[j] - bias, 0, 255);
        block[j] = (kMasked && mask[j] == 255) ? fill : static_cast<uint8_t>(value);
    }
    std::memcpy(out, block, kBlock);
}

// Runs shorter than this go pixel by pixel: a block for them would cost more than it saves.
constexpr int kMinBlockRun = 8;

// One row of the rectangle [xBegin, xEnd): runs of one element index go by blocks; the last
// part of a run takes a block that ends with the run (or starts at xBegin), of which only the
// run's pixels are kept. Every block stays inside [xBegin, xEnd).
template <bool kErode, bool kMasked>
void MorphRow(const uint8_t* src, uint8_t* dst, const uint8_t* mask, const int* index, int xBegin, int xEnd,
              const SStructElement* const* elements, int bias, uint8_t fill) {
    // In a row narrower than a block even a shifted block would read and write beyond the
    // rectangle, so such rows go pixel by pixel.
    const bool blocksFit = xEnd - xBegin >= kBlock;
    int x = xBegin;
    while (x < xEnd) {
        // The index map picks an element for every pixel. Neighbours often share one, and grouping
        // them lets a block use a single element.
        const int current = index[x];
        int runEnd = x + 1;
        while (runEnd < xEnd && index[runEnd] == current)
            ++runEnd;
        const SStructElement& e = *elements[current];
        // The first element sets the margin and the stride for the whole image. A larger one would
        // reach past the margin, and one with another stride would address the wrong rows.
        assert(e.size <= elements[0]->size && e.stride == elements[0]->stride);
        if (blocksFit && runEnd - x >= kMinBlockRun) {
            int i = x;
            for (; i + kBlock <= runEnd; i += kBlock)
                MorphBlock<kErode, kMasked>(src + i, mask + i, e, bias, fill, dst + i);
            if (i < runEnd) {
                // With xBegin 2 and a run 10..49, a full block covers 10..41 and i is 42. The last
                // block then starts at 18, covers 18..49, and its entries 24..31 go to 42..49. If
                // the run is too close to the left edge the block starts at xBegin, and blocksFit
                // guarantees that it ends before xEnd.
                const int start = std::max(xBegin, runEnd - kBlock);
                // A scratch block is needed because the surplus pixels may belong to runs with
                // other elements, whose results in dst must not be overwritten.
                uint8_t block[kBlock];
                MorphBlock<kErode, kMasked>(src + start, mask + start, e, bias, fill, block);
                std::memcpy(dst + i, block + (i - start), static_cast<size_t>(runEnd - i));
            }
        } else {
            for (int i = x; i < runEnd; ++i)
                dst[i] = MorphPixel<kErode, kMasked>(src + i, mask + i, e, bias, fill);
        }
        x = runEnd;
    }
}

template <bool kErode>
void GreyMorphology(CBmpImage& image, const SStructElement* const* elements, const int* indexMap, int bias,
                    const uint8_t* mask) {
    // Element 0 is required in any case, being the one that defines stride and margin. Arguments
    // are checked before the size, so bad ones throw for an empty image too.
    if (elements == nullptr || elements[0] == nullptr || indexMap == nullptr)
        throw std::invalid_argument("CBmpImage grey morphology: no elements or index map");
    if (image.pixelCount == 0)
        return;
    // The offsets were computed for one row length; for another they would point to unrelated
    // pixels.
    if (elements[0]->stride != image.width)
        throw std::invalid_argument("CBmpImage grey morphology: elements made for another row stride");
    const int w = image.width;
    const int h = image.height;
    uint8_t* work = image.workBuffer.get();
    std::memcpy(work, image.pixels, static_cast<size_t>(image.pixelCount));
    // Fills everything first, so the margin that the loop below skips ends up as morphologyFill
    // and not as old image content.
    std::memset(image.pixels, image.morphologyFill, static_cast<size_t>(image.pixelCount));
    // Element values lie in -255..510: a larger bias only saturates, and clamping it keeps the
    // sums from overflowing.
    bias = std::clamp(bias, -1024, 1024);
    // A size of 5 gives a margin of 2, so rows and columns 2 up to the third from the end are
    // computed. If the image is not larger than twice the margin the ranges are empty and the
    // whole image stays at the fill value.
    const int margin = elements[0]->size / 2;
    for (int y = margin; y < h - margin; ++y) {
        const int row = y * w;
        // The choice is made once per row and passed on as a template argument, which keeps the
        // test out of the pixel loops. MorphRow advances the mask pointer in either case, so the
        // unmasked call needs a real row as well.
        if (mask != nullptr)
            MorphRow<kErode, true>(work + row, image.pixels + row, mask + row, indexMap + row, margin,
                                   w - margin, elements, bias, image.morphologyFill);
        else  // the source row stands in for the unused mask
            MorphRow<kErode, false>(work + row, image.pixels + row, work + row, indexMap + row, margin,
                                    w - margin, elements, bias, image.morphologyFill);
    }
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
    // A lane that is NaN or too large converts to the lowest int, and the correction below can
    // wrap that to the highest; neither passes the range and sequence test. The comparison yields
    // -1 where it holds, so adding it subtracts one.
    const __m128i t = _mm_cvttps_epi32(sx);
    // floor: one down where the truncation rose above the value
    const __m128i x0 = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), sx)));
    const int first = _mm_cvtsi128_si32(x0);
    const __m128i expected = _mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3));
    // The last lane also reads column first + 4, hence the limit w - 5: at w = 100 the largest
    // start is 95 and the reads end at 99. A scale near 1 gives consecutive columns; with 1.5 they
    // run 0, 1, 3, 4 and the scalar path has to take over.
    if (first < 0 || first > w - 5 || _mm_movemask_epi8(_mm_cmpeq_epi32(x0, expected)) != 0xFFFF)
        return false;
    const __m128i zero = _mm_setzero_si128();
    // Reads four bytes from any alignment through memcpy and zero-extends each of them to a 32-bit
    // lane.
    auto widen = [&](const uint8_t* p) {
        uint32_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), zero), zero);
    };
    const uint8_t* row1 = row0 + w;
    // The right-hand neighbours of consecutive quads are the same row one byte further on, so four
    // plain loads supply all sixteen pixels.
    __m128i q00 = widen(row0 + first), q10 = widen(row0 + first + 1);
    __m128i q01 = widen(row1 + first), q11 = widen(row1 + first + 1);
    __m128i allExcluded = zero;
    const __m128i e = _mm_set1_epi32(excluded);
    if constexpr (kExcluding) {
        auto select = [](__m128i mask, __m128i a, __m128i b) {  // mask ? a : b
            return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
        };
        // Comparisons give all ones per matching lane. As in SampleBlock, the replacement is built
        // from q11 back to q00 so that the earliest usable value wins.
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
    // Weights are taken from sx and the floor in the same way as in Interpolate; the vertical ones
    // are shared by the whole row and come from the caller.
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
    // The aligned store requires the alignas(16) above.
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    for (int j = 0; j < 4; ++j)
        out[j] = static_cast<uint8_t>(lanes[j]);
    return true;
}
#endif

#if defined(__x86_64__) && defined(__SSE2__)
// Compiles just the marked functions for AVX2 while the rest keeps the baseline instruction set.
// They must be called only after HasAvx2() has returned true, or the processor may meet an
// instruction it does not have. The attribute asks for avx2 but not for fused multiply-add, whose
// single rounding would break the match with the scalar path.
#define CORVEL_AVX2 __attribute__((target("avx2")))

// Two times four doubles to eight floats (rounded as static_cast<float>).
CORVEL_AVX2 inline __m256 JoinToFloats(__m256d low, __m256d high) {
    // Each half is converted with one rounding per value, low lanes first, so lane k of the result
    // still belongs to column k.
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high), 1);
}

// Eight-lane FloorToInt. Values beyond the int range do not give a usable floor, so callers have
// to reject them before or after the call.
CORVEL_AVX2 inline __m256i FloorToInt8(__m256 v) {
    const __m256i t = _mm256_cvttps_epi32(v);
    return _mm256_add_epi32(t, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(t), v, _CMP_GT_OQ)));
}

// mask ? a : b
CORVEL_AVX2 inline __m256i Select8(__m256i mask, __m256i a, __m256i b) {
    // The instruction takes its second operand where the mask is set, hence b before a.
    return _mm256_blendv_epi8(b, a, mask);
}

// Eight samples of a rotated row with AVX2: the source points as the scalar loop computes them
// (dx in float, the rotation in double, back to float), then, when all eight quads lie inside
// the image, four-byte gathers and Interpolate (and ReplaceExcluded) lane by lane in their order
// of operations. False, with nothing written, when a quad reaches outside.
template <bool kExcluding>
CORVEL_AVX2 bool RotatedSamples8(const uint8_t* work, int w, int h, int x, float originX, float scaleX,
                                 double cs, double sn, double dySn, double dyCs, float cx, float cy,
                                 int excluded, uint8_t* out) {
    // The column numbers are added as integers and converted afterwards, which gives the same
    // floats as converting each column in the scalar loop.
    const __m256 column =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    // Stays in float on purpose: the scalar loop also finishes this product in float and widens it
    // to double only for the rotation.
    const __m256 dxf = _mm256_mul_ps(_mm256_sub_ps(column, _mm256_set1_ps(originX)), _mm256_set1_ps(scaleX));
    const __m256d dxLow = _mm256_cvtps_pd(_mm256_castps256_ps128(dxf));
    const __m256d dxHigh = _mm256_cvtps_pd(_mm256_extractf128_ps(dxf, 1));
    const __m256d vcs = _mm256_set1_pd(cs), vsn = _mm256_set1_pd(sn);
    const __m256d vdySn = _mm256_set1_pd(dySn), vdyCs = _mm256_set1_pd(dyCs);
    // The rotated value is rounded to float before the centre is added in float. Adding the centre
    // in double would be more precise but would not match the scalar samples.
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
    // One lane out of range sends all eight back to the caller, which repeats them one at a time.
    // This must precede the floor, whose conversion has no usable result for such values.
    if (_mm256_movemask_ps(near) != 0xFF)
        return false;
    const __m256i x0 = FloorToInt8(sx);
    const __m256i y0 = FloorToInt8(sy);
    const __m256i minusOne = _mm256_set1_epi32(-1);
    // There is no packed "greater or equal" for integers here, so x0 >= 0 is tested as x0 > -1,
    // and x0 < w - 1 with its sides swapped.
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(x0, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(w - 1), x0)),
        _mm256_and_si256(_mm256_cmpgt_epi32(y0, minusOne), _mm256_cmpgt_epi32(_mm256_set1_epi32(h - 1), y0)));
    if (_mm256_movemask_epi8(inside) != -1)
        return false;
    // Computed only once all quads are known to be inside, so each index points to a real pixel.
    const __m256i first = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(w)), x0);
    // Row y0 from its first pixel, row y0 + 1 from two before: both loads end inside the image.
    const __m256i upper = _mm256_i32gather_epi32(reinterpret_cast<const int*>(work), first, 1);
    const __m256i lower = _mm256_i32gather_epi32(reinterpret_cast<const int*>(work),
                                                 _mm256_add_epi32(first, _mm256_set1_epi32(w - 2)), 1);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // Bytes arrive lowest address first, so the upper pair sits in bytes 0 and 1 of its lane.
    __m256i q00 = _mm256_and_si256(upper, byte);
    __m256i q10 = _mm256_and_si256(_mm256_srli_epi32(upper, 8), byte);
    // The lower load began two bytes early, so its pair sits in bytes 2 and 3. The shift by 24
    // fills with zeros and needs no mask.
    __m256i q01 = _mm256_and_si256(_mm256_srli_epi32(lower, 16), byte);
    __m256i q11 = _mm256_srli_epi32(lower, 24);
    const __m256i e = _mm256_set1_epi32(excluded);
    __m256i allExcluded = _mm256_setzero_si256();
    if constexpr (kExcluding) {
        const __m256i is00 = _mm256_cmpeq_epi32(q00, e), is10 = _mm256_cmpeq_epi32(q10, e);
        const __m256i is01 = _mm256_cmpeq_epi32(q01, e), is11 = _mm256_cmpeq_epi32(q11, e);
        __m256i other = Select8(is11, e, q11);
        other = Select8(is01, other, q01);
        other = Select8(is10, other, q10);
        other = Select8(is00, other, q00);
        // Taken from the comparison masks, so overwriting the four values afterwards does not
        // affect it.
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
    const __m256 top =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q01), gx), _mm256_mul_ps(_mm256_cvtepi32_ps(q11), fx));
    const __m256 bottom =
        _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(q00), gx), _mm256_mul_ps(_mm256_cvtepi32_ps(q10), fx));
    __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(top, fy), _mm256_mul_ps(bottom, gy)));
    if constexpr (kExcluding)
        v = _mm256_blendv_epi8(v, e, allExcluded);
    alignas(32) int32_t lanes[8];
    // The aligned store requires the alignas(32) above.
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    for (int j = 0; j < 8; ++j)
        out[j] = static_cast<uint8_t>(lanes[j]);
    return true;
}
#endif

#if defined(__x86_64__) && defined(__SSE2__)
// TranslatedQuad4 for eight samples with AVX2: the eight quads x0 .. x0 + 7 of one source row.
template <bool kExcluding>
CORVEL_AVX2 bool TranslatedQuad8(const uint8_t* row0, int w, int x, float originX, float scaleX, float cx,
                                 float fyScalar, float gyScalar, int excluded, uint8_t* out) {
    // The source columns come from the same float steps as the sample lambda in TranslatedRow;
    // without rotation no detour through double is needed.
    const __m256 column =
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 sx =
        _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(column, _mm256_set1_ps(originX)), _mm256_set1_ps(scaleX)),
                      _mm256_set1_ps(cx));
    const __m256i x0 = FloorToInt8(sx);
    const int first = _mm_cvtsi128_si32(_mm256_castsi256_si128(x0));
    const __m256i expected =
        _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // Here the last lane reads column first + 8, hence w - 9. As in TranslatedQuad4, NaN and far
    // positions fail this test as well, so no separate check is made.
    if (first < 0 || first > w - 9 || _mm256_movemask_epi8(_mm256_cmpeq_epi32(x0, expected)) != -1)
        return false;
    // Returns a plain integer, which keeps vector types and intrinsics out of the lambda; the
    // target attribute stands on the enclosing function.
    auto widen = [](const uint8_t* p) {
        int64_t bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        return bytes;
    };
    const uint8_t* row1 = row0 + w;
    // Eight bytes are loaded at once and zero-extended to eight ints, one per lane.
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

inline bool HasAvx2() {
    // The processor is asked on the first call and the answer kept, so the test is cheap enough to
    // make for each row.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// One row of a transform without rotation (sin 0, cos 1): then the source point of column x is
// ((x - originX) scaleX + cx, dy + cy) exactly, the same row for the whole row.
template <bool kExcluding>
void TranslatedRow(const uint8_t* work, int w, int h, uint8_t background, int excluded, float originX,
                   float scaleX, float cx, float dy, float cy, uint8_t* out) {
    const float sy = dy + cy;
    // The reference for one pixel. It serves the blocks that the vector code refuses and the end
    // of the row, and handles background and border.
    auto sample = [&](int x) {
        const float sx = (static_cast<float>(x) - originX) * scaleX + cx;
        return static_cast<uint8_t>(kExcluding ? BilinearExcluding(work, w, h, background, sx, sy, excluded)
                                               : Bilinear(work, w, h, background, sx, sy));
    };
    int x = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    // -1 marks a source row that is far off or NaN; the vector part is then skipped and the last
    // loop samples the complete row.
    const int y0 = std::fabs(sy) < kMaxCoordinate ? FloorToInt(sy) : -1;
    // Both source rows must exist. A position between the last row and the background fails here
    // and is blended by sample().
    if (y0 >= 0 && y0 < h - 1) {
        const __m128 fy = _mm_set1_ps(sy - static_cast<float>(y0));
        const __m128 gy = _mm_set1_ps(static_cast<float>(y0 + 1) - sy);
        const __m128 origin = _mm_set1_ps(originX), scale = _mm_set1_ps(scaleX), centre = _mm_set1_ps(cx);
        const uint8_t* row0 = work + y0 * w;
        if (HasAvx2()) {
            const float fyScalar = sy - static_cast<float>(y0);
            const float gyScalar = static_cast<float>(y0 + 1) - sy;
            // A refused block is sampled one by one and the loop goes on, so just the blocks that
            // touch the left or right border cost more. In a row of 103 pixels this covers 0..95,
            // the next loop 96..99, and the last one 100..102.
            for (; x + 8 <= w; x += 8)
                if (!TranslatedQuad8<kExcluding>(row0, w, x, originX, scaleX, cx, fyScalar, gyScalar,
                                                 excluded, out + x))
                    for (int j = x; j < x + 8; ++j)
                        out[j] = sample(j);
        }
        // Takes the rest after the AVX2 loop, or the full row on a processor without AVX2.
        for (; x + 4 <= w; x += 4) {
            const __m128 column =
                _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
            const __m128 sx = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(column, origin), scale), centre);
            if (!TranslatedQuad4<kExcluding>(row0, w, sx, fy, gy, excluded, out + x))
                for (int j = x; j < x + 4; ++j)
                    out[j] = sample(j);
        }
    }
#endif
    for (; x < w; ++x)
        out[x] = sample(x);
}

template <bool kExcluding>
void AffineResample(CBmpImage& image, const SAffineParams& p, int excluded) {
    const int w = image.width;
    const int h = image.height;
    if (image.pixelCount == 0)
        return;
    // Centre and shift are given as fractions of the image size: 0.5 at a width of 200 means 100
    // pixels.
    const float cx = p.rcX * static_cast<float>(w);
    const float cy = p.rcY * static_cast<float>(h);
    const float tx = p.trX * static_cast<float>(w);
    const float ty = p.trY * static_cast<float>(h);
    const float angle = static_cast<float>(p.angle * kDegreesToRadians);
    const float sn = static_cast<float>(std::sin(angle));
    const float cs = static_cast<float>(std::cos(angle));
    // The mapping goes from output to source, so every output pixel gets exactly one value and no
    // holes appear. The output point (originX, originY) takes its value from (cx, cy). Since the
    // scale multiplies the source distance, a scale of 2 steps two source pixels per output pixel
    // and shrinks the content to half.
    const float originX = cx + tx;
    const float originY = cy + ty;
    const float scaleX = p.scaleX;
    // Read once here, so a CBackgroundScope has to be in place before this function is called.
    const uint8_t background = image.backgroundValue;

    uint8_t* work = image.workBuffer.get();
    std::memcpy(work, image.pixels, static_cast<size_t>(image.pixelCount));
    auto sample = [&](float sx, float sy) {
        return kExcluding ? BilinearExcluding(work, w, h, background, sx, sy, excluded)
                          : Bilinear(work, w, h, background, sx, sy);
    };

    // Without rotation dx cos - dy sin is dx itself and dx sin + dy cos is dy, bit for bit, as
    // long as both are finite.
#if defined(__x86_64__) && defined(__SSE2__)
    const bool hasAvx2 = HasAvx2();
#endif
    // The comparison is exact and meets an angle of 0, but not one of 360 degrees, whose float
    // sine is about 1.7e-7. Such an angle takes the general path. Infinite values are kept out
    // because 0 times infinity is NaN there.
    const bool translation = sn == 0.0f && cs == 1.0f && std::isfinite(originX) && std::isfinite(scaleX) &&
                             std::isfinite(cx) && std::isfinite(cy);
    for (int y = 0; y < h; ++y) {
        const float dy = (static_cast<float>(y) - originY) * p.scaleY;
        // dy is the one term that changes from row to row, so its finiteness is tested here.
        if (translation && std::isfinite(dy)) {
            TranslatedRow<kExcluding>(work, w, h, background, excluded, originX, scaleX, cx, dy, cy,
                                      image.pixels + y * w);
            continue;
        }
        // Both row terms are computed once. The product of two floats fits a double without
        // rounding, so no precision is lost by taking them out of the pixel loop.
        const double dySn = static_cast<double>(dy) * sn;
        const double dyCs = static_cast<double>(dy) * cs;
        uint8_t* out = image.pixels + y * w;
        int x = 0;
#if defined(__x86_64__) && defined(__SSE2__)
        // With AVX2 fewer than eight pixels remain after this loop, and the block loop below finds
        // nothing to do; it serves processors and builds without AVX2.
        if (hasAvx2) {
            for (; x + 8 <= w; x += 8) {
                if (RotatedSamples8<kExcluding>(work, w, h, x, originX, scaleX, cs, sn, dySn, dyCs, cx, cy,
                                                excluded, out + x))
                    continue;
                for (int j = x; j < x + 8; ++j) {
                    // The assignment to double does not widen the calculation: the subtraction and
                    // the product are still done in float, as in RotatedSamples8.
                    const double dx = (static_cast<float>(j) - originX) * scaleX;
                    out[j] = static_cast<uint8_t>(sample(static_cast<float>(dx * cs - dySn) + cx,
                                                         static_cast<float>(dx * sn + dyCs) + cy));
                }
            }
        }
#endif
        for (; x + kBlock <= w; x += kBlock) {
            // Positions are prepared for the whole block first, because SampleBlock works on
            // arrays.
            float sx[kBlock];
            float sy[kBlock];
            for (int j = 0; j < kBlock; ++j) {
                const double dx = (static_cast<float>(x + j) - originX) * scaleX;
                sx[j] = static_cast<float>(dx * cs - dySn) + cx;
                sy[j] = static_cast<float>(dx * sn + dyCs) + cy;
            }
            SampleBlock<kExcluding>(work, w, h, background, excluded, sx, sy, out + x);
        }
        for (; x < w; ++x) {
            const double dx = (static_cast<float>(x) - originX) * scaleX;
            const float sx = static_cast<float>(dx * cs - dySn) + cx;
            const float sy = static_cast<float>(dx * sn + dyCs) + cy;
            out[x] = static_cast<uint8_t>(sample(sx, sy));
        }
    }
}

// out pixel (k, j) = the sample of work at (k * stepX, j * stepY).
void ResampleGrid(const uint8_t* work, int w, int h, uint8_t background, float stepX, float stepY,
                  CBmpImage& out) {
    // Positions are computed as index times step and not summed up, so rounding errors do not grow
    // along a row. Output pixel 0 falls exactly on source pixel 0.
    for (int j = 0; j < out.height; ++j) {
        float sx[kBlock], sy[kBlock];
        const float y = static_cast<float>(j) * stepY;
        // A row shares one source y, so this array is filled once and reused for all its blocks.
        for (int i = 0; i < kBlock; ++i)
            sy[i] = y;
        uint8_t* row = out.pixels + j * out.width;
        int k = 0;
        for (; k + kBlock <= out.width; k += kBlock) {
            for (int i = 0; i < kBlock; ++i)
                sx[i] = static_cast<float>(k + i) * stepX;
            // Without exclusion the -1 is a placeholder that the template instance does not use
            // for its result.
            SampleBlock<false>(work, w, h, background, -1, sx, sy, row + k);
        }
        for (; k < out.width; ++k)
            row[k] = static_cast<uint8_t>(Bilinear(work, w, h, background, static_cast<float>(k) * stepX, y));
    }
}

// The source's size and pixels are still needed after the target has been created, so the two must
// be different objects.
void CheckResizeTarget(const CBmpImage* self, const CBmpImage* out) {
    if (out == nullptr || out == self)
        throw std::invalid_argument("CBmpImage resize: needs another target image");
}

}  // namespace

void RotateScalePoint(int x, int y, float centreX, float centreY, float shiftX, float shiftY, float scaleX,
                      float scaleY, float cs, float sn, float* sx, float* sy) {
    // The mapping of AffineResample for one point, but with centre and shift in pixels and the
    // sine and cosine supplied by the caller. With centre (10, 10), no shift, scale 1, cs 0 and sn
    // 1, the point (13, 10) has dx 3 and dy 0 and maps to (10, 13).
    const float dx = (static_cast<float>(x) - (centreX + shiftX)) * scaleX;
    const float dy = (static_cast<float>(y) - (centreY + shiftY)) * scaleY;
    *sx = static_cast<float>(static_cast<double>(dx) * cs - static_cast<double>(dy) * sn) + centreX;
    *sy = static_cast<float>(static_cast<double>(dx) * sn + static_cast<double>(dy) * cs) + centreY;
}

// Limits come before the rounding, so the conversion to int sees just values from 0 up to below
// 255 and cannot overflow, however large x is.
int ClampRoundByte(double x) {
    if (!(x >= 0.0))
        return 0;  // negative or NaN
    if (x >= 255.0)
        return 255;
    return RoundHalfAway(x);
}

// --- Smoothing and point operations ---

void CBmpImage::Smooth3x3() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Runs from pixel (1, 1) to (w - 2, h - 2) as one linear stretch of memory. The first and last
    // rows are not written and keep their pixels, and an image of fewer than three rows stays
    // unchanged. The division cuts the fraction.
    FilterRange(r, pixels, w + 1, pixelCount - w - 1, [w](const uint8_t* s, int i) {
        const uint8_t* a = s + i - w;
        const uint8_t* b = s + i;
        const uint8_t* c = s + i + w;
        return (a[-1] + a[0] + a[1] + b[-1] + b[0] + b[1] + c[-1] + c[0] + c[1]) / 9;
    });
}

void CBmpImage::Smooth2x2() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Averages a pixel with its left, upper and upper-left neighbours, which moves the content
    // half a pixel right and down. The range ends before the last row, which keeps its values. The
    // shift cuts the fraction: 10 + 10 + 10 + 11 = 41 gives 10.
    FilterRange(r, pixels, w + 1, pixelCount - w,
                [w](const uint8_t* s, int i) { return (s[i - w] + s[i - w - 1] + s[i - 1] + s[i]) >> 2; });
}

void CBmpImage::Smooth5x5() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Starts at (2, 2) and ends at (w - 3, h - 3), since the kernel reaches two rows up and down;
    // fewer than five rows leave the image as it is.
    FilterRange(r, pixels, 2 * w + 2, pixelCount - 2 * w - 2, [w](const uint8_t* s, int i) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            const uint8_t* p = s + i + dy * w;
            sum += p[-2] + p[-1] + p[0] + p[1] + p[2];
        }
        return sum / 25;
    });
}

void CBmpImage::SmoothWeighted5x5() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Dividing by the sum of the weights keeps even areas at their level: 100 everywhere gives
    // 2700 / 27 = 100.
    FilterRange(r, pixels, 2 * w + 2, pixelCount - 2 * w - 2,
                [w](const uint8_t* s, int i) { return WeightedSum5x5(s, i, w) / 27; });
}

void CBmpImage::SmoothWeighted5x5Max() {
    if (pixelCount == 0)
        return;
    const int w = width;
    uint8_t* r = workBuffer.get();
    std::memcpy(r, pixels, static_cast<size_t>(pixelCount));
    // Taking the larger of mean and pixel means that nothing gets darker. A single 255 on black
    // has a mean of 765 / 27 = 28 and stays 255, while its direct neighbour rises to 510 / 27 =
    // 18.
    FilterRange(r, pixels, 2 * w + 2, pixelCount - 2 * w - 2, [w](const uint8_t* s, int i) {
        const int v = WeightedSum5x5(s, i, w) / 27;
        return v > s[i] ? v : s[i];
    });
}

void CBmpImage::ApplyLut(LutFunction f, int a, int b, double c, double d) {
    // f is called once for each of the 256 levels, whatever the image size, and not once per
    // pixel. It can therefore depend on the level and the four parameters but not on position.
    // Results are clamped before they are narrowed, so an overshoot becomes 0 or 255 and does not
    // wrap.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(std::clamp(f(v, a, b, c, d), 0, 255));
    for (int i = 0; i < pixelCount; ++i)
        pixels[i] = table[pixels[i]];
}

void CBmpImage::ContrastStretch(int offset, float gain, int limit) {
    if (pixelCount == 0)
        return;
    // Starts with the extremes reversed, so the first pixel sets both.
    int lo = 255;
    int hi = 0;
    for (int i = 0; i < pixelCount; ++i) {
        lo = std::min(lo, static_cast<int>(pixels[i]));
        hi = std::max(hi, static_cast<int>(pixels[i]));
    }
    // The middle of the range is the level that the gain leaves in place and that maps to offset.
    // With extremes 50 and 150, gain 2 and offset 128, the middle is 100, 50 becomes 28 and 150
    // becomes 228.
    const float mid = (static_cast<float>(hi) + static_cast<float>(lo)) * 0.5f;
    // Each grey level maps to one value: a table gives the same result as the formula per pixel.
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        // -1 stretches all levels; otherwise levels from limit upward keep their value. Those
        // pixels still counted in the search for the extremes above.
        if (limit == -1 || v < limit) {
            const float stretched = (static_cast<float>(v) - mid) * gain + static_cast<float>(offset);
            table[v] = static_cast<uint8_t>(ClampRoundByte(stretched));
        } else {
            table[v] = static_cast<uint8_t>(v);
        }
    }
    for (int i = 0; i < pixelCount; ++i)
        pixels[i] = table[pixels[i]];
}

void CBmpImage::FillBorder(int n, uint8_t value) {
    if (pixelCount == 0 || n <= 0)
        return;
    const int w = width;
    const int h = height;
    // Limiting the width of the frame to the image keeps the fills inside the buffer when n is
    // larger than a side; the image is then filled completely.
    const int rows = std::min(n, h);
    const int cols = std::min(n, w);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = pixels + y * w;
        if (y < rows || y >= h - rows) {
            std::memset(row, value, static_cast<size_t>(w));
            continue;
        }
        std::memset(row, value, static_cast<size_t>(cols));
        // With w = 10 and n = 3 the fills cover columns 0..2 and 7..9. In a narrow image they may
        // overlap, which does no harm as both write the same value.
        std::memset(row + w - cols, value, static_cast<size_t>(cols));
    }
}

void CBmpImage::WhiteOutMask(const CBmpImage& mask) {
    if (mask.width != width || mask.height != height)
        throw std::invalid_argument("CBmpImage::WhiteOutMask: mask of another size");
    // __restrict promises the compiler that the two buffers do not overlap, so an image must not
    // be passed as its own mask.
    const uint8_t* __restrict m = mask.pixels;
    uint8_t* __restrict p = pixels;
    // Each pixel is written, if need be with its old value. An unconditional store lets the loop
    // be vectorised. Any non-zero mask value counts.
    for (int i = 0; i < pixelCount; ++i)
        p[i] = m[i] != 0 ? 255 : p[i];
}

// --- Morphology with a callback ---

namespace {

struct SCallbackCell {
    int dx, dy, height;
};

// Calls f(cell) for the used cells of the neighbourhood of (x, y); an absent one has none.
template <class F>
void ForEachCell(MorphElementCallback callback, void* userData, int x, int y, F f) {
    // Preset to null so that a callback which sets nothing is recognised as giving no element.
    const SMorphElement* e = nullptr;
    // The row comes first in the callback's arguments, the reverse of this function's own order.
    // It is asked anew for each pixel, so the element may vary over the image.
    callback(y, x, &e, userData);
    if (e == nullptr)
        return;
    // The count comes from outside; clamping it keeps the loop within the fixed cell array.
    const int count = std::clamp(e->count, 0, SMorphElement::kMaxCells);
    // f returns false to end the search early, which the binary operations use once the result is
    // settled.
    for (int k = 0; k < count; ++k)
        if (!f(SCallbackCell{e->cells[k].dx, e->cells[k].dy, e->heights[k]}))
            return;
}

}  // namespace

void CBmpImage::BinaryDilate(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    // Everything starts as fill and just hits are written, so a source value that is neither
    // object nor fill does not survive.
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One object cell is enough, so the search stops at the first. Cells beyond the border
            // are skipped. The element is applied as given, at x + dx, whereas GreyDilateCallback
            // reflects it.
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x + c.dx;
                const int sy = y + c.dy;
                if (sx < 0 || sx >= width || sy < 0 || sy >= height ||
                    work[sy * width + sx] != morphologyObject)
                    return true;
                pixels[y * width + x] = morphologyObject;
                return false;
            });
        }
    }
}

void CBmpImage::BinaryErode(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The pixel counts as object until a cell proves otherwise. If the callback gives no
            // element, or all cells lie outside, it becomes object whatever its source value was;
            // BinaryDilate leaves fill in that case.
            bool hit = false;
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x + c.dx;
                const int sy = y + c.dy;
                if (sx < 0 || sx >= width || sy < 0 || sy >= height)
                    return true;
                // Looks for the fill value rather than for anything that is not object, so other
                // grey levels do not erode. Cells outside the image are ignored, so the border by
                // itself removes nothing.
                hit = work[sy * width + sx] == morphologyFill;
                return !hit;
            });
            if (!hit)
                pixels[y * width + x] = morphologyObject;
        }
    }
}

void CBmpImage::GreyDilateCallback(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Below any possible sum, so the first cell inside the image replaces it. 32000 is 125
            // * 256, which makes its low byte 0 with either sign.
            int value = -32000;
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x - c.dx;  // reflected element
                const int sy = y - c.dy;
                // Each sum is capped at 255 before the comparison, so the conversion to a byte at
                // the end does not wrap upward.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    value = std::max(value, std::min(work[sy * width + sx] + c.height, 255));
                return true;
            });
            pixels[y * width + x] = static_cast<uint8_t>(value);  // low byte: 0 without any cell inside
        }
    }
}

void CBmpImage::GreyErodeCallback(MorphElementCallback callback, void* userData) {
    if (pixelCount == 0)
        return;
    const uint8_t* work = workBuffer.get();
    std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    std::memset(pixels, morphologyFill, static_cast<size_t>(pixelCount));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The counterpart of the start value in GreyDilateCallback: above any possible
            // difference, with a low byte of 0.
            int value = 32000;
            ForEachCell(callback, userData, x, y, [&](const SCallbackCell& c) {
                const int sx = x + c.dx;
                const int sy = y + c.dy;
                // Differences are raised to at least 0 one by one. The element is not reflected
                // here, so dilation and erosion with the same element form a matching pair.
                if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                    value = std::min(value, std::max(work[sy * width + sx] - c.height, 0));
                return true;
            });
            pixels[y * width + x] = static_cast<uint8_t>(value);  // low byte: 0 without any cell inside
        }
    }
}

// --- Grey morphology with disc elements ---

void CBmpImage::GreyErode(const SStructElement* const* elements, const int* indexMap, int bias,
                          const CBmpImage& mask) {
    // The mask is addressed with this image's row offsets, so both dimensions have to agree, not
    // just the pixel count.
    if (mask.width != width || mask.height != height)
        throw std::invalid_argument("CBmpImage::GreyErode: mask of another size");
    GreyMorphology<true>(*this, elements, indexMap, bias, mask.pixels);
}

void CBmpImage::GreyDilate(const SStructElement* const* elements, const int* indexMap, int bias) {
    GreyMorphology<false>(*this, elements, indexMap, bias, nullptr);
}

// --- Sampling and resampling ---

uint8_t CBmpImage::GetPixelOrBackground(int x, int y) const {
    // Reads the work buffer, as do the two bilinear getters below. They return what the last
    // copying operation left there, that is the image before that operation, and changes made to
    // pixels since then are not seen.
    if (x >= 0 && x < width && y >= 0 && y < height)
        return workBuffer[y * width + x];
    return backgroundValue;
}

int CBmpImage::SampleBilinear(float x, float y) const {
    return Bilinear(workBuffer.get(), width, height, backgroundValue, x, y);
}

// Can return excluded itself when the whole quad has it, and the background for far positions, so
// callers have to allow for both.
int CBmpImage::SampleBilinearExcluding(float x, float y, int excluded) const {
    return BilinearExcluding(workBuffer.get(), width, height, backgroundValue, x, y, excluded);
}

void CBmpImage::RotateTranslateScale(const SAffineParams& params, int background) {
    // Must stand before the resampling, which reads backgroundValue at its start.
    CBackgroundScope scope(*this, background);
    AffineResample<false>(*this, params, -1);
}

void CBmpImage::RotateTranslateScaleExcluding(const SAffineParams& params, int value) {
    // One value serves as background and as excluded value. Pixels beyond the border are thus left
    // out of the interpolation too, and image edges keep their full level instead of fading. With
    // -1 both roles fall away and the current background applies.
    CBackgroundScope scope(*this, value);
    if (value == -1)
        AffineResample<false>(*this, params, -1);
    else
        AffineResample<true>(*this, params, value);
}

void CBmpImage::ResizeByFactor(float fx, float fy, CBmpImage* out, int background) {
    CheckResizeTarget(this, out);
    // The negated comparison also turns away NaN, which would pass a test for <= 0.
    if (!(fx > 0.0f) || !(fy > 0.0f))
        throw std::invalid_argument("CBmpImage::ResizeByFactor: factor not positive");
    // The factor is the number of source pixels per target pixel, so 2 halves a width of 200 to
    // 100 and 0.5 doubles it.
    const float qw = static_cast<float>(width) / fx;
    const float qh = static_cast<float>(height) / fy;
    // Checked in float before the conversion: 2.0e9 lies just below the largest int, and infinity
    // from a tiny factor fails here too.
    if (!(qw < 2.0e9f) || !(qh < 2.0e9f))
        throw std::invalid_argument("CBmpImage::ResizeByFactor: result too large");
    const int w2 = RoundHalfAway(qw);
    const int h2 = RoundHalfAway(qh);
    if (w2 <= 0 || h2 <= 0)
        throw std::invalid_argument("CBmpImage::ResizeByFactor: empty result");
    out->Create(w2, h2, 255);
    CBackgroundScope scope(*this, background);
    // ResampleGrid reads the work buffer, so the current pixels have to be copied there first.
    if (pixelCount > 0)
        std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    // The step is the given factor and not the ratio of the rounded sizes. A width of 101 with
    // factor 3 gives 34 columns, the last of them at source column 99.
    ResampleGrid(workBuffer.get(), width, height, backgroundValue, fx, fy, *out);
}

void CBmpImage::ResizeTo(int w2, int h2, CBmpImage* out) {
    CheckResizeTarget(this, out);
    if (w2 <= 0 || h2 <= 0)
        throw std::invalid_argument("CBmpImage::ResizeTo: empty result");
    // Here the step follows from the sizes, so the target spans the source exactly. From 2 to 4
    // columns the step is 0.5; the last target column samples x = 1.5 and blends source column 1
    // with the background.
    const float sx = static_cast<float>(width) / static_cast<float>(w2);
    const float sy = static_cast<float>(height) / static_cast<float>(h2);
    out->Create(w2, h2, 255);
    // For an empty source there is nothing to copy; every position then lies outside it and reads
    // as background.
    if (pixelCount > 0)
        std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    ResampleGrid(workBuffer.get(), width, height, backgroundValue, sx, sy, *out);
}

// --- Lines ---

void CBmpImage::DrawTaperedLine(int x0, int y0, int x1, int y1, int thickness, uint8_t value) {
#ifndef NDEBUG
    // For a positive thickness the caller has to keep the complete line inside the image, as the
    // drawing routine gets the raw pixel array. The condition is checked in debug builds only.
    if (thickness > 0)
        assert(ThickLineInside(x0, y0, x1, y1, thickness, width, height));
#endif
    DrawTaperedLine8(x0, y0, x1, y1, thickness, value, pixels, width, height);
}
