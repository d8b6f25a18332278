/*
 * Adds skin effects to a generated image, with sizes scaled from the working resolution. Scratches
 * are drawn one by one from random draws, each checked against the image bounds before it touches
 * pixels. Pressure and dryness share one path: the signed level becomes a number of element
 * levels, fractal noise spreads those levels over the image, and grey erosion or dilation then
 * picks a disc per pixel from that map. The discs are built separately by the caller, who passes
 * them in.
 */
#include "engine/skin/SkinConditions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/GradientNoise.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageLines.h"
#include "foundation/image/SStructElement.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"
#include "foundation/simd/VectorPath.h"
#include "platform/math/Elementary.h"

namespace {

// Scratch directions: within 45 degrees (single precision) of horizontal, deviation 15 degrees.
constexpr float kScratchMaxTilt = 0.7853982f;
constexpr float kScratchTiltDeviations = 3.0f;
constexpr double kHalfTurn = 3.14159265;
constexpr uint8_t kScratchValue = 255;

// Disc radii of step 6 grow in steps of res x 0.0046 / 24 pixels.
constexpr double kElementRadiusPerDpi = 0.0046;
constexpr int kElementHeight = 255;
// Erosion and dilation are offset by the full element height, so the centre cell is neutral.
constexpr int kMorphologyBias = 255;

// Noise of the element levels: two lattice cells across the canvas, three octaves.
constexpr double kNoiseCellsAcross = 2.0;
constexpr double kNoisePersistence = 0.7;
constexpr int kNoiseOctaves = 3;

}  // namespace

// The longest length plus the greatest thickness that DrawPermanentScratch can ask for, each
// divided separately in integers: 90 + 6 = 96 pixels at 500 dpi.
int ScratchMargin(int res) {
    return res * 90 / 500 + res * 6 / 500;
}

void DrawPermanentScratches(CBmpImage* image, int count) {
    const int m = ScratchMargin(g_Resolution);
    for (int k = 0; k < count; ++k) {
        const int row = RandomInt(m, image->height - m);
        const int col = RandomInt(m, image->width - m);
        DrawPermanentScratch(image, row, col);
    }
}

void DrawPermanentScratch(CBmpImage* image, int row, int col) {
    const int res = g_Resolution;
    float t = RandTruncatedGaussian(-kScratchMaxTilt, kScratchMaxTilt, kScratchTiltDeviations);
    // Truncation gives 0 for draws below 0.5, and the half turn then sends the scratch to the
    // other side of its start point.
    if (static_cast<int>(2.0 * RandUniform()) == 0)
        t = static_cast<float>(t - kHalfTurn);
    const int length = RandomInt(res * 50 / 500, res * 90 / 500);
    const int thickness = RandomInt(res / 250, res * 6 / 500);
    const int x1 = col + RoundHalfAway(length * corvel::math::Cos(t));
    // Rows grow downwards, so the sine is negated to make a positive angle point up.
    const int y1 = row + RoundHalfAway(-length * corvel::math::Sin(t));
    if (ThickLineInside(col, row, x1, y1, thickness, image->width, image->height))
        image->DrawTaperedLine(col, row, x1, y1, thickness, kScratchValue);
}

SAffineParams ContactShiftParams(float sktx, float skty) {
    return SAffineParams{
        .trX = sktx, .trY = skty, .angle = 0.0f, .rcX = 0.0f, .rcY = 0.0f, .scaleX = 1.0f, .scaleY = 1.0f};
}

// The size depends on the resolution alone, so all discs share one grid and none exceeds
// elements[0], as the morphology requires. At 500 dpi a is 2.3, the size is 2 * 3 + 3 = 9, and the
// radius runs from about 0.6 at index 0 to 2.8 at index 23.
std::unique_ptr<SStructElement> CreatePressureElement(int index, int res, int stride) {
    const double a = res * kElementRadiusPerDpi;
    const int size = 2 * static_cast<int>(std::ceil(a)) + 3;
    const double radius = (index + 1) * a / kPressureElementCount + 0.5;
    return SStructElement::CreateDisc(size, radius, kElementHeight, stride);
}

// Positive levels give 8, 16, 24; zero and below give 6, 12, 18, 24 for 0, -1, -2, -3. Both are
// capped at the number of elements.
int PressureLevels(int pdLev) {
    if (pdLev > 0)
        return std::min(8 * pdLev, kPressureElementCount);
    return std::min((kPressureElementCount - kPressureElementCount * pdLev) / 4, kPressureElementCount);
}

void MakeLevelNoiseMap(int levels, int width, int height, int* out) {
    InitGradientNoise();
    const size_t count = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    if (count == 0)
        return;
    // Kept between calls: a fresh canvas of doubles per impression costs more than the noise.
    thread_local std::vector<double> values;
    values.resize(count);
    double lowest = 0.0;
    double highest = 0.0;
    FractalNoiseGrid(width, height, kNoiseCellsAcross, kNoiseCellsAcross, kNoisePersistence, kNoiseOctaves,
                     values.data());
    // The extremes start from the first value, not from 0, so a field lying wholly on one side of
    // zero still spreads over the full range.
    lowest = highest = ClampRatio(values[0], 1.0);
    for (double& v : values) {
        v = ClampRatio(v, 1.0);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    double span = highest - lowest;
    // A flat field has no span; dividing by 1 puts every pixel at level 0.
    if (!(span > 0.0))
        span = 1.0;
    const double top = levels - 1;
    // With levels below 1 the products are zero or negative, and adding one half before truncating
    // would turn -1 into 0.
    if (!(top >= 0.0)) {
        for (size_t i = 0; i < count; ++i)
            out[i] = RoundHalfAway((values[i] - lowest) / span * top);
        return;
    }
    // Every scaled value is at least 0 here, where rounding half away from zero is a truncation
    // of the value plus one half.
    size_t i = 0;
#if defined(__x86_64__) && defined(__SSE2__)
    const bool sse2 = ActiveVectorPath() >= EVectorPath::kSse2;
    const __m128d low = _mm_set1_pd(lowest), range = _mm_set1_pd(span), scale = _mm_set1_pd(top);
    const __m128d half = _mm_set1_pd(0.5);
    // Two values per step, in the same order of operations as the scalar loop, which takes an odd
    // last value or the whole map when SSE2 is not active.
    for (; sse2 && i + 2 <= count; i += 2) {
        const __m128d v = _mm_loadu_pd(values.data() + i);
        const __m128d level = _mm_add_pd(_mm_mul_pd(_mm_div_pd(_mm_sub_pd(v, low), range), scale), half);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(level));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<int>((values[i] - lowest) / span * top + 0.5);
}

void MakeLevelNoiseMap(int levels, int* out) {
    MakeLevelNoiseMap(levels, g_CanvasWidth, g_CanvasHeight, out);
}

void ApplyPressureOrDryness(CBmpImage* image, int pdLev, const SStructElement* const* elements,
                            int* elementIndex, const CBmpImage& poreMask) {
    // Fill 255 makes the pixels that the morphology skips, such as those near the edge, white.
    image->SetMorphologyValues(255, 0);
    // The level count is at most 24, so each stored index stays within 0..23 and can address
    // elements directly.
    MakeLevelNoiseMap(PressureLevels(pdLev), image->width, image->height, elementIndex);
    if (pdLev > 0)
        image->GreyErode(elements, elementIndex, kMorphologyBias, poreMask);
    else
        image->GreyDilate(elements, elementIndex, kMorphologyBias);
}
