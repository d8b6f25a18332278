#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace corvel::wsq {

// Marker codes: 0xFF followed by the code byte.
inline constexpr uint16_t kMarkerSOI = 0xFFA0;
inline constexpr uint16_t kMarkerEOI = 0xFFA1;
inline constexpr uint16_t kMarkerSOF = 0xFFA2;
inline constexpr uint16_t kMarkerSOB = 0xFFA3;
inline constexpr uint16_t kMarkerDTT = 0xFFA4;
inline constexpr uint16_t kMarkerDQT = 0xFFA5;
inline constexpr uint16_t kMarkerDHT = 0xFFA6;
inline constexpr uint16_t kMarkerDRT = 0xFFA7;
inline constexpr uint16_t kMarkerCOM = 0xFFA8;
inline constexpr uint8_t kRestartFirst = 0xB0;  // RST0 ... RST7: 0xFFB0 ... 0xFFB7
inline constexpr uint8_t kRestartLast = 0xB7;

inline constexpr int kSubbandCount = 64;
inline constexpr int kBlockCount = 3;
// Blocks cover subbands [first[b], first[b + 1]).
inline constexpr std::array<int, kBlockCount + 1> kBlockFirstSubband = {0, 19, 52, 64};
// The diagonal-high quadrant (subbands 60-63) is never transmitted by this encoder.
inline constexpr int kFirstDiagonalSubband = 60;
inline constexpr int kHuffmanTableIds = 8;

// Segment lengths (the length field counts itself and the parameters, not the marker).
inline constexpr int kSofLength = 17;
inline constexpr int kSobLength = 3;
inline constexpr int kDqtEntryBytes = 6;
inline constexpr int kDqtLength = 2 + 3 + kSubbandCount * kDqtEntryBytes;
static_assert(kDqtLength == 389);
inline constexpr int kDhtTableHeaderBytes = 1 + 16;
inline constexpr int kDttCoefficientBytes = 6;
inline constexpr std::size_t kMaxCommentBytes = 65533;

// The decoder refuses larger frames so that a 20-byte header cannot demand gigabytes.
inline constexpr int64_t kMaxPixels = int64_t{1} << 26;

// Limits of the scaled-integer fields.
inline constexpr double kShortFieldLimit = 65535.0;
inline constexpr double kLongFieldLimit = 4294967295.0;

// A bad stream or a bad argument.
class CWsqError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Real parameters travel as an unsigned integer and a decimal exponent: value = integer / 10^exponent.
struct SScaledValue {
    uint8_t exponent = 0;
    uint32_t integer = 0;
};

// The largest exponent that keeps value * 10^exponent below the field limit, then rounded half up;
// the scaling runs in single precision. Zero (and anything not positive) is (0, 0).
SScaledValue ToScaled(float value, double fieldLimit);
double FromScaled(uint8_t exponent, uint32_t integer);

}  // namespace corvel::wsq
