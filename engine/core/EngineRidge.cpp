// Step 3: ridge-period map, seeds, ridge growth, pores and the extracted template.
#include <algorithm>
#include <cstdint>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;
// The pore is three quarters of half the ridge period, kept within what real pores measure.
constexpr double kHalf = 0.5;
// Together with kHalf this makes 0.375 of the period, so the limits below take hold for periods
// under about 0.235 mm or over about 0.587 mm.
constexpr double kPoreShareOfHalfPeriod = 0.75;
constexpr double kMinPoreDiameter = 0.088;  // millimetres
constexpr double kMaxPoreDiameter = 0.22;
constexpr double kPoreSpacingDivisorMin = 52.0;
constexpr double kPoreSpacingDivisorSpan = 6.0;

}  // namespace

void GenerationEngine::GenerateFrequencyImage(const char* frequencyFile) {
    RequirePrepared("GenerateFrequencyImage");
    extractedTemplate.RemoveAll();
    ridgeGenerator->GenerateFrequencyMap(avgPeriod, frequencyFile);
}

// The seeds are copied out because growth carries on in the generator's own ridgeImage.
void GenerationEngine::InitRidgeSeeds(const char* seedImageFile) {
    RequirePrepared("InitRidgeSeeds");
    extractedTemplate.RemoveAll();
    ridgeGenerator->InitSeeds(ProbabilityForResolution(seedProb), seedImageFile);
    seedImage = ridgeGenerator->ridgeImage;
}

// Has to run before GenerateRidgePattern when pores are wanted, as that hands both values to
// AddPores.
void GenerationEngine::SetPoreParameters() {
    RequirePrepared("SetPoreParameters");
    // A period of 9 pixels at 500 dpi is 0.018 inch or 0.457 mm, which gives a pore of about 0.171
    // mm, within the limits.
    const double periodInches = static_cast<double>(avgPeriod / static_cast<float>(g_Resolution));
    poreDiameter = std::clamp(periodInches * kMillimetresPerInch * kHalf * kPoreShareOfHalfPeriod,
                              kMinPoreDiameter, kMaxPoreDiameter);
    poreSpacingDivisor = kPoreSpacingDivisorMin + kPoreSpacingDivisorSpan * RandUniform();
}

// A growth that is stopped returns false with the partial pattern in ridgeImage; the pore masks,
// template and start chain are then not updated. The template was already emptied, so it never
// describes an earlier pattern.
bool GenerationEngine::GenerateRidgePattern(RidgeProgressCallback callback, void* userData, int maxExtra,
                                            const char* keepImageFile) {
    RequirePrepared("GenerateRidgePattern");
    extractedTemplate.RemoveAll();
    RidgePatternGenerator& generator = *ridgeGenerator;
    if (!generator.Grow(callback, userData, maxExtra, keepImageFile)) {
        ridgeImage = generator.ridgeImage;  // the partial pattern
        return false;
    }
    // Copied before AddPores runs, for the extraction further down.
    const CBmpImage withoutPores(generator.ridgeImage);

    // Made at canvas size even without pores, because the contact and pressure steps compare its
    // size before using it.
    generator.poreMask.Create(g_CanvasWidth, g_CanvasHeight, 0);
    if (generatePores)
        generator.AddPores(poreDiameter, poreSpacingDivisor, static_cast<double>(0.5f * avgPeriod));
    // ApplyContactRegion restores the mask from this copy before it shifts it.
    unmovedPoreMask = generator.poreMask;
    ridgeImage = generator.ridgeImage;

    if (saveIsoTemplate) {
        // Minutiae come from the pattern without pores.
        CMinutiaeTemplate::ExtractMinutiae(withoutPores, extractedTemplate);
        if (saveSingularities) {
            // The top-left pixel of each singularity's cell.
            const int e = g_Resolution / 125;
            // Cell size in pixels: at 500 dpi it is 4, so a core in cell 30 is stored at pixel
            // 120.
            const SDirMapParams& c = classParams;
            const int cores[2][2] = {{c.cx1, c.cy1}, {c.cx2, c.cy2}};
            const int deltas[2][2] = {{c.dx1, c.dy1}, {c.dx2, c.dy2}};
            // The tables hold two entries, so a larger nc is cut to 2.
            for (int k = 0; k < c.nc && k < 2; ++k)
                extractedTemplate.AddSingularity(static_cast<int16_t>(cores[k][0] * e),
                                                 static_cast<int16_t>(cores[k][1] * e), kSingularityCore);
            for (int k = 0; k < c.nd && k < 2; ++k)
                extractedTemplate.AddSingularity(static_cast<int16_t>(deltas[k][0] * e),
                                                 static_cast<int16_t>(deltas[k][1] * e), kSingularityDelta);
        }
    }
    if (saveRidgePattern)
        chains[kChainStart].cleanRidge = ridgeImage;
    if (saveFrequencyImage) {
        // Ten times the period of each pixel's cell.
        CBmpImage& freq = chains[kChainStart].frequency;
        freq.Create(g_CanvasWidth, g_CanvasHeight, 0);
        const int e = g_Resolution / 125;
        const SGaborGeometry& g = generator.Geometry();
        for (int y = 0; y < g_CanvasHeight; ++y) {
            uint8_t* row = freq.pixels + static_cast<size_t>(y) * g_CanvasWidth;
            // Canvas rows past the last full cell use the last grid row: with cells of 4 pixels
            // and 100 rows, y = 401 would give row 100 and is held to 99.
            const int cellRow = std::min(y / e, g.gridHeight - 1);
            for (int x = 0; x < g_CanvasWidth; ++x) {
                const float value = generator.Cell(std::min(x / e, g.gridWidth - 1), cellRow).period * 10.0f;
                // A period of 9.24 is stored as 92; from 25.5 pixels upwards the byte stays at
                // 255.
                row[x] = static_cast<uint8_t>(std::clamp(RoundHalfAway(value), 0, 255));
            }
        }
    }
    return true;
}
