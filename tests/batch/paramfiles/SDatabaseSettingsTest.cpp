/*
 * Fixes the default settings and checks FillBatchParams, which turns settings into the parameter
 * block of a run and returns an empty string or the reason for refusing. The first table changes
 * one setting at a time and compares the resulting block with a base block that had the matching
 * change applied by hand. The second table holds settings that must be refused, each with a piece
 * of the expected reason. Both tables start from BaseSettings, so a row states only what differs
 * from it.
 */
#include "batch/paramfiles/SDatabaseSettings.h"

#include <gtest/gtest.h>

#include <functional>

#include "batch/params/CBatchFingGenParams.h"

namespace {

TEST(SDatabaseSettings, Defaults) {
    const SDatabaseSettings s;
    EXPECT_EQ(s.baseFileName, "");
    EXPECT_EQ(s.overwrite, 1);
    EXPECT_EQ(s.numFingers, 10);
    EXPECT_EQ(s.numImpressions, 4);
    EXPECT_EQ(s.seed, 1);
    EXPECT_EQ(s.startFinger, 1);
    EXPECT_EQ(s.backgroundNoise, 3);
    EXPECT_EQ(s.serverPort, 27987);
    EXPECT_EQ(s.resolutionIndex, 1);
    EXPECT_EQ(s.resampleDpi, 500);
    EXPECT_EQ(s.useSubfolders, 1);
    EXPECT_EQ(s.fingersPerSubfolder, 10000);
    EXPECT_EQ(s.saveSingularities, 0);
    EXPECT_EQ(s.advanced.veryLowQualityPercent, 2);
    EXPECT_EQ(s.advanced.highSeedProb, 5);
    EXPECT_FALSE(s.advanced.forceSingularities);
    EXPECT_EQ(s.distributions[0], SDistribution(kDistUniform, -20, 20, 1.0));
    // This minimum is the float 0.3f widened to double, which is slightly larger than the double
    // 0.3. Writing 0.3 here would name a different value.
    EXPECT_EQ(s.distributions[6], SDistribution(kDistUniform, 0.30000001192092896, 2.5, 1.0));
    EXPECT_EQ(s.distributions[16], SDistribution(kDistUniform, -100, 100, 1.0));
}

SDatabaseSettings BaseSettings() {
    // The defaults plus an output directory, whose arrival in the parameters is checked separately
    // because it is not part of the compared block.
    SDatabaseSettings s;
    s.outputDirectory = "/data/db";
    return s;
}

// Each setting reaches its own block field and no other.
TEST(FillBatchParams, EverySettingToItsBlockField) {
    using SettingChange = std::function<void(SDatabaseSettings&)>;
    using BlockChange = std::function<void(SBatchParameterBlock&)>;
    // One change told twice: setting applies it to the settings, and block applies what it should
    // cause to the expected block. For a setting that the block does not carry, the second
    // function is empty and the block must stay the same.
    struct Row {
        const char* name;
        SettingChange setting;
        BlockChange block;
    };
    const Row rows[] = {
        {"numFingers", [](auto& s) { s.numFingers = 123; }, [](auto& b) { b.numFingers = 123; }},
        {"numImpressions", [](auto& s) { s.numImpressions = 7; }, [](auto& b) { b.numImpressions = 7; }},
        {"baseFileName", [](auto& s) { s.baseFileName = "fp_"; },
         [](auto& b) { (void)b.SetFilePrefix("fp_"); }},
        {"seed", [](auto& s) { s.seed = 99; }, [](auto& b) { b.seed = 99; }},
        {"classDistribution", [](auto& s) { s.classDistribution = 5; },
         [](auto& b) { b.classDistribution = 5; }},
        {"distributions", [](auto& s) { s.distributions[3] = SDistribution(kDistGaussian, -50, 50, 2); },
         [](auto& b) { b.distributions[3] = SDistribution(kDistGaussian, -50, 50, 2); }},
        {"backgroundType", [](auto& s) { s.backgroundType = 2; }, [](auto& b) { b.backgroundType = 2; }},
        {"backgroundNoise", [](auto& s) { s.backgroundNoise = 5; }, [](auto& b) { b.backgroundNoise = 5; }},
        // 256 must not wrap to 0 in the byte-wide flags.
        {"skipNoising", [](auto& s) { s.advanced.skipNoising = 256; }, [](auto& b) { b.skipNoising = 1; }},
        {"skipPressureDryness", [](auto& s) { s.advanced.skipPressureDryness = 1; },
         [](auto& b) { b.skipPressureDryness = 1; }},
        {"skipRotTransl", [](auto& s) { s.advanced.skipRotTransl = 1; },
         [](auto& b) { b.skipRotTransl = 1; }},
        {"skipFingerContactRegion", [](auto& s) { s.advanced.skipFingerContactRegion = 1; },
         [](auto& b) { b.skipFingerContactRegion = 1; }},
        {"skipSkinDistortion", [](auto& s) { s.advanced.skipSkinDistortion = 1; },
         [](auto& b) { b.skipSkinDistortion = 1; }},
        {"skipPermanentScratches", [](auto& s) { s.advanced.skipPermanentScratches = 1; },
         [](auto& b) { b.skipPermanentScratches = 1; }},
        {"skipBackground", [](auto& s) { s.advanced.skipBackground = 1; },
         [](auto& b) { b.skipBackground = 1; }},
        {"forced singularities",
         [](auto& s) {
             // The flag and all eight coordinates change in one row. The values 1 to 8 are all
             // different, so a swap of X and Y, of core and delta, or of the first and second
             // point cannot go unseen.
             auto& a = s.advanced;
             a.forceSingularities = true;
             a.core1X = 1, a.core1Y = 2, a.core2X = 3, a.core2Y = 4;
             a.delta1X = 5, a.delta1Y = 6, a.delta2X = 7, a.delta2Y = 8;
         },
         [](auto& b) {
             b.forceSingularities = 1;
             b.core1X = 1, b.core1Y = 2, b.core2X = 3, b.core2Y = 4;
             b.delta1X = 5, b.delta1Y = 6, b.delta2X = 7, b.delta2Y = 8;
         }},
        {"useHighSeedProb", [](auto& s) { s.advanced.useHighSeedProb = 1; },
         [](auto& b) { b.useHighSeedProb = 1; }},
        {"highSeedProb", [](auto& s) { s.advanced.highSeedProb = 50; }, [](auto& b) { b.highSeedProb = 50; }},
        {"useVeryLowQuality", [](auto& s) { s.advanced.useVeryLowQuality = 1; },
         [](auto& b) { b.useVeryLowQuality = 1; }},
        {"veryLowQualityPercent", [](auto& s) { s.advanced.veryLowQualityPercent = 25; },
         [](auto& b) { b.veryLowQualityProb = 0.25; }},
        {"cropX", [](auto& s) { s.cropX = 8; }, [](auto& b) { b.cropX = 8; }},
        {"cropY", [](auto& s) { s.cropY = 4; }, [](auto& b) { b.cropY = 4; }},
        {"resample", [](auto& s) { s.resample = 1; }, [](auto& b) { b.resample = 1; }},
        {"resampleDpi", [](auto& s) { s.resampleDpi = 400; }, [](auto& b) { b.resampleDpi = 400; }},
        {"fileType", [](auto& s) { s.fileType = 3; }, [](auto& b) { b.fileType = 3; }},
        {"saveIsoTemplate", [](auto& s) { s.saveIsoTemplate = 1; }, [](auto& b) { b.saveIsoTemplate = 1; }},
        {"saveSingularities", [](auto& s) { s.saveSingularities = 1; },
         [](auto& b) { b.saveSingularities = 1; }},
        {"saveDirMap", [](auto& s) { s.advanced.saveDirMap = 1; }, [](auto& b) { b.saveDirMap = 1; }},
        {"saveFrequencyImage", [](auto& s) { s.advanced.saveFrequencyImage = 1; },
         [](auto& b) { b.saveFrequencyImage = 1; }},
        {"saveRidgePattern", [](auto& s) { s.advanced.saveRidgePattern = 1; },
         [](auto& b) { b.saveRidgePattern = 1; }},
        {"noDirMapPerturbations", [](auto& s) { s.advanced.noDirMapPerturbations = 1; },
         [](auto& b) { b.noDirMapPerturbations = 1; }},
        {"overwrite", [](auto& s) { s.overwrite = 0; }, [](auto& b) { b.overwrite = 0; }},
        {"useSubfolders", [](auto& s) { s.useSubfolders = 0; }, [](auto& b) { b.useSubfolders = 0; }},
        {"fingersPerSubfolder", [](auto& s) { s.fingersPerSubfolder = 20; },
         [](auto& b) { b.fingersPerSubfolder = 20; }},
        {"generatePores", [](auto& s) { s.generatePores = 1; }, [](auto& b) { b.generatePores = 1; }},
        {"tenFingersMode", [](auto& s) { s.tenFingersMode = 1; }, [](auto& b) { b.tenFingersMode = 1; }},
        {"noExternalMinutiaeRemoval", [](auto& s) { s.advanced.noExternalMinutiaeRemoval = 1; },
         [](auto& b) { b.noExternalMinutiaeRemoval = 1; }},
        // Settings of the run that the block does not carry.
        {"serverMode", [](auto& s) { s.serverMode = 1; }, [](auto&) {}},
        {"serverPort", [](auto& s) { s.serverPort = 4000; }, [](auto&) {}},
        {"startFinger", [](auto& s) { s.startFinger = 5; }, [](auto&) {}},
        {"keptValue", [](auto& s) { s.advanced.keptValue = 9; }, [](auto&) {}},
    };

    CBatchFingGenParams baseParams;
    // The expected blocks are built from this one, which FillBatchParams makes itself. A value
    // that is wrong in every block would cancel out in the loop, so several fields are first
    // compared with fixed numbers.
    ASSERT_EQ(FillBatchParams(BaseSettings(), baseParams), "");
    EXPECT_EQ(baseParams.GetOutputDirectory(), "/data/db");
    EXPECT_EQ(baseParams.block.numFingers, 10);
    // The setting is a percentage and the block holds a fraction: the default 2 becomes 0.02, and
    // the 25 of the table becomes 0.25.
    EXPECT_EQ(baseParams.block.veryLowQualityProb, 0.02);
    EXPECT_EQ(baseParams.block.saveSingularities, 0);
    EXPECT_EQ(baseParams.block.fingersPerSubfolder, 10000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Settings and parameters are new for each row, so changes do not add up from one row to
        // the next.
        SDatabaseSettings s = BaseSettings();
        row.setting(s);
        CBatchFingGenParams params;
        // Each row must also be acceptable by itself, which limits the values it can use: cropX
        // has to be a multiple of 4, for example.
        EXPECT_EQ(FillBatchParams(s, params), "");
        SBatchParameterBlock expected = baseParams.block;
        row.block(expected);
        // Comparing the encoded bytes takes in every encoded field at once, so a setting that also
        // reaches a second field fails here. A new setting needs a row of its own, as the loop
        // does not notice one that is absent.
        EXPECT_EQ(EncodeBatchParameterBlock(params.block), EncodeBatchParameterBlock(expected));
    }
}

TEST(FillBatchParams, RefusesWhatCannotDriveARun) {
    using SettingChange = std::function<void(SDatabaseSettings&)>;
    struct Row {
        SettingChange change;
        const char* error;  // part of the reason
    };
    // Rows lie close to a limit where there is one. A name of 264 characters leaves no room for
    // the terminating zero in the 264-byte prefix field, a highSeedProb of 4 is just below the
    // accepted 5, and 101 percent becomes the fraction 1.01. The rows for distributions expect the
    // readable name of the entry, so entry 2 must be reported as "Rotation".
    const Row rows[] = {
        {[](auto& s) { s.baseFileName = "../fp"; }, "filePrefix"},
        {[](auto& s) { s.baseFileName = std::string(264, 'a'); }, "base file name"},
        {[](auto& s) { s.outputDirectory = std::string(300, 'd'); }, "output directory"},
        {[](auto& s) { s.cropX = 5; }, "multiple of 4"},
        {[](auto& s) { s.resolutionIndex = 0, s.cropX = 120; }, "Output image size too small"},
        {[](auto& s) { s.sensorArea = 3; }, "sensor-area"},
        {[](auto& s) { s.distributions[2].max = s.distributions[2].min; }, "Rotation"},
        {[](auto& s) { s.distributions[4].type = 9; }, "Distortion (vertical)"},
        {[](auto& s) { s.advanced.useHighSeedProb = 1, s.advanced.highSeedProb = 4; }, "highSeedProb"},
        {[](auto& s) { s.advanced.useVeryLowQuality = 1, s.advanced.veryLowQualityPercent = 101; },
         "veryLowQualityProb"},
        {[](auto& s) { s.numFingers = 0; }, "numFingers"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        SDatabaseSettings s = BaseSettings();
        // Only the first broken rule needs to be reported, so a row should break a single one;
        // otherwise its result would depend on the order of the checks.
        row.change(s);
        CBatchFingGenParams params;
        // Settings that are accepted give an empty string, in which the search finds nothing, so
        // wrong acceptance fails as well. The second call runs only when the expectation fails, to
        // print the actual reason.
        EXPECT_NE(FillBatchParams(s, params).find(row.error), std::string::npos)
            << FillBatchParams(s, params);
    }
}

}  // namespace
