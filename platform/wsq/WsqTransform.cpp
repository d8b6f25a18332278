/*
 * Performs a subband transform of an image plane in place, and its inverse, by splitting regions
 * into low and high halves along rows and columns. Half filters are expanded to full tap lists,
 * and a reconstruction test yields the gain that synthesis needs. From the taps come two forms of
 * the same linear map: a sparse operator, applied to columns in strips, and a row plan, applied to
 * rows after sorting their samples into two phases. A fixed tree of splits gives each step its
 * rectangle; analysis walks it from the root down and synthesis from the last split back.
 * Synthesis must be given the filters and split count used for analysis, with the gain computed
 * from those filters.
 */
#include "platform/wsq/WsqTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace corvel::wsq {

namespace {

// Constant tables of the transmitted 9/7 pair (centre outwards).
constexpr std::array<double, 5> kStandardLowHalf = {0.852698573, 0.3774028186, -0.1106243994, -0.02384946381,
                                                    0.03782845235};
// Entry 0 is the centre tap. The highpass is centred on k = -1, so these four values mirror into
// seven taps at k = -4 to 2.
constexpr std::array<double, 4> kStandardHighHalf = {0.788485632, -0.4180923187, -0.04068942234,
                                                     0.0645388851};

// The mask gives 0 or 1 for negative k as well: -3 & 1 is 1, whereas -3 % 2 is -1. Tap positions
// are often negative, so the callers depend on this.
int Parity(int k) {
    return k & 1;
}

// Position of extended-signal index i in [0, n) for whole-sample symmetry about 0 and n - 1.
int FoldWhole(int i, int n) {
    // A single sample would make the period 0 and the modulo below a division by zero.
    if (n == 1)
        return 0;
    // The end samples are not repeated, hence 2n - 2. With n = 5 the period is 8: i = -2 becomes 6
    // and folds to 2, and i = 5 folds to 3.
    const int period = 2 * n - 2;
    int r = i % period;
    if (r < 0)
        r += period;
    return r >= n ? period - r : r;
}

// Same for half-sample symmetry about -1/2 and n - 1/2.
int FoldHalf(int i, int n) {
    // The end samples are repeated here. With n = 4 the period is 8: i = -1 becomes 7 and folds to
    // 0, and i = 4 folds to 3.
    const int period = 2 * n;
    int r = i % period;
    if (r < 0)
        r += period;
    return r >= n ? period - 1 - r : r;
}

// Collects a sparse operator output by output. The terms of output j end up at indices first[j] up
// to but excluding first[j + 1] of source and weight, so first starts with 0 and needs one
// EndOutput for each of the n outputs before Take moves the result out.
class COperatorBuilder {
  public:
    explicit COperatorBuilder(int n) {
        m_op.size = n;
        m_op.first.reserve(static_cast<std::size_t>(n) + 1);
        m_op.first.push_back(0);
    }
    void Add(int source, double weight) {
        m_op.source.push_back(source);
        m_op.weight.push_back(static_cast<Sample>(weight));
    }
    // Must be called even for an output that received no terms; its two offsets are then equal and
    // it evaluates to zero.
    void EndOutput() { m_op.first.push_back(static_cast<int32_t>(m_op.source.size())); }
    SLineOperator Take() { return std::move(m_op); }

  private:
    SLineOperator m_op;
};

}  // namespace

