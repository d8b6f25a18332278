/*
 * Rotates, shifts, scales and resizes images by mapping each output pixel back to a source
 * position and blending the four pixels around it. Sources are read from workBuffer, which the
 * transforms and resizes fill from pixels first; the single-point samplers read whatever it holds
 * at the time. The transforms go through AffineResample, which uses TranslatedRow for rows without
 * rotation and otherwise vector groups, SampleBlock and single samples in turn. The resizes go
 * through ResampleGrid into a separate image. CBackgroundScope lends the image another background
 * value during a call.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageFilters.h"
#include "foundation/image/ResamplingKernels.h"
#include "foundation/image/SAffineParams.h"
#include "foundation/random/RoundHalfAway.h"
#include "foundation/simd/VectorPath.h"
#include "platform/math/Elementary.h"

using namespace image_resampling;

namespace {

using image_filters::kBlock;

// Given to nine significant digits. A more exact constant could change the last bit of the float
// angle, and through it output pixels.
constexpr double kDegreesToRadians = 0.0174532925;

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
        // The negated comparison is also true for NaN. Such lanes are moved to position 0 so that
        // FloorToInt never gets NaN or a huge value, and their result is replaced by the
        // background at the end.
        outside[j] = static_cast<int>(!(std::fabs(sx[j]) < kMaxCoordinate)) |
                     static_cast<int>(!(std::fabs(sy[j]) < kMaxCoordinate));
        const uint32_t keep = static_cast<uint32_t>(outside[j]) - 1u;        // all ones inside, 0 outside
        x[j] = std::bit_cast<float>(std::bit_cast<uint32_t>(sx[j]) & keep);  // outside: 0
        y[j] = std::bit_cast<float>(std::bit_cast<uint32_t>(sy[j]) & keep);
        x0[j] = FloorToInt(x[j]);
        y0[j] = FloorToInt(y[j]);
    }
    // Samples whose four pixels all lie inside, and their first pixel.
    int inside[kBlock], first[kBlock];
    int allInside = 1;
    for (int j = 0; j < kBlock; ++j) {
        // The bounds are w - 1 and h - 1 because the right and lower neighbours are read too: with
        // w = 5, x0 may be 0 to 3. Single & avoids branches.
        inside[j] = static_cast<int>(x0[j] >= 0) & static_cast<int>(x0[j] < w - 1) &
                    static_cast<int>(y0[j] >= 0) & static_cast<int>(y0[j] < h - 1);
        first[j] = y0[j] * w + x0[j];
        allInside &= inside[j];
    }
    int q00[kBlock], q10[kBlock], q01[kBlock], q11[kBlock];
    int allExcluded[kBlock] = {};
    // When the whole block lies inside, the reads need no test per sample.
    if (allInside != 0) {
        for (int j = 0; j < kBlock; ++j) {
            const uint8_t* p = src + first[j];
            q00[j] = p[0];
            q10[j] = p[1];
            q01[j] = p[w];
            q11[j] = p[w + 1];
        }
    } else {
        for (int j = 0; j < kBlock; ++j) {
            // Only lanes marked inside may use first[j] as an index; the others go through
            // GatherQuad, which is given the image size and the background.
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
            const int is00 = -static_cast<int>(q00[j] == excluded),
                      is10 = -static_cast<int>(q10[j] == excluded);
            const int is01 = -static_cast<int>(q01[j] == excluded),
                      is11 = -static_cast<int>(q11[j] == excluded);
            // The first of q00, q10, q01, q11 that is not excluded (excluded when none is).
            int other = (excluded & is11) | (q11[j] & ~is11);
            // Built from the last pixel to the first so that the earliest usable one wins. For 0,
            // 50, 0, 80 with 0 excluded, other goes 80, 80, 50, 50, and the four values become 50,
            // 50, 50, 80.
            other = (other & is01) | (q01[j] & ~is01);
            other = (other & is10) | (q10[j] & ~is10);
            other = (other & is00) | (q00[j] & ~is00);
            // Reduced to 0 or 1 here and negated later into a full mask.
            allExcluded[j] = is00 & is10 & is01 & is11 & 1;
            q00[j] = (other & is00) | (q00[j] & ~is00);
            q10[j] = (other & is10) | (q10[j] & ~is10);
            q01[j] = (other & is01) | (q01[j] & ~is01);
            q11[j] = (other & is11) | (q11[j] & ~is11);
        }
    }
    for (int j = 0; j < kBlock; ++j) {
        // The weights are the distances to the two columns and rows, so the nearer pixel counts
        // more. At x = 2.25, y = 3.5 with values 10, 20 above and 30, 40 below, the rows give 12.5
        // and 32.5, and the blend 22.5 is cut to 22.
        const float fx = x[j] - static_cast<float>(x0[j]);
        const float gx = static_cast<float>(x0[j] + 1) - x[j];
        const float fy = y[j] - static_cast<float>(y0[j]);
        const float gy = static_cast<float>(y0[j] + 1) - y[j];
        const float a00 = static_cast<float>(q00[j]), a10 = static_cast<float>(q10[j]);
        const float a01 = static_cast<float>(q01[j]), a11 = static_cast<float>(q11[j]);
        const int v = static_cast<int>((a01 * gx + a11 * fx) * fy + (a00 * gx + a10 * fx) * gy);
        // With all four pixels excluded the value itself is returned. Blending four equal values
        // could round slightly low and be cut to one less, which would no longer match the
        // excluded value.
        const int useExcluded = -allExcluded[j];
        const int r = (excluded & useExcluded) | (v & ~useExcluded);
        // Applied last, so the background overrides even an excluded result.
        const int useBackground = -outside[j];
        out[j] = static_cast<uint8_t>((background & useBackground) | (r & ~useBackground));
    }
}

// Swaps in a background value for the duration of a call.
class CBackgroundScope {
  public:
    // A background of -1 keeps the image's own value; any other is reduced to its low byte. The
    // old value is saved in either case, so the destructor needs no condition.
    CBackgroundScope(CBmpImage& image, int background) : image_(image), saved_(image.backgroundValue) {
        if (background != -1)
            image_.backgroundValue = static_cast<uint8_t>(background);
    }
    // Runs on exceptions as well, so a failing call cannot leave the borrowed background behind.
    ~CBackgroundScope() { image_.backgroundValue = saved_; }
    // A copy that lived longer could write the saved value back over a later change.
    CBackgroundScope(const CBackgroundScope&) = delete;
    CBackgroundScope& operator=(const CBackgroundScope&) = delete;

  private:
    CBmpImage& image_;
    uint8_t saved_;
};

// One row of a transform without rotation (sin 0, cos 1): then the source point of column x is
// ((x - originX) scaleX + cx, dy + cy) exactly, the same row for the whole row.
template <bool kExcluding>
void TranslatedRow(const uint8_t* work, int w, int h, uint8_t background, int excluded, float originX,
                   float scaleX, float cx, float dy, float cy, [[maybe_unused]] EVectorPath path,
                   uint8_t* out) {
    const float sy = dy + cy;
    // Serves both as the fallback for refused vector groups and for the columns left at the end of
    // the row.
    auto sample = [&](int x) {
        const float sx = (static_cast<float>(x) - originX) * scaleX + cx;
        return static_cast<uint8_t>(kExcluding ? BilinearExcluding(work, w, h, background, sx, sy, excluded)
                                               : Bilinear(work, w, h, background, sx, sy));
    };
    int x = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    // Row -1 marks a source row that is NaN or out of range, which the next test then turns away
    // from the vector loops.
    const int y0 = std::fabs(sy) < kMaxCoordinate ? FloorToInt(sy) : -1;
    // The row below is read as well, so y0 must be less than h - 1.
    if (path >= EVectorPath::kSse2 && y0 >= 0 && y0 < h - 1) {
        const __m128 fy = _mm_set1_ps(sy - static_cast<float>(y0));
        const __m128 gy = _mm_set1_ps(static_cast<float>(y0 + 1) - sy);
        const __m128 origin = _mm_set1_ps(originX), scale = _mm_set1_ps(scaleX), centre = _mm_set1_ps(cx);
        const uint8_t* row0 = work + y0 * w;
        if (path >= EVectorPath::kAvx2) {
            const float fyScalar = sy - static_cast<float>(y0);
            const float gyScalar = static_cast<float>(y0 + 1) - sy;
            // A group for which TranslatedQuad8 returns false is sampled column by column. Loop
            // widths step down: with w = 15, this loop takes columns 0 to 7, the next one 8 to 11,
            // and the single samples 12 to 14.
            for (; x + 8 <= w; x += 8)
                if (!TranslatedQuad8<kExcluding>(row0, w, x, originX, scaleX, cx, fyScalar, gyScalar,
                                                 excluded, out + x))
                    for (int j = x; j < x + 8; ++j)
                        out[j] = sample(j);
        }
        for (; x + 4 <= w; x += 4) {
            const __m128 column =
                _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
            // Subtract, multiply, add, in the same order as in sample, so a column's position is
            // rounded alike in either way.
            const __m128 sx = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(column, origin), scale), centre);
            if (!TranslatedQuad4<kExcluding>(row0, w, sx, fy, gy, excluded, out + x))
                for (int j = x; j < x + 4; ++j)
                    out[j] = sample(j);
        }
    }
#endif
    // Covers the whole row when no vector loop applied.
    for (; x < w; ++x)
        out[x] = sample(x);
}

template <bool kExcluding>
void AffineResample(CBmpImage& image, const SAffineParams& p, int excluded) {
    const int w = image.width;
    const int h = image.height;
    if (image.pixelCount == 0)
        return;
    // Centre and shift are fractions of the image size. With w = 200, rcX 0.5 and trX 0.1, cx is
    // 100 and tx is 20.
    const float cx = p.rcX * static_cast<float>(w);
    const float cy = p.rcY * static_cast<float>(h);
    const float tx = p.trX * static_cast<float>(w);
    const float ty = p.trY * static_cast<float>(h);
    const float angle = static_cast<float>(p.angle * kDegreesToRadians);
    const float sn = static_cast<float>(corvel::math::Sin(angle));
    const float cs = static_cast<float>(corvel::math::Cos(angle));
    // The output point at the shifted centre maps to the source centre. In the example originX is
    // 120, so column 120 reads from 100 and the content moves right by 20; with scaleX 2, column
    // 130 reads from 120, so a scale above 1 shrinks the content.
    const float originX = cx + tx;
    const float originY = cy + ty;
    const float scaleX = p.scaleX;
    const uint8_t background = image.backgroundValue;

    // The result overwrites pixels, so sampling needs an untouched copy.
    uint8_t* work = image.workBuffer.get();
    std::memcpy(work, image.pixels, static_cast<size_t>(image.pixelCount));
    auto sample = [&](float sx, float sy) {
        return kExcluding ? BilinearExcluding(work, w, h, background, sx, sy, excluded)
                          : Bilinear(work, w, h, background, sx, sy);
    };

    // Without rotation dx cos - dy sin is dx itself and dx sin + dy cos is dy, bit for bit, as
    // long as both are finite.
    const EVectorPath path = ActiveVectorPath();
    // The test is for exact values: 360 degrees leaves a tiny sine and takes the general path.
    // Infinite terms are kept out because infinity times a zero sine is NaN there, which the
    // shortcut would not reproduce.
    const bool translation = sn == 0.0f && cs == 1.0f && std::isfinite(originX) && std::isfinite(scaleX) &&
                             std::isfinite(cx) && std::isfinite(cy);
    for (int y = 0; y < h; ++y) {
        const float dy = (static_cast<float>(y) - originY) * p.scaleY;
        // dy is tested per row because it depends on y and scaleY.
        if (translation && std::isfinite(dy)) {
            TranslatedRow<kExcluding>(work, w, h, background, excluded, originX, scaleX, cx, dy, cy, path,
                                      image.pixels + y * w);
            continue;
        }
        // The row's share of the rotation is computed once. A product of two floats is exact in
        // double, so rounding is left to the sum and the narrowing.
        const double dySn = static_cast<double>(dy) * sn;
        const double dyCs = static_cast<double>(dy) * cs;
        uint8_t* out = image.pixels + y * w;
        int x = 0;
#if defined(__x86_64__) && defined(__SSE2__)
        if (path >= EVectorPath::kAvx2) {
            for (; x + 8 <= w; x += 8) {
                // True means that the eight pixels are written; otherwise they are sampled singly
                // below.
                if (RotatedSamples8<kExcluding>(work, w, h, x, originX, scaleX, cs, sn, dySn, dyCs, cx, cy,
                                                excluded, out + x))
                    continue;
                for (int j = x; j < x + 8; ++j) {
                    const double dx = (static_cast<float>(j) - originX) * scaleX;
                    out[j] = static_cast<uint8_t>(sample(static_cast<float>(dx * cs - dySn) + cx,
                                                         static_cast<float>(dx * sn + dyCs) + cy));
                }
            }
        }
#endif
        for (; x + kBlock <= w; x += kBlock) {
            float sx[kBlock];
            float sy[kBlock];
            for (int j = 0; j < kBlock; ++j) {
                // The offset is computed in float and only then widened. The block loop, the
                // fallback and the tail must keep this order, or a pixel's value could depend on
                // which loop reached it.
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
    // Output pixel 0 falls on source pixel 0, and the steps are source pixels per output pixel.
    // Going from width 4 to 8 gives stepX 0.5, so column 7 samples x = 3.5, whose right neighbour
    // is off the image.
    for (int j = 0; j < out.height; ++j) {
        float sx[kBlock], sy[kBlock];
        const float y = static_cast<float>(j) * stepY;
        for (int i = 0; i < kBlock; ++i)
            sy[i] = y;
        uint8_t* row = out.pixels + j * out.width;
        int k = 0;
        for (; k + kBlock <= out.width; k += kBlock) {
            // Each position is multiplied out, not accumulated, so rounding errors do not grow
            // along the row.
            for (int i = 0; i < kBlock; ++i)
                sx[i] = static_cast<float>(k + i) * stepX;
            SampleBlock<false>(work, w, h, background, -1, sx, sy, row + k);
        }
        for (; k < out.width; ++k)
            row[k] = static_cast<uint8_t>(Bilinear(work, w, h, background, static_cast<float>(k) * stepX, y));
    }
}

// The resizes call Create on the target before they copy the source, so the target may not be the
// source itself.
void CheckResizeTarget(const CBmpImage* self, const CBmpImage* out) {
    if (out == nullptr || out == self)
        throw std::invalid_argument("CBmpImage resize: needs another target image");
}

}  // namespace

// The mapping of AffineResample for a single point. Centre and shift are in pixels here, not
// fractions, and the caller supplies the cosine and sine.
void RotateScalePoint(int x, int y, float centreX, float centreY, float shiftX, float shiftY, float scaleX,
                      float scaleY, float cs, float sn, float* sx, float* sy) {
    const float dx = (static_cast<float>(x) - (centreX + shiftX)) * scaleX;
    const float dy = (static_cast<float>(y) - (centreY + shiftY)) * scaleY;
    *sx = static_cast<float>(static_cast<double>(dx) * cs - static_cast<double>(dy) * sn) + centreX;
    *sy = static_cast<float>(static_cast<double>(dx) * sn + static_cast<double>(dy) * cs) + centreY;
}

// --- Sampling and resampling ---

uint8_t CBmpImage::GetPixelOrBackground(int x, int y) const {
    // Reads the copy in workBuffer, so changes made to pixels since it was filled are not seen.
    if (x >= 0 && x < width && y >= 0 && y < height)
        return workBuffer[y * width + x];
    return backgroundValue;
}

int CBmpImage::SampleBilinear(float x, float y) const {
    return Bilinear(workBuffer.get(), width, height, backgroundValue, x, y);
}

int CBmpImage::SampleBilinearExcluding(float x, float y, int excluded) const {
    return BilinearExcluding(workBuffer.get(), width, height, backgroundValue, x, y, excluded);
}

// A background of -1 samples with the image's own value. The scope object must exist before
// AffineResample, which reads backgroundValue at its start.
void CBmpImage::RotateTranslateScale(const SAffineParams& params, int background) {
    CBackgroundScope scope(*this, background);
    AffineResample<false>(*this, params, -1);
}

// The value plays two parts: it fills places outside the source and is left out of the blending
// inside, so both end up carrying the same mark. With -1 this is a plain transform with the
// image's own background.
void CBmpImage::RotateTranslateScaleExcluding(const SAffineParams& params, int value) {
    CBackgroundScope scope(*this, value);
    if (value == -1)
        AffineResample<false>(*this, params, -1);
    else
        AffineResample<true>(*this, params, value);
}

void CBmpImage::ResizeByFactor(float fx, float fy, CBmpImage* out, int background) {
    CheckResizeTarget(this, out);
    // Written as a negation so that NaN is refused too.
    if (!(fx > 0.0f) || !(fy > 0.0f))
        throw std::invalid_argument("CBmpImage::ResizeByFactor: factor not positive");
    // The factor counts source pixels per output pixel, so 2 halves the size: width 101 gives
    // 50.5, rounded to 51.
    const float qw = static_cast<float>(width) / fx;
    const float qh = static_cast<float>(height) / fy;
    // Tested before rounding so that the result fits an int; infinity from a tiny factor fails
    // here as well.
    if (!(qw < 2.0e9f) || !(qh < 2.0e9f))
        throw std::invalid_argument("CBmpImage::ResizeByFactor: result too large");
    const int w2 = RoundHalfAway(qw);
    const int h2 = RoundHalfAway(qh);
    // A large factor can round a side to nothing, as width 1 with factor 3 does.
    if (w2 <= 0 || h2 <= 0)
        throw std::invalid_argument("CBmpImage::ResizeByFactor: empty result");
    out->Create(w2, h2, 255);
    CBackgroundScope scope(*this, background);
    if (pixelCount > 0)
        std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    // The step is the factor itself, not the ratio of the rounded sizes: in the example, column 50
    // samples x = 100.
    ResampleGrid(workBuffer.get(), width, height, backgroundValue, fx, fy, *out);
}

void CBmpImage::ResizeTo(int w2, int h2, CBmpImage* out) {
    CheckResizeTarget(this, out);
    if (w2 <= 0 || h2 <= 0)
        throw std::invalid_argument("CBmpImage::ResizeTo: empty result");
    // Here the steps follow from the sizes, separately per axis, so the proportions may change.
    // Width 101 to 51 gives a step of about 1.98, where ResizeByFactor would use 2.
    const float sx = static_cast<float>(width) / static_cast<float>(w2);
    const float sy = static_cast<float>(height) / static_cast<float>(h2);
    out->Create(w2, h2, 255);
    if (pixelCount > 0)
        std::memcpy(workBuffer.get(), pixels, static_cast<size_t>(pixelCount));
    ResampleGrid(workBuffer.get(), width, height, backgroundValue, sx, sy, *out);
}
