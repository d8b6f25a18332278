#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvel::wsq {

// Coefficients of the transform are held and filtered in this type.
using Sample = float;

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
    std::vector<Sample> weight;
};

// Analysis of n samples; the lowpass half (ceil(n/2) values) goes first unless inverted.
SLineOperator AnalysisOperator(const SWsqFilters& filters, int n, bool inverted);
// The inverse of AnalysisOperator(filters, n, inverted), synthesis filters scaled by kappa.
SLineOperator SynthesisOperator(const SWsqFilters& filters, int n, bool inverted, double kappa);

void ApplyAlongRows(const SLineOperator& op, const Sample* in, std::ptrdiff_t inStride, Sample* out,
                    std::ptrdiff_t outStride, int rows);
void ApplyAlongColumns(const SLineOperator& op, const Sample* in, std::ptrdiff_t inStride, Sample* out,
                       std::ptrdiff_t outStride, int width);

// The same operators for rows, vectorised along the row: the extended line is split into its two
// phases (even and odd positions, or the two synthesis channels), so that each group of outputs
// (a band, or the even or odd samples) is a weighted sum of shifted contiguous phase lines. The
// terms of each output are added in the order of the matching SLineOperator.
struct SRowPlan {
    struct SGroup {
        int count = 0;
        int outStart = 0;
        int outStep = 1;
        std::vector<int> phase;
        std::vector<int> shift;
        std::vector<Sample> weight;
    };
    int size = 0;
    std::vector<SGroup> groups;
    int first = 0;  // phase indices first ... last are read
    int last = 0;
    std::vector<int32_t> gather;  // phase p index j is sign * line[gather], at p * span + j - first
    std::vector<Sample> sign;
    // Phase p reads line[stride[p] * j + offset[p]] unchanged for j in [linearFirst[p], linearEnd[p]).
    std::array<int, 2> linearFirst{};
    std::array<int, 2> linearEnd{};
    std::array<int, 2> stride{};
    std::array<int, 2> offset{};

    template <typename Source>
    void Finish(Source source) {
        first = 0;
        last = 0;
        for (const SGroup& g : groups)
            for (int s : g.shift) {
                first = std::min(first, s);
                last = std::max(last, g.count - 1 + s);
            }
        const int span = last - first + 1;
        gather.assign(2 * static_cast<std::size_t>(span), 0);
        sign.assign(2 * static_cast<std::size_t>(span), Sample{0});
        for (int p = 0; p < 2; ++p)
            for (int j = first; j <= last; ++j) {
                const auto src = source(p, j);
                const std::size_t at = static_cast<std::size_t>(p * span + j - first);
                if (src.index >= 0) {
                    gather[at] = src.index;
                    sign[at] = static_cast<Sample>(src.sign);
                }
            }
        // The longest run of unit-sign sources in arithmetic progression.
        for (int p = 0; p < 2; ++p) {
            const std::size_t base = static_cast<std::size_t>(p * span);
            linearFirst[p] = linearEnd[p] = first;
            for (int j = first; j <= last;) {
                const std::size_t at = base + static_cast<std::size_t>(j - first);
                int end = j + 1;
                if (sign[at] == Sample{1} && j < last && sign[at + 1] == Sample{1}) {
                    const int step = gather[at + 1] - gather[at];
                    if (step == 1 || step == 2) {
                        while (end <= last &&
                               sign[base + static_cast<std::size_t>(end - first)] == Sample{1} &&
                               gather[base + static_cast<std::size_t>(end - first)] ==
                                   gather[at] + step * (end - j))
                            ++end;
                        if (end - j > linearEnd[p] - linearFirst[p]) {
                            linearFirst[p] = j;
                            linearEnd[p] = end;
                            stride[p] = step;
                            offset[p] = gather[at] - step * j;
                        }
                    }
                }
                j = end;
            }
        }
    }
};
SRowPlan AnalysisRowPlan(const SWsqFilters& filters, int n, bool inverted);
SRowPlan SynthesisRowPlan(const SWsqFilters& filters, int n, bool inverted, double kappa);
// in and out may be the same rows.
void ApplyRowPlan(const SRowPlan& plan, const Sample* in, std::ptrdiff_t inStride, Sample* out,
                  std::ptrdiff_t outStride, int rows);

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
void AnalysePlane(Sample* plane, int width, int height, const SWsqFilters& filters, int splitCount);
void SynthesisePlane(Sample* plane, int width, int height, const SWsqFilters& filters, double kappa,
                     int splitCount);

}  // namespace corvel::wsq
