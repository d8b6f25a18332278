#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/random/Distribution.h"

// The parameter block of a database run. The server sends it to every client exactly as
// laid out (980 bytes, little-endian, the layout of a 32-bit build), so it is encoded and
// decoded field by field; the struct's own memory layout is never sent.
//
// Member defaults are those of a new batch parameter set; the fields that a new set leaves
// to whoever fills the block start at zero.

inline constexpr size_t kBatchParameterBlockSize = 980;
inline constexpr size_t kFilePrefixFieldSize = 264;  // NUL-terminated inside the field

using BatchParameterBytes = std::array<uint8_t, kBatchParameterBlockSize>;

struct SBatchParameterBlock {
    int32_t reserved = 0;  // word at offset 0; kept, never read
    int32_t numFingers = 0;
    int32_t numImpressions = 0;
    std::array<char, kFilePrefixFieldSize> filePrefix{};
    int32_t seed = 0;
    // 0 natural, 1 uniform, 2 arch, 3 left loop, 4 right loop, 5 whorl, 6 tented arch only.
    int32_t classDistribution = 0;
    std::array<SDistribution, kDistributionCount> distributions{};  // Uniform 0..1, shape 1
    int32_t backgroundType = 0;                                     // 0 none, k the k-th background generator
    int32_t backgroundNoise = 0;
    // Pass the step's input through.
    uint8_t skipNoising = 0;
    uint8_t skipPressureDryness = 0;
    uint8_t skipRotTransl = 0;
    uint8_t skipFingerContactRegion = 0;
    uint8_t skipSkinDistortion = 0;
    uint8_t skipPermanentScratches = 0;
    uint8_t skipBackground = 0;
    int32_t forceSingularities = 0;
    // Forced singularities, orientation-grid cells.
    int32_t core1X = 0;
    int32_t core1Y = 0;
    int32_t core2X = 0;
    int32_t core2Y = 0;
    int32_t delta1X = 0;
    int32_t delta1Y = 0;
    int32_t delta2X = 0;
    int32_t delta2Y = 0;
    int32_t useHighSeedProb = 0;
    int32_t highSeedProb = 5;  // seed-probability factor
    int32_t useVeryLowQuality = 0;
    double veryLowQualityProb = 0.0;
    int32_t cropX = 0;  // total pixels, half on each side
    int32_t cropY = 0;
    int32_t resample = 0;
    int32_t resampleDpi = 500;
    int32_t fileType = 0;  // 0 BMP, 1 TIFF, 2 WSQ, 3 PNG
    int32_t saveIsoTemplate = 0;
    int32_t saveSingularities = 1;
    int32_t saveDirMap = 0;
    int32_t saveFrequencyImage = 0;
    int32_t saveRidgePattern = 0;
    int32_t noDirMapPerturbations = 0;
    int32_t overwrite = 0;
    int32_t useSubfolders = 0;
    int32_t fingersPerSubfolder = 0;
    int32_t generatePores = 0;
    int32_t tenFingersMode = 0;
    int32_t noExternalMinutiaeRemoval = 0;
    // Run time: overwritten by the driver for every finger.
    int32_t currentImpression = 0;
    int32_t currentFinger = 0;

    // The prefix up to its terminator; never reads past the field (an unterminated field
    // gives all its bytes).
    std::string GetFilePrefix() const;
    // False, leaving the field unchanged, when the text holds a NUL or does not fit with its
    // terminator; otherwise stores it and zeroes the rest of the field.
    [[nodiscard]] bool SetFilePrefix(std::string_view text);
    bool IsFilePrefixTerminated() const;

    bool operator==(const SBatchParameterBlock&) const = default;
};

// The wire form. Padding (offset 284, the record padding, offset 847) is written as zero and
// ignored when read.
BatchParameterBytes EncodeBatchParameterBlock(const SBatchParameterBlock& block);
SBatchParameterBlock DecodeBatchParameterBlock(const BatchParameterBytes& bytes);

// Why a block from a file or a peer cannot drive a run with the given sensor-area and
// resolution indices; empty when it can. Checks the indices, class distribution and file
// type, the counts, the crop (kept inside the output as the database dialog keeps it), the
// forced singularities, the option values in use, the seventeen distributions and the file
// prefix (a plain file-name part, terminated inside its field).
std::string BatchParameterBlockError(const SBatchParameterBlock& block, int areaIndex, int resolutionIndex);
