#pragma once

#include <cstdint>

#include "foundation/linalg/CNFloatVector.h"

// The look of one kind of sensor surface without a finger: grey level, smooth shading,
// vignetting, blotches, specks and grain. Values near 255 leave a fingerprint as it is.
struct SSurfaceStyle {
    const char* fileName;
    uint32_t seed;
    float baseMin, baseMax;          // overall grey level
    float shadingAmplitude;          // of each low-frequency wave
    float vignetteMin, vignetteMax;  // darkening in the corners
    int blotchCountMax;
    float blotchRadiusMin, blotchRadiusMax;  // pixels
    float blotchDepth;
    int speckCountMax;
    float speckDepth;
    float grain;  // deviation of the per-pixel noise
};

// One width x height surface image, row by row, drawn from the process-wide generator.
void SynthesizeSurface(const SSurfaceStyle& style, int width, int height, CNFloatVector& out);
