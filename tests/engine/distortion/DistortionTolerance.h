#pragma once

// The measures of a fast distortion path against the plain references of DistortionReference.h,
// with the bounds it must keep: orientations within 0.1 degree, frequency values within 0.5 %,
// minutiae within 0.25 pixel and 0.5 degree.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/distortion/SkinDistortion.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/CBmpImage.h"
#include "tests/engine/distortion/DistortionReference.h"

namespace distortion_tolerance {

inline constexpr double kMaxOrientationDegrees = 0.1;
inline constexpr double kMaxFrequencyShare = 0.005;
inline constexpr double kFrequencyNoiseShare = 1e-4;  // below it a byte keeps its own sample
inline constexpr double kMaxMinutiaPixels = 0.25;
inline constexpr double kMaxMinutiaDegrees = 0.5;
inline constexpr double kRadToDeg = 180.0 / std::numbers::pi;

// Orientation map: the largest turn between defined cells (modulo a half turn) and the cells
// defined in only one of the maps.
struct SOrientationDifference {
    double worstDegrees = 0.0;
    int worstRow = 0, worstCol = 0;
    int definedMismatch = 0;
};

inline SOrientationDifference CompareOrientations(const CDirMat& fast, const CDirMat& reference) {
    SOrientationDifference d;
    for (int j = 0; j < reference.GetHeight(); ++j)
        for (int k = 0; k < reference.GetWidth(); ++k) {
            const double a = fast.GetAt(k, j);
            const double b = reference.GetAt(k, j);
            if ((a == kUndefinedAngle) != (b == kUndefinedAngle)) {
                ++d.definedMismatch;
                continue;
            }
            if (b == kUndefinedAngle)
                continue;
            const double turn = std::fabs(std::remainder(a - b, std::numbers::pi)) * kRadToDeg;
            if (!(turn <= d.worstDegrees)) {
                d.worstDegrees = turn;
                d.worstRow = j;
                d.worstCol = k;
            }
        }
    return d;
}

// Frequency image: each byte must be the truncation of a value within 0.5 % of the reference's,
// the bilinear sample (itself truncated) times the stretch. Where the reference's source point
// lies within 0.01 pixel of one of the sample's steps, a fast source point may read the sample
// on its other side, an image difference judged like one: the byte is then held to the
// reference's stretch of that sample, and such pixels may make at most 0.1 %.
struct SFrequencyDifference {
    double worstShare = 0.0;  // relative distance of the byte's values from the reference value
    int worstX = 0, worstY = 0;
    int64_t sampleMoved = 0;  // best explained by another sample near the source point
    int64_t unexplained = 0;  // no sample near the source point explains the byte
    int64_t definedMismatch = 0;
    int64_t pixels = 0;
};

// Relative distance of v from the values [b, b + 1) that truncate to byte b (255: from 255 up).
inline double ByteDistance(uint8_t b, double v) {
    const double lo = b;
    const double hi = b == 255 ? std::numeric_limits<double>::infinity() : b + 1.0;
    if (v >= lo && v < hi)
        return 0.0;
    if (v <= 0.0)
        return std::numeric_limits<double>::infinity();
    return (v < lo ? lo - v : v - hi) / v;
}

// reference holds the values of freq through the distortion d, whose orientations come from map.
inline SFrequencyDifference CompareFrequencies(
    const CBmpImage& fast, const std::vector<distortion_reference::SReferenceFrequency>& reference,
    const CDirMat& map, const CBmpImage& freq, const SDistortionParams& dist) {
    SFrequencyDifference d;
    d.pixels = fast.pixelCount;
    for (int i = 0; i < fast.pixelCount; ++i) {
        const uint8_t b = fast.pixels[i];
        distortion_reference::SReferenceFrequency r = reference[static_cast<size_t>(i)];
        if (r.sample == 0) {
            if (b == 0)
                continue;
            distortion_reference::CompleteReferenceFrequency(map, dist, &r);
        }
        if (!r.defined) {
            if (b != 0)
                ++d.definedMismatch;
            continue;
        }
        double best = ByteDistance(b, r.sample * r.stretch);
        int bestStep = 0;
        // A byte that the same sample explains up to the solver's and the rounding's noise keeps it.
        if (best > kFrequencyNoiseShare) {
            int low = 0;
            int high = 0;
            distortion_reference::ReferenceSampleRange(freq, r.source, &low, &high);
            for (int sample = low; sample <= high; ++sample) {
                const double share = ByteDistance(b, sample * r.stretch);
                if (share < best) {
                    best = share;
                    bestStep = sample - r.sample;
                }
            }
        }
        if (best > kMaxFrequencyShare)
            ++d.unexplained;
        else if (bestStep != 0)
            ++d.sampleMoved;
        if (!(best <= d.worstShare)) {
            d.worstShare = best;
            d.worstX = i % fast.width;
            d.worstY = i / fast.width;
        }
    }
    return d;
}

// Minutiae: the fast template's positions are rounded, so a position is as far from the
// reference's as the nearest point that rounds to it.
struct SMinutiaDifference {
    double worstPixels = 0.0;
    double worstDegrees = 0.0;
    int worstPixelsId = 0, worstDegreesId = 0;
    int unmatched = 0;  // reference minutiae without a fast one of the same id and type
};

inline double RoundedDistance(int rounded, double v) {
    return std::max(0.0, std::fabs(rounded - v) - 0.5);
}

inline SMinutiaDifference CompareMinutiae(
    const CMinutiaeTemplate& fast, const std::vector<distortion_reference::SReferenceMinutia>& reference) {
    SMinutiaDifference d;
    std::map<int32_t, const SMinutia*> byId;
    for (const SMinutia& m : fast.minutiae)
        byId[m.id] = &m;
    for (const distortion_reference::SReferenceMinutia& r : reference) {
        const auto it = byId.find(r.id);
        if (it == byId.end() || it->second->type != r.type) {
            ++d.unmatched;
            continue;
        }
        const SMinutia& m = *it->second;
        const double px = std::max(RoundedDistance(m.x, r.x), RoundedDistance(m.y, r.y));
        if (px > d.worstPixels) {
            d.worstPixels = px;
            d.worstPixelsId = r.id;
        }
        const double deg = std::fabs(std::remainder(static_cast<double>(m.angle) - r.angle, 360.0));
        if (!(deg <= d.worstDegrees)) {
            d.worstDegrees = deg;
            d.worstDegreesId = r.id;
        }
    }
    return d;
}

}  // namespace distortion_tolerance