// Expands the transmitted halves, centre outwards, into full tap lists, and records in lowFirst
// and highFirst the position of the first tap. Returns nothing when a length is below 1, the
// lengths differ in parity, or a half has the wrong number of values; the size check comes before
// any indexing of the halves.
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
    // Even lengths have their centre between k = -1 and k = 0, so k mirrors to -1 - k. The lowpass
    // is symmetric and the highpass antisymmetric, which is why the negative side of the highpass
    // changes sign.
    if (f.evenLength) {
        f.lowFirst = -lowCount;
        f.highFirst = -highCount;
        for (int k = f.lowFirst; k < lowCount; ++k)
            f.lowpass[static_cast<std::size_t>(k - f.lowFirst)] = k >= 0 ? lowHalf[k] : lowHalf[-1 - k];
        for (int k = f.highFirst; k < highCount; ++k)
            f.highpass[static_cast<std::size_t>(k - f.highFirst)] = k >= 0 ? highHalf[k] : -highHalf[-1 - k];
    } else {
        // Odd lengths are symmetric about a tap: the lowpass about 0, the highpass about -1. For
        // lengths 9 and 7 the counts are 5 and 4, giving k = -4 to 4 and k = -4 to 2; highpass
        // taps -4 and 2 both take highHalf[3].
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

// Tests whether the pair can be inverted by its own modulated filters and returns the factor for
// the synthesis taps. The combined response D must vanish except at n = -1; its value c0 there
// fixes the gain. The standard pair gives c0 very close to -2, hence a gain of 1.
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
            // Equal parities make the bracket in D_n zero, so only mixed pairs contribute, and
            // every even n yields 0.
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
    // Written as a negated comparison so that a NaN c0 is rejected too. The other terms are judged
    // relative to c0, which makes the test independent of the scale of the filters.
    if (!(std::fabs(c0) > 1e-6) || otherMax > 1e-4 * std::fabs(c0))
        return std::nullopt;
    const double kappa = -2.0 / c0;
    // A pair sent with unit gain up to the rounding of its digits is used as sent.
    if (std::fabs(std::fabs(kappa) - 1.0) < 1e-4)
        return std::copysign(1.0, kappa);
    return kappa;
}

// The optional can be dereferenced unchecked because 9 and 7 are both odd and the tables hold the
// required 5 and 4 values. The filters are built on first use and shared by all callers.
const SWsqFilters& StandardFilters() {
    static const SWsqFilters filters = *FiltersFromHalves(9, kStandardLowHalf, 7, kStandardHighHalf);
    return filters;
}

