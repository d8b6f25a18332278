#pragma once

#include <cstdint>
#include <vector>

#include "foundation/linalg/CNFloatVector.h"

// The look of one kind of sensor surface without a finger: grey level, smooth shading,
// vignetting, blotches and specks (those of the surface itself stay in place from one
// image to the next, others come and go) and grain. Values near 255 leave a fingerprint as
// it is.
struct SSurfaceStyle {
    const char* fileName;
    uint32_t seed;
    float baseMin, baseMax;          // overall grey level
    float shadingAmplitude;          // of each low-frequency wave
    float vignetteMin, vignetteMax;  // darkening in the corners
    int fixedBlotches, looseBlotchesMax;
    float blotchRadiusMin, blotchRadiusMax;  // pixels
    float blotchDepth;
    int fixedSpecks, looseSpecksMax;
    float speckDepth;
    float grain;  // deviation of the per-pixel noise
};

// A soft round spot: depth * exp(-d^2 / (2 radius^2)) around its centre.
struct SSurfaceSpot {
    float x, y, radius, depth;
};

// The blotches and specks of the surface itself, drawn once per style.
std::vector<SSurfaceSpot> DrawFixedSpots(const SSurfaceStyle& style, int width, int height);

// One width x height surface image, row by row, drawn from the process-wide generator.
void SynthesizeSurface(const SSurfaceStyle& style, const std::vector<SSurfaceSpot>& fixedSpots, int width,
                       int height, CNFloatVector& out);
