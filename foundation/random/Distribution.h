#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/random/RoundHalfAway.h"

class CArchive;

// One distributed parameter of a database: a kind, a range and a shape, drawn from the
// process-wide random stream.

enum EDistributionType : int {
    kDistUniform = 0,
    kDistGaussian = 1,
    kDistPareto = 2,
    kDistSymmetricPareto = 3,
};
inline constexpr int kDistributionTypeCount = 4;

// Names shown to users, in type order.
extern const char* const g_DistributionTypeNames[kDistributionTypeCount];

struct SDistribution {
    int type = kDistUniform;
    double min = 0.0;
    double max = 1.0;
    // Gaussian: standard deviations in the half range; Pareto kinds: the exponent alpha.
    double shape = 1.0;

    SDistribution() = default;
    SDistribution(int type_, double min_, double max_, double shape_)
        : type(type_), min(min_), max(max_), shape(shape_) {}

    // One value; 0.0 without drawing when !(min < max) or the type is unknown.
    double Sample() const;
    // Shape slider position 0..100 and back (the two mappings are inverse up to rounding).
    int GetShapeSliderPos() const;
    void SetShapeFromSlider(int pos);
    // The 28-byte archive form; loading assigns type last, and a short read raises the
    // archive's end-of-file exception with the values read so far kept.
    void Serialize(CArchive& ar);
    // "[T=%d,s=%g,m=%g,M=%g]" with type, shape, min, max (C locale).
    std::string ToString() const;

    bool operator==(const SDistribution&) const = default;
};

// ---- Stored forms ------------------------------------------------------------------------

// Inside the parameter block: int32 type, 4 padding bytes (written as zero, ignored when
// read), double min, double max, double shape; little-endian.
inline constexpr size_t kDistributionBlockSize = 32;
// In archives: int32 type, double min, double max, double shape; little-endian.
inline constexpr size_t kDistributionArchiveSize = 28;

void EncodeDistributionBlock(const SDistribution& d, uint8_t* out);  // 32 bytes
SDistribution DecodeDistributionBlock(const uint8_t* in);
void EncodeDistributionArchive(const SDistribution& d, uint8_t* out);  // 28 bytes
SDistribution DecodeDistributionArchive(const uint8_t* in);

// ---- Validation --------------------------------------------------------------------------

// nullptr when the record can be drawn from as the batch run expects (a known type, finite
// bounds with min < max, a usable shape); otherwise the reason it is refused.
const char* DistributionError(const SDistribution& d);
inline bool IsValidDistribution(const SDistribution& d) {
    return DistributionError(d) == nullptr;
}

// ---- The seventeen distributed parameters --------------------------------------------------

struct SDistributionInfo {
    const char* name;
    double rangeMin;
    double rangeMax;
    const char* valueFormat;  // printf format of one double; "\xB0" is the Windows-1252 degree sign
};

// Positions of the parameters in the table, in every parameter block and file.
enum EDistributionIndex : int {
    kDistTranslationX = 0,
    kDistTranslationY,
    kDistRotation,
    kDistDistortionX,
    kDistDistortionY,
    kDistDistortionAngle,
    kDistElasticity,
    kDistPermanentScratches,
    kDistRidgeLineNoise,
    kDistRidgeProminence,
    kDistValleyNoise,
    kDistNoiseScratches,
    kDistMaxSkinTranslation,
    kDistPressureDryness,
    kDistPressureIntraclass,
    kDistContrast,
    kDistGamma,
};

inline constexpr int kDistributionCount = 17;
extern const SDistributionInfo g_DistributionInfo[kDistributionCount];

// A value of parameter index in its valueFormat (C locale, Windows-1252 text).
std::string FormatDistributionValue(int index, double value);

// ---- Numeric helpers ---------------------------------------------------------------------

// a per cent of the way from b to c.
inline double LerpPercent(double a, double b, double c) {
    return b + (c - b) * a * 0.01;
}
// a in -100..100 mapped onto b..c.
inline double LerpSignedPercent(double a, double b, double c) {
    return b + (c - b) * (a * 0.5 + 50) * 0.01;
}
inline int ToBool(int x) {
    return x != 0 ? 1 : 0;
}
// Smallest and largest of count values; v[0] for both when count < 2 (v must hold one value).
void MinMaxDouble(const double* v, int count, double* outMin, double* outMax);
void MinMaxInt(const int* v, int count, int* outMin, int* outMax);