// Builds the map from n samples to n coefficients. Output i of either channel is the sum of h(k)
// x(2i - k), with positions beyond the line folded back into it. For n = 5 there are 3 lowpass and
// 2 highpass outputs; inverted only exchanges the order in which the two blocks are stored.
SLineOperator AnalysisOperator(const SWsqFilters& f, int n, bool inverted) {
    const int lowCount = (n + 1) / 2;
    const int highCount = n / 2;
    COperatorBuilder b(n);
    // The extension has to match the symmetry of the filter: a centre between two samples needs
    // the half-sample fold, a centre on a sample the whole-sample one. With the wrong fold, n
    // coefficients would no longer describe the line near its ends.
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

namespace {

// Synthesis taps of one channel: the lowpass channel is filtered with the modulated highpass
// analysis filter and vice versa.
struct STap {
    int k;
    double w;
};

// Alternating signs cancel the aliasing between the channels. The shift by one recentres the taps:
// the seven highpass taps at -4 to 2 become lowpass-channel taps at -3 to 3. The odd-length
// highpass channel needs no shift because its samples already sit at odd positions.
std::vector<STap> SynthesisTaps(const SWsqFilters& f, bool highChannel, double kappa) {
    std::vector<STap> taps;
    if (!highChannel) {
        for (std::size_t t = 0; t < f.highpass.size(); ++t) {
            const int k = f.highFirst + static_cast<int>(t) + 1;  // kappa (-1)^k h1(k - 1)
            taps.push_back({k, (Parity(k) ? -kappa : kappa) * f.highpass[t]});
        }
    } else if (f.evenLength) {
        for (std::size_t t = 0; t < f.lowpass.size(); ++t) {
            const int k = f.lowFirst + static_cast<int>(t) + 1;  // -kappa (-1)^k h0(k - 1)
            taps.push_back({k, (Parity(k) ? kappa : -kappa) * f.lowpass[t]});
        }
    } else {
        for (std::size_t t = 0; t < f.lowpass.size(); ++t) {
            const int k = f.lowFirst + static_cast<int>(t);  // kappa (-1)^k h0(k)
            taps.push_back({k, (Parity(k) ? -kappa : kappa) * f.lowpass[t]});
        }
    }
    return taps;
}

// Position of the upsampled channel's samples: the lowpass sits at even positions, the highpass at
// odd ones for odd-length filters and at even ones for even-length filters.
int ChannelParity(const SWsqFilters& f, bool highChannel) {
    return highChannel && !f.evenLength ? 1 : 0;
}

struct SSource {
    int index;  // in the line's layout, -1 for a zero sample
    // -1 where an antisymmetric channel has been reflected, 0 together with index -1, otherwise 1.
    double sign;
};

// The sample at position i of the extended, upsampled channel of a line of n coefficients.
SSource SynthesisSource(const SWsqFilters& f, int n, bool inverted, bool highChannel, int i) {
    const int lowCount = (n + 1) / 2;
    const int highCount = n / 2;
    // Start of the channel's block in the stored line. For n = 5 the highpass starts at 3, or at 0
    // when inverted, and the lowpass then starts at 2.
    const int base = highChannel ? (inverted ? 0 : lowCount) : (inverted ? highCount : 0);
    if (f.evenLength) {
        // Lowpass symmetric, highpass antisymmetric, about -1 and n - 1 (period 2n).
        int r = (i + 1) % (2 * n);
        if (r < 0)
            r += 2 * n;
        // r now lies between -1 and 2n - 2; values above n - 1 are reflected about n - 1. With n =
        // 4, i = 4 reflects to 2 and reads coefficient 1, negated in the highpass channel, while i
        // = 5 reflects to 1, an odd position that holds zero.
        r -= 1;
        double sign = 1.0;
        if (r > n - 1) {
            r = 2 * n - 2 - r;
            if (highChannel)
                sign = -1.0;
        }
        // The symmetry point -1 and all odd positions carry no coefficient after upsampling.
        if (r < 0 || Parity(r))
            return {-1, 0.0};
        // An odd n has one highpass coefficient fewer than lowpass ones. For n = 5, r = 4 asks for
        // highpass coefficient 2 where only 0 and 1 exist; its index would fall outside the
        // highpass block.
        if (highChannel && r / 2 >= highCount)
            return {-1, 0.0};
        return {base + r / 2, sign};
    }
    // FoldWhole sends every position of a one-sample line to 0, which would put the coefficient at
    // odd positions as well, so the parity is tested on the unfolded position.
    if (n == 1) {
        if (highChannel || Parity(i))
            return {-1, 0.0};
        return {base, 1.0};
    }
    // The period 2n - 2 is even, so folding preserves parity and a position stays in its channel.
    // For n = 5, highpass position 5 folds to 3 and reads highpass coefficient 1.
    const int r = FoldWhole(i, n);
    if (Parity(r) != ChannelParity(f, highChannel))
        return {-1, 0.0};
    return {base + (highChannel ? (r - 1) / 2 : r / 2), 1.0};
}

}  // namespace

// Builds the inverse map: sample m is the sum over both channels of tap k times the upsampled
// channel at m - k. Positions that hold no coefficient add no term, so with the standard pair even
// outputs get 3 + 4 = 7 terms and odd ones 4 + 5 = 9.
SLineOperator SynthesisOperator(const SWsqFilters& f, int n, bool inverted, double kappa) {
    COperatorBuilder b(n);
    const std::vector<STap> lowTaps = SynthesisTaps(f, false, kappa);
    const std::vector<STap> highTaps = SynthesisTaps(f, true, kappa);
    for (int m = 0; m < n; ++m) {
        for (const STap& tap : lowTaps) {
            const SSource src = SynthesisSource(f, n, inverted, false, m - tap.k);
            if (src.index >= 0)
                b.Add(src.index, src.sign * tap.w);
        }
        for (const STap& tap : highTaps) {
            const SSource src = SynthesisSource(f, n, inverted, true, m - tap.k);
            if (src.index >= 0)
                b.Add(src.index, src.sign * tap.w);
        }
        b.EndOutput();
    }
    return b.Take();
}

// Evaluates the operator directly, one row at a time. Input and output must not overlap, because
// result[j] is stored while later outputs may still need the sample at that place.
void ApplyAlongRows(const SLineOperator& op, const Sample* in, std::ptrdiff_t inStride, Sample* out,
                    std::ptrdiff_t outStride, int rows) {
    const int n = op.size;
    const int32_t* first = op.first.data();
    const int32_t* source = op.source.data();
    const Sample* weight = op.weight.data();
    for (int y = 0; y < rows; ++y) {
        const Sample* line = in + y * inStride;
        Sample* result = out + y * outStride;
        for (int j = 0; j < n; ++j) {
            Sample acc = 0;
            for (int32_t t = first[j]; t < first[j + 1]; ++t)
                acc += weight[t] * line[source[t]];
            result[j] = acc;
        }
    }
}

namespace {

// One SSE2 register of samples; element-wise arithmetic keeps the scalar order of operations.
typedef Sample VSample __attribute__((vector_size(16)));
constexpr int kLanes = static_cast<int>(sizeof(VSample) / sizeof(Sample));

// The copy through memcpy allows p to have any sample alignment; the line pointers are offset by
// arbitrary shifts and columns and are seldom 16-byte aligned.
inline VSample LoadLanes(const Sample* p) {
    VSample v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreLanes(Sample* p, VSample v) {
    std::memcpy(p, &v, sizeof v);
}

// One output line: the weighted sum of kTaps input lines, in tap order, starting from zero.
template <int kTaps>
void SumLines(const Sample* const* lines, const Sample* w, Sample* result, int width) {
    VSample weight[kTaps];
    for (int t = 0; t < kTaps; ++t)
        weight[t] = VSample{} + w[t];
    int x = 0;
    // Two registers are handled per step and the scalar loop finishes the rest: with four lanes, a
    // width of 10 takes one step of 8 and two single samples. Both loops add the taps in the same
    // order, starting from zero.
    for (; x + 2 * kLanes <= width; x += 2 * kLanes) {
        VSample acc0 = {}, acc1 = {};
        for (int t = 0; t < kTaps; ++t) {
            acc0 += weight[t] * LoadLanes(lines[t] + x);
            acc1 += weight[t] * LoadLanes(lines[t] + x + kLanes);
        }
        StoreLanes(result + x, acc0);
        StoreLanes(result + x + kLanes, acc1);
    }
    for (; x < width; ++x) {
        Sample acc = 0;
        for (int t = 0; t < kTaps; ++t)
            acc += w[t] * lines[t][x];
        result[x] = acc;
    }
}

// Makes one pass per tap and keeps the partial sums in result, so result must not be one of the
// input lines.
void SumLinesAnyCount(const Sample* const* lines, const Sample* w, int taps, Sample* result, int width) {
    std::fill(result, result + width, Sample{0});
    for (int t = 0; t < taps; ++t) {
        const Sample wt = w[t];
        const Sample* line = lines[t];
        for (int x = 0; x < width; ++x)
            result[x] += wt * line[x];
    }
}

// Turns the run-time tap count into a compile-time one for up to ten taps; the standard pair uses
// 7 and 9. Zero taps is a separate case because the kernel's weight array cannot have length zero.
void SumLinesDispatch(const Sample* const* lines, const Sample* w, int taps, Sample* result, int width) {
    switch (taps) {
        case 0:
            std::fill(result, result + width, Sample{0});
            break;
        case 1:
            SumLines<1>(lines, w, result, width);
            break;
        case 2:
            SumLines<2>(lines, w, result, width);
            break;
        case 3:
            SumLines<3>(lines, w, result, width);
            break;
        case 4:
            SumLines<4>(lines, w, result, width);
            break;
        case 5:
            SumLines<5>(lines, w, result, width);
            break;
        case 6:
            SumLines<6>(lines, w, result, width);
            break;
        case 7:
            SumLines<7>(lines, w, result, width);
            break;
        case 8:
            SumLines<8>(lines, w, result, width);
            break;
        case 9:
            SumLines<9>(lines, w, result, width);
            break;
        case 10:
            SumLines<10>(lines, w, result, width);
            break;
        default:
            SumLinesAnyCount(lines, w, taps, result, width);
            break;
    }
}

}  // namespace

// Treats a whole line as one element: output line j is the weighted sum of the input lines named
// by the operator, so neighbouring columns are computed together. Input and output must not
// overlap, since finished output lines would replace input still to be read.
void ApplyAlongColumns(const SLineOperator& op, const Sample* in, std::ptrdiff_t inStride, Sample* out,
                       std::ptrdiff_t outStride, int width) {
    std::vector<const Sample*> lines;
    for (int j = 0; j < op.size; ++j) {
        const int32_t begin = op.first[static_cast<std::size_t>(j)];
        const int taps = op.first[static_cast<std::size_t>(j) + 1] - begin;
        lines.resize(static_cast<std::size_t>(taps));
        for (int t = 0; t < taps; ++t)
            lines[static_cast<std::size_t>(t)] =
                in + op.source[static_cast<std::size_t>(begin + t)] * inStride;
        SumLinesDispatch(lines.data(), op.weight.data() + begin, taps, out + j * outStride, width);
    }
}

// Restates AnalysisOperator for rows. x(2i - k) steps by two samples, which the line kernels
// cannot read directly; once a row is split into its even and odd samples, each tap becomes a
// contiguous run at a fixed shift. There is one group per channel, placed in the same order as in
// the operator.
SRowPlan AnalysisRowPlan(const SWsqFilters& f, int n, bool inverted) {
    SRowPlan plan;
    plan.size = n;
    const int lowCount = (n + 1) / 2;
    const int highCount = n / 2;
    auto group = [&](const std::vector<double>& taps, int firstTap, int count, int outStart) {
        SRowPlan::SGroup g;
        g.count = count;
        g.outStart = outStart;
        g.outStep = 1;
        for (std::size_t t = 0; t < taps.size(); ++t) {
            // x(2i - k) is phase k & 1 at index i - (k + (k & 1)) / 2.
            const int k = firstTap + static_cast<int>(t);
            g.phase.push_back(Parity(k));
            // The sum is even, so the division is exact for negative k as well. Tap k = -3 has
            // phase 1 and shift 1: element i + 1 of the odd samples is x(2i + 3).
            g.shift.push_back(-(k + Parity(k)) / 2);
            g.weight.push_back(static_cast<Sample>(taps[t]));
        }
        return g;
    };
    plan.groups.push_back(group(f.lowpass, f.lowFirst, lowCount, inverted ? highCount : 0));
    plan.groups.push_back(group(f.highpass, f.highFirst, highCount, inverted ? 0 : lowCount));
    // The callback translates index j of a phase back to its position in the row, 2j + phase,
    // folded at the ends.
    plan.Finish([&](int phase, int j) {
        const int i = 2 * j + phase;
        return SSource{f.evenLength ? FoldHalf(i, n) : FoldWhole(i, n), 1.0};
    });
    return plan;
}

// Restates SynthesisOperator for rows. Here the phases are the two channels, and the groups are
// the even and the odd output samples, each written with step 2; for n = 5 they hold 3 and 2
// samples.
SRowPlan SynthesisRowPlan(const SWsqFilters& f, int n, bool inverted, double kappa) {
    SRowPlan plan;
    plan.size = n;
    const std::vector<STap> lowTaps = SynthesisTaps(f, false, kappa);
    const std::vector<STap> highTaps = SynthesisTaps(f, true, kappa);
    for (int outParity = 0; outParity < 2; ++outParity) {
        SRowPlan::SGroup g;
        g.count = outParity ? n / 2 : (n + 1) / 2;
        g.outStart = outParity;
        g.outStep = 2;
        for (int channel = 0; channel < 2; ++channel) {
            const int p = ChannelParity(f, channel == 1);
            for (const STap& tap : channel ? highTaps : lowTaps) {
                // x(2i + o) reads position 2i + o - k of the channel, index i - (k + p - o) / 2.
                if (Parity(outParity - tap.k - p) != 0)
                    continue;
                g.phase.push_back(channel);
                // The parity test above makes this division exact. For odd outputs, lowpass tap k
                // = -3 reads position 2i + 4, which is coefficient i + 2, and the formula gives
                // shift 2.
                g.shift.push_back(-(tap.k + p - outParity) / 2);
                g.weight.push_back(static_cast<Sample>(tap.w));
            }
        }
        plan.groups.push_back(std::move(g));
    }
    plan.Finish([&](int channel, int j) {
        return SynthesisSource(f, n, inverted, channel == 1, 2 * j + ChannelParity(f, channel == 1));
    });
    return plan;
}

// Copies each row into two phase buffers, including the extension beyond its ends, and then
// computes every group from those buffers. As no group reads the row itself, in and out may be the
// same memory.
void ApplyRowPlan(const SRowPlan& plan, const Sample* in, std::ptrdiff_t inStride, Sample* out,
                  std::ptrdiff_t outStride, int rows) {
    const std::size_t span = static_cast<std::size_t>(plan.last - plan.first + 1);
    std::vector<Sample> phases(2 * span);
    std::vector<Sample> result(static_cast<std::size_t>(plan.size));
    std::vector<const Sample*> lines;
    // The bases are moved back by plan.first so that phase indices, which may be negative in the
    // left extension, can be used without adjustment; index plan.first is the first element of
    // each buffer.
    const Sample* phaseBase[2] = {phases.data() - plan.first, phases.data() + span - plan.first};
    for (int y = 0; y < rows; ++y) {
        const Sample* line = in + y * inStride;
        Sample* target = out + y * outStride;
        for (int p = 0; p < 2; ++p) {
            Sample* phase = phases.data() + static_cast<std::size_t>(p) * span - plan.first;
            const Sample* sign = plan.sign.data() + static_cast<std::size_t>(p) * span - plan.first;
            const int32_t* gather = plan.gather.data() + static_cast<std::size_t>(p) * span - plan.first;
            for (int j = plan.first; j < plan.linearFirst[p]; ++j)
                phase[j] = sign[j] * line[gather[j]];
            // Between linearFirst and linearEnd the samples lie evenly spaced in the row and are
            // copied without the table. Only the ends, where folding or a sign may apply, go
            // through gather and sign.
            const int offset = plan.offset[p];
            if (plan.stride[p] == 1)
                for (int j = plan.linearFirst[p]; j < plan.linearEnd[p]; ++j)
                    phase[j] = line[offset + j];
            else
                for (int j = plan.linearFirst[p]; j < plan.linearEnd[p]; ++j)
                    phase[j] = line[offset + 2 * j];
            for (int j = plan.linearEnd[p]; j <= plan.last; ++j)
                phase[j] = sign[j] * line[gather[j]];
        }
        for (const SRowPlan::SGroup& g : plan.groups) {
            const int taps = static_cast<int>(g.weight.size());
            lines.resize(g.weight.size());
            for (int t = 0; t < taps; ++t)
                lines[static_cast<std::size_t>(t)] =
                    phaseBase[g.phase[static_cast<std::size_t>(t)]] + g.shift[static_cast<std::size_t>(t)];
            if (g.outStep == 1) {
                SumLinesDispatch(lines.data(), g.weight.data(), taps, target + g.outStart, g.count);
            } else {
                // The kernel writes contiguous output, so values meant for every second sample go
                // through a scratch line and are then spread out.
                SumLinesDispatch(lines.data(), g.weight.data(), taps, result.data(), g.count);
                for (int i = 0; i < g.count; ++i)
                    target[g.outStart + 2 * i] = result[static_cast<std::size_t>(i)];
            }
        }
    }
}

namespace {

// Children of each split in frequency-raster order (top-left, top-right, bottom-left, bottom-right):
// a value >= 0 is a split, a value < 0 is subband -1 - value.
constexpr int Sb(int k) {
    // The offset of one keeps subband 0 distinct from split 0: it is stored as -1, and subband 51
    // as -52. The same expression decodes the value.
    return -1 - k;
}
// The 21 splits have 84 children: 20 further splits and 64 subbands. Subband 0 is reached through
// splits 0, 1, 2, 3 and 4, five halvings in each direction, while subband 51 needs only two.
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

// Places every split and subband as a rectangle of the plane. The rounding has to agree with the
// operators, which give the lowpass the extra sample of an odd length: a 51-wide band splits into
// 26 + 25, or 25 + 26 when reversed.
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
                // Keeping every second sample of a highpass output reverses its frequency order.
                // The flags depend on the quadrant alone, because a reversed parent has already
                // stored its halves in frequency order.
                layout.invertX[static_cast<std::size_t>(child)] = (q & 1) != 0;
                layout.invertY[static_cast<std::size_t>(child)] = (q & 2) != 0;
            } else {
                layout.subbands[static_cast<std::size_t>(-1 - child)] = quads[static_cast<std::size_t>(q)];
            }
        }
    }
    return layout;
}

