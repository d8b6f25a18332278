/*
 * Does the arithmetic behind the database dialog: image sizes, slider positions, label texts and
 * the sampled histogram. The panel functions form a round trip, from record to positions and from
 * positions back to the record, with both ends mapped linearly over the parameter's range. That
 * range must not be empty, since its width is a divisor here.
 */
#include "batch/dbrules/DatabaseRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/text/CLocaleText.h"
#include "platform/io/TextEncoding.h"

void RoundUpCrop(int& cropX, int& cropY) {
    if (cropY % 2 != 0) {
        cropY += 1;
    }
    // For example, 5 leaves a remainder of 1, so 3 is added and the crop becomes 8.
    if (cropX % 4 != 0) {
        cropX += 4 - cropX % 4;
    }
}

SImageSize SensorImageSize(int areaIndex, int resolutionIndex) {
    SImageSize size;
    GetImageSize(areaIndex, resolutionIndex, &size.width, &size.height);
    return size;
}

SImageSize OutputImageSize(int areaIndex, int resolutionIndex, int cropX, int cropY, bool resample,
                           int resampleDpi) {
    SImageSize size = SensorImageSize(areaIndex, resolutionIndex);
    size.width -= cropX;
    size.height -= cropY;
    if (resample) {
        ScaleImageSizeToResolution(&size.width, &size.height, resolutionIndex, resampleDpi);
    }
    // Rounding comes last because both the crop and the scaling can leave a size that breaks the
    // multiples the output needs.
    RoundImageSize(&size.width, &size.height);
    return size;
}

namespace {

std::string FormatSize(const char* format, SImageSize size) {
    char text[96];
    std::snprintf(text, sizeof text, format, size.width, size.height);
    return text;
}

// Clamped to the slider, so a value from a damaged file (not a number, far outside the range)
// cannot overflow the conversion; the slider would clamp it anyway.
int ClampedPosition(double position) {
    // Written as a negation so that NaN, which fails every comparison, also ends up at 0.
    if (!(position > 0)) {
        return 0;
    }
    return position < kPanelSliderMax ? RoundHalfAway(position) : kPanelSliderMax;
}

int PercentPosition(double value, double rangeMin, double rangeMax) {
    return ClampedPosition((value - rangeMin) * 100 / (rangeMax - rangeMin));
}

}  // namespace

std::string FormatImageSize(SImageSize size) {
    return FormatSize("Image size: %d x %d pixels", size);
}

std::string FormatOutputImageSize(SImageSize size) {
    return FormatSize("Output image size: %d x %d pixels", size);
}

SPanelPositions PanelPositionsFromRecord(const SDistribution& d, double rangeMin, double rangeMax) {
    SPanelPositions p;
    p.typeIndex = d.type;
    // Shapes far outside the slider's 0.03..5 are brought near it before the mapping.
    SDistribution shape = d;
    shape.shape = std::isfinite(d.shape) ? std::clamp(d.shape, -10.0, 10.0) : 0.0;
    p.shapePos = ClampedPosition(shape.GetShapeSliderPos());
    p.maxPos = PercentPosition(d.max, rangeMin, rangeMax);
    p.minPos = PercentPosition(d.min, rangeMin, rangeMax);
    return p;
}

SPanelPositions ApplyPanelPositions(SPanelPositions p, SDistribution& d, double rangeMin, double rangeMax) {
    d.type = p.typeIndex;
    // Equal positions count as crossed too. The maximum gives way, so 40 and 30 become 40 and 41;
    // at the top end it has no room, so 100 and 100 become 99 and 100.
    if (p.minPos >= p.maxPos) {
        if (p.minPos >= kPanelSliderMax) {
            p.minPos = p.maxPos - 1;
        } else {
            p.maxPos = p.minPos + 1;
        }
    }
    d.SetShapeFromSlider(p.shapePos);
    // Each step is one per cent of the range: over -20 to 20, position 75 gives 40 * 0.75 - 20 =
    // 10.
    d.max = (rangeMax - rangeMin) * p.maxPos * 0.01 + rangeMin;
    d.min = (rangeMax - rangeMin) * p.minPos * 0.01 + rangeMin;
    return p;
}

SPanelLabels FormatPanelLabels(const SDistribution& d, const char* valueFormat) {
    // The value formats are Windows-1252 texts (the degree sign is one byte).
    return {FormatC("%.2f", d.shape), Windows1252ToUtf8(FormatC(valueFormat, d.min)),
            Windows1252ToUtf8(FormatC(valueFormat, d.max))};
}

SHistogram ComputeHistogram(const SDistribution& d, double rangeMin, double rangeMax, int n) {
    SHistogram h;
    if (n < 0) {
        return h;
    }
    for (int k = 0; k < n; ++k) {
        const double s = d.Sample();
        // Over a range of 0 to 1, a sample of 0.5 gives 5.5 and counts in bin 5, while 1.0 gives
        // 11 and is dropped.
        const double bin = (s - rangeMin) * kHistogramBins / (rangeMax - rangeMin);
        // Compared before the conversion, so a value far outside cannot overflow it.
        if (bin >= 0 && bin < kHistogramBins) {
            ++h.bins[static_cast<int>(bin)];
        }
    }
    for (int count : h.bins) {
        h.maxBin = count > h.maxBin ? count : h.maxBin;
    }
    return h;
}

std::string ShortenPath(const std::string& path) {
    constexpr size_t kShownCharacters = 35;
    size_t characters = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        // Count lead bytes only, so a character is never cut in two.
        if ((static_cast<unsigned char>(path[i]) & 0xC0) != 0x80) {
            // The cut waits for the start of a 36th character, so a path of exactly 35 comes back
            // whole, without the dots.
            if (characters == kShownCharacters) {
                return path.substr(0, i) + "...";
            }
            ++characters;
        }
    }
    return path;
}
