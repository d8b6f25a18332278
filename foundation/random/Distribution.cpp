/*
 * Draws random values from a bounded distribution of one of four types, maps its shape to and from
 * an integer slider position, and stores it through a CArchive or in two fixed byte layouts.
 * DistributionError holds the rules for bounds and shape, but neither Sample nor the decoders call
 * it, so a caller has to ask before relying on a loaded or edited distribution. Sample itself only
 * catches an empty range and an unknown type, for which it returns 0.
 */
#include "foundation/random/Distribution.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "foundation/random/Random.h"
#include "foundation/text/CLocaleText.h"
#include "platform/archive/CArchive.h"
#include "platform/io/ByteOrder.h"

namespace {

// Pareto kinds draw on [0.06, 0.2] and map that interval onto [min, max].
constexpr double kParetoLow = 0.06;
constexpr double kParetoHigh = 0.2;
constexpr double kParetoToUnit = 7.142857142857142;  // 1 / (0.2 - 0.06)

// Scale and step are reciprocals, which lets GetShapeSliderPos undo SetShapeFromSlider.
constexpr double kGaussianSliderScale = 22.22222222222222;  // 1 / 0.045
constexpr double kGaussianSliderStep = 0.045;
constexpr double kGaussianShapeAtZero = 0.5;
constexpr double kParetoSliderScale = 33.67003367003367;  // 1 / 0.0297
constexpr double kParetoSliderStep = 0.029700000000000004;
constexpr double kParetoShapeAtZero = 0.03;

constexpr double kParetoShapeMagnitudeMin = 1e-6;
constexpr double kParetoShapeMagnitudeMax = 100.0;

static_assert(sizeof(double) == 8 && sizeof(int32_t) == 4);

// Stores the bit pattern low word first, so a value comes back bit for bit, signed zeros included.
void WriteLEDouble(double value, uint8_t* buffer, size_t offset) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    WriteLE32(static_cast<uint32_t>(bits), buffer, offset);
    WriteLE32(static_cast<uint32_t>(bits >> 32), buffer, offset + 4);
}

double ReadLEDouble(const uint8_t* buffer, size_t offset) {
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    const uint64_t bits =
        ReadLE32(buffer, offset) | (static_cast<uint64_t>(ReadLE32(buffer, offset + 4)) << 32);
    return std::bit_cast<double>(bits);
}

}  // namespace

const char* const g_DistributionTypeNames[kDistributionTypeCount] = {"Uniform", "Gaussian", "Pareto",
                                                                     "Symmetric Pareto"};

// The row number is the index FormatDistributionValue takes. Each format must consume exactly one
// double, and the degree sign is the single byte B0, not a UTF-8 sequence.
const SDistributionInfo g_DistributionInfo[kDistributionCount] = {
    {"Translation (horizontal)", -20, 20, "%+.0f%%"},
    {"Translation (vertical)", -20, 20, "%+.0f%%"},
    {"Rotation", -45, 45, "%+.1f\xB0"},
    {"Distortion (horizontal)", -100, 100, "%.0f%%"},
    {"Distortion (vertical)", -100, 100, "%.0f%%"},
    {"Distortion (rotation)", -10, 10, "%.0f\xB0"},
    {"Distortion (skin elasticity)", static_cast<double>(0.3f), 2.5, "%.1f"},
    {"Permanent scratches", 0, 60, "%.0f"},
    {"Noise (ridge-lines)", 0, 100, "%.0f%%"},
    {"Noise (ridge-prominence)", 0, 100, "%.0f%%"},
    {"Noise (valleys)", 0, 100, "%.0f%%"},
    {"Noise (scratches)", 0, 100, "%.0f"},
    {"Maximum skin translation", 0, 100, "%.0f%%"},
    {"Pressure/dryness", -100, 100, "%.0f%%"},
    {"Pressure/dryness (intraclass)", -100, 100, "%.0f%%"},
    {"Contrast reduction", 0, 100, "%.0f%%"},
    {"Gamma correction", -100, 100, "%.0f%%"},
};

double SDistribution::Sample() const {
    // Written as a negation so that a NaN bound is caught too; no random number is drawn in this
    // case.
    if (!(min < max)) {
        return 0.0;
    }
    switch (type) {
        case kDistUniform:
            return RandUniformRange(min, max);
        case kDistGaussian:
            return RandTruncatedGaussian(static_cast<float>(min), static_cast<float>(max),
                                         static_cast<float>(shape));
        case kDistPareto: {
            const double p = RandBoundedPareto(kParetoLow, kParetoHigh, shape);
            // With min 0 and max 100, p = 0.13 gives 0.07 * 7.142857 * 100 = 50; p = 0.06 gives
            // min and p = 0.2 gives max.
            return min + (p - kParetoLow) * kParetoToUnit * (max - min);
        }
        case kDistSymmetricPareto: {
            // The Pareto value sets the distance from the centre and the sign picks the side: for
            // -20 to 20, p = 0.06 gives 0 and p = 0.2 gives -20 or 20. Swapping the two draws
            // would change the results for a given random sequence.
            const double centre = (min + max) * 0.5;
            const double sign = RandUniform() < 0.5 ? 1.0 : -1.0;  // drawn before the Pareto value
            const double p = RandBoundedPareto(kParetoLow, kParetoHigh, shape);
            return centre + (p - kParetoLow) * kParetoToUnit * (max - centre) * sign;
        }
        default:
            return 0.0;
    }
}

// Rounds to the nearest position, which also absorbs floating-point error: a Gaussian shape of
// 0.95 gives 0.45 * 22.22 = 10. A shape between steps is not kept by a round trip, as 0.51 gives
// position 0 and that sets 0.5.
int SDistribution::GetShapeSliderPos() const {
    switch (type) {
        case kDistGaussian:
            return RoundHalfAway((shape - kGaussianShapeAtZero) * kGaussianSliderScale);
        case kDistPareto:
        case kDistSymmetricPareto:
            return RoundHalfAway((shape - kParetoShapeAtZero) * kParetoSliderScale);
        default:
            return 0;
    }
}

