#pragma once

#include "engine/render/SSpeckleShape.h"
#include "engine/ridge/GradientNoise.h"

class CBmpImage;

// Step 8 of the generation: the black-and-white ridge pattern becomes a grey impression with a
// smooth texture, temporary scratches, a grey profile across the ridge edges, white speckles
// on the ridges and dark ones in the valleys (stronger near the fingerprint border), a
// resolution-dependent smoothing and a final lightening by the texture.

// The step's parameters, the probabilities already converted for the working resolution.
struct SNoiseRenderParams {
    int resolution = 500;           // dpi
    double speckleProbability = 0;  // p1, from the noise probability
    double valleyProbability = 0;   // p2, from the valley noise probability
    double speckleCap = 0;          // p3, from min(3 x noise probability, 0.9): cap away from the border
    int scratchCount = 0;
    double ridgeProminence = 0;
};

// Darkness threshold of the ridge pixels in the distance images.
inline constexpr int kRidgeThreshold = 20;
// Scale of the texture: four noise periods across the image.
inline constexpr double kTextureFrequency = 4.0;
inline constexpr double kTexturePersistence = 0.5;
inline constexpr int kTextureOctaves = 3;
// Rendering lengths at 500 dpi, scaled as N x res / 500.
inline constexpr int kScratchMargin500 = 60;  // also the longest scratch
inline constexpr int kScratchMinLength500 = 15;
inline constexpr int kScratchMaxHalfWidth500 = 3;
inline constexpr int kBorderNoiseBand500 = 30;  // speckles grow likelier within this distance
// Speckles of the ridges are damped up to this ridge depth (pixels at 500 dpi).
inline constexpr double kMaxProminenceDepth = 6.0;
// 15 degrees in radians, the step of the scratch directions.
inline constexpr double kScratchAngleStep = 0.2617993875;
inline constexpr int kScratchDirections = 12;

// out becomes in rendered with noise. borderDistance holds one distance from the fingerprint
// border per pixel of in; speckles must be built for rows of in's width. Draws, in order: the
// texture's tables (767), per scratch its row, column, direction, length and width (5), per
// pixel of the speckle sweep one or two draws each followed by a shape draw when it paints.
// An empty in gives an empty out without drawing. Throws std::invalid_argument when in is too
// small for its scratches or speckle border, and std::logic_error when speckles or border
// distances are missing.
void RenderNoise(const CBmpImage& in, CBmpImage& out, const SNoiseRenderParams& params,
                 const int* borderDistance, const SSpeckleTable& speckles);

// One white temporary scratch from (col, row): a tapered line of one of 12 directions (15
// degree steps), length res x 15/500 .. res x 60/500 and width 2 (res/500 .. res x 3/500).
// Three draws: direction, length, half-width. The caller keeps it inside the image.
void DrawNoiseScratch(CBmpImage* image, int row, int col, int res);

// texture (width x height) = trunc((1 - t)^2 x 255) with t the turbulence at (4 col / width,
// 4 row / height), 0.5 persistence, 3 octaves, of the current gradient-noise tables.
void RenderTexture(CBmpImage* texture, int width, int height);

// RenderTexture on the given vector path (every path gives the same bits);
// std::invalid_argument when the processor lacks it.
void RenderTextureOnPath(CBmpImage* texture, int width, int height, EVectorPath path);

// 1 where BinaryDistanceImage(src, t, false) is 1, else 0: the pixels lighter than t on the
// image's frame or with an 8-neighbour not lighter than t (the valley's first pixels).
CBmpImage ValleyEdgeImage(const CBmpImage& src, int t);

// The grey profile across the ridge edges: a ridge pixel at distance a from the valleys and a
// valley pixel touching a ridge (valley distance 1) move half-way to 255 - o, with o growing
// with the texture and the depth. valleyDistance may be a valley-edge image.
void ApplyRidgeProfile(CBmpImage* image, const CBmpImage& ridgeDistance, const CBmpImage& valleyDistance,
                       const CBmpImage& texture, int res);

// The speckle sweep over the pixels at least res/500 + 1 from the image edge, in row order.
void ScatterSpeckles(CBmpImage* image, const CBmpImage& ridgeDistance, const CBmpImage& texture,
                     const int* borderDistance, const SNoiseRenderParams& params,
                     const SSpeckleTable& speckles);

// Smoothing for the resolution: 2 x 2 mean at 250 dpi, 3 x 3 mean at 500 dpi, weighted 5 x 5
// mean otherwise.
void SmoothForResolution(CBmpImage* image, int res);

// image lightened towards 255 by q = round(before x texture / 255), before being the image
// before the speckles: image = ((255 - q) image + 255 q) / 255.
void ApplyFinalLightening(CBmpImage* image, const CBmpImage& before, const CBmpImage& texture);
