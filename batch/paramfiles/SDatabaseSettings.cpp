/*
 * Turns the settings held by the database dialog into the parameter block that drives a run.
 * FillBatchParams copies field by field, converting where the two sides differ, and leaves the
 * final judgement to BatchParameterBlockError. The sensor area and the resolution index are not
 * put in the block but passed to that check.
 */
#include "batch/paramfiles/SDatabaseSettings.h"

#include "batch/params/CBatchFingGenParams.h"

DistributionSet FullRangeDistributions() {
    DistributionSet set;
    for (int i = 0; i < kDistributionCount; ++i) {
        // Entry i of the set belongs to entry i of g_DistributionInfo, so both must keep the same
        // order.
        set[i] =
            SDistribution(kDistUniform, g_DistributionInfo[i].rangeMin, g_DistributionInfo[i].rangeMax, 1.0);
    }
    return set;
}

namespace {

// Any non-zero value becomes 1. A plain cast to uint8_t would keep just the low byte and turn 256
// into 0.
uint8_t Flag(int32_t value) {
    return value != 0 ? 1 : 0;
}

}  // namespace

std::string FillBatchParams(const SDatabaseSettings& s, CBatchFingGenParams& params) {
    const SAdvancedOptions& a = s.advanced;
    SBatchParameterBlock& b = params.block;
    b.numFingers = s.numFingers;
    b.numImpressions = s.numImpressions;
    // The result is kept for later so that the rest of the block is still filled when the prefix
    // does not fit.
    const bool prefixFits = b.SetFilePrefix(s.baseFileName);
    b.seed = s.seed;
    b.classDistribution = s.classDistribution;
    b.distributions = s.distributions;
    b.backgroundType = s.backgroundType;
    b.backgroundNoise = s.backgroundNoise;
    b.skipNoising = Flag(a.skipNoising);
    b.skipPressureDryness = Flag(a.skipPressureDryness);
    b.skipRotTransl = Flag(a.skipRotTransl);
    b.skipFingerContactRegion = Flag(a.skipFingerContactRegion);
    b.skipSkinDistortion = Flag(a.skipSkinDistortion);
    b.skipPermanentScratches = Flag(a.skipPermanentScratches);
    b.skipBackground = Flag(a.skipBackground);
    b.forceSingularities = a.forceSingularities ? 1 : 0;
    b.core1X = a.core1X;
    b.core1Y = a.core1Y;
    b.core2X = a.core2X;
    b.core2Y = a.core2Y;
    b.delta1X = a.delta1X;
    b.delta1Y = a.delta1Y;
    b.delta2X = a.delta2X;
    b.delta2Y = a.delta2Y;
    b.useHighSeedProb = a.useHighSeedProb;
    b.highSeedProb = a.highSeedProb;
    b.useVeryLowQuality = a.useVeryLowQuality;
    // The settings hold whole percents and the block a probability: 2 becomes 0.02. Dividing by
    // 100 instead of 100.0 would give 0 for everything below 100.
    b.veryLowQualityProb = a.veryLowQualityPercent / 100.0;
    b.cropX = s.cropX;
    b.cropY = s.cropY;
    b.resample = s.resample;
    b.resampleDpi = s.resampleDpi;
    b.fileType = s.fileType;
    b.saveIsoTemplate = s.saveIsoTemplate;
    b.saveSingularities = s.saveSingularities;
    b.saveDirMap = a.saveDirMap;
    b.saveFrequencyImage = a.saveFrequencyImage;
    b.saveRidgePattern = a.saveRidgePattern;
    b.noDirMapPerturbations = a.noDirMapPerturbations;
    b.overwrite = s.overwrite;
    b.useSubfolders = s.useSubfolders;
    b.fingersPerSubfolder = s.fingersPerSubfolder;
    b.generatePores = s.generatePores;
    b.tenFingersMode = s.tenFingersMode;
    b.noExternalMinutiaeRemoval = a.noExternalMinutiaeRemoval;

    // This comes before the block check, which sees only what is in the block and could not tell
    // that the wanted name did not fit.
    if (!prefixFits) {
        return "The base file name is too long or holds a NUL character.";
    }
    if (!params.SetOutputDirectory(s.outputDirectory)) {
        return "The output directory path is too long.";
    }
    return BatchParameterBlockError(b, s.sensorArea, s.resolutionIndex);
}
