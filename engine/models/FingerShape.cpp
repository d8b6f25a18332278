// Finger size and ratio models and the semi-axes drawn from them.
#include "engine/models/FingerShape.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

SGaussianModel g_FingerSizeModels[kFingerCount];
SGaussianModel g_FingerRatioModels[kFingerCount];

namespace {

// Per finger: mean s0, mean s1, transform[0][0], [0][1], [1][0], [1][1].
constexpr float kFingerSizeTable[kFingerCount][6] = {
    {342.1058f, 475.7442f, 4.9031f, -13.9528f, 33.4943f, 11.7701f},
    {253.5500f, 437.7000f, -19.8140f, 9.1005f, 18.5825f, 40.4584f},
    {253.3058f, 441.0231f, -24.5195f, 5.2452f, 9.7873f, 45.7525f},
    {246.5346f, 441.6154f, -26.0664f, 7.1990f, 12.1133f, 43.8605f},
    {217.2635f, 404.0846f, -27.8710f, 3.2297f, 7.7700f, 67.0520f},
    {344.9481f, 472.4846f, 6.5472f, -16.4098f, 35.3382f, 14.0992f},
    {214.9019f, 401.0904f, -27.7532f, 3.8109f, 9.0658f, 66.0237f},
    {245.7404f, 432.0365f, -26.8139f, 5.6503f, 10.9194f, 51.8189f},
    {252.6077f, 454.0942f, -23.4519f, 7.0182f, 11.4336f, 38.2062f},
    {249.7711f, 447.5962f, -21.4591f, 8.8229f, 18.0167f, 43.8202f},
};

// Width and height relative to finger 2 of the same person.
constexpr float kFingerRatioTable[kFingerCount][6] = {
    {1.3552f, 1.0963f, 0.0566f, -0.0819f, 0.1008f, 0.0697f},
    {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0031f, 1.0108f, -0.0687f, 0.0448f, 0.0549f, 0.0842f},
    {0.9749f, 1.0126f, -0.0686f, 0.0411f, 0.0513f, 0.0857f},
    {0.8598f, 0.9235f, -0.0981f, 0.0080f, 0.0108f, 0.1329f},
    {1.3653f, 1.0885f, 0.0591f, -0.0807f, 0.0948f, 0.0694f},
    {0.8498f, 0.9188f, -0.0918f, 0.0133f, 0.0206f, 0.1420f},
    {0.9723f, 0.9905f, -0.0804f, 0.0327f, 0.0443f, 0.1089f},
    {1.0011f, 1.0424f, -0.0615f, 0.0589f, 0.0719f, 0.0750f},
    {0.9868f, 1.0257f, -0.0570f, 0.0280f, 0.0423f, 0.0860f},
};

// Each model set has its own flag because the two are filled independently: SampleFingerSize fills
// the size models alone, SampleShapeParametersTenFingers the ratio models alone.
bool g_sizeModelsReady = false;
bool g_ratioModelsReady = false;

// Splits each row in place: the first two floats go to Set as the mean, the four from table[f] + 2
// as the transform. Both tables must therefore keep the column order given above.
void FillModels(SGaussianModel* models, const float (*table)[6]) {
    for (int f = 0; f < kFingerCount; ++f)
        models[f].Set(2, table[f], table[f] + 2);
}

// Runs before finger - 1 is used as an index, so 0 or 11 throws instead of reaching past the ten
// models.
void CheckFinger(int finger) {
    if (finger < 1 || finger > kFingerCount)
        throw std::invalid_argument("finger position " + std::to_string(finger) + " outside 1 .. 10");
}

int Scaled(int length500) {
    return ScaleLength500(length500, g_Resolution);
}

// The limits are the smallest and largest totals the semi-axes can form: at 500 dpi width 140 ..
// 560 and height 290 .. 580 (90 + 120 + 80 and 340 + 120 + 120). Each part is scaled before it is
// summed, as in ComputeShapeParameters, so rounding agrees and a size accepted here can be split
// with every axis in range.
bool IsFeasibleSize(int w, int h) {
    const int band2 = 2 * Scaled(kHalfBand500);
    return w >= 2 * Scaled(kMinSideAxis500) && w <= 2 * Scaled(kMaxSideAxis500) &&
           h >= Scaled(kMinTopAxis500) + band2 + Scaled(kMinBottomAxis500) &&
           h <= Scaled(kMaxTopAxis500) + band2 + Scaled(kMaxBottomAxis500);
}

void Clamp(int* v, int lo, int hi) {
    if (*v < lo)
        *v = lo;
    if (*v > hi)
        *v = hi;
}

[[noreturn]] void ThrowNoFeasibleSize(int finger) {
    throw std::runtime_error("no feasible finger size after " + std::to_string(kMaxSizeAttempts) +
                             " draws for finger " + std::to_string(finger));
}

}  // namespace

