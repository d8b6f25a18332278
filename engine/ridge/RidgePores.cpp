// Sweat pores stamped along the skeleton of the grown ridges at drifting intervals, with
// drifting diameters and small drifting shifts across the ridge.
#include "engine/ridge/RidgePores.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/dirmat/CDirMat.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"
#include "platform/math/Elementary.h"

namespace {

constexpr double kMillimetresToInches = 0.03937007874015748;
// The pore's brightness falls off over this many millimetres at its rim.
constexpr double kRimMillimetres = 0.002;
// About one candidate in ten stays without a pore.
constexpr double kPoreProbability = 0.9;
// Spacing and diameter move to new targets over six candidates, the shift over four.
constexpr int kSpacingCandidates = 6;
constexpr int kShiftCandidates = 4;
constexpr double kDiameterDrift = 0.02;  // millimetres either way
constexpr float kShiftDeviations = 2.0f;

}  // namespace

// --- Skeleton walker ---

RidgeWalker::RidgeWalker(const CBmpImage& skeletonImage) {
    const int w = skeletonImage.width;
    const int h = skeletonImage.height;
    visited.Create(w, h, 0);
    skeleton.Create(w, h, 255);
    skeleton.CopyData(skeletonImage);
    followIter.Init(w, 1, 1, w - 2, h - 2);
    scanIter.Init(w, 1, 1, w - 2, h - 2);
}

bool RidgeWalker::IsEndPoint(int pixelIndex) const {
    if (skeleton.pixels[pixelIndex] != 0)
        return false;
    int free = 0;
    for (const int offset : scanIter.offsets8)
        free += IsFree(pixelIndex + offset);
    return free == 1;
}

namespace {

// Index of the first byte in row[from .. to] (inclusive) that is 0 in both images, or -1; eight
// bytes a step.
int FirstFreeInRow(const uint8_t* skeleton, const uint8_t* visited, int from, int to) {
    int x = from;
    for (; x + 8 <= to + 1; x += 8) {
        uint64_t s, v;
        std::memcpy(&s, skeleton + x, sizeof s);
        std::memcpy(&v, visited + x, sizeof v);
        const uint64_t z = s | v;
        if (((z - 0x0101010101010101ull) & ~z & 0x8080808080808080ull) == 0)
            continue;  // no zero byte among the eight
        for (int j = x; j < x + 8; ++j)
            if ((skeleton[j] | visited[j]) == 0)
                return j;
    }
    for (; x <= to; ++x)
        if ((skeleton[x] | visited[x]) == 0)
            return x;
    return -1;
}

}  // namespace

int RidgeWalker::Next() {
    if (skeleton.width < 3 || skeleton.height < 3)
        return kNoSegmentLeft;
    const int w = skeleton.width;
    if (following) {
        const int x = followIter.GetX();
        const int y = followIter.GetY();
        for (int code = 0; code < 8; ++code) {
            // A neighbour off the walking rectangle is not taken: the walk could not move there.
            const int nx = x + SImageRegionIter::kDx8[code];
            const int ny = y + SImageRegionIter::kDy8[code];
            if (nx < followIter.x0 || nx > followIter.x1 || ny < followIter.y0 || ny > followIter.y1 ||
                !IsFree(followIter.GetPos() + followIter.offsets8[code]))
                continue;
            followIter.Move8(static_cast<int8_t>(code));
            visited.pixels[followIter.GetPos()] = 255;
            return followIter.GetPos();
        }
        following = false;
        return kSegmentEnded;
    }
    // Every found start is marked, so a scan that finds nothing new ends the walk. Only a free
    // skeleton pixel can be an end point, so the scan skips to the free ones.
    for (;;) {
        int y = scanIter.GetY();
        int x = scanIter.GetX();
        for (; y <= scanIter.y1; ++y, x = scanIter.x0) {
            const uint8_t* s = skeleton.pixels + y * w;
            const uint8_t* v = visited.pixels + y * w;
            for (;;) {
                x = FirstFreeInRow(s, v, x, scanIter.x1);
                if (x < 0)
                    break;
                const int p = y * w + x;
                if (IsEndPoint(p)) {
                    scanIter.SetPos(x, y);
                    visited.pixels[p] = 255;
                    following = true;
                    followIter.SetLinearPos(p);
                    foundInThisScan = true;
                    return p;
                }
                ++x;
            }
        }
        scanIter.SetPos(scanIter.x1, scanIter.y1);  // where a scan through the last pixel stops
        if (!foundInThisScan)
            return kNoSegmentLeft;
        scanIter.Reset();
        foundInThisScan = false;
    }
}

// --- Pores ---

