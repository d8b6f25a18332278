#include <cmath>
#include <cstdint>

#include "platform/math/DoubleDouble.h"
#include "platform/math/Elementary.h"
#include "platform/math/ElementaryConstants.h"

namespace corvel::math {

namespace {

using detail::FastTwoSum;
using detail::kC;
using detail::kHalfPi1;
using detail::kHalfPi1Tail;
using detail::kHalfPi2;
using detail::kHalfPi3;
using detail::kHalfPi4;
using detail::kQuarterPi;
using detail::kS;
using detail::kSinCosTiny;
using detail::kTwoOverPi;
using detail::Nearest;
using detail::SDouble2;
using detail::TwoProduct;
using detail::TwoSum;

// pi, pi/2, pi/4 and 3 pi/4 as hi + lo.
constexpr SDouble2 kPi2 = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr SDouble2 kHalfPi2d = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr SDouble2 kQuarterPi2 = {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55};
constexpr SDouble2 kThreeQuarterPi2 = {0x1.2d97c7f3321d2p+1, 0x1.a79394c9e8a0ap-54};

// Near-minimax on |t| <= 7/16: atan t = t + t^3 A(t^2).
constexpr double kA[12] = {-0x1.5555555555555p-2, 0x1.99999999998c5p-3,  -0x1.2492492485503p-3,
                           0x1.c71c71bd2b8bbp-4,  -0x1.745d154c84f77p-4, 0x1.3b1375ce5bd65p-4,
                           -0x1.110c9ce7aff56p-4, 0x1.e170800a3e42fp-5,  -0x1.ab59b4177ee67p-5,
                           0x1.7001816efc1cap-5,  -0x1.0f62bba4b910ap-5, 0x1.e416745d3c135p-7};
constexpr double kAtanDirectLimit = 0.4375;  // 7/16

// x = k pi/2 + (hi + lo), |hi + lo| <= pi/4 (a little more far out), quadrant = k mod 4.
struct SReduced {
    int quadrant;
    double hi;
    double lo;
};

[[gnu::always_inline]] inline SReduced ReduceHalfPi(double x) {
    const double k = Nearest(x * kTwoOverPi);
    const double r1 = x - k * kHalfPi1;  // exact for |k| < 2^20
    const double w = k * kHalfPi1Tail;
    double hi = r1 - w;
    double lo;
    if (std::fabs(k) < 0x1p16 && std::fabs(hi) > 0x1p-10) {
        // Away from a multiple of pi/2 two terms suffice: their error, below |k| 2^-86, lies
        // far below the last bit of hi.
        lo = (r1 - hi) - w;
    } else {
        // Cody-Waite in four terms: the next two are exact products whose sums keep their
        // rounding errors; the last is rounded, far below the result's last bit.
        const SDouble2 r2 = TwoSum(r1, -(k * kHalfPi2));
        const SDouble2 r3 = TwoSum(r2.hi, -(k * kHalfPi3));
        const double tail = (r2.lo + r3.lo) - k * kHalfPi4;
        const SDouble2 r = TwoSum(r3.hi, tail);
        hi = r.hi;
        lo = r.lo;
    }
    int quadrant;
    if (std::fabs(k) < 0x1p62) {
        quadrant = static_cast<int>(static_cast<int64_t>(k) & 3);
    } else {
        double q = std::fmod(k, 4.0);  // exact
        quadrant = static_cast<int>(q < 0.0 ? q + 4.0 : q);
    }
    return SReduced{quadrant, hi, lo};
}

// sin(hi + lo) for |hi + lo| <= pi/4, lo below half an ulp of hi.
[[gnu::always_inline]] inline double SinKernel(double hi, double lo) {
    const double z = hi * hi;
    const double s = kS[0] + z * (kS[1] + z * (kS[2] + z * (kS[3] + z * (kS[4] + z * (kS[5] + z * kS[6])))));
    // sin(hi + lo) = sin hi + lo cos hi, with cos hi taken as 1 - z/2.
    return hi + ((z * hi) * s + lo * (1.0 - 0.5 * z));
}

// cos(hi + lo) for |hi + lo| <= pi/4.
[[gnu::always_inline]] inline double CosKernel(double hi, double lo) {
    const SDouble2 z = TwoProduct(hi, hi);
    const double c = kC[0] + z.hi * (kC[1] + z.hi * (kC[2] + z.hi * (kC[3] + z.hi * (kC[4] + z.hi * kC[5]))));
    // 1 - z/2 with its rounding error kept; cos(hi + lo) = cos hi - lo sin hi.
    const SDouble2 w = FastTwoSum(1.0, -0.5 * z.hi);
    return w.hi + ((w.lo - 0.5 * z.lo) + ((z.hi * z.hi) * c - hi * lo));
}

// atan(t) - t for |t| <= 7/16, without the linear term.
double AtanTail(double t) {
    const double u = t * t;
    const double a =
        kA[0] +
        u * (kA[1] +
             u * (kA[2] +
                  u * (kA[3] +
                       u * (kA[4] +
                            u * (kA[5] +
                                 u * (kA[6] +
                                      u * (kA[7] +
                                           u * (kA[8] + u * (kA[9] + u * (kA[10] + u * kA[11]))))))))));
    return (u * t) * a;
}

// atan(z) as hi + lo for z = zh + zl in [0, 1], zl below an ulp of zh.
SDouble2 AtanUnit(double zh, double zl) {
    if (zh <= kAtanDirectLimit) {
        // atan(zh + zl) = atan zh + zl / (1 + zh^2).
        const double tail = AtanTail(zh) + zl / (1.0 + zh * zh);
        return FastTwoSum(zh, tail);
    }
    // atan z = pi/4 + atan t, t = (z - 1) / (z + 1) in [-0.392, 0], carried as th + tl.
    const SDouble2 n = TwoSum(zh, -1.0);
    const SDouble2 d = TwoSum(zh, 1.0);
    const double nl = n.lo + zl;
    const double dl = d.lo + zl;
    const double th = n.hi / d.hi;
    const SDouble2 p = TwoProduct(th, d.hi);
    const double tl = (((n.hi - p.hi) - p.lo) + nl - th * dl) / d.hi;
    const double tail = AtanTail(th) + tl / (1.0 + th * th);
    const SDouble2 s = FastTwoSum(kQuarterPi2.hi, th);
    return SDouble2{s.hi, s.lo + (kQuarterPi2.lo + tail)};
}

// c - (a.hi + a.lo) for |c.hi| >= |a.hi|.
SDouble2 Subtract(SDouble2 c, SDouble2 a) {
    const SDouble2 s = FastTwoSum(c.hi, -a.hi);
    return SDouble2{s.hi, s.lo + (c.lo - a.lo)};
}

}  // namespace

double Sin(double x) {
    const double ax = std::fabs(x);
    if (ax < kSinCosTiny)
        return x;  // keeps -0 and subnormals
    if (ax <= kQuarterPi)
        return SinKernel(x, 0.0);
    if (!std::isfinite(x))
        return x - x;  // NaN
    const SReduced r = ReduceHalfPi(x);
    switch (r.quadrant) {
        case 0:
            return SinKernel(r.hi, r.lo);
        case 1:
            return CosKernel(r.hi, r.lo);
        case 2:
            return -SinKernel(r.hi, r.lo);
        default:
            return -CosKernel(r.hi, r.lo);
    }
}

double Cos(double x) {
    const double ax = std::fabs(x);
    if (ax < kSinCosTiny)
        return 1.0;
    if (ax <= kQuarterPi)
        return CosKernel(x, 0.0);
    if (!std::isfinite(x))
        return x - x;
    const SReduced r = ReduceHalfPi(x);
    switch (r.quadrant) {
        case 0:
            return CosKernel(r.hi, r.lo);
        case 1:
            return -SinKernel(r.hi, r.lo);
        case 2:
            return -CosKernel(r.hi, r.lo);
        default:
            return SinKernel(r.hi, r.lo);
    }
}

void SinCos(double x, double* sinOut, double* cosOut) {
    const double ax = std::fabs(x);
    if (ax < kSinCosTiny) {
        *sinOut = x;
        *cosOut = 1.0;
        return;
    }
    if (ax <= kQuarterPi) {
        *sinOut = SinKernel(x, 0.0);
        *cosOut = CosKernel(x, 0.0);
        return;
    }
    if (!std::isfinite(x)) {
        *sinOut = x - x;
        *cosOut = x - x;
        return;
    }
    const SReduced r = ReduceHalfPi(x);
    const double s = SinKernel(r.hi, r.lo);
    const double c = CosKernel(r.hi, r.lo);
    switch (r.quadrant) {
        case 0:
            *sinOut = s;
            *cosOut = c;
            break;
        case 1:
            *sinOut = c;
            *cosOut = -s;
            break;
        case 2:
            *sinOut = -s;
            *cosOut = -c;
            break;
        default:
            *sinOut = -c;
            *cosOut = s;
            break;
    }
}

double Atan(double x) {
    if (x != x)
        return x;
    const double ax = std::fabs(x);
    SDouble2 a;
    if (ax <= 1.0) {
        if (ax < 0x1p-27)
            return x;  // atan x rounds to x; keeps -0
        a = AtanUnit(ax, 0.0);
    } else if (ax > 0x1p60) {
        a = kHalfPi2d;  // includes infinity
    } else {
        // atan x = pi/2 - atan(1/x), 1/x carried as hi + lo.
        const double w = 1.0 / ax;
        const SDouble2 p = TwoProduct(w, ax);
        const double wl = ((1.0 - p.hi) - p.lo) / ax;
        a = Subtract(kHalfPi2d, AtanUnit(w, wl));
    }
    const double r = a.hi + a.lo;
    return x < 0.0 ? -r : r;
}

double Atan2(double y, double x) {
    if (x != x || y != y)
        return x + y;
    const bool negativeY = std::signbit(y);
    const bool negativeX = std::signbit(x);
    double ay = std::fabs(y);
    double ax = std::fabs(x);
    SDouble2 a;
    if (ay == 0.0) {
        a = negativeX ? kPi2 : SDouble2{0.0, 0.0};
    } else if (ax == 0.0) {
        a = kHalfPi2d;
    } else if (std::isinf(ax) || std::isinf(ay)) {
        if (std::isinf(ax) && std::isinf(ay))
            a = negativeX ? kThreeQuarterPi2 : kQuarterPi2;
        else if (std::isinf(ay))
            a = kHalfPi2d;
        else
            a = negativeX ? kPi2 : SDouble2{0.0, 0.0};
    } else {
        // Common scaling by a power of two changes no angle and keeps the products below in range.
        const double big = ax > ay ? ax : ay;
        if (big > 0x1p500) {
            ax *= 0x1p-600;
            ay *= 0x1p-600;
        } else if (big < 0x1p-500) {
            ax *= 0x1p600;
            ay *= 0x1p600;
        }
        // The smaller over the larger, carried as hi + lo.
        const bool steep = ay > ax;
        const double num = steep ? ax : ay;
        const double den = steep ? ay : ax;
        const double q = num / den;
        SDouble2 base;
        if (q < 0x1p-60) {
            base = SDouble2{q, 0.0};  // atan q rounds to q, even after the additions below
        } else {
            const SDouble2 p = TwoProduct(q, den);
            const double ql = ((num - p.hi) - p.lo) / den;
            base = AtanUnit(q, ql);
        }
        a = steep ? Subtract(kHalfPi2d, base) : base;
        if (negativeX)
            a = Subtract(kPi2, a);
    }
    const double r = a.hi + a.lo;
    return negativeY ? -r : r;
}

}  // namespace corvel::math
