/*
 * Checks BatchParameterBlockError, which judges a parameter block for a given sensor area and
 * resolution and returns an empty string or a message naming the bad field. Each table case starts
 * from GoodBlock, breaks or stretches one thing and states a part of the expected message, or none
 * if the block must pass. Two further tests run the good block through the nine geometries and
 * feed decoded random bytes to the check. Since GoodBlock is the common base, a change to it can
 * affect all of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "batch/params/SBatchParameterBlock.h"
#include "foundation/random/Random.h"

namespace {

// A block as the database dialog would send it.
SBatchParameterBlock GoodBlock() {
    // Fields not set here keep the defaults of the struct.
    SBatchParameterBlock b;
    b.numFingers = 10;
    b.numImpressions = 4;
    b.backgroundType = 1;
    b.backgroundNoise = 3;
    b.useSubfolders = 1;
    b.fingersPerSubfolder = 10000;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(b.SetFilePrefix("fp"));
    return b;
}

// One row of the table. Area and resolution stand beside the change because they are arguments of
// the check and not fields of the block.
struct SCase {
    const char* name;
    std::function<void(SBatchParameterBlock&)> change;
    int area;
    int resolution;
    const char* expected;  // a part of the message; nullptr: accepted
};

// Writes the characters straight into the field, bypassing SetFilePrefix, so that the check meets
// prefixes as they could arrive in decoded bytes. 263 characters leave one zero at the end, while
// 264 fill the field and leave no terminator.
void SetPrefixBytes(SBatchParameterBlock& b, const std::string& text) {
    // Clears the "fp" of GoodBlock first, or a shorter text would keep part of it.
    b.filePrefix.fill('\0');
    for (size_t i = 0; i < text.size() && i < b.filePrefix.size(); ++i) {
        b.filePrefix[i] = text[i];
    }
}

// The name of a case becomes part of a test name, so it must be unique and hold only letters and
// digits. Several rows come in pairs around a limit: of the 128 pixels of width, cropping 100
// leaves 28 and is refused, while cropping 96 leaves 32 and passes.
const SCase kCases[] = {
    {"GoodBlock", [](SBatchParameterBlock&) {}, 2, 1, nullptr},
    {"AreaIndexTooHigh", [](SBatchParameterBlock&) {}, 3, 1, "sensor-area index"},
    {"AreaIndexNegative", [](SBatchParameterBlock&) {}, -1, 1, "sensor-area index"},
    {"ResolutionIndexTooHigh", [](SBatchParameterBlock&) {}, 0, 3, "resolution index"},
    {"ClassDistributionTooHigh", [](SBatchParameterBlock& b) { b.classDistribution = 7; }, 2, 1,
     "classDistribution"},
    {"ClassDistributionNegative", [](SBatchParameterBlock& b) { b.classDistribution = -1; }, 2, 1,
     "classDistribution"},
    {"TentedArchOnly", [](SBatchParameterBlock& b) { b.classDistribution = 6; }, 2, 1, nullptr},
    {"FileTypeUnknown", [](SBatchParameterBlock& b) { b.fileType = 4; }, 2, 1, "fileType"},
    {"FileTypePng", [](SBatchParameterBlock& b) { b.fileType = 3; }, 2, 1, nullptr},
    {"NoFingers", [](SBatchParameterBlock& b) { b.numFingers = 0; }, 2, 1, "numFingers"},
    {"TooManyFingers", [](SBatchParameterBlock& b) { b.numFingers = 1000001; }, 2, 1, "numFingers"},
    {"NegativeImpressions", [](SBatchParameterBlock& b) { b.numImpressions = -1; }, 2, 1, "numImpressions"},
    {"TooManyImpressions", [](SBatchParameterBlock& b) { b.numImpressions = 101; }, 2, 1, "numImpressions"},
    {"NoImpressions", [](SBatchParameterBlock& b) { b.numImpressions = 0; }, 2, 1, nullptr},
    {"NegativeCropX", [](SBatchParameterBlock& b) { b.cropX = -4; }, 2, 1, "cropX"},
    {"CropXBeyondRange", [](SBatchParameterBlock& b) { b.cropX = 1000; }, 2, 2, "cropX"},
    {"CropXNotMultipleOf4", [](SBatchParameterBlock& b) { b.cropX = 6; }, 2, 1, "multiple of 4"},
    {"CropYOdd", [](SBatchParameterBlock& b) { b.cropY = 3; }, 2, 1, "even"},
    {"NegativeCropY", [](SBatchParameterBlock& b) { b.cropY = -2; }, 2, 1, "cropY"},
    // Area 0 at 250 dpi is 128 x 168 pixels.
    {"CropLeavesWidth28", [](SBatchParameterBlock& b) { b.cropX = 100; }, 0, 0,
     "Output image size too small"},
    {"CropLeavesWidth32", [](SBatchParameterBlock& b) { b.cropX = 96; }, 0, 0, nullptr},
    {"CropLeavesHeight30", [](SBatchParameterBlock& b) { b.cropY = 138; }, 0, 0,
     "Output image size too small"},
    {"CropWholeWidth", [](SBatchParameterBlock& b) { b.cropX = 128; }, 0, 0, "Output image size too small"},
    {"ResampledWidthBigEnough",
     [](SBatchParameterBlock& b) {
         // Cropping leaves 8 pixels at 250 dpi, and resampling to 1000 dpi makes them 32. The size
         // rule therefore applies to the resampled image and not to the cropped one.
         b.cropX = 120;
         b.resample = 1;
         b.resampleDpi = 1000;
     },
     0, 0, nullptr},
    {"ResampledWidthTooSmall",
     [](SBatchParameterBlock& b) {
         // The opposite case: the 32 remaining pixels would pass, but at 100 dpi they shrink to
         // about 13.
         b.cropX = 96;
         b.resample = 1;
         b.resampleDpi = 100;
     },
     0, 0, "Output image size too small"},
    {"ResampleDpiTooLow",
     [](SBatchParameterBlock& b) {
         b.resample = 1;
         b.resampleDpi = 99;
     },
     2, 1, "resampleDpi"},
    {"ResampleDpiUnusedWhenOff", [](SBatchParameterBlock& b) { b.resampleDpi = 0; }, 2, 1, nullptr},
    // Area 0 has a grid of 128 x 148 cells.
    {"ForcedCoreOutsideGrid",
     [](SBatchParameterBlock& b) {
         // Coordinates are looked at only when this flag is set. Cells are numbered from 0, so 128
         // is the first column outside the grid.
         b.forceSingularities = 1;
         b.core1X = 128;
     },
     0, 1, "core1X"},
    {"ForcedDeltaNegative",
     [](SBatchParameterBlock& b) {
         b.forceSingularities = 1;
         b.delta2Y = -1;
     },
     0, 1, "delta2Y"},
    {"ForcedAtGridCorner",
     [](SBatchParameterBlock& b) {
         b.forceSingularities = 1;
         // The last column and the last row of the grid, which must still be accepted.
         b.core2X = 127;
         b.delta1Y = 147;
     },
     0, 1, nullptr},
    {"UnforcedCoordinatesIgnored",
     [](SBatchParameterBlock& b) { b.core1X = std::numeric_limits<int32_t>::max(); }, 0, 1, nullptr},
    {"NegativeBackgroundType", [](SBatchParameterBlock& b) { b.backgroundType = -1; }, 2, 1,
     "backgroundType"},
    {"BackgroundNoiseZero", [](SBatchParameterBlock& b) { b.backgroundNoise = 0; }, 2, 1, "backgroundNoise"},
    {"BackgroundNoiseSix", [](SBatchParameterBlock& b) { b.backgroundNoise = 6; }, 2, 1, "backgroundNoise"},
    {"NoiseUnusedWithoutBackground",
     [](SBatchParameterBlock& b) {
         // Noise level 0 is refused when there is a background, but with background type 0 the
         // level is not used and must not matter.
         b.backgroundType = 0;
         b.backgroundNoise = 0;
     },
     2, 1, nullptr},
    {"HighSeedProbFour",
     [](SBatchParameterBlock& b) {
         b.useHighSeedProb = 1;
         // One below the lowest accepted value, which is 5.
         b.highSeedProb = 4;
     },
     2, 1, "highSeedProb"},
    {"HighSeedProb101",
     [](SBatchParameterBlock& b) {
         b.useHighSeedProb = 1;
         b.highSeedProb = 101;
     },
     2, 1, "highSeedProb"},
    {"VeryLowQualityProbAboveOne",
     [](SBatchParameterBlock& b) {
         b.useVeryLowQuality = 1;
         b.veryLowQualityProb = 1.5;
     },
     2, 1, "veryLowQualityProb"},
    {"VeryLowQualityProbNaN",
     [](SBatchParameterBlock& b) {
         b.useVeryLowQuality = 1;
         // A comparison with NaN is false, so a check written as "below 0 or above 1" would let it
         // through. This case keeps the check from being rewritten that way.
         b.veryLowQualityProb = std::nan("");
     },
     2, 1, "veryLowQualityProb"},
    {"NoFingersPerSubfolder", [](SBatchParameterBlock& b) { b.fingersPerSubfolder = 0; }, 2, 1,
     "fingersPerSubfolder"},
    {"SubfolderCountUnusedWhenOff",
     [](SBatchParameterBlock& b) {
         // With subfolders on, a count of 0 is refused, as the case before this one shows.
         b.useSubfolders = 0;
         b.fingersPerSubfolder = 0;
     },
     2, 1, nullptr},
    {"DistributionMinEqualsMax",
     [](SBatchParameterBlock& b) { b.distributions[5] = SDistribution(0, 2, 2, 1); }, 2, 1,
     "Distribution 5 (\"Distortion (rotation)\")"},
    {"DistributionUnknownType", [](SBatchParameterBlock& b) { b.distributions[16].type = 4; }, 2, 1,
     "\"Gamma correction\""},
    {"DistributionInfiniteBound",
     [](SBatchParameterBlock& b) { b.distributions[0].max = std::numeric_limits<double>::infinity(); }, 2, 1,
     "\"Translation (horizontal)\""},
    {"EmptyPrefix", [](SBatchParameterBlock& b) { SetPrefixBytes(b, ""); }, 2, 1, nullptr},
    {"PrefixWithSlash", [](SBatchParameterBlock& b) { SetPrefixBytes(b, "a/b"); }, 2, 1, "filePrefix"},
    {"AbsolutePrefix", [](SBatchParameterBlock& b) { SetPrefixBytes(b, "/etc/x"); }, 2, 1, "filePrefix"},
    {"PrefixWithBackslash", [](SBatchParameterBlock& b) { SetPrefixBytes(b, "..\\x"); }, 2, 1, "filePrefix"},
    {"PrefixWithDriveColon", [](SBatchParameterBlock& b) { SetPrefixBytes(b, "C:x"); }, 2, 1, "filePrefix"},
    {"ParentPrefix", [](SBatchParameterBlock& b) { SetPrefixBytes(b, ".."); }, 2, 1, "filePrefix"},
    {"PrefixWithControlCharacter", [](SBatchParameterBlock& b) { SetPrefixBytes(b, "a\nb"); }, 2, 1,
     "filePrefix"},
    {"UnterminatedPrefix", [](SBatchParameterBlock& b) { SetPrefixBytes(b, std::string(264, 'p')); }, 2, 1,
     "not terminated"},
    {"LongestPrefix", [](SBatchParameterBlock& b) { SetPrefixBytes(b, std::string(263, 'p')); }, 2, 1,
     nullptr},
};

// Needs no state of its own; it only ties the tests to the SCase parameter.
class BatchParameterBlockErrorTest : public testing::TestWithParam<SCase> {};

TEST_P(BatchParameterBlockErrorTest, RefusesBadFieldsWithTheirNames) {
    const SCase& c = GetParam();
    // A new good block for each case, so no change carries over to the next.
    SBatchParameterBlock block = GoodBlock();
    c.change(block);
    const std::string error = BatchParameterBlockError(block, c.area, c.resolution);
    if (c.expected == nullptr) {
        // The message must be empty, not merely lack certain words.
        EXPECT_EQ(error, "");
    } else {
        // Only a part is compared, so messages can be reworded as long as they still contain that
        // part.
        EXPECT_NE(error.find(c.expected), std::string::npos) << "message: " << error;
    }
}

// Makes one test per row and names it after the case instead of a running number, so a failure can
// be found in the table directly.
INSTANTIATE_TEST_SUITE_P(Cases, BatchParameterBlockErrorTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SCase>& p) { return std::string(p.param.name); });

// Area and resolution indexes both run from 0 to 2. The uncropped image must be large enough in
// all nine combinations, including area 0 at 250 dpi.
TEST(BatchParameterBlockError, EveryGeometryAcceptsTheGoodBlock) {
    for (int area = 0; area < 3; ++area) {
        for (int res = 0; res < 3; ++res) {
            EXPECT_EQ(BatchParameterBlockError(GoodBlock(), area, res), "") << area << "," << res;
        }
    }
}

}  // namespace

namespace {

// Arbitrary bytes from a peer decode and are judged without reading past a field.
TEST(BatchParameterBlockError, ArbitraryBytesAreJudgedSafely) {
    // A fixed seed repeats the same bytes in every run, so a failing round can be reproduced.
    RandSeed(99);
    // Counts accepted pairs of block and area, so a single block can add more than one.
    int accepted = 0;
    for (int round = 0; round < 500; ++round) {
        BatchParameterBytes bytes{};
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(SfmtNextU32());
        }
        // Blocks of pure noise rarely get past the first checks. The odd rounds are nearly good so
        // that the later checks and the accepting path are reached too.
        if (round % 2 == 1) {
            // Mostly good: one field of a good block overwritten with noise.
            const BatchParameterBytes good = EncodeBatchParameterBlock(GoodBlock());
            const size_t keepFrom = SfmtNextU32() % kBatchParameterBlockSize;
            // Everything is copied from the good block except eight bytes from keepFrom on: with
            // keepFrom 100, bytes 100 to 107 stay random. The window pays no attention to field
            // borders and can touch two fields. Near the end of the block the min clamps the
            // start, so the copy becomes empty instead of running past the arrays.
            std::copy(good.begin() + static_cast<long>(std::min(keepFrom + 8, kBatchParameterBlockSize)),
                      good.end(),
                      bytes.begin() + static_cast<long>(std::min(keepFrom + 8, kBatchParameterBlockSize)));
            std::copy(good.begin(), good.begin() + static_cast<long>(keepFrom), bytes.begin());
        }
        const SBatchParameterBlock block = DecodeBatchParameterBlock(bytes);
        // Random bytes may hold no terminating zero, and the returned prefix must still end with
        // the field.
        EXPECT_LE(block.GetFilePrefix().size(), kFilePrefixFieldSize);
        // -1 and 3 lie just outside the valid indexes, so the check also meets them together with
        // random blocks.
        for (int area = -1; area <= 3; ++area) {
            if (BatchParameterBlockError(block, area, 1).empty()) {
                ++accepted;
                // An accepted block must satisfy what its users rely on: a terminated prefix and
                // an impression count that is not negative.
                EXPECT_TRUE(block.IsFilePrefixTerminated());
                EXPECT_GE(block.numImpressions, 0);
            }
        }
    }
    EXPECT_GT(accepted, 0);  // the nearly good blocks are sometimes still good
}

}  // namespace
