#include "platform/wsq/WsqQuantiser.h"

#include <cmath>
#include <limits>

#include "platform/math/Elementary.h"

namespace corvel::wsq {

namespace {

constexpr double kMinVariance = 1.01;
constexpr double kLowBandVarianceSum = 20000.0;  // below it the low bands get whole-subband variances
constexpr double kLoadingFactor = 2.5;
constexpr float kZeroBinRatio = 1.2f;
constexpr double kBinCentre = 0.44;
constexpr double kMaxBinWidth = 65535.0;  // the largest value a DQT field carries
constexpr double kMaxQuantisedMagnitude = 32767.0;

// Fraction of the image covered by each subband (1 / m_k).
double Decimation(int k) {
    if (k < 4)
        return 1.0 / 1024.0;
    if (k < 51)
        return 1.0 / 256.0;
    return 1.0 / 16.0;
}

double Weight(int k) {
    switch (k) {
        case 52:
        case 56:
            return 1.32;
        case 53:
        case 58:
        case 55:
        case 59:
            return 1.08;
        case 54:
        case 57:
            return 1.42;
        default:
            return 1.0;
    }
}

double Variance(const Sample* plane, int stride, const SRect& band, bool window) {
    int x0 = 0, y0 = 0, w = band.w, h = band.h;
    if (window) {
        x0 = band.w / 8;
        w = 3 * band.w / 4;
        y0 = 9 * band.h / 32;
        h = 7 * band.h / 16;
    }
    // A window too small to estimate anything (subbands of images under 81 pixels) falls back to the
    // whole subband; discarding those subbands would lose the image's lowest frequencies.
    if (window && w * h < 2)
        return Variance(plane, stride, band, false);
    const double n = static_cast<double>(w) * h;
    if (n < 2.0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0, sumSquares = 0.0;
    for (int y = 0; y < h; ++y) {
        const Sample* row = plane + static_cast<std::ptrdiff_t>(band.y + y0 + y) * stride + band.x + x0;
        for (int x = 0; x < w; ++x) {
            const double a = row[x];
            sum += a;
            sumSquares += a * a;
        }
    }
    return (sumSquares - sum * sum / n) / (n - 1.0);
}

double MaxMagnitude(const Sample* plane, int stride, const SRect& band) {
    double m = 0.0;
    for (int y = 0; y < band.h; ++y) {
        const Sample* row = plane + static_cast<std::ptrdiff_t>(band.y + y) * stride + band.x;
        for (int x = 0; x < band.w; ++x)
            m = std::max(m, std::fabs(static_cast<double>(row[x])));
    }
    return m;
}

}  // namespace

std::array<double, kFirstDiagonalSubband> SubbandVariances(const Sample* plane, int width,
                                                           const SWsqLayout& layout) {
    std::array<double, kFirstDiagonalSubband> variance{};
    double lowSum = 0.0;
    for (int k = 0; k < 4; ++k) {
        variance[k] = Variance(plane, width, layout.subbands[k], true);
        lowSum += variance[k];
    }
    const bool whole = lowSum < kLowBandVarianceSum;  // false when any is NaN
    for (int k = whole ? 0 : 4; k < kFirstDiagonalSubband; ++k)
        variance[k] = Variance(plane, width, layout.subbands[k], !whole);
    return variance;
}

SQuantisation AllocateBits(const Sample* plane, int width, const SWsqLayout& layout, double bitrate) {
    const auto variance = SubbandVariances(plane, width, layout);
    std::array<bool, kFirstDiagonalSubband> passed{};
    std::array<double, kFirstDiagonalSubband> relative{};
    for (int k = 0; k < kFirstDiagonalSubband; ++k) {
        passed[k] = variance[k] >= kMinVariance;  // NaN fails
        relative[k] = k < 4 ? 1.0 : 10.0 / (Weight(k) * corvel::math::Log(variance[k]));
    }

    // Drop subbands whose modelled rate is not positive until none is left to drop; q from the last set.
    std::array<bool, kFirstDiagonalSubband> kept = passed;
    double q = 0.0;
    for (;;) {
        double coverage = 0.0, logProduct = 0.0;
        for (int k = 0; k < kFirstDiagonalSubband; ++k) {
            if (!kept[k])
                continue;
            coverage += Decimation(k);
            logProduct += Decimation(k) * corvel::math::Log2(std::sqrt(variance[k]) / relative[k]);
        }
        if (coverage == 0.0)
            break;
        q = corvel::math::Pow(2.0, bitrate / coverage - 1.0 - logProduct / coverage) / kLoadingFactor;
        bool dropped = false;
        int remaining = 0;
        std::array<bool, kFirstDiagonalSubband> next = kept;
        for (int k = 0; k < kFirstDiagonalSubband; ++k) {
            if (!kept[k])
                continue;
            if (relative[k] / q >= 5.0 * std::sqrt(variance[k])) {
                next[k] = false;
                dropped = true;
            } else {
                ++remaining;
            }
        }
        if (!dropped || remaining == 0)
            break;
        kept = next;
    }

    SQuantisation quant;
    quant.binCentre = kBinCentre;
    if (!(q > 0.0))
        return quant;
    for (int k = 0; k < kFirstDiagonalSubband; ++k) {
        if (!passed[k])
            continue;
        // Bin widths are formed in single precision, like the values the table carries.
        float binWidth = static_cast<float>(relative[k]) / static_cast<float>(q);
        // Bins so fine that the values leave the 16-bit range would wrap or clip them; hold the
        // quantised magnitudes inside it (only smooth synthetic images get there).
        const double finest = MaxMagnitude(plane, width, layout.subbands[k]) / kMaxQuantisedMagnitude;
        if (!(binWidth >= finest))
            binWidth = static_cast<float>(finest);
        if (!(binWidth > 0.0f))
            continue;
        quant.binWidth[k] = std::min(static_cast<double>(binWidth), kMaxBinWidth);
        quant.zeroWidth[k] = std::min(static_cast<double>(kZeroBinRatio * binWidth), kMaxBinWidth);
    }
    return quant;
}

}  // namespace corvel::wsq
