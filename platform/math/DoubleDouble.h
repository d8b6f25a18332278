#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Error-free transformations for the elementary functions: a value carried as hi + lo, and sums
// and products whose rounding error is recovered exactly (Knuth's two-sum, Dekker's product with
// Veltkamp's split). Plain IEEE operations only, so they need -ffp-contract=off, which the build
// sets everywhere.

namespace corvel::math::detail {

struct SDouble2 {
    double hi;
    double lo;
};

// hi + lo == a + b exactly, hi the rounded sum.
inline SDouble2 TwoSum(double a, double b) {
    const double s = a + b;
    const double bPart = s - a;
    const double aPart = s - bPart;
    return {s, (a - aPart) + (b - bPart)};
}

// TwoSum for |a| >= |b| (or a == 0).
inline SDouble2 FastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a == hi + lo with hi holding the upper 26 bits; |a| below 2^996.
inline SDouble2 Split(double a) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double c = kSplitter * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// hi + lo == a * b exactly (barring underflow), hi the rounded product.
inline SDouble2 TwoProduct(double a, double b) {
    const double p = a * b;
    const SDouble2 as = Split(a);
    const SDouble2 bs = Split(b);
    const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, e};
}

// (a.hi + a.lo) * (b.hi + b.lo) to about 2^-104 relative.
inline SDouble2 Multiply(SDouble2 a, SDouble2 b) {
    const SDouble2 p = TwoProduct(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// The integer nearest to x, ties to even (round to nearest is the only rounding mode in use).
inline double Nearest(double x) {
    constexpr double kShift = 6755399441055744.0;              // 1.5 * 2^52: adding it drops the fraction
    if (!(x > -2251799813685248.0 && x < 2251799813685248.0))  // 2^51; NaN passes through
        return std::nearbyint(x);
    return (x + kShift) - kShift;
}

inline uint64_t Bits(double x) {
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double FromBits(uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// 2^k for -1022 <= k <= 1023.
inline double PowerOfTwo(int k) {
    return FromBits(static_cast<uint64_t>(k + 1023) << 52);
}

}  // namespace corvel::math::detail
