#pragma once

#include "engine/models/SGaussianModel.h"

class CBmpImage;
class CDirMat;

// Finger size, outline and the quantities that follow from them (step 1). Sizes are canvas
// pixels at the working resolution res; "Ns" below is N x res / 500 in integer arithmetic.

inline constexpr int kFingerCount = 10;  // finger positions 1 .. 10

// Semi-axis ranges at 500 dpi and the half-height of the straight band between the upper and
// the lower quarter-ellipses.
inline constexpr int kMinSideAxis500 = 70;  // a1, a2
inline constexpr int kMaxSideAxis500 = 280;
inline constexpr int kMinTopAxis500 = 90;  // b1
inline constexpr int kMaxTopAxis500 = 340;
inline constexpr int kMinBottomAxis500 = 80;  // b2
inline constexpr int kMaxBottomAxis500 = 120;
inline constexpr int kHalfBand500 = 60;

// Redraws of the size samplers before they give up; valid models need a handful.
inline constexpr int kMaxSizeAttempts = 100000;

// Size models of finger positions 1 .. 10 (index finger - 1) and ratio models (size of finger
// f relative to finger 2 of the same person; entry 1 is all zeros and never sampled). Filled
// on first use by the functions below.
extern SGaussianModel g_FingerSizeModels[kFingerCount];
extern SGaussianModel g_FingerRatioModels[kFingerCount];
void InitFingerSizeModels();
void InitFingerRatioModels();

// A feasible finger size at res for finger 1 .. 10. Every attempt draws one sample of the
// finger's size model (2 RandNormal); redrawn until feasible. Throws std::invalid_argument for
// a finger outside 1 .. 10, std::runtime_error after kMaxSizeAttempts infeasible samples.
void SampleFingerSize(int finger, int* width, int* height);

// The four semi-axes of a finger of the given size. Draws, in order: symmetric: RandUniform,
// RandomInt (vertical split only, 2 outputs); otherwise RandUniform, RandomInt (horizontal),
// RandUniform, RandomInt (vertical), 4 outputs.
void ComputeShapeParameters(int height, int width, int* a1, int* a2, int* b1, int* b2, bool symmetric);

// SampleFingerSize(finger), then ComputeShapeParameters.
void SampleShapeParameters(int finger, int* a1, int* a2, int* b1, int* b2, bool symmetric);

// Semi-axes of finger f of a person whose finger 2 measures baseWidth x baseHeight at res.
// Finger 2 takes the base size and draws only ComputeShapeParameters' values; other fingers
// first draw ratio samples (2 RandNormal each) until the size is feasible. Throws as
// SampleFingerSize.
void SampleShapeParametersTenFingers(int finger, int baseWidth, int baseHeight, int* a1, int* a2, int* b1,
                                     int* b2, bool symmetric);

// Canvas mask (0 inside, 255 outside) of the outline of four quarter-ellipses and a band of
// half-height halfBand, its border distances (g_CanvasArea ints), the mask on the orientation
// grid and the centre of the outline's bounding box. No draws.
void DrawFingerprintMask(int a1, int a2, int b1, int b2, int halfBand, CBmpImage* mask, CBmpImage* gridMask,
                         int* borderDistance, int* centerX, int* centerY);

// The same outputs from the defined cells of a loaded orientation map, the centre being the
// centroid of the inside pixels. Throws std::invalid_argument when the map is smaller than
// the current grid.
void MaskFromDirectionalMap(const CDirMat& map, CBmpImage* mask, CBmpImage* gridMask, int* borderDistance,
                            int* centerX, int* centerY);

// Centre of gravity of the pixels of value 0; (0, 0) without such pixels.
void MaskCentroid(const CBmpImage& mask, int* x, int* y);

// Roll width of a finger whose horizontal semi-axes sum to widthSum (pixels at res):
// 1.5 x widthSum, clamped to [0.4 res, 1.4 res].
double ComputeRollWidth(int widthSum);

// A random average ridge period for the roll width, in [0.01 res, 0.03 res]: wider fingers
// get longer periods. One RandTruncatedGaussian (2 outputs per attempt).
float AverageRidgePeriodFromRollWidth(double rollWidth);