namespace {

// Operators and row plans of one transform call, built once per line length and inversion.
template <typename T>
class COperatorCache {
  public:
    // Returns the stored entry for this length and inversion, calling build only when there is
    // none. The filters and the gain are not part of the key, so one cache must serve a single set
    // of them.
    template <typename Build>
    const T& Get(int n, bool inverted, Build build) {
        for (const auto& e : m_entries)
            if (e.n == n && e.inverted == inverted)
                return *e.value;
        m_entries.push_back({n, inverted, std::make_unique<T>(build())});
        return *m_entries.back().value;
    }

  private:
    struct SEntry {
        int n;
        bool inverted;
        // Held by pointer so that references returned by Get stay valid when the vector grows.
        std::unique_ptr<T> value;
    };
    std::vector<SEntry> m_entries;
};

}  // namespace

namespace {

// Columns are filtered through strips of this many columns, so that the scratch stays small.
constexpr int kStripWidth = 64;

// Copies up to 64 columns into the strip, packed at their own width, and filters them back into
// the region. A width of 150 takes strips of 64, 64 and 22. The operator's size must equal h, and
// strip must have room for h lines of kStripWidth samples.
void FilterColumnsInPlace(const SLineOperator& op, Sample* region, std::ptrdiff_t stride, int w, int h,
                          Sample* strip) {
    for (int x0 = 0; x0 < w; x0 += kStripWidth) {
        const int sw = std::min(kStripWidth, w - x0);
        for (int y = 0; y < h; ++y) {
            const Sample* row = region + y * stride + x0;
            std::copy(row, row + sw, strip + static_cast<std::ptrdiff_t>(y) * sw);
        }
        ApplyAlongColumns(op, strip, sw, region + x0, stride, sw);
    }
}

}  // namespace

