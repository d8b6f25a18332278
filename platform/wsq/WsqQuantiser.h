#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/wsq/WsqFormat.h"
#include "platform/wsq/WsqTransform.h"

namespace corvel::wsq {

// Bin widths Q and zero-bin widths Z of the 64 subbands (Q = 0: not transmitted) and the bin centre C.
struct SQuantisation {
    std::array<double, kSubbandCount> binWidth{};
    std::array<double, kSubbandCount> zeroWidth{};
    double binCentre = 0.44;
};

// Encoder one: subband variances (central window unless the four lowest are small), the bit
// allocation that meets the target rate, Z = 1.2 Q, C = 0.44. Subbands 60-63 stay untransmitted.
SQuantisation AllocateBits(const Sample* plane, int width, const SWsqLayout& layout, double bitrate);

// Subband variances as the allocation uses them (NaN where a subband is too small).
std::array<double, kFirstDiagonalSubband> SubbandVariances(const Sample* plane, int width,
                                                           const SWsqLayout& layout);

// Dead-zone quantiser: zero bin [-Z/2, Z/2], bins of width Q outside; results clamped to 16 bits.
inline int32_t Quantise(double a, double q, double z) {
    constexpr double kLimit = 32767.0;
    const double halfZero = z / 2.0;
    double p;
    if (a > halfZero)
        p = std::min(std::floor((a - halfZero) / q) + 1.0, kLimit);
    else if (a < -halfZero)
        p = std::max(std::ceil((a + halfZero) / q) - 1.0, -kLimit);
    else
        return 0;
    return static_cast<int32_t>(p);
}

inline double Dequantise(int32_t p, double q, double z, double c) {
    if (p > 0)
        return (p - c) * q + z / 2.0;
    if (p < 0)
        return (p + c) * q - z / 2.0;
    return 0.0;
}

}  // namespace corvel::wsq