void StampPoreAt(RidgePatternGenerator* generator, CBmpImage* poreMask, int x, int y, double diameter) {
    CBmpImage& ridge = generator->ridgeImage;
    const int w = ridge.width;
    const int h = ridge.height;
    const int res = generator->Resolution();
    const double r = static_cast<double>(static_cast<long double>(res) * static_cast<long double>(diameter) *
                                         static_cast<long double>(kMillimetresToInches) * 0.5L);
    const int a = static_cast<int>(std::ceil(r));
    const double slope = 1.0 / (res * kRimMillimetres);
    const bool maskFits = poreMask != nullptr && poreMask->width == w && poreMask->height == h;

    for (int i = -(a + 1); i <= a + 1; ++i) {
        const double fy = std::max(0.0, (r - std::abs(i)) * slope);
        const int py = y + i;
        for (int j = -(a + 1); j <= a + 1; ++j) {
            const double fx = std::max(0.0, (r - std::abs(j)) * slope);
            const double f = fx * fy;
            const double u = RandUniform();
            const int px = x + j;
            if (u > f || px < 0 || px >= w || py < 0 || py >= h)
                continue;
            const double g = std::min(255.0, (f - u) * f * 255.0);
            const int index = py * w + px;
            if (g > ridge.pixels[index])
                ridge.pixels[index] = static_cast<uint8_t>(g);
            if (maskFits)
                poreMask->pixels[index] = 255;
        }
    }
}

void StampPore(RidgePatternGenerator* generator, CBmpImage* poreMask, int pixelIndex, double diameter) {
    const int w = generator->ridgeImage.width;
    if (w <= 0)
        return;
    StampPoreAt(generator, poreMask, pixelIndex % w, pixelIndex / w, diameter);
}

void RidgePatternGenerator::AddPores(double diameter, double spacingDivisor, double shiftAmplitude) {
    if (!(spacingDivisor > 0.0) || !std::isfinite(spacingDivisor) || !std::isfinite(diameter))
        throw std::invalid_argument("RidgePatternGenerator::AddPores: spacing divisor not positive");
    const int w = ridgeImage.width;
    const int h = ridgeImage.height;
    if (w <= 0 || h <= 0)
        return;
    if (poreMask.width != w || poreMask.height != h)
        poreMask.Create(w, h, 0);

    const int o = RoundHalfAway(resolution / spacingDivisor);  // base spacing in skeleton points

    CBmpImage binary(ridgeImage);
    for (int i = 0; i < binary.pixelCount; ++i)
        binary.pixels[i] = binary.pixels[i] < 128 ? 0 : 255;
    CBmpImage skeleton;
    ThinImage(binary, &skeleton, 0);
    RidgeWalker walker(skeleton);

    double currentDiameter = diameter;
    double oldDiameter = diameter;
    double newDiameter = diameter;
    int spacing = o;
    int oldSpacing = o;
    int newSpacing = o;
    int counter = 0;  // the first segment starts without a phase draw
    int sixCountdown = kSpacingCandidates;
    float oldShift = 0.0f;
    float newShift = 0.0f;
    int fourCountdown = kShiftCandidates;
    double shift = 0.0;
    const float amplitude = static_cast<float>(shiftAmplitude);

    for (;;) {
        const int p = walker.Next();
        if (p == RidgeWalker::kNoSegmentLeft)
            break;
        if (p == RidgeWalker::kSegmentEnded) {
            // A random phase in 0..spacing-2 for the next segment.
            counter =
                spacing < 2 ? 0 : std::min(static_cast<int>(RandUniform() * (spacing - 1)), spacing - 2);
            continue;
        }
        if (counter != spacing) {
            ++counter;
            continue;
        }

        // A candidate, shifted across the ridge (the ridge runs along (cos t, -sin t)).
        const int x = p % w;
        const int y = p / w;
        const double t =
            orientationField != nullptr ? orientationField->InterpolateAtPixel(x, y) : kUndefinedAngle;
        const double dx = t != kUndefinedAngle ? -corvel::math::Sin(t) : 0.0;
        const double dy = t != kUndefinedAngle ? -corvel::math::Cos(t) : 0.0;
        const int xs = RoundHalfAway(x + shift * dx);
        const int ys = RoundHalfAway(y + shift * dy);
        if (RandUniform() < kPoreProbability)
            StampPoreAt(this, &poreMask, xs, ys, currentDiameter);

        counter = 0;
        if (--sixCountdown == 0) {
            oldSpacing = newSpacing;
            const int n = 2 * (o / 3) + 1;
            newSpacing = (o - o / 3) + std::min(static_cast<int>(RandUniform() * n), n - 1);
            oldDiameter = newDiameter;
            newDiameter = (diameter - kDiameterDrift) +
                          RandUniform() * ((diameter + kDiameterDrift) - (diameter - kDiameterDrift));
            sixCountdown = kSpacingCandidates;
        }
        const int k = sixCountdown;
        spacing = RoundHalfAway((oldSpacing * k + (kSpacingCandidates - k) * newSpacing) * (1.0 / 6.0));
        currentDiameter = ((kSpacingCandidates - k) * newDiameter + k * oldDiameter) * (1.0 / 6.0);

        if (--fourCountdown == 0) {
            oldShift = newShift;
            fourCountdown = kShiftCandidates;
            newShift = RandTruncatedGaussian(-amplitude, amplitude, kShiftDeviations);
        }
        const int j = fourCountdown;
        shift =
            (static_cast<float>(kShiftCandidates - j) * newShift + static_cast<float>(j) * oldShift) * 0.25;
    }
}