// Replaces the plane, stored without padding at stride width, by its coefficients. The splits run
// in ascending order because each one works on a quadrant that its parent has just written. A
// splitCount one below the full count leaves the quadrant of split 20 undivided. The strip is
// sized for the full height and so suits every region.
void AnalysePlane(Sample* plane, int width, int height, const SWsqFilters& filters, int splitCount) {
    const SWsqLayout layout = ComputeLayout(width, height);
    std::vector<Sample> strip(static_cast<std::size_t>(height) * kStripWidth);
    COperatorCache<SRowPlan> rowPlans;
    COperatorCache<SLineOperator> columnOps;
    for (int s = 0; s < splitCount; ++s) {
        const SRect r = layout.splits[static_cast<std::size_t>(s)];
        // A band one sample wide splits into 1 + 0, so small images produce empty regions, which
        // have no samples to fold onto.
        if (r.w == 0 || r.h == 0)
            continue;
        const bool invX = layout.invertX[static_cast<std::size_t>(s)];
        const bool invY = layout.invertY[static_cast<std::size_t>(s)];
        Sample* region = plane + static_cast<std::ptrdiff_t>(r.y) * width + r.x;
        // Each row is copied into its phases before it is overwritten, so rows filter in place.
        ApplyRowPlan(rowPlans.Get(r.w, invX, [&] { return AnalysisRowPlan(filters, r.w, invX); }), region,
                     width, region, width, r.h);
        FilterColumnsInPlace(columnOps.Get(r.h, invY, [&] { return AnalysisOperator(filters, r.h, invY); }),
                             region, width, r.w, r.h, strip.data());
    }
}

