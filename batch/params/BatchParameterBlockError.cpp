/*
 * Decides whether a parameter block may drive a run, and says why when it may not. Each helper
 * checks one group of fields and returns an empty string when the group is good, else a message
 * for the user. BatchParameterBlockError runs them in two stages, because the crop and singularity
 * checks look up sizes by the area and resolution indices and need those checked first. The block
 * is only read, never corrected.
 */
#include <cmath>
#include <string>

#include "batch/params/SBatchParameterBlock.h"
#include "engine/geometry/ImageGeometry.h"

namespace {

// The ranges the database dialog and its advanced options keep.
constexpr int kMaxClassDistribution = 6;
// A count, not a limit: valid file types are 0 to 3.
constexpr int kFileTypeCount = 4;
constexpr int kMinFingers = 1;
constexpr int kMaxFingers = 1000000;
constexpr int kMaxImpressions = 100;  // 0 is allowed: the master fingerprint only
constexpr int kMinBackgroundNoise = 1;
constexpr int kMaxBackgroundNoise = 5;
constexpr int kMaxCrop = 999;
constexpr int kCropXStep = 4;  // output widths stay multiples of 4
constexpr int kCropYStep = 2;
constexpr int kMinOutputSide = 32;
constexpr int kMinResampleDpi = 100;
constexpr int kMaxResampleDpi = 1000;
constexpr int kMinHighSeedProb = 5;
constexpr int kMaxHighSeedProb = 100;
constexpr int kMinFingersPerSubfolder = 10;
constexpr int kMaxFingersPerSubfolder = 1000000;

// Takes long long so that values of the smaller integer types fit without narrowing. Both limits
// in the message are allowed values.
std::string OutOfRange(const char* field, long long value, long long lo, long long hi) {
    return std::string(field) + " is " + std::to_string(value) + "; it must be between " +
           std::to_string(lo) + " and " + std::to_string(hi) + ".";
}

// Both ends are included: for 5 to 100, 5 and 100 pass while 4 and 101 give a message.
std::string CheckRange(const char* field, int value, int lo, int hi) {
    return value < lo || value > hi ? OutOfRange(field, value, lo, hi) : std::string();
}

std::string CheckCrop(const SBatchParameterBlock& b, int areaIndex, int resolutionIndex) {
    if (b.cropX < 0 || b.cropX > kMaxCrop) {
        return OutOfRange("cropX", b.cropX, 0, kMaxCrop);
    }
    if (b.cropY < 0 || b.cropY > kMaxCrop) {
        return OutOfRange("cropY", b.cropY, 0, kMaxCrop);
    }
    if (b.cropX % kCropXStep != 0) {
        return "cropX is " + std::to_string(b.cropX) + "; it must be a multiple of 4.";
    }
    if (b.cropY % kCropYStep != 0) {
        return "cropY is " + std::to_string(b.cropY) + "; it must be even.";
    }
    // resampleDpi is used only when resampling is on, so a stray value is accepted while it is
    // off.
    if (b.resample != 0) {
        if (std::string error = CheckRange("resampleDpi", b.resampleDpi, kMinResampleDpi, kMaxResampleDpi);
            !error.empty()) {
            return error;
        }
    }
    // The output size as the database dialog computes it.
    int w = 0;
    int h = 0;
    GetImageSize(areaIndex, resolutionIndex, &w, &h);
    // The crop is taken off before scaling, so it counts pixels at the sensor's resolution, not at
    // the resampled one. Scaling first would give another output size.
    w -= b.cropX;
    h -= b.cropY;
    if (b.resample != 0) {
        ScaleImageSizeToResolution(&w, &h, resolutionIndex, b.resampleDpi);
    }
    RoundImageSize(&w, &h);
    // The limit applies to the final size, after cropping, resampling and rounding, so a crop that
    // is fine alone may fail together with a low resampleDpi.
    if (w < kMinOutputSide || h < kMinOutputSide) {
        return "Output image size too small";
    }
    return {};
}

std::string CheckForcedSingularities(const SBatchParameterBlock& b, int areaIndex, int resolutionIndex) {
    // When singularities are not forced, the coordinates are ignored and may hold anything.
    if (b.forceSingularities == 0) {
        return {};
    }
    int w = 0;
    int h = 0;
    GetImageSize(areaIndex, resolutionIndex, &w, &h);
    // This indexes the table directly and relies on the caller having checked resolutionIndex.
    const int res = ResolutionTable[resolutionIndex];
    // The grid covers the image plus a margin on both sides, hence the factor 2. Integer division
    // drops a cell that does not fit whole.
    const int gridWidth = (w + 2 * CanvasMargin(res)) / GridCellSize(res);
    const int gridHeight = (h + 2 * CanvasMargin(res)) / GridCellSize(res);
    const struct {
        const char* name;
        int value;
        int limit;
    } coordinates[] = {
        {"core1X", b.core1X, gridWidth},   {"core1Y", b.core1Y, gridHeight},
        {"core2X", b.core2X, gridWidth},   {"core2Y", b.core2Y, gridHeight},
        {"delta1X", b.delta1X, gridWidth}, {"delta1Y", b.delta1Y, gridHeight},
        {"delta2X", b.delta2X, gridWidth}, {"delta2Y", b.delta2Y, gridHeight},
    };
    for (const auto& c : coordinates) {
        // Cells count from 0, so the limit itself is outside: on a grid 40 cells wide, 39 passes
        // and 40 is refused. All eight values are checked, and unset ones at 0 pass.
        if (std::string error = CheckRange(c.name, c.value, 0, c.limit - 1); !error.empty()) {
            return error + " (a forced singularity lies inside the orientation grid)";
        }
    }
    return {};
}

std::string CheckFilePrefix(const SBatchParameterBlock& b) {
    // This must come first: without a terminator the field has no defined end, and the tests below
    // work on the string taken from it.
    if (!b.IsFilePrefixTerminated()) {
        return "filePrefix is not terminated within its 264 bytes.";
    }
    const std::string prefix = b.GetFilePrefix();
    // The prefix becomes part of a file name inside the output folder.
    if (prefix.find_first_of("/\\:") != std::string::npos) {
        return "filePrefix \"" + prefix + "\" must be a plain file name, without a path separator or colon.";
    }
    // Two dots are refused anywhere in the prefix, so "a..b" fails too, while "a.b" passes.
    if (prefix.find("..") != std::string::npos) {
        return "filePrefix \"" + prefix + "\" must not contain \"..\".";
    }
    for (const char c : prefix) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter such as 0xC3 would be
        // negative there, count as below 0x20 and be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "filePrefix must not contain control characters.";
        }
    }
    return {};
}

