#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvel::wsq {

// An analysis filter pair, full taps: h0(lowFirst + i) = lowpass[i], h1(highFirst + i) = highpass[i].
// Odd lengths: h0 symmetric about 0, h1 symmetric about -1 (whole-sample extension).
// Even lengths: h0 symmetric, h1 antisymmetric, both about -1/2 (half-sample extension).
struct SWsqFilters {
    std::vector<double> lowpass;
    std::vector<double> highpass;
    int lowFirst = 0;
    int highFirst = 0;
    bool evenLength = false;
};

// Builds the full pair from the transmitted halves (centre outwards); nullopt for lengths that do
// not form a valid pair (zero, or of different parity).
std::optional<SWsqFilters> FiltersFromHalves(int lowLength, std::span<const double> lowHalf, int highLength,
                                             std::span<const double> highHalf);

// The synthesis gain kappa = -2 / c0, c0 the one term of H0(z)H1(-z) - H0(-z)H1(z) (at z^1);
// nullopt when that product has other non-negligible terms (no perfect reconstruction).
std::optional<double> SynthesisGain(const SWsqFilters& filters);

// The 9/7 pair as the encoder transmits it (the values of its constant transform table).
const SWsqFilters& StandardFilters();

// One 1-D operator over a line of n samples as a sparse n x n matrix: output j is the sum over
// t in [first[j], first[j + 1]) of weight[t] * input[source[t]].
struct SLineOperator {
    int size = 0;
    std::vector<int32_t> first;
    std::vector<int32_t> source;
    std::vector<double> weight;
};

// Analysis of n samples; the lowpass half (ceil(n/2) values) goes first unless inverted.
SLineOperator AnalysisOperator(const SWsqFilters& filters, int n, bool inverted);
// The inverse of AnalysisOperator(filters, n, inverted), synthesis filters scaled by kappa.
SLineOperator SynthesisOperator(const SWsqFilters& filters, int n, bool inverted, double kappa);

void ApplyAlongRows(const SLineOperator& op, const double* in, std::ptrdiff_t inStride, double* out,
                    std::ptrdiff_t outStride, int rows);
void ApplyAlongColumns(const SLineOperator& op, const double* in, std::ptrdiff_t inStride, double* out,
                       std::ptrdiff_t outStride, int width);

struct SRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

inline constexpr int kSplitCount = 21;
// Split 20 (the diagonal-high quadrant into subbands 60-63) comes last.
inline constexpr int kDiagonalSplit = 20;

// Where the splits and the 64 subbands lie in a width x height coefficient plane.
struct SWsqLayout {
    std::array<SRect, kSplitCount> splits;
    std::array<bool, kSplitCount> invertX;
    std::array<bool, kSplitCount> invertY;
    std::array<SRect, 64> subbands;
};
SWsqLayout ComputeLayout(int width, int height);

// In-place decomposition of a width x height plane (row stride = width); splitCount is 20 (the
// diagonal-high quadrant left whole) or 21.
void AnalysePlane(double* plane, int width, int height, const SWsqFilters& filters, int splitCount);
void SynthesisePlane(double* plane, int width, int height, const SWsqFilters& filters, double kappa,
                     int splitCount);

}  // namespace corvel::wsq