// Undoes AnalysePlane when given the same filters and splitCount, with kappa from SynthesisGain
// for those filters.
void SynthesisePlane(Sample* plane, int width, int height, const SWsqFilters& filters, double kappa,
                     int splitCount) {
    const SWsqLayout layout = ComputeLayout(width, height);
    std::vector<Sample> strip(static_cast<std::size_t>(height) * kStripWidth);
    COperatorCache<SRowPlan> rowPlans;
    COperatorCache<SLineOperator> columnOps;
    // Descending order rebuilds all the children of a split before the split itself merges its
    // four quadrants.
    for (int s = splitCount - 1; s >= 0; --s) {
        const SRect r = layout.splits[static_cast<std::size_t>(s)];
        if (r.w == 0 || r.h == 0)
            continue;
        const bool invX = layout.invertX[static_cast<std::size_t>(s)];
        const bool invY = layout.invertY[static_cast<std::size_t>(s)];
        Sample* region = plane + static_cast<std::ptrdiff_t>(r.y) * width + r.x;
        // Columns come before rows here, the reverse of the order within an analysis step.
        FilterColumnsInPlace(
            columnOps.Get(r.h, invY, [&] { return SynthesisOperator(filters, r.h, invY, kappa); }), region,
            width, r.w, r.h, strip.data());
        ApplyRowPlan(rowPlans.Get(r.w, invX, [&] { return SynthesisRowPlan(filters, r.w, invX, kappa); }),
                     region, width, region, width, r.h);
    }
}

}  // namespace corvel::wsq
