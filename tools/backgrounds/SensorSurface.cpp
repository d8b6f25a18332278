/*
 * Builds a grey image as a sum of layers: a base level with vignette and slow cosine waves, then
 * Gaussian spots, then per-pixel noise. DrawFixedSpots runs once and its result goes into every
 * SynthesizeSurface call of a style, so those spots keep their place while shading, loose spots
 * and noise are drawn anew. All draws share the process-wide generator, so the caller seeds it
 * first, and adding, removing or reordering a draw changes every image that follows.
 */
#include "tools/backgrounds/SensorSurface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/random/Random.h"

namespace {

constexpr int kShadingWaves = 3;
constexpr float kMaxWaveCycles = 1.5f;  // across the image: shading stays low-frequency
constexpr float kCentreJitter = 0.08f;  // of the size, for the vignette's centre
constexpr float kLighterBlotchShare = 0.2f;
constexpr float kSpeckRadiusMin = 0.5f;
constexpr float kSpeckRadiusMax = 1.6f;
// At 3 deviations the Gaussian is down to exp(-4.5), about 0.011, so a spot of depth 30 is cut off
// where it adds only about 0.3 grey levels.
constexpr float kSpotReach = 3.0f;  // deviations around a spot that it touches

constexpr float kFixedSpotVariationMin = 0.6f;  // a fixed spot's depth from image to image
constexpr float kFixedSpotVariationMax = 1.2f;

float Uniform(float a, float b) {
    return static_cast<float>(RandUniformRange(a, b));
}

// Adds depth * exp(-d^2 / (2 r^2)) around (cx, cy), within kSpotReach r.
void AddSpot(float* image, int width, int height, float cx, float cy, float radius, float depth) {
    const float reach = kSpotReach * radius;
    // The box is clipped to the image because a centre near the border reaches past it: with width
    // 96, cx 95 and radius 2 the columns run from 89 to 95 instead of 101. A spot wholly outside
    // gives an empty range and adds nothing.
    const int x0 = std::max(0, static_cast<int>(std::floor(cx - reach)));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(cx + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(cy - reach)));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(cy + reach)));
    const float inverseTwoR2 = 1.0f / (2.0f * radius * radius);
    for (int y = y0; y <= y1; ++y) {
        float* row = image + static_cast<size_t>(y) * width;
        const float dy = static_cast<float>(y) - cy;
        for (int x = x0; x <= x1; ++x) {
            const float dx = static_cast<float>(x) - cx;
            row[x] += depth * std::exp(-(dx * dx + dy * dy) * inverseTwoR2);
        }
    }
}

SSurfaceSpot DrawBlotch(const SSurfaceStyle& style, int width, int height) {
    SSurfaceSpot spot;
    spot.x = Uniform(0.0f, static_cast<float>(width));
    spot.y = Uniform(0.0f, static_cast<float>(height));
    spot.radius = Uniform(style.blotchRadiusMin, style.blotchRadiusMax);
    const float depth = style.blotchDepth * Uniform(0.3f, 1.0f);
    // About one blotch in five brightens, at half strength: a drawn depth of 6 becomes +3 for
    // those and -6 for the others.
    spot.depth = RandUniform() < kLighterBlotchShare ? 0.5f * depth : -depth;
    return spot;
}

SSurfaceSpot DrawSpeck(const SSurfaceStyle& style, int width, int height) {
    SSurfaceSpot spot;
    spot.x = Uniform(0.0f, static_cast<float>(width));
    spot.y = Uniform(0.0f, static_cast<float>(height));
    spot.radius = Uniform(kSpeckRadiusMin, kSpeckRadiusMax);
    // With a positive speckDepth a speck only darkens: 50 gives depths between -50 and -20.
    spot.depth = -style.speckDepth * Uniform(0.4f, 1.0f);
    return spot;
}

}  // namespace

