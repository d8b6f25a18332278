#pragma once

#include "engine/models/SDirMapParams.h"
#include "engine/models/SGaussianMixture.h"

// Fingerprint classes and the placement of their cores and deltas (step 2).

enum EFingerClass : int {
    kClassArch = 0,
    kClassLeftLoop = 1,
    kClassRightLoop = 2,
    kClassWhorl = 3,
    kClassTentedArch = 4,
};
inline constexpr int kClassCount = 5;

// Class distributions of a database: 0 natural frequencies, 1 uniform, 2 .. 6 one class only
// (arch, left loop, right loop, whorl, tented arch).
inline constexpr int kClassDistributionCount = 7;

// Rejected singularity samples before SampleSingularityPositions gives up; the mixtures need
// a few attempts for any feasible finger.
inline constexpr int kMaxSingularityAttempts = 100000;

// The singularity mixtures, in a reference frame of 512 x 480 pixels at 500 dpi whose point
// (256, 240) is the shape centre. Loops and tented arch: (core x, core y, delta x, delta y);
// whorl: (core 1, core 2, delta 1, delta 2), each (x, y). Filled by InitSingularityModels.
extern SGaussianMixture g_LeftLoopMixture;
extern SGaussianMixture g_RightLoopMixture;
extern SGaussianMixture g_TentedArchMixture;
extern SGaussianMixture g_WhorlMixture;
void InitSingularityModels();

// Throws std::invalid_argument unless fClass is 0 .. 4.
void CheckFingerClass(int fClass);

// The class of one finger for a class distribution (0 .. 6). Draws: distribution 0 one
// RandomNaturalClass, plus in ten-fingers mode one RandUniform after a loop (with probability
// 0.9 a left loop of fingers 1 .. 5 becomes a right loop, a right loop of fingers 6 .. 10 a
// left loop); distribution 1 one RandUniform; 2 .. 6 nothing. Throws std::invalid_argument
// for a distribution outside 0 .. 6 before drawing.
int DrawFingerClass(int classDistribution, bool tenFingers, int finger);

// Cores (x1, y1, x2, y2) and deltas (likewise) of class fClass in grid cells, for a finger of
// the given roll width and shape centre (canvas pixels). Each attempt draws one mixture sample
// (one RandUniform and 4 or 8 RandNormal); rejected attempts are drawn again. Whorls write all
// eight values; other classes write core 1 and delta 1 only. Arch and tented arch share the
// tented-arch mixture. Throws std::invalid_argument for a class outside 0 .. 4 and
// std::runtime_error after kMaxSingularityAttempts rejections.
void SampleSingularityPositions(int fClass, int cores[4], int deltas[4], double rollWidth, int centerX,
                                int centerY);

// Placement rules, in grid cells. The limits are fixed pixel counts at every resolution.
bool IsValidCorePosition(int x, int y, int centreCol, int centreRow);
bool IsValidLoopDelta(int coreX, int coreY, int deltaX, int deltaY, int fClass);
bool IsValidSecondCore(int core1X, int core1Y, int core2X, int core2Y);
bool IsValidWhorlSingularities(int c1x, int c1y, int c2x, int c2y, int d1x, int d1y, int d2x, int d2y);

// Singularities (unless forced) and correction strengths of rec's class. Draws, in order:
// arch: RandomInt(18, 38) for curv (unless forced); other classes: SampleSingularityPositions
// (unless forced); then the class's strengths, one RandomInt each: left loop lc1_0, lc2_0,
// lc2_2; right loop lc1_0, lc2_0, lc1_2; whorl lc1_0, lc2_0, lc1_1, lc2_1, lc1_2, lc2_3;
// tented arch lc1_0, lc2_0, lc1_2, lc2_2. Strengths not drawn are 0. Forced records keep
// positions, counts and curvature. Throws std::invalid_argument for a class outside 0 .. 4
// before anything changes.
void SetClassParameters(SDirMapParams* rec, bool forced, double rollWidth, int centerX, int centerY);