// Fills the models once; changes made to them after the first call are kept by later calls.
void InitFingerSizeModels() {
    if (g_sizeModelsReady)
        return;
    FillModels(g_FingerSizeModels, kFingerSizeTable);
    g_sizeModelsReady = true;
}

void InitFingerRatioModels() {
    if (g_ratioModelsReady)
        return;
    FillModels(g_FingerRatioModels, kFingerRatioTable);
    g_ratioModelsReady = true;
}

// Rejection sampling: width and height are written only for an accepted sample and stay untouched
// when the function throws.
void SampleFingerSize(int finger, int* width, int* height) {
    CheckFinger(finger);
    InitFingerSizeModels();
    const SGaussianModel& model = g_FingerSizeModels[finger - 1];
    CNFloatVector s;
    for (int attempt = 0; attempt < kMaxSizeAttempts; ++attempt) {
        model.Sample(&s);
        // The sample becomes a size at 500 dpi first. The mean of finger 2 gives 1.6 x 253.55 =
        // 405.68, so 406 - 100 = 306 wide, and 1.5 x 437.7 = 656.55, so 657 - 170 = 487 high.
        const int w500 = RoundHalfAway(1.6 * s[0]) - 100;
        const int h500 = RoundHalfAway(1.5f * s[1]) - 170;
        // Multiplying before dividing keeps the integer scaling accurate; the fraction is dropped,
        // so 306 at 400 dpi becomes 244.
        const int w = w500 * g_Resolution / 500;
        const int h = h500 * g_Resolution / 500;
        if (IsFeasibleSize(w, h)) {
            *width = w;
            *height = h;
            return;
        }
    }
    ThrowNoFeasibleSize(finger);
}

void ComputeShapeParameters(int height, int width, int* a1, int* a2, int* b1, int* b2, bool symmetric) {
    const int minSide = Scaled(kMinSideAxis500);
    const int maxSide = Scaled(kMaxSideAxis500);
    const int minTop = Scaled(kMinTopAxis500);
    const int maxTop = Scaled(kMaxTopAxis500);
    const int minBottom = Scaled(kMinBottomAxis500);
    const int maxBottom = Scaled(kMaxBottomAxis500);
    if (symmetric) {
        *a1 = width / 2;
        *a2 = width / 2;
    } else {
        // u decides which side is drawn and which takes the rest, and is drawn before r; swapping
        // the two changes the result for a given random sequence.
        const double u = RandUniform();
        // The bounds keep the remainder in range too. At 500 dpi a width of 306 gives 70 .. 236, a
        // width of 500 gives 220 .. 280, and width - r then spans the same interval.
        const int r = RandomInt(std::max(minSide, width - maxSide), std::min(width - minSide, maxSide));
        if (u <= 0.5) {
            *a1 = r;
            *a2 = width - r;
        } else {
            *a2 = r;
            *a1 = width - r;
        }
    }
    const double u2 = RandUniform();
    const int band2 = 2 * Scaled(kHalfBand500);
    // Same scheme for the height without the straight band. For 487 at 500 dpi, 367 is left to
    // share: b1 is drawn from 247 .. 287 and b2 gets 120 .. 80, or b2 is drawn from 80 .. 120 and
    // b1 gets the rest.
    if (u2 <= 0.5) {
        *b1 = RandomInt(std::max(minTop, height - maxBottom - band2),
                        std::min(maxTop, height - minBottom - band2));
        *b2 = height - band2 - *b1;
    } else {
        *b2 = RandomInt(std::max(minBottom, height - maxTop - band2),
                        std::min(maxBottom, height - minTop - band2));
        *b1 = height - band2 - *b2;
    }
    // Matters for sizes that skipped IsFeasibleSize, such as a caller's base size. The axes then
    // no longer add up to the size: a symmetric width of 100 at 500 dpi gives 50 + 50, raised to
    // 70 + 70.
    Clamp(a1, minSide, maxSide);
    Clamp(a2, minSide, maxSide);
    Clamp(b1, minTop, maxTop);
    Clamp(b2, minBottom, maxBottom);
}

