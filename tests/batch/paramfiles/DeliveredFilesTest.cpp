/*
 * Loads the parameter and distribution files found under CORVEL_PROGRAM_DIR with the same loaders
 * a program would call, and holds their contents against the defaults and limits compiled into the
 * code.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/paramfiles/DistributionConfig.h"
#include "batch/paramfiles/ParameterFile.h"

namespace {

// The fallback file holds the settings a new dialog starts with.
TEST(DeliveredFiles, FallbackParametersAreTheDefaults) {
    SDatabaseSettings loaded;
    // Differs from the default of 10 fingers, so a load that succeeds without filling the struct
    // fails the comparison below.
    loaded.numFingers = 1;
    ASSERT_TRUE(LoadParameterFile(FallbackParametersPath(CORVEL_PROGRAM_DIR), loaded));
    EXPECT_EQ(loaded, SDatabaseSettings());
}

TEST(DeliveredFiles, EveryDistributionConfigurationLoadsAndCanBeDrawnFrom) {
    int count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(CORVEL_PROGRAM_DIR) / "DistConf")) {
        SCOPED_TRACE(entry.path().string());
        std::string description;
        DistributionSet records;
        ASSERT_TRUE(LoadDistributionConfig(entry.path().string(), description, records));
        EXPECT_FALSE(description.empty());
        for (int i = 0; i < kDistributionCount; ++i) {
            EXPECT_EQ(DistributionError(records[i]), nullptr) << i;
            // Both range limits are inclusive.
            EXPECT_GE(records[i].min, g_DistributionInfo[i].rangeMin) << i;
            EXPECT_LE(records[i].max, g_DistributionInfo[i].rangeMax) << i;
        }
        ++count;
    }
    // Without this an empty folder would pass, since the loop body would never run.
    EXPECT_GE(count, 1);
}

}  // namespace
