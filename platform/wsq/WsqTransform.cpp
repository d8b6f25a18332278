#include "platform/wsq/WsqTransform.h"

#include <algorithm>
#include <cmath>

namespace corvel::wsq {

namespace {

// Constant tables of the transmitted 9/7 pair (centre outwards).
constexpr std::array<double, 5> kStandardLowHalf = {0.852698573, 0.3774028186, -0.1106243994, -0.02384946381,
                                                    0.03782845235};
constexpr std::array<double, 4> kStandardHighHalf = {0.788485632, -0.4180923187, -0.04068942234,
                                                     0.0645388851};

int Parity(int k) {
    return k & 1;
}

// Position of extended-signal index i in [0, n) for whole-sample symmetry about 0 and n - 1.
int FoldWhole(int i, int n) {
    if (n == 1)
        return 0;
    const int period = 2 * n - 2;
    int r = i % period;
    if (r < 0)
        r += period;
    return r >= n ? period - r : r;
}

// Same for half-sample symmetry about -1/2 and n - 1/2.
int FoldHalf(int i, int n) {
    const int period = 2 * n;
    int r = i % period;
    if (r < 0)
        r += period;
    return r >= n ? period - 1 - r : r;
}

class COperatorBuilder {
  public:
    explicit COperatorBuilder(int n) {
        m_op.size = n;
        m_op.first.reserve(static_cast<std::size_t>(n) + 1);
        m_op.first.push_back(0);
    }
    void Add(int source, double weight) {
        m_op.source.push_back(source);
        m_op.weight.push_back(weight);
    }
    void EndOutput() { m_op.first.push_back(static_cast<int32_t>(m_op.source.size())); }
    SLineOperator Take() { return std::move(m_op); }