std::vector<SSurfaceSpot> DrawFixedSpots(const SSurfaceStyle& style, int width, int height) {
    std::vector<SSurfaceSpot> spots;
    for (int b = 0; b < style.fixedBlotches; ++b)
        spots.push_back(DrawBlotch(style, width, height));
    for (int s = 0; s < style.fixedSpecks; ++s)
        spots.push_back(DrawSpeck(style, width, height));
    return spots;
}

// Each pixel is assigned by the shading loop before the spots add to it, so out may still hold an
// earlier image when it is passed in.
void SynthesizeSurface(const SSurfaceStyle& style, const std::vector<SSurfaceSpot>& fixedSpots, int width,
                       int height, CNFloatVector& out) {
    out.SetSize(width * height);
    float* image = out.GetData();
    const float twoPi = 2.0f * std::numbers::pi_v<float>;

    const float base = Uniform(style.baseMin, style.baseMax);
    float amplitude[kShadingWaves];
    float cyclesX[kShadingWaves];
    float cyclesY[kShadingWaves];
    float phase[kShadingWaves];
    for (int w = 0; w < kShadingWaves; ++w) {
        amplitude[w] = style.shadingAmplitude * Uniform(0.3f, 1.0f);
        // Signed cycles on both axes let a wave slope along either diagonal; with positive values
        // alone the stripes would all lean the same way.
        cyclesX[w] = Uniform(-kMaxWaveCycles, kMaxWaveCycles);
        cyclesY[w] = Uniform(-kMaxWaveCycles, kMaxWaveCycles);
        phase[w] = Uniform(0.0f, twoPi);
    }
    const float halfW = 0.5f * static_cast<float>(width);
    const float halfH = 0.5f * static_cast<float>(height);
    const float cx = halfW + kCentreJitter * static_cast<float>(width) * static_cast<float>(RandNormal());
    const float cy = halfH + kCentreJitter * static_cast<float>(height) * static_cast<float>(RandNormal());
    const float vignette = Uniform(style.vignetteMin, style.vignetteMax);

    for (int y = 0; y < height; ++y) {
        float* row = image + static_cast<size_t>(y) * width;
        const float fy = static_cast<float>(y) / static_cast<float>(height);
        const float ry = (static_cast<float>(y) - cy) / halfH;
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x) / static_cast<float>(width);
            const float rx = (static_cast<float>(x) - cx) / halfW;
            // Distances are in half sizes, so with a centred vignette the middle of an edge loses
            // vignette once and a corner twice: 20 darkens them by 20 and 40. The result may leave
            // 0 to 255 here.
            float v = base - vignette * (rx * rx + ry * ry);
            for (int w = 0; w < kShadingWaves; ++w)
                v += amplitude[w] * std::cos(twoPi * (cyclesX[w] * fx + cyclesY[w] * fy) + phase[w]);
            row[x] = v;
        }
    }

    for (const SSurfaceSpot& spot : fixedSpots) {
        // Only the depth varies between images, one draw per spot: a stored -10 comes out between
        // -6 and -12, at the same place and radius.
        const float depth = spot.depth * Uniform(kFixedSpotVariationMin, kFixedSpotVariationMax);
        AddSpot(image, width, height, spot.x, spot.y, spot.radius, depth);
    }
    const int blotches = RandomInt(0, style.looseBlotchesMax);
    for (int b = 0; b < blotches; ++b) {
        const SSurfaceSpot spot = DrawBlotch(style, width, height);
        AddSpot(image, width, height, spot.x, spot.y, spot.radius, spot.depth);
    }
    const int specks = RandomInt(0, style.looseSpecksMax);
    for (int s = 0; s < specks; ++s) {
        const SSurfaceSpot spot = DrawSpeck(style, width, height);
        AddSpot(image, width, height, spot.x, spot.y, spot.radius, spot.depth);
    }
    // Noise comes last so that it also covers the spots. Clamping waits until here because an
    // earlier cut would lose part of the sum: 250 + 10 - 20 must give 240, not 235.
    for (int i = 0; i < width * height; ++i)
        image[i] = std::clamp(image[i] + style.grain * static_cast<float>(RandNormal()), 0.0f, 255.0f);
}