std::string CheckOptions(const SBatchParameterBlock& b) {
    if (b.backgroundType < 0) {
        return "backgroundType is " + std::to_string(b.backgroundType) + "; it must not be negative.";
    }
    // Type 0 means no background, so the noise level matters only above it.
    if (b.backgroundType > 0) {
        if (std::string error =
                CheckRange("backgroundNoise", b.backgroundNoise, kMinBackgroundNoise, kMaxBackgroundNoise);
            !error.empty()) {
            return error;
        }
    }
    if (b.useHighSeedProb != 0) {
        if (std::string error =
                CheckRange("highSeedProb", b.highSeedProb, kMinHighSeedProb, kMaxHighSeedProb);
            !error.empty()) {
            return error;
        }
    }
    // Written as a negated "inside the range" so that NaN is refused: each comparison with NaN is
    // false. Testing for below 0 or above 1 would let it through.
    if (b.useVeryLowQuality != 0 && !(b.veryLowQualityProb >= 0.0 && b.veryLowQualityProb <= 1.0)) {
        return "veryLowQualityProb must be a probability between 0 and 1.";
    }
    if (b.useSubfolders != 0) {
        if (std::string error = CheckRange("fingersPerSubfolder", b.fingersPerSubfolder,
                                           kMinFingersPerSubfolder, kMaxFingersPerSubfolder);
            !error.empty()) {
            return error;
        }
    }
    return {};
}

std::string CheckDistributions(const SBatchParameterBlock& b) {
    for (int i = 0; i < kDistributionCount; ++i) {
        // DistributionError gives a null pointer for a good record. The message counts entries
        // from 0, as the table does.
        if (const char* error = DistributionError(b.distributions[i])) {
            return "Distribution " + std::to_string(i) + " (\"" + g_DistributionInfo[i].name +
                   "\"): " + error;
        }
    }
    return {};
}

}  // namespace

std::string BatchParameterBlockError(const SBatchParameterBlock& block, int areaIndex, int resolutionIndex) {
    // The indices need a loop of their own. A braced list is evaluated completely before its loop
    // begins, so in a single list the geometry checks would already have run with a bad index.
    for (const std::string& error :
         {CheckRange("The sensor-area index", areaIndex, 0, kSensorAreaCount - 1),
          CheckRange("The resolution index", resolutionIndex, 0, kResolutionCount - 1)}) {
        if (!error.empty()) {
            return error;
        }
    }
    // The indices are good, so the checks that use the geometry may run.
    for (const std::string& error :
         {CheckRange("classDistribution", block.classDistribution, 0, kMaxClassDistribution),
          CheckRange("fileType", block.fileType, 0, kFileTypeCount - 1),
          CheckRange("numFingers", block.numFingers, kMinFingers, kMaxFingers),
          CheckRange("numImpressions", block.numImpressions, 0, kMaxImpressions),
          CheckCrop(block, areaIndex, resolutionIndex),
          CheckForcedSingularities(block, areaIndex, resolutionIndex), CheckOptions(block),
          CheckDistributions(block), CheckFilePrefix(block)}) {
        // All checks have run by now, and the first message in list order is returned: with
        // numFingers 0 and cropX 3, the user reads about numFingers.
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}
