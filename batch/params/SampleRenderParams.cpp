/*
 * Draws the rendering values of SRenderingParams from the distributions of the parameter block.
 * Samples are mostly read as percentages and mapped to engine units by a slope and sometimes an
 * offset. Noise, scratches and ridge prominence become single values, while pressure, contrast and
 * gamma become ranges.
 */
#include <algorithm>

#include "batch/params/CBatchFingGenParams.h"
#include "foundation/random/Random.h"

namespace {

// Ridge-line noise: 1/70 at 0 %, 2/7 at 100 %.
constexpr double kProbNPerPercent = 0.0027142857142857142;
constexpr double kProbNAtZero = 0.014285714285714285;
constexpr double kVNoisePerPercent = 0.0003333333333333333;
constexpr double kRidgePromPerPercent = 0.06;  // 1..7

// The very-low-quality override: the strongest noise.
constexpr double kVeryLowQualityProbN = 0.2857142857142857;
// Equal to the sampled value at 100 %, 100 * 0.000333 = 0.0333, as is the ridge-line value above;
// a new slope calls for a new constant here.
constexpr double kVeryLowQualityVNoise = 0.03333333333333333;
constexpr int kVeryLowQualityNumScr = 100;

constexpr double kPressurePerPercent = 0.02;  // -2..2
constexpr int kPressureLevelMin = -3;
constexpr int kPressureLevelMax = 3;
constexpr double kContrastPerPercent = 1.2;
constexpr double kGammaPerPercent = 0.05;
constexpr double kGammaAtZero = 5;

}  // namespace

void CBatchFingGenParams::SampleRenderParams(SRenderingParams& params) const {
    const auto& d = block.distributions;
    params.probN = d[kDistRidgeLineNoise].Sample() * kProbNPerPercent + kProbNAtZero;
    params.vNoise = d[kDistValleyNoise].Sample() * kVNoisePerPercent;
    // Rounded to a whole number although the field is a double: a sample of 50 gives 50 * 0.06 + 1
    // = 4.
    params.ridgeProm = RoundHalfAway(d[kDistRidgeProminence].Sample() * kRidgePromPerPercent + 1);
    params.numScr = RoundHalfAway(d[kDistNoiseScratches].Sample());
    // No random number is drawn here while the option is off. The override follows the normal
    // draws and leaves ridgeProm as sampled.
    if (block.useVeryLowQuality != 0 && RandUniform() < block.veryLowQualityProb) {
        params.probN = kVeryLowQualityProbN;
        params.vNoise = kVeryLowQualityVNoise;
        params.numScr = kVeryLowQualityNumScr;
    }

    const int p = RoundHalfAway(d[kDistPressureDryness].Sample() * kPressurePerPercent);
    // The window reaches two levels down and three up, then is cut to -3..3: p = 0 gives -2..3, p
    // = 2 gives 0..3 and p = -2 gives -3..1.
    params.pressureMin = std::max(p - 2, kPressureLevelMin);
    params.pressureMax = std::min(p + 3, kPressureLevelMax);

    // Two separate draws become the ends of the range after sorting: samples of 10 and -5 give 12
    // and -6, so -6..12. Equal results give a range of one value.
    const int contrastA = RoundHalfAway(d[kDistContrast].Sample() * kContrastPerPercent);
    const int contrastB = RoundHalfAway(d[kDistContrast].Sample() * kContrastPerPercent);
    params.contrastMin = std::min(contrastA, contrastB);
    params.contrastMax = std::max(contrastA, contrastB);

    // A sample of 0 gives 5 and one of 100 gives 10; the two draws are sorted as for contrast.
    const int gammaA = RoundHalfAway(d[kDistGamma].Sample() * kGammaPerPercent + kGammaAtZero);
    const int gammaB = RoundHalfAway(d[kDistGamma].Sample() * kGammaPerPercent + kGammaAtZero);
    params.gammaMin = std::min(gammaA, gammaB);
    params.gammaMax = std::max(gammaA, gammaB);
}
