/*
 * Measures how far the functions of corvel::math stray from the long double library results, in
 * units of the last place. Each test draws reproducible arguments, evaluates both versions, keeps
 * the largest error and compares it with a fixed bound. UlpError does the measuring and CArguments
 * supplies the arguments. The worst error of each sweep is also printed, so a loss of accuracy is
 * visible before it breaks a bound. The reference must be finer than double for the figures to
 * mean anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "platform/math/Elementary.h"

namespace {

namespace cm = corvel::math;

// The error of got in ulps of the double nearest to ref (the x87 80-bit result, 11 bits finer).
double UlpError(double got, long double ref) {
    // frexp writes nearest as m * 2^e with m in [0.5, 1), so neighbouring doubles are 2^(e - 53)
    // apart: for 1.0, e is 1 and the step 2^-52. A zero reference leaves e at 0, which keeps the
    // divisor non-zero.
    const double nearest = static_cast<double>(ref);
    int e = 0;
    std::frexp(nearest, &e);
    double ulp = std::ldexp(1.0, e - 53);
    // Just below a power of two the spacing is half as wide.
    if (std::fabs(nearest) == std::ldexp(1.0, e - 1) &&
        std::fabs(static_cast<long double>(got)) < std::fabs(ref))
        ulp *= 0.5;
    // The difference is taken in long double; rounding ref to double first would hide errors below
    // half an ulp.
    return static_cast<double>(std::fabs((static_cast<long double>(got) - ref) / ulp));
}

// SplitMix64: the same arguments on every machine.
class CArguments {
  public:
    explicit CArguments(uint64_t seed) : state(seed) {}
    // Advances the state by a fixed step and mixes it. The shift by 11 keeps 53 bits, as many as a
    // double holds, so the scaled result is exact and lies in [0, 1).
    double Unit() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1p-53;
    }
    // Uniform in [lo, hi], or log-uniform for a positive range.
    double Next(double lo, double hi, bool logScale) {
        const double u = Unit();
        if (!logScale)
            return lo + u * (hi - lo);
        // Needs lo > 0. Each factor of ten gets the same share of the draws: between 1e-2 and 1e2,
        // about half fall below 1, where a uniform draw would give about 1 in 100.
        return std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo)));
    }

  private:
    uint64_t state;
};

struct SUnaryCase {
    const char* name;
    std::function<double(double)> f;
    std::function<long double(long double)> reference;
    double lo;
    double hi;
    bool logScale;
    double bound;  // ulps
};

// Adapts one output of SinCos to the unary signature of the case table; the sine and cosine rows
// thus check both results of the shared call.
double SinOfSinCos(double x) {
    double s = 0.0;
    double c = 0.0;
    cm::SinCos(x, &s, &c);
    return s;
}
double CosOfSinCos(double x) {
    double s = 0.0;
    double c = 0.0;
    cm::SinCos(x, &s, &c);
    return c;
}

constexpr int kPointsPerRange = 1000000;

// The ranges the engine, the random draws and the WSQ quantiser use, and the edges of each
// reduction.
TEST(ElementaryAccuracy, UnaryFunctionsStayWithinTheirBoundOfLongDouble) {
    const auto sinl_ = [](long double x) { return sinl(x); };
    const auto cosl_ = [](long double x) { return cosl(x); };
    const auto atanl_ = [](long double x) { return atanl(x); };
    const auto expl_ = [](long double x) { return expl(x); };
    const auto logl_ = [](long double x) { return logl(x); };
    const auto log2l_ = [](long double x) { return log2l(x); };
    // The kernel rows end at 0.7854, just past pi/4 = 0.785398, and the widest sine and cosine
    // rows at 1.6e6, just short of 2^20 pi/2 = 1.647e6.
    const SUnaryCase cases[] = {
        {"Sin angles", cm::Sin, sinl_, -7.0, 7.0, false, 0.8},
        {"Sin kernel", cm::Sin, sinl_, 1e-9, 0.7854, true, 0.8},
        {"Sin wide", cm::Sin, sinl_, -2000.0, 2000.0, false, 0.8},
        {"Sin to 2^20 pi/2", cm::Sin, sinl_, 2000.0, 1.6e6, false, 0.8},
        {"Cos angles", cm::Cos, cosl_, -7.0, 7.0, false, 0.8},
        {"Cos kernel", cm::Cos, cosl_, 1e-9, 0.7854, true, 0.8},
        {"Cos wide", cm::Cos, cosl_, -2000.0, 2000.0, false, 0.8},
        {"Cos to 2^20 pi/2", cm::Cos, cosl_, 2000.0, 1.6e6, false, 0.8},
        {"SinCos sine", SinOfSinCos, sinl_, -20.0, 20.0, false, 0.8},
        {"SinCos cosine", CosOfSinCos, cosl_, -20.0, 20.0, false, 0.8},
        {"Atan unit", cm::Atan, atanl_, -1.0, 1.0, false, 0.7},
        {"Atan wide", cm::Atan, atanl_, 1e-12, 1e12, true, 0.7},
        {"Exp Gabor envelope", cm::Exp, expl_, -60.0, 0.0, false, 0.55},
        {"Exp whole range", cm::Exp, expl_, -708.0, 709.0, false, 0.55},
        {"Log near 1", cm::Log, logl_, 0.5, 2.0, false, 0.52},
        {"Log Gaussian draw", cm::Log, logl_, 1e-6, 1.0, true, 0.52},
        {"Log whole range", cm::Log, logl_, 1e-300, 1e300, true, 0.52},
        {"Log2 near 1", cm::Log2, log2l_, 0.5, 2.0, false, 0.52},
        {"Log2 whole range", cm::Log2, log2l_, 1e-300, 1e300, true, 0.52},
    };
    // Each row gets its own seed by position, so inserting a row changes the arguments, and
    // perhaps the worst error, of the rows after it.
    uint64_t seed = 1;
    for (const SUnaryCase& c : cases) {
        CArguments args(seed++);
        double worst = 0.0;
        double worstAt = 0.0;
        for (int i = 0; i < kPointsPerRange; ++i) {
            const double x = args.Next(c.lo, c.hi, c.logScale);
            const double err = UlpError(c.f(x), c.reference(x));
            if (!(err <= worst)) {
                worst = err;
                worstAt = x;
            }
        }
        // 17 significant digits identify a double exactly, so the printed argument can be used to
        // reproduce the error.
        std::printf("%-20s max %.3f ulp at %.17g\n", c.name, worst, worstAt);
        EXPECT_LE(worst, c.bound) << c.name << " at " << worstAt;
    }
}

// The doubles nearest to k pi/2 and their neighbours, where the reduction cancels most bits.
TEST(ElementaryAccuracy, SinAndCosStayAccurateNextToMultiplesOfHalfPi) {
    const long double halfPi = 1.570796326794896619231321691639751442L;
    double worstSin = 0.0;
    double worstCos = 0.0;
    for (int k = -200000; k <= 200000; ++k) {
        // The product is formed in long double and rounded once, which gives the double nearest to
        // the multiple; a double product could land further away.
        double x = static_cast<double>(k * halfPi);
        // Two steps down, then five evaluations going up, cover the nearest double and two
        // neighbours on each side.
        x = std::nextafter(std::nextafter(x, -1e300), -1e300);
        for (int step = 0; step < 5; ++step, x = std::nextafter(x, 1e300)) {
            worstSin = std::fmax(worstSin, UlpError(cm::Sin(x), sinl(x)));
            worstCos = std::fmax(worstCos, UlpError(cm::Cos(x), cosl(x)));
        }
    }
    std::printf("near k pi/2: Sin max %.3f ulp, Cos max %.3f ulp\n", worstSin, worstCos);
    EXPECT_LE(worstSin, 0.8);
    EXPECT_LE(worstCos, 0.8);
}

TEST(ElementaryAccuracy, Atan2StaysWithinItsBoundOverEveryQuadrant) {
    struct SCase {
        const char* name;
        double scaleY;  // the y range against an x range of [-100, 100]
    };
    for (const SCase c : {SCase{"square", 100.0}, SCase{"flat", 1e-4}, SCase{"steep", 1e6}}) {
        // The seed is the same for the three shapes, so they share x values and differ only in the
        // scale of y. A flat range gives angles near 0 and pi, a steep one angles near pi/2 of
        // either sign.
        CArguments args(11);
        double worst = 0.0;
        for (int i = 0; i < kPointsPerRange; ++i) {
            const double x = args.Next(-100.0, 100.0, false);
            const double y = args.Next(-c.scaleY, c.scaleY, false);
            worst = std::fmax(worst, UlpError(cm::Atan2(y, x), atan2l(y, x)));
        }
        std::printf("Atan2 %-14s max %.3f ulp\n", c.name, worst);
        EXPECT_LE(worst, 0.7) << c.name;
    }
    // Integer offsets, as the orientation model passes them.
    double worst = 0.0;
    // Unlike the random draws, the grid hits the axes, the diagonals and the origin exactly: 401 *
    // 401 points.
    for (int y = -200; y <= 200; ++y)
        for (int x = -200; x <= 200; ++x)
            worst = std::fmax(worst, UlpError(cm::Atan2(y, x), atan2l(y, x)));
    std::printf("Atan2 integer grid  max %.3f ulp\n", worst);
    EXPECT_LE(worst, 0.7);
}

TEST(ElementaryAccuracy, PowStaysWithinItsBoundOfLongDouble) {
    struct SCase {
        const char* name;
        double xLo, xHi;
        bool logScale;
        double yLo, yHi;
    };
    // Equal limits, as in the third row, make Next return exactly 2 each time, so only the
    // exponent varies there.
    const SCase cases[] = {
        {"grey gamma", 1.0 / 255.0, 1.0, false, 0.3, 3.0},      // (v / 255)^(1 / gamma)
        {"Pareto bounds", 1e-3, 1e3, true, -5.0, 5.0},          // low^alpha, high^alpha
        {"two to the bit rate", 2.0, 2.0, false, -40.0, 40.0},  // the quantiser step
        {"wide", 1e-15, 1e15, true, -20.0, 20.0},
    };
    uint64_t seed = 21;
    for (const SCase& c : cases) {
        CArguments args(seed++);
        double worst = 0.0;
        for (int i = 0; i < kPointsPerRange; ++i) {
            // x and y come from one stream, so they are drawn in separate statements; as arguments
            // of one call their order would be unspecified.
            const double x = args.Next(c.xLo, c.xHi, c.logScale);
            const double y = args.Next(c.yLo, c.yHi, false);
            worst = std::fmax(worst, UlpError(cm::Pow(x, y), powl(x, y)));
        }
        std::printf("Pow %-16s max %.3f ulp\n", c.name, worst);
        EXPECT_LE(worst, 0.55) << c.name;
    }
}

}  // namespace
