#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/random/Distribution.h"

class CBatchFingGenParams;

using DistributionSet = std::array<SDistribution, kDistributionCount>;

// The advanced options of a database, with their defaults.
struct SAdvancedOptions {
    // Steps whose input is passed through.
    int32_t skipNoising = 0;
    int32_t skipPressureDryness = 0;
    int32_t skipRotTransl = 0;
    int32_t skipFingerContactRegion = 0;
    int32_t skipSkinDistortion = 0;
    int32_t skipPermanentScratches = 0;
    int32_t skipBackground = 0;
    // Forced singular points, orientation-grid cells.
    int32_t core1Y = 0;
    int32_t core2Y = 0;
    int32_t core2X = 0;
    int32_t core1X = 0;
    int32_t delta1X = 0;
    int32_t delta2X = 0;
    int32_t delta1Y = 0;
    int32_t delta2Y = 0;
    // Read from and written to parameter files, used nowhere else.
    int32_t keptValue = 0;
    int32_t useHighSeedProb = 0;
    int32_t noDirMapPerturbations = 0;
    int32_t useVeryLowQuality = 0;
    int32_t veryLowQualityPercent = 2;  // 0..100
    int32_t highSeedProb = 5;           // 5..100
    int32_t saveFrequencyImage = 0;
    int32_t saveDirMap = 0;
    int32_t saveRidgePattern = 0;
    int32_t noExternalMinutiaeRemoval = 0;
    // The "Force singularities" check box at the last OK; never stored in files.
    bool forceSingularities = false;

    bool operator==(const SAdvancedOptions&) const = default;
};

// The distributions a new database dialog starts with: Uniform over each parameter's whole
// range, shape 1.
DistributionSet FullRangeDistributions();

// The settings of a database run as the database dialog holds them, with their defaults.
struct SDatabaseSettings {
    std::string baseFileName;  // UTF-8
    int32_t overwrite = 1;
    int32_t classDistribution = 0;  // 0 natural, 1 uniform, 2..6 one class only
    int32_t numFingers = 10;
    int32_t numImpressions = 4;
    std::string outputDirectory;  // UTF-8
    int32_t seed = 1;
    int32_t startFinger = 1;
    int32_t fileType = 0;  // 0 BMP, 1 TIFF, 2 WSQ, 3 PNG
    int32_t sensorArea = 0;
    int32_t backgroundType = 0;  // 0 none, k the k-th background generator
    int32_t backgroundNoise = 3;
    int32_t serverMode = 0;
    int32_t serverPort = 27987;
    int32_t resolutionIndex = 1;
    int32_t cropX = 0;  // total pixels
    int32_t cropY = 0;
    int32_t resampleDpi = 500;
    int32_t resample = 0;
    int32_t saveIsoTemplate = 0;
    int32_t useSubfolders = 1;
    int32_t fingersPerSubfolder = 10000;
    int32_t generatePores = 0;
    int32_t tenFingersMode = 0;
    DistributionSet distributions = FullRangeDistributions();
    int32_t saveSingularities = 0;
    SAdvancedOptions advanced;

    bool operator==(const SDatabaseSettings&) const = default;
};

// Fills the parameter block and output folder of a run from the settings (the very-low-quality
// percent becomes a probability) and checks the block for the settings' sensor area and
// resolution. Empty when the block may drive a run, else the reason it may not; params is
// filled either way.
std::string FillBatchParams(const SDatabaseSettings& settings, CBatchFingGenParams& params);
