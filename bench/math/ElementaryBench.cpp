/*
 * Compares the functions of corvel::math with those of the standard library, then times the lane
 * versions at each vector width. Scalar functions all go through Unary, which sums f over a
 * prepared array; functions with two arguments or two results are wrapped to fit its
 * double(double) signature. Each own function and its library counterpart get the same range, so
 * their times can be compared directly. The lane benchmarks fill output arrays instead and skip
 * widths the processor lacks.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/math/Elementary.h"
#include "platform/math/ElementaryLanes.h"

namespace {

namespace cm = corvel::math;

// Must stay a power of two: Arguments relies on it to visit each grid point once.
constexpr int kCount = 4096;

// Arguments spread over [lo, hi], in an order that defeats no branch predictor on purpose.
std::vector<double> Arguments(double lo, double hi) {
    std::vector<double> x(kCount);
    // The multiplier is odd and kCount divides 2^32, so unsigned wrap-around does no harm and i
    // maps to a permutation of 0..4095. For example i = 1 gives 2481, which on [-7, 7] is -7 + 14
    // * 2481 / 4096 = 1.48. The value lo is used (i = 0), while the largest argument is one step
    // short of hi.
    for (int i = 0; i < kCount; ++i)
        x[i] = lo + (hi - lo) * static_cast<double>((i * 2654435761U) % kCount) / kCount;
    return x;
}

// Through a function pointer for both sides, so neither is inlined into the loop.
void Unary(benchmark::State& state, double (*f)(double), double lo, double hi) {
    const std::vector<double> x = Arguments(lo, hi);
    for (auto _ : state) {
        // Summing uses every result, so no call can be dropped as dead.
        double sum = 0.0;
        for (const double v : x)
            sum += f(v);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

double LibmSin(double x) {
    return std::sin(x);
}
double LibmCos(double x) {
    return std::cos(x);
}
double LibmAtan(double x) {
    return std::atan(x);
}
double LibmExp(double x) {
    return std::exp(x);
}
double LibmLog(double x) {
    return std::log(x);
}
double LibmLog2(double x) {
    return std::log2(x);
}
// The second argument is derived from x to fit the one-argument signature. Over [-5, 5] it runs
// from 2.5 down to -0.5 and changes sign at x = 3.33, so negative second arguments are covered
// too.
double LibmAtan2(double x) {
    return std::atan2(x, 1.0 - 0.3 * x);
}
double OwnAtan2(double x) {
    return cm::Atan2(x, 1.0 - 0.3 * x);
}
double LibmPow(double x) {
    return std::pow(x, 1.0 / 2.2);
}
double OwnPow(double x) {
    return cm::Pow(x, 1.0 / 2.2);
}
double OwnSinCos(double x) {
    double s;
    double c;
    cm::SinCos(x, &s, &c);
    // The sum makes both results count; LibmSinCos does the same addition, so the two stay
    // comparable.
    return s + c;
}
double LibmSinCos(double x) {
    return std::sin(x) + std::cos(x);
}

BENCHMARK_CAPTURE(Unary, Sin, cm::Sin, -7.0, 7.0);
BENCHMARK_CAPTURE(Unary, LibmSin, LibmSin, -7.0, 7.0);
BENCHMARK_CAPTURE(Unary, Cos, cm::Cos, -7.0, 7.0);
BENCHMARK_CAPTURE(Unary, LibmCos, LibmCos, -7.0, 7.0);
BENCHMARK_CAPTURE(Unary, SinCos, OwnSinCos, -7.0, 7.0);
BENCHMARK_CAPTURE(Unary, LibmSinAndCos, LibmSinCos, -7.0, 7.0);
BENCHMARK_CAPTURE(Unary, Atan, cm::Atan, -5.0, 5.0);
BENCHMARK_CAPTURE(Unary, LibmAtan, LibmAtan, -5.0, 5.0);
BENCHMARK_CAPTURE(Unary, Atan2, OwnAtan2, -5.0, 5.0);
BENCHMARK_CAPTURE(Unary, LibmAtan2, LibmAtan2, -5.0, 5.0);
BENCHMARK_CAPTURE(Unary, Exp, cm::Exp, -30.0, 0.0);
BENCHMARK_CAPTURE(Unary, LibmExp, LibmExp, -30.0, 0.0);
// The range starts above zero because lo itself is one of the arguments.
BENCHMARK_CAPTURE(Unary, Log, cm::Log, 1e-6, 1.0);
BENCHMARK_CAPTURE(Unary, LibmLog, LibmLog, 1e-6, 1.0);
BENCHMARK_CAPTURE(Unary, Log2, cm::Log2, 1e-6, 100.0);
BENCHMARK_CAPTURE(Unary, LibmLog2, LibmLog2, 1e-6, 100.0);
BENCHMARK_CAPTURE(Unary, Pow, OwnPow, 0.0, 1.0);
BENCHMARK_CAPTURE(Unary, LibmPow, LibmPow, 0.0, 1.0);

// The lane versions over the Gabor kernels' arguments: SinCos of (float)(x f) for taps x up to 32,
// Exp of the envelope's -x^2 / (2 sigma^2). Argument 0 is the width (0 scalar, 1 SSE2, 2 AVX2,
// 3 AVX-512).
void SinCosLanesBench(benchmark::State& state) {
    const auto width = static_cast<cm::ELaneWidth>(state.range(0));
    // The comparison relies on the enumerators rising with the vector width. The return is needed
    // because SkipWithError only marks the run and does not leave the function.
    if (width > cm::MachineLaneWidth()) {
        state.SkipWithError("width not available on this processor");
        return;
    }
    // Rounded through float and back, since the kernels' arguments are floats widened to double.
    std::vector<double> x = Arguments(-35.0, 35.0);
    for (double& v : x)
        v = static_cast<double>(static_cast<float>(v));
    std::vector<double> s(kCount);
    std::vector<double> c(kCount);
    for (auto _ : state) {
        cm::SinCosLanes(width, x.data(), s.data(), c.data(), kCount);
        benchmark::DoNotOptimize(s.data());
        benchmark::DoNotOptimize(c.data());
        // Makes the compiler treat the array writes as observed, so they are carried out in every
        // iteration.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(SinCosLanesBench)->DenseRange(0, 3)->ArgName("width");

void ExpLanesBench(benchmark::State& state) {
    const auto width = static_cast<cm::ELaneWidth>(state.range(0));
    if (width > cm::MachineLaneWidth()) {
        state.SkipWithError("width not available on this processor");
        return;
    }
    const std::vector<double> x = Arguments(-3.2, 0.0);
    std::vector<double> e(kCount);
    for (auto _ : state) {
        cm::ExpLanes(width, x.data(), e.data(), kCount);
        benchmark::DoNotOptimize(e.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(ExpLanesBench)->DenseRange(0, 3)->ArgName("width");

}  // namespace
