#pragma once

#include <cstdint>

// The rendering values drawn once per finger (once per person in ten-fingers mode). The
// first four become the engine fields of the same names for every impression; the three
// ranges are sampled per impression.
struct SRenderingParams {
    double probN = 0.0;       // ridge-line noise probability
    int32_t numScr = 0;       // temporary scratches
    double ridgeProm = 0.0;   // ridge prominence, an integer 1..7
    double vNoise = 0.0;      // valley noise probability
    int32_t pressureMin = 0;  // pressure/dryness levels, within -3..3
    int32_t pressureMax = 0;
    int32_t contrastMin = 0;
    int32_t contrastMax = 0;
    int32_t gammaMin = 0;
    int32_t gammaMax = 0;

    bool operator==(const SRenderingParams&) const = default;
};
