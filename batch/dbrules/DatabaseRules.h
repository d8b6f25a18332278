#pragma once

#include <array>
#include <string>

#include "foundation/random/Distribution.h"

// The rules of the database dialog and its distribution panel that need no window: crop
// rounding, the output size, the panel's slider mapping and the histogram of sampled values.

// ---- Sensor and output ---------------------------------------------------------------------

inline constexpr int kMinOutputSide = 32;

// cropX up to a multiple of 4 and cropY up to an even number (both are at least 0).
void RoundUpCrop(int& cropX, int& cropY);

struct SImageSize {
    int width = 0;
    int height = 0;
};

// The sensor area at the resolution (both valid indices).
SImageSize SensorImageSize(int areaIndex, int resolutionIndex);
// The sensor size less the crop, resampled to resampleDpi when resample is set, with the width
// a multiple of 4 and the height even.
SImageSize OutputImageSize(int areaIndex, int resolutionIndex, int cropX, int cropY, bool resample,
                           int resampleDpi);

// "Image size: %d x %d pixels" and "Output image size: %d x %d pixels".
std::string FormatImageSize(SImageSize size);
std::string FormatOutputImageSize(SImageSize size);

// ---- Distribution panel --------------------------------------------------------------------

inline constexpr int kPanelSliderMax = 100;

// The panel's controls: the type list entry and the three slider positions 0..100.
struct SPanelPositions {
    int typeIndex = 0;
    int shapePos = 0;
    int minPos = 0;
    int maxPos = kPanelSliderMax;

    bool operator==(const SPanelPositions&) const = default;
};

// The positions that show record d of a parameter with the range [rangeMin, rangeMax].
SPanelPositions PanelPositionsFromRecord(const SDistribution& d, double rangeMin, double rangeMax);
// Writes the positions into d: keeps the minimum below the maximum by moving one of them (the
// corrected positions are returned for the controls), then sets the type, the shape from its
// slider and min and max as per cent steps of the range.
SPanelPositions ApplyPanelPositions(SPanelPositions p, SDistribution& d, double rangeMin, double rangeMax);

// The three labels: the shape with two decimals, min and max in the parameter's value format,
// as UTF-8 (the degree sign as a real one), in the C locale.
struct SPanelLabels {
    std::string shape;
    std::string minimum;
    std::string maximum;
};
SPanelLabels FormatPanelLabels(const SDistribution& d, const char* valueFormat);

// ---- Histogram -----------------------------------------------------------------------------

inline constexpr int kHistogramBins = 11;
inline constexpr int kHistogramSamples = 10000;

struct SHistogram {
    std::array<int, kHistogramBins> bins{};
    int maxBin = 0;
};

// n values drawn from d (from the process-wide stream) counted in 11 equal bins over the range;
// values outside it, and those equal to its maximum, are not counted. n < 0 gives maxBin 0.
SHistogram ComputeHistogram(const SDistribution& d, double rangeMin, double rangeMax, int n);

// ---- Folder picker -------------------------------------------------------------------------

// The first 35 characters and "..." for a longer path (counted in characters, not bytes).
std::string ShortenPath(const std::string& path);
