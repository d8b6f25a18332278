// Class draws, singularity placement and correction strengths.
#include "engine/models/SingularityModels.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

// Placement limits in pixels, the same at every resolution.
constexpr int kCoreMaxDx = 80;
// Rows grow downwards, so a core may lie up to 160 pixels above the centre but only 50 below it.
constexpr int kCoreMaxAbove = 160;
constexpr int kCoreMaxBelow = 50;
constexpr double kTentedMaxDeltaDx = 30.0;

// Reference-frame point that maps onto the shape centre, and the roll width (500 dpi) at which
// one reference pixel is one canvas pixel (0.0022727272727272726 = 1 / 440).
constexpr float kReferenceX = 256.0f;
constexpr float kReferenceY = 240.0f;
constexpr double kInverseReferenceRollWidth = 0.0022727272727272726;

constexpr double kTenFingersLoopSwapProbability = 0.9;

// Tests against the grid globals, so the finger's grid must be current before positions are
// sampled or checked.
bool InsideGrid(int x, int y) {
    return x >= 0 && x < g_GridWidth && y >= 0 && y < g_GridHeight;
}

const SGaussianMixture& MixtureOfClass(int fClass) {
    switch (fClass) {
        case kClassLeftLoop:
            return g_LeftLoopMixture;
        case kClassRightLoop:
            return g_RightLoopMixture;
        case kClassWhorl:
            return g_WhorlMixture;
        default:
            return g_TentedArchMixture;
    }
}

}  // namespace

void CheckFingerClass(int fClass) {
    if (fClass < 0 || fClass >= kClassCount)
        throw std::invalid_argument("fingerprint class " + std::to_string(fClass) + " outside 0 .. 4");
}

int DrawFingerClass(int classDistribution, bool tenFingers, int finger) {
    if (classDistribution < 0 || classDistribution >= kClassDistributionCount)
        throw std::invalid_argument("class distribution " + std::to_string(classDistribution) +
                                    " outside 0 .. 6");
    if (classDistribution == 0) {
        int fClass = RandomNaturalClass();
        if (tenFingers && (fClass == kClassLeftLoop || fClass == kClassRightLoop)) {
            // Both loop classes take this draw whatever the finger, so the number of random values
            // used does not depend on the hand.
            const double u = RandUniform();
            if (u < kTenFingersLoopSwapProbability) {
                if (fClass == kClassLeftLoop && finger <= 5)
                    fClass = kClassRightLoop;
                else if (fClass == kClassRightLoop && finger >= 6)
                    fClass = kClassLeftLoop;
            }
        }
        return fClass;
    }
    if (classDistribution == 1) {
        const int fClass = static_cast<int>(RandUniform() * 5);
        // A draw of 0.59 gives 2.95 and so class 2; the test keeps a draw of exactly 1 inside the
        // range.
        return fClass < 4 ? fClass : 4;
    }
    return classDistribution - 2;
}

// Rejection sampling: a whole vector is drawn, converted to grid cells and tested, and a failed
// one is dropped entirely, so cores and deltas come from one joint sample. The arrays are written
// before the test; when the attempts run out they hold the last rejected placement.
void SampleSingularityPositions(int fClass, int cores[4], int deltas[4], double rollWidth, int centerX,
                                int centerY) {
    CheckFingerClass(fClass);
    InitSingularityModels();
    const SGaussianMixture& mixture = MixtureOfClass(fClass);
    const int cell = GridCellSize(g_Resolution);
    const int centreCol = centerX / cell;
    const int centreRow = centerY / cell;
    const double scale = rollWidth * kInverseReferenceRollWidth;
    const double inverseCell = 1.0 / cell;
    // Rounding comes last, after scaling and the shift to the centre cell. With roll width 440,
    // cells of 8 pixels and centre column 20, x = 296 gives 40 / 8 + 20 = 25.
    auto toCol = [&](float x) { return RoundHalfAway((x - kReferenceX) * scale * inverseCell + centreCol); };
    auto toRow = [&](float y) { return RoundHalfAway((y - kReferenceY) * scale * inverseCell + centreRow); };

    CNFloatVector v;
    for (int attempt = 0; attempt < kMaxSingularityAttempts; ++attempt) {
        mixture.Sample(&v);
        if (fClass == kClassWhorl) {
            cores[0] = toCol(v[0]);
            cores[1] = toRow(v[1]);
            cores[2] = toCol(v[2]);
            cores[3] = toRow(v[3]);
            deltas[0] = toCol(v[4]);
            deltas[1] = toRow(v[5]);
            deltas[2] = toCol(v[6]);
            deltas[3] = toRow(v[7]);
            if (IsValidCorePosition(cores[0], cores[1], centreCol, centreRow) &&
                IsValidSecondCore(cores[0], cores[1], cores[2], cores[3]) &&
                IsValidWhorlSingularities(cores[0], cores[1], cores[2], cores[3], deltas[0], deltas[1],
                                          deltas[2], deltas[3]))
                return;
        } else {
            cores[0] = toCol(v[0]);
            cores[1] = toRow(v[1]);
            deltas[0] = toCol(v[2]);
            deltas[1] = toRow(v[3]);
            if (IsValidCorePosition(cores[0], cores[1], centreCol, centreRow) &&
                IsValidLoopDelta(cores[0], cores[1], deltas[0], deltas[1], fClass))
                return;
        }
    }
    throw std::runtime_error("no valid singularity placement after " +
                             std::to_string(kMaxSingularityAttempts) + " samples for class " +
                             std::to_string(fClass));
}