void SampleShapeParameters(int finger, int* a1, int* a2, int* b1, int* b2, bool symmetric) {
    int w = 0;
    int h = 0;
    SampleFingerSize(finger, &w, &h);
    // Height comes before width here, the reverse of SampleFingerSize; both are ints, so a swap
    // would compile silently.
    ComputeShapeParameters(h, w, a1, a2, b1, b2, symmetric);
}

void SampleShapeParametersTenFingers(int finger, int baseWidth, int baseHeight, int* a1, int* a2, int* b1,
                                     int* b2, bool symmetric) {
    CheckFinger(finger);
    InitFingerRatioModels();
    int w = baseWidth;
    int h = baseHeight;
    // Finger 2 is the reference and has an all-zero ratio row, which could only yield infeasible
    // zero sizes. Its base size is passed on without a feasibility test.
    if (finger != 2) {
        // The base goes back to 500 dpi in floating point, so no fraction is lost before the ratio
        // is applied. For a base 306 wide, the mean ratio of finger 1 gives 1.3552 x 306 = 414.7,
        // rounded to 415.
        const double sx = baseWidth * 500.0 / g_Resolution;
        const double sy = baseHeight * 500.0 / g_Resolution;
        const SGaussianModel& model = g_FingerRatioModels[finger - 1];
        CNFloatVector r;
        bool found = false;
        for (int attempt = 0; attempt < kMaxSizeAttempts && !found; ++attempt) {
            model.Sample(&r);
            w = RoundHalfAway(r[0] * sx) * g_Resolution / 500;
            h = RoundHalfAway(r[1] * sy) * g_Resolution / 500;
            found = IsFeasibleSize(w, h);
        }
        // Tests the flag, not the attempt count, so a success on the last attempt still counts.
        if (!found)
            ThrowNoFeasibleSize(finger);
    }
    ComputeShapeParameters(h, w, a1, a2, b1, b2, symmetric);
}

double ComputeRollWidth(int widthSum) {
    const double lo = 200.0 * g_Resolution / 500.0;
    const double hi = 700.0 * g_Resolution / 500.0;
    return std::clamp(1.5 * widthSum, lo, hi);
}

// Maps the roll width linearly to the lower end of a window a quarter of the period range wide. At
// 500 dpi, lo = 210, hi = 700, pmin = 5, pmax = 15 and h = 2.5, so a roll width of 459 gives f =
// 249 / 490 x 7.5 + 5 = 8.81 and the window 8.81 .. 11.31.
float AverageRidgePeriodFromRollWidth(double rollWidth) {
    const float lo = static_cast<float>(ComputeRollWidth(2 * Scaled(kMinSideAxis500)));
    const float hi = static_cast<float>(ComputeRollWidth(2 * Scaled(kMaxSideAxis500)));
    const float res = static_cast<float>(g_Resolution);
    const float pmin = 0.01f * res;
    const float pmax = 0.03f * res;
    const float h = (pmax - pmin) * 0.25f;
    const float rollRange = hi - lo;
    // Leaving out h keeps the window of the widest finger, 12.5 .. 15 at 500 dpi, below pmax.
    // rollWidth is not clamped here, so it must lie in lo .. hi for the window to stay within pmin
    // .. pmax.
    const float periodRange = pmax - h - pmin;
    const float f = static_cast<float>((rollWidth - lo) / rollRange * periodRange + pmin);
    return RandTruncatedGaussian(f, f + h, 2.0f / 3.0f);
}