  private:
    SLineOperator m_op;
};

}  // namespace

std::optional<SWsqFilters> FiltersFromHalves(int lowLength, std::span<const double> lowHalf, int highLength,
                                             std::span<const double> highHalf) {
    if (lowLength < 1 || highLength < 1 || Parity(lowLength) != Parity(highLength))
        return std::nullopt;
    SWsqFilters f;
    f.evenLength = Parity(lowLength) == 0;
    const int lowCount = f.evenLength ? lowLength / 2 : (lowLength + 1) / 2;
    const int highCount = f.evenLength ? highLength / 2 : (highLength + 1) / 2;
    if (static_cast<int>(lowHalf.size()) != lowCount || static_cast<int>(highHalf.size()) != highCount)
        return std::nullopt;
    f.lowpass.resize(static_cast<std::size_t>(lowLength));
    f.highpass.resize(static_cast<std::size_t>(highLength));
    if (f.evenLength) {
        f.lowFirst = -lowCount;
        f.highFirst = -highCount;
        for (int k = f.lowFirst; k < lowCount; ++k)
            f.lowpass[static_cast<std::size_t>(k - f.lowFirst)] = k >= 0 ? lowHalf[k] : lowHalf[-1 - k];
        for (int k = f.highFirst; k < highCount; ++k)
            f.highpass[static_cast<std::size_t>(k - f.highFirst)] = k >= 0 ? highHalf[k] : -highHalf[-1 - k];
    } else {
        f.lowFirst = -(lowCount - 1);
        f.highFirst = -1 - (highCount - 1);
        for (int k = f.lowFirst; k < lowCount; ++k)
            f.lowpass[static_cast<std::size_t>(k - f.lowFirst)] =
                lowHalf[static_cast<std::size_t>(std::abs(k))];
        for (int k = f.highFirst; k <= highCount - 2; ++k)
            f.highpass[static_cast<std::size_t>(k - f.highFirst)] =
                k >= -1 ? highHalf[k + 1] : highHalf[-1 - k];
    }
    return f;
}

std::optional<double> SynthesisGain(const SWsqFilters& f) {
    // D_n = sum over i + j = n of h0(i) h1(j) ((-1)^j - (-1)^i).
    const int lowLast = f.lowFirst + static_cast<int>(f.lowpass.size()) - 1;
    const int highLast = f.highFirst + static_cast<int>(f.highpass.size()) - 1;
    double c0 = 0.0;
    double otherMax = 0.0;
    for (int n = f.lowFirst + f.highFirst; n <= lowLast + highLast; ++n) {
        double d = 0.0;
        for (int i = f.lowFirst; i <= lowLast; ++i) {
            const int j = n - i;
            if (j < f.highFirst || j > highLast || Parity(i) == Parity(j))
                continue;
            const double sign = Parity(j) ? -2.0 : 2.0;  // (-1)^j - (-1)^i with opposite parities
            d += sign * f.lowpass[static_cast<std::size_t>(i - f.lowFirst)] *
                 f.highpass[static_cast<std::size_t>(j - f.highFirst)];
        }
        if (n == -1)
            c0 = d;
        else
            otherMax = std::max(otherMax, std::fabs(d));
    }
    if (!(std::fabs(c0) > 1e-6) || otherMax > 1e-4 * std::fabs(c0))
        return std::nullopt;
    const double kappa = -2.0 / c0;
    // A pair sent with unit gain up to the rounding of its digits is used as sent.
    if (std::fabs(std::fabs(kappa) - 1.0) < 1e-4)
        return std::copysign(1.0, kappa);
    return kappa;
}

const SWsqFilters& StandardFilters() {
    static const SWsqFilters filters = *FiltersFromHalves(9, kStandardLowHalf, 7, kStandardHighHalf);
    return filters;
}

SLineOperator AnalysisOperator(const SWsqFilters& f, int n, bool inverted) {
    const int lowCount = (n + 1) / 2;
    const int highCount = n / 2;
    COperatorBuilder b(n);
    auto fold = [&](int i) { return f.evenLength ? FoldHalf(i, n) : FoldWhole(i, n); };
    auto emit = [&](const std::vector<double>& taps, int firstTap, int index) {
        for (std::size_t t = 0; t < taps.size(); ++t)
            b.Add(fold(2 * index - (firstTap + static_cast<int>(t))), taps[t]);
        b.EndOutput();
    };
    if (!inverted) {
        for (int i = 0; i < lowCount; ++i)
            emit(f.lowpass, f.lowFirst, i);
        for (int i = 0; i < highCount; ++i)
            emit(f.highpass, f.highFirst, i);
    } else {
        for (int i = 0; i < highCount; ++i)
            emit(f.highpass, f.highFirst, i);
        for (int i = 0; i < lowCount; ++i)
            emit(f.lowpass, f.lowFirst, i);
    }
    return b.Take();
}

SLineOperator SynthesisOperator(const SWsqFilters& f, int n, bool inverted, double kappa) {
    const int lowCount = (n + 1) / 2;
    const int highCount = n / 2;
    const int lowBase = inverted ? highCount : 0;
    const int highBase = inverted ? 0 : lowCount;
    COperatorBuilder b(n);
    // Synthesis taps: lowpass channel from h1, highpass channel from h0 (modulated).
    struct STap {
        int k;
        double w;
    };
    std::vector<STap> lowTaps;
    std::vector<STap> highTaps;
    for (std::size_t t = 0; t < f.highpass.size(); ++t) {
        const int k = f.highFirst + static_cast<int>(t) + 1;  // f0(k) = kappa (-1)^k h1(k - 1)
        lowTaps.push_back({k, (Parity(k) ? -kappa : kappa) * f.highpass[t]});
    }
    for (std::size_t t = 0; t < f.lowpass.size(); ++t) {
        if (f.evenLength) {  // g1(k) = -kappa (-1)^k h0(k - 1)
            const int k = f.lowFirst + static_cast<int>(t) + 1;
            highTaps.push_back({k, (Parity(k) ? kappa : -kappa) * f.lowpass[t]});
        } else {  // f1(k) = kappa (-1)^k h0(k)
            const int k = f.lowFirst + static_cast<int>(t);
            highTaps.push_back({k, (Parity(k) ? -kappa : kappa) * f.lowpass[t]});
        }
    }
    for (int m = 0; m < n; ++m) {
        for (const STap& tap : lowTaps) {
            const int i = m - tap.k;
            int r;
            if (f.evenLength) {
                // Upsampled lowpass, symmetric about -1 and n - 1 (period 2n).
                r = (i + 1) % (2 * n);
                if (r < 0)
                    r += 2 * n;
                r -= 1;
                if (r > n - 1)
                    r = 2 * n - 2 - r;
                if (r < 0)
                    continue;
            } else if (n == 1) {
                if (Parity(i))
                    continue;
                r = 0;
            } else {
                r = FoldWhole(i, n);
            }
            if (Parity(r))
                continue;
            b.Add(lowBase + r / 2, tap.w);
        }
        for (const STap& tap : highTaps) {
            const int i = m - tap.k;
            if (f.evenLength) {
                // Highpass at even positions, antisymmetric about -1 and n - 1.
                int r = (i + 1) % (2 * n);
                if (r < 0)
                    r += 2 * n;
                r -= 1;
                double sign = 1.0;
                if (r > n - 1) {
                    r = 2 * n - 2 - r;
                    sign = -1.0;
                }
                if (r < 0 || Parity(r) || r / 2 >= highCount)
                    continue;
                b.Add(highBase + r / 2, sign * tap.w);
            } else {
                if (n == 1)
                    continue;
                const int r = FoldWhole(i, n);
                if (!Parity(r))
                    continue;
                b.Add(highBase + (r - 1) / 2, tap.w);
            }
        }
        b.EndOutput();
    }
    return b.Take();
}

void ApplyAlongRows(const SLineOperator& op, const double* in, std::ptrdiff_t inStride, double* out,
                    std::ptrdiff_t outStride, int rows) {
    const int n = op.size;
    const int32_t* first = op.first.data();
    const int32_t* source = op.source.data();
    const double* weight = op.weight.data();
    for (int y = 0; y < rows; ++y) {
        const double* line = in + y * inStride;
        double* result = out + y * outStride;
        for (int j = 0; j < n; ++j) {
            double acc = 0.0;
            for (int32_t t = first[j]; t < first[j + 1]; ++t)
                acc += weight[t] * line[source[t]];
            result[j] = acc;
        }
    }
}

void ApplyAlongColumns(const SLineOperator& op, const double* in, std::ptrdiff_t inStride, double* out,
                       std::ptrdiff_t outStride, int width) {
    for (int j = 0; j < op.size; ++j) {
        double* result = out + j * outStride;
        std::fill(result, result + width, 0.0);
        for (int32_t t = op.first[j]; t < op.first[j + 1]; ++t) {
            const double w = op.weight[static_cast<std::size_t>(t)];
            const double* line = in + op.source[static_cast<std::size_t>(t)] * inStride;
            for (int x = 0; x < width; ++x)
                result[x] += w * line[x];
        }
    }
}

namespace {

// Children of each split in frequency-raster order (top-left, top-right, bottom-left, bottom-right):
// a value >= 0 is a split, a value < 0 is subband -1 - value.
constexpr int Sb(int k) {
    return -1 - k;
}
constexpr std::array<std::array<int, 4>, kSplitCount> kChildren = {{
    {1, 18, 19, 20},                   // 0: whole image
    {2, 8, 13, Sb(51)},                // 1
    {3, 5, 6, 7},                      // 2
    {4, Sb(4), Sb(5), Sb(6)},          // 3
    {Sb(0), Sb(1), Sb(2), Sb(3)},      // 4
    {Sb(7), Sb(8), Sb(9), Sb(10)},     // 5
    {Sb(11), Sb(12), Sb(13), Sb(14)},  // 6
    {Sb(15), Sb(16), Sb(17), Sb(18)},  // 7
    {9, 10, 11, 12},                   // 8
    {Sb(19), Sb(20), Sb(21), Sb(22)},  // 9
    {Sb(23), Sb(24), Sb(25), Sb(26)},  // 10
    {Sb(27), Sb(28), Sb(29), Sb(30)},  // 11
    {Sb(31), Sb(32), Sb(33), Sb(34)},  // 12
    {14, 15, 16, 17},                  // 13
    {Sb(35), Sb(36), Sb(37), Sb(38)},  // 14
    {Sb(39), Sb(40), Sb(41), Sb(42)},  // 15
    {Sb(43), Sb(44), Sb(45), Sb(46)},  // 16
    {Sb(47), Sb(48), Sb(49), Sb(50)},  // 17
    {Sb(52), Sb(53), Sb(54), Sb(55)},  // 18
    {Sb(56), Sb(57), Sb(58), Sb(59)},  // 19
    {Sb(60), Sb(61), Sb(62), Sb(63)},  // 20
}};

}  // namespace

SWsqLayout ComputeLayout(int width, int height) {
    SWsqLayout layout{};
    layout.splits[0] = {0, 0, width, height};
    // Every parent has a lower index than its children, so one forward pass places them all.
    for (int s = 0; s < kSplitCount; ++s) {
        const SRect r = layout.splits[static_cast<std::size_t>(s)];
        // A band reversed in a direction keeps its highpass half first there; the right and lower
        // children are the reversed ones.
        const int leftWidth = layout.invertX[static_cast<std::size_t>(s)] ? r.w / 2 : (r.w + 1) / 2;
        const int topHeight = layout.invertY[static_cast<std::size_t>(s)] ? r.h / 2 : (r.h + 1) / 2;
        const std::array<SRect, 4> quads = {
            {{r.x, r.y, leftWidth, topHeight},
             {r.x + leftWidth, r.y, r.w - leftWidth, topHeight},
             {r.x, r.y + topHeight, leftWidth, r.h - topHeight},
             {r.x + leftWidth, r.y + topHeight, r.w - leftWidth, r.h - topHeight}}};
        for (int q = 0; q < 4; ++q) {
            const int child = kChildren[static_cast<std::size_t>(s)][static_cast<std::size_t>(q)];
            if (child >= 0) {
                layout.splits[static_cast<std::size_t>(child)] = quads[static_cast<std::size_t>(q)];
                layout.invertX[static_cast<std::size_t>(child)] = (q & 1) != 0;
                layout.invertY[static_cast<std::size_t>(child)] = (q & 2) != 0;
            } else {
                layout.subbands[static_cast<std::size_t>(-1 - child)] = quads[static_cast<std::size_t>(q)];
            }
        }
    }
    return layout;
}

void AnalysePlane(double* plane, int width, int height, const SWsqFilters& filters, int splitCount) {
    const SWsqLayout layout = ComputeLayout(width, height);
    std::vector<double> scratch(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int s = 0; s < splitCount; ++s) {
        const SRect r = layout.splits[static_cast<std::size_t>(s)];
        if (r.w == 0 || r.h == 0)
            continue;
        double* region = plane + static_cast<std::ptrdiff_t>(r.y) * width + r.x;
        ApplyAlongRows(AnalysisOperator(filters, r.w, layout.invertX[static_cast<std::size_t>(s)]), region,
                       width, scratch.data(), r.w, r.h);
        ApplyAlongColumns(AnalysisOperator(filters, r.h, layout.invertY[static_cast<std::size_t>(s)]),
                          scratch.data(), r.w, region, width, r.w);
    }
}

void SynthesisePlane(double* plane, int width, int height, const SWsqFilters& filters, double kappa,
                     int splitCount) {
    const SWsqLayout layout = ComputeLayout(width, height);
    std::vector<double> scratch(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int s = splitCount - 1; s >= 0; --s) {
        const SRect r = layout.splits[static_cast<std::size_t>(s)];
        if (r.w == 0 || r.h == 0)
            continue;
        double* region = plane + static_cast<std::ptrdiff_t>(r.y) * width + r.x;
        ApplyAlongColumns(SynthesisOperator(filters, r.h, layout.invertY[static_cast<std::size_t>(s)], kappa),
                          region, width, scratch.data(), r.w, r.w);
        ApplyAlongRows(SynthesisOperator(filters, r.w, layout.invertX[static_cast<std::size_t>(s)], kappa),
                       scratch.data(), r.w, region, width, r.h);
    }
}

}  // namespace corvel::wsq
