#include "engine/background/BackgroundContrast.h"

#include <algorithm>
#include <cmath>

#include "engine/background/CCorvelBackgroundGenerator.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/RoundHalfAway.h"
#include "platform/math/Elementary.h"

namespace {

constexpr int kWhite = 255;
// Gamma levels up to this one map to (level + 1) * 0.2, the rest to level - 3.
constexpr int kLastFractionalGammaLevel = 4;
// Resizing keeps the image's own background value.
constexpr int kKeepBackgroundValue = -1;

// Rounded half away from zero into 0..255; NaN gives 0.
int RoundToGrey(double x) {
    if (!(x > 0.0))
        return 0;
    if (x >= kWhite)
        return kWhite;
    return std::min(RoundHalfAway(x), kWhite);
}

// Runs of this many pixels have a fixed trip count, which the compiler turns into vector code.
constexpr int kRun = 32;

// lo and hi take in the smallest and largest of count pixels.
void MinMax(const uint8_t* pixels, int count, int& lo, int& hi) {
    uint8_t runLo[kRun];
    uint8_t runHi[kRun];
    for (int j = 0; j < kRun; ++j) {
        runLo[j] = 255;
        runHi[j] = 0;
    }
    const int whole = count - count % kRun;
    for (int i = 0; i < whole; i += kRun) {
        const uint8_t* run = pixels + i;
        for (int j = 0; j < kRun; ++j) {
            const uint8_t v = run[j];
            const uint8_t l = runLo[j];
            const uint8_t h = runHi[j];
            runLo[j] = v < l ? v : l;
            runHi[j] = v > h ? v : h;
        }
    }
    for (int j = 0; j < kRun; ++j) {
        lo = std::min(lo, static_cast<int>(runLo[j]));
        hi = std::max(hi, static_cast<int>(runHi[j]));
    }
    for (int i = whole; i < count; ++i) {
        lo = std::min(lo, static_cast<int>(pixels[i]));
        hi = std::max(hi, static_cast<int>(pixels[i]));
    }
}

// p + b - 255 held at 0: p less the darkness 255 - b, saturating.
inline uint8_t Darken(uint8_t p, uint8_t b) {
    const uint8_t darkness = static_cast<uint8_t>(kWhite - b);
    return static_cast<uint8_t>(p > darkness ? p - darkness : 0);
}

// One run of pixels; the image and the background never overlap.
inline void DarkenRun(uint8_t* __restrict row, const uint8_t* __restrict bg) {
    for (int r = 0; r < kRun; ++r)
        row[r] = Darken(row[r], bg[r]);
}

int ContrastEntry(int v, int a, int b, double c, double) {
    return ContrastLut(v, a, b, c);
}

int GammaEntry(int v, int a, int b, double c, double) {
    return GammaLut(v, a, b, c);
}

// The stretch and then the gamma curve as one table: one pass over the pixels.
int ContrastGammaEntry(int v, int min, int low, double scale, double gamma) {
    return GammaLut(ContrastLut(v, min, low, scale), 0, 0, gamma);
}

// The stretch's scale: one grey value has no range to stretch and goes to low, like the
// darkest pixel of any other image.
double StretchScale(int lo, int hi, int low, int high) {
    return hi > lo ? static_cast<double>(high - low) / (hi - lo) : 0.0;
}

}  // namespace

int ContrastLut(int v, int min, int low, double scale) {
    if (v == kWhite)
        return kWhite;
    return RoundToGrey(static_cast<double>(v - min) * scale + static_cast<double>(low));
}

int GammaLut(int v, int, int, double gamma) {
    return RoundToGrey(kWhite * corvel::math::Pow(static_cast<double>(v) / kWhite, 1.0 / gamma));
}

double GammaFromLevel(int level) {
    if (level <= kLastFractionalGammaLevel)
        return (level + 1) * 0.2;
    return level - 3;
}

void StretchContrast(CBmpImage* image, int low, int high) {
    if (image->pixelCount <= 0)
        return;
    int lo = 255;
    int hi = 0;
    MinMax(image->pixels, image->pixelCount, lo, hi);
    image->ApplyLut(ContrastEntry, lo, low, StretchScale(lo, hi, low, high), 0.0);
}

void ApplyGammaLevel(CBmpImage* image, int level) {
    image->ApplyLut(GammaEntry, 0, 0, GammaFromLevel(level), 0.0);
}

void DarkenWithBackground(CBmpImage* image, const CBmpImage& background, int x0, int y0) {
    const int jBegin = std::max(0, -x0);
    const int jEnd = std::min(background.width, image->width - x0);
    const int iBegin = std::max(0, -y0);
    const int iEnd = std::min(background.height, image->height - y0);
    if (jBegin >= jEnd)
        return;
    for (int i = iBegin; i < iEnd; ++i) {
        uint8_t* row = image->pixels + static_cast<size_t>(y0 + i) * image->width + x0;
        const uint8_t* bg = background.pixels + static_cast<size_t>(i) * background.width;
        int j = jBegin;
        for (; j + kRun <= jEnd; j += kRun)
            DarkenRun(row + j, bg + j);
        for (; j < jEnd; ++j)
            row[j] = Darken(row[j], bg[j]);
    }
}

void ApplyBackgroundAndContrastStep(const CBmpImage& in, CBmpImage& out, const SBackgroundStepParams& params,
                                    const CCorvelBackgroundGeneratorArray& generators) {
    out = in;
    // StretchContrast, then ApplyGammaLevel, in one pass.
    if (out.pixelCount > 0) {
        int lo = 255;
        int hi = 0;
        MinMax(out.pixels, out.pixelCount, lo, hi);
        const int low = params.ctrLev;
        const double scale = StretchScale(lo, hi, low, kWhite - low);
        out.ApplyLut(ContrastGammaEntry, lo, low, scale, GammaFromLevel(params.gamma));
    }
    if (params.bkType <= 0)
        return;
    CCorvelBackgroundGenerator* generator = generators.GetAt(params.bkType - 1);
    // The area that the final crop keeps.
    const int w = params.outputWidth - params.cropX;
    const int h = params.outputHeight - params.cropY;
    if (w < 1 || h < 1)
        return;
    CBmpImage generated;
    generator->Generate(static_cast<float>(params.bkN), &generated);
    CBmpImage resized;
    generated.ResizeByFactor(static_cast<float>(generated.width) / static_cast<float>(w),
                             static_cast<float>(generated.height) / static_cast<float>(h), &resized,
                             kKeepBackgroundValue);
    const int x0 = (params.canvasWidth + params.cropX - params.outputWidth) / 2;
    const int y0 = (params.canvasHeight - h) / 2;
    DarkenWithBackground(&out, resized, x0, y0);
}