// Position 100 gives 5.0 for a Gaussian and 3.0 for the Pareto kinds. The position is not limited
// here: -12 makes a Gaussian shape of -0.04, which DistributionError refuses.
void SDistribution::SetShapeFromSlider(int pos) {
    switch (type) {
        case kDistUniform:
            // Sample does not read the shape of a uniform distribution.
            shape = 0.0;
            break;
        case kDistGaussian:
            shape = pos * kGaussianSliderStep + kGaussianShapeAtZero;
            break;
        case kDistPareto:
        case kDistSymmetricPareto:
            shape = pos * kParetoSliderStep + kParetoShapeAtZero;
            break;
        default:
            break;
    }
}

void SDistribution::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // The field order is part of the stored form and must match the load below.
        ar << static_cast<int32_t>(type) << min << max << shape;
        return;
    }
    int32_t storedType = 0;
    ar >> storedType >> min >> max >> shape;
    type = storedType;
}

std::string SDistribution::ToString() const {
    // %g keeps six significant digits, so the text does not restore exact values.
    return FormatC("[T=%d,s=%g,m=%g,M=%g]", type, shape, min, max);
}

// Fills 32 bytes, which out must have room for.
void EncodeDistributionBlock(const SDistribution& d, uint8_t* out) {
    WriteLE32(static_cast<uint32_t>(d.type), out, 0);
    // This filler word puts the doubles at multiples of 8; decoding skips it.
    WriteLE32(0, out, 4);
    WriteLEDouble(d.min, out, 8);
    WriteLEDouble(d.max, out, 16);
    WriteLEDouble(d.shape, out, 24);
}

SDistribution DecodeDistributionBlock(const uint8_t* in) {
    return SDistribution(static_cast<int32_t>(ReadLE32(in, 0)), ReadLEDouble(in, 8), ReadLEDouble(in, 16),
                         ReadLEDouble(in, 24));
}

// The packed form takes 28 bytes, with the doubles directly after the type, so the two layouts
// cannot be read by each other's decoder.
void EncodeDistributionArchive(const SDistribution& d, uint8_t* out) {
    WriteLE32(static_cast<uint32_t>(d.type), out, 0);
    WriteLEDouble(d.min, out, 4);
    WriteLEDouble(d.max, out, 12);
    WriteLEDouble(d.shape, out, 20);
}

SDistribution DecodeDistributionArchive(const uint8_t* in) {
    return SDistribution(static_cast<int32_t>(ReadLE32(in, 0)), ReadLEDouble(in, 4), ReadLEDouble(in, 12),
                         ReadLEDouble(in, 20));
}

// Returns the message of the first broken rule, or nullptr when all hold. The messages are string
// literals, so the caller must not free them.
const char* DistributionError(const SDistribution& d) {
    if (d.type < 0 || d.type >= kDistributionTypeCount) {
        return "Unknown distribution type.";
    }
    if (!std::isfinite(d.min) || !std::isfinite(d.max)) {
        return "The bounds of a distribution must be finite numbers.";
    }
    if (!(d.min < d.max)) {
        return "The minimum of a distribution must be below its maximum.";
    }
    switch (d.type) {
        case kDistGaussian: {
            // The negated test refuses a NaN shape along with zero and negative ones.
            if (!(d.shape > 0.0)) {
                return "The shape of a Gaussian distribution must be a positive number.";
            }
            // The draw works in single precision.
            const float a = static_cast<float>(d.min);
            const float b = static_cast<float>(d.max);
            const float mid = (a + b) * 0.5f;
            // A bound of 1e39 is finite as a double but infinite as a float, and a shape of 1e-50
            // becomes 0 and spoils the quotient; both end up here.
            if (!std::isfinite(mid) || !std::isfinite((b - mid) / static_cast<float>(d.shape))) {
                return "The bounds and shape of a Gaussian distribution must fit single precision.";
            }
            break;
        }
        case kDistPareto:
        case kDistSymmetricPareto:
            // Outside this range low^alpha and high^alpha round to 1 or leave the double range,
            // and the draw falls outside [0.06, 0.2].
            if (!(std::fabs(d.shape) >= kParetoShapeMagnitudeMin &&
                  std::fabs(d.shape) <= kParetoShapeMagnitudeMax)) {
                return "The shape of a Pareto distribution must be between 1e-06 and 100 in magnitude.";
            }
            break;
        default:
            break;
    }
    return nullptr;
}

std::string FormatDistributionValue(int index, double value) {
    // Checked first because the index goes straight into the table. Index 2 with 12.34 gives
    // "+12.3" and the degree byte.
    if (index < 0 || index >= kDistributionCount) {
        throw std::out_of_range("distribution index " + std::to_string(index));
    }
    return FormatC(g_DistributionInfo[index].valueFormat, value);
}

// Needs at least one element, since v[0] seeds both results. A NaN in a later place is passed over
// because its comparisons fail, but a NaN in v[0] stays as both results.
void MinMaxDouble(const double* v, int count, double* outMin, double* outMax) {
    double lo = v[0];
    double hi = v[0];
    for (int i = 1; i < count; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    *outMin = lo;
    *outMax = hi;
}

// The same scan for integers, again with count at least 1; a single element becomes both minimum
// and maximum.
void MinMaxInt(const int* v, int count, int* outMin, int* outMax) {
    int lo = v[0];
    int hi = v[0];
    for (int i = 1; i < count; ++i) {
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    *outMin = lo;
    *outMax = hi;
}