// The pixel limits are divided as integers, which truncates towards zero and can only tighten
// them: with cells of 12 pixels the column may differ by 6, and the row may lie from 13 above to 4
// below the centre.
bool IsValidCorePosition(int x, int y, int centreCol, int centreRow) {
    const int cell = GridCellSize(g_Resolution);
    const int dy = y - centreRow;
    return InsideGrid(x, y) && std::abs(x - centreCol) <= kCoreMaxDx / cell && dy >= -kCoreMaxAbove / cell &&
           dy <= kCoreMaxBelow / cell;
}

// The delta may share the core's row but not lie above it; for loops it must be strictly on the
// class's side.
bool IsValidLoopDelta(int coreX, int coreY, int deltaX, int deltaY, int fClass) {
    if (!InsideGrid(deltaX, deltaY) || deltaY < coreY)
        return false;
    if (fClass == kClassLeftLoop)
        return coreX < deltaX;
    if (fClass == kClassRightLoop)
        return deltaX < coreX;
    // Arch and tented arch: with cells of 8 pixels a column difference of 3 (24 pixels) passes and
    // 4 (32 pixels) fails.
    const double cell = GridCellSize(g_Resolution);
    return std::abs(deltaX - coreX) * cell < kTentedMaxDeltaDx;
}

// Only the rows are compared, so core 2 may share core 1's row or even its cell.
bool IsValidSecondCore(int /*core1X*/, int core1Y, int core2X, int core2Y) {
    return InsideGrid(core2X, core2Y) && core2Y >= core1Y;
}

// Delta 1 must lie strictly left and delta 2 strictly right of both cores. Rows are compared with
// core 1 only, so a delta may lie above core 2.
bool IsValidWhorlSingularities(int c1x, int c1y, int c2x, int /*c2y*/, int d1x, int d1y, int d2x, int d2y) {
    return InsideGrid(d1x, d1y) && InsideGrid(d2x, d2y) && c1y < d1y && c1y < d2y && d1x < d2x && d1x < c1x &&
           d1x < c2x && c1x < d2x && c2x < d2x;
}

void SetClassParameters(SDirMapParams* rec, bool forced, double rollWidth, int centerX, int centerY) {
    CheckFingerClass(rec->fClass);
    if (!forced) {
        if (rec->fClass == kClassArch) {
            rec->nc = 0;
            rec->nd = 0;
            rec->curv = RandomInt(18, 38);
        } else {
            // Counts and curvature change before the sampling, so if that runs out of attempts the
            // record holds new counts beside its old positions.
            rec->curv = 0;
            rec->nc = rec->nd = rec->fClass == kClassWhorl ? 2 : 1;
            // Preloaded from the record because classes with one core leave the second pairs
            // unwritten, and all eight values are copied back below.
            int cores[4] = {rec->cx1, rec->cy1, rec->cx2, rec->cy2};
            int deltas[4] = {rec->dx1, rec->dy1, rec->dx2, rec->dy2};
            SampleSingularityPositions(rec->fClass, cores, deltas, rollWidth, centerX, centerY);
            rec->cx1 = cores[0];
            rec->cy1 = cores[1];
            rec->cx2 = cores[2];
            rec->cy2 = cores[3];
            rec->dx1 = deltas[0];
            rec->dy1 = deltas[1];
            rec->dx2 = deltas[2];
            rec->dy2 = deltas[3];
        }
    }
    // Cleared for forced records too: each case sets only some strengths, and the others must not
    // survive from an earlier class.
    rec->lc1_0 = rec->lc1_1 = rec->lc1_2 = rec->lc1_3 = 0;
    rec->lc2_0 = rec->lc2_1 = rec->lc2_2 = rec->lc2_3 = 0;
    switch (rec->fClass) {
        // The loop classes mirror each other: the ranges of the positive and negative core
        // corrections swap, and the delta takes the opposite sign. A draw of 10 stands for 2
        // radians.
        case kClassLeftLoop:
            rec->lc1_0 = RandomInt(2, 6);
            rec->lc2_0 = RandomInt(4, 10);
            rec->lc2_2 = RandomInt(0, 6);
            break;
        case kClassRightLoop:
            rec->lc1_0 = RandomInt(4, 10);
            rec->lc2_0 = RandomInt(2, 6);
            rec->lc1_2 = RandomInt(0, 6);
            break;
        // Each core gets both corrections, but delta 1 only a positive and delta 2 only a negative
        // one.
        case kClassWhorl:
            rec->lc1_0 = RandomInt(4, 6);
            rec->lc2_0 = RandomInt(4, 6);
            rec->lc1_1 = RandomInt(2, 6);
            rec->lc2_1 = RandomInt(2, 6);
            rec->lc1_2 = RandomInt(0, 2);
            rec->lc2_3 = RandomInt(0, 2);
            break;
        case kClassTentedArch:
            rec->lc1_0 = RandomInt(2, 5);
            rec->lc2_0 = RandomInt(2, 5);
            rec->lc1_2 = RandomInt(0, 6);
            rec->lc2_2 = RandomInt(0, 6);
            break;
        default:
            break;
    }
}
