/*
 * Checks the batch parameter object, from its defaults to the numbers it draws for rendering. The
 * parameter block is what is archived and applied to an engine, while the folder, client mode and
 * custom input are runtime state beside it. The archive tests push the block through memory sinks
 * and sources and compare it with separately encoded bytes. The rendering tests depend on the
 * global random stream, so they seed it before drawing. Their expected values follow from the
 * order in which outputs are used up, so one draw more or less moves the values after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/SCustomFingerInput.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

namespace {

// A missing path makes stat return nonzero, which counts as no directory, so the check also serves
// after a folder has been removed.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sets fields away from their defaults, so that a copy or load that skipped the block would
// compare unequal. EXPECT_TRUE is used because the function returns a value, where ASSERT_TRUE
// does not compile.
SBatchParameterBlock SampleBlock() {
    SBatchParameterBlock b;
    b.numFingers = 20;
    b.numImpressions = 3;
    b.backgroundType = 0;
    b.backgroundNoise = 2;
    b.cropX = 8;
    b.cropY = 4;
    b.saveDirMap = 1;
    b.distributions[kDistPermanentScratches] = SDistribution(kDistGaussian, 0, 60, 2.5);
    EXPECT_TRUE(b.SetFilePrefix("fp"));
    return b;
}

// ---- Construction, copy, reset -----------------------------------------------------------

TEST(CBatchFingGenParams, ConstructorDefaults) {
    SCustomFingerInput custom;
    const CBatchFingGenParams params(&custom);
    EXPECT_EQ(params.block, SBatchParameterBlock{});
    EXPECT_EQ(params.block.forceSingularities, 0);
    EXPECT_EQ(params.block.highSeedProb, 5);
    EXPECT_EQ(params.block.resampleDpi, 500);
    EXPECT_EQ(params.block.saveSingularities, 1);
    for (const SDistribution& d : params.block.distributions) {
        EXPECT_EQ(d, SDistribution(kDistUniform, 0.0, 1.0, 1.0));
    }
    EXPECT_FALSE(params.IsClientMode());
    EXPECT_EQ(params.GetLog(), "");
    EXPECT_EQ(params.GetOutputDirectory(), "");
    EXPECT_EQ(params.GetBasePath(), "");
    EXPECT_TRUE(params.GetWrittenFiles().empty());
    EXPECT_EQ(params.GetCustomInput(), &custom);
    // The stale text shows that GetCancelInfo empties its argument even when it returns false.
    std::string text = "stale";
    EXPECT_FALSE(params.GetCancelInfo(text));
    EXPECT_EQ(text, "");
}

TEST(CBatchFingGenParams, CopyTakesBlockAndOutputDirectoryOnly) {
    SCustomFingerInput custom;
    CBatchFingGenParams source(&custom);
    source.block = SampleBlock();
    // Client mode changes overwrite and useSubfolders in the block as well, so the copies below
    // carry those two values although they are not in client mode themselves.
    ASSERT_TRUE(source.SetupClientMode("/var/tmp/job"));

    const CBatchFingGenParams copy(source);
    EXPECT_EQ(copy.block, source.block);
    EXPECT_EQ(copy.GetOutputDirectory(), "/var/tmp/job");
    EXPECT_FALSE(copy.IsClientMode());
    EXPECT_EQ(copy.GetCustomInput(), nullptr);

    CBatchFingGenParams target(&custom);
    // The target starts with its own folder, client mode and custom input, so the assignment has
    // to replace the first and drop the other two.
    ASSERT_TRUE(target.SetupClientMode("/elsewhere"));
    target = source;
    EXPECT_EQ(target.block, source.block);
    EXPECT_EQ(target.GetOutputDirectory(), "/var/tmp/job");
    EXPECT_FALSE(target.IsClientMode());
    EXPECT_EQ(target.GetCustomInput(), nullptr);

    target = target;  // self-assignment keeps everything
    EXPECT_EQ(target.block, source.block);
    EXPECT_EQ(target.GetOutputDirectory(), "/var/tmp/job");

    // ResetRuntime clears the folder but must leave the block, which is the part that gets
    // archived.
    target.ResetRuntime();
    EXPECT_EQ(target.GetOutputDirectory(), "");
    EXPECT_EQ(target.block, source.block);
}

// ---- Text fields -------------------------------------------------------------------------

TEST(CBatchFingGenParams, ClientModeTakesTheFolderWithoutOneTrailingSeparator) {
    // Just one separator goes: "/tmp//" keeps the other and becomes "/tmp/".
    const struct {
        const char* folder;
        const char* kept;
    } cases[] = {{"/tmp/corvel/", "/tmp/corvel"}, {"/tmp/corvel", "/tmp/corvel"}, {"/tmp//", "/tmp/"}};
    for (const auto& c : cases) {
        CBatchFingGenParams params;
        // Both start opposite to what client mode forces, so the checks below see a real change.
        params.block.overwrite = 0;
        params.block.useSubfolders = 1;
        ASSERT_TRUE(params.SetupClientMode(c.folder)) << c.folder;
        EXPECT_EQ(params.GetOutputDirectory(), c.kept);
        EXPECT_TRUE(params.IsClientMode());
        EXPECT_EQ(params.block.overwrite, 1);
        EXPECT_EQ(params.block.useSubfolders, 0);
    }
}

TEST(CBatchFingGenParams, RefusesFolderTextsBeyondTheLimit) {
    CBatchFingGenParams params;
    // The longest folder kept has 260 characters, measured after the trailing separator is
    // removed: 261 characters ending in a slash pass, while 261 without one are refused and the
    // earlier folder stays.
    const std::string longest = "/" + std::string(259, 'd');
    EXPECT_TRUE(params.SetOutputDirectory(longest + "/"));
    EXPECT_EQ(params.GetOutputDirectory(), longest);
    EXPECT_FALSE(params.SetOutputDirectory(longest + "d"));
    EXPECT_EQ(params.GetOutputDirectory(), longest);

    // A refused folder must leave client mode and overwrite off. An explicit empty text is refused
    // too, unlike the call without an argument, which makes a temporary folder.
    EXPECT_FALSE(params.SetupClientMode(longest + "d"));
    EXPECT_FALSE(params.SetupClientMode(""));
    EXPECT_FALSE(params.IsClientMode());
    EXPECT_EQ(params.block.overwrite, 0);
}

TEST(CBatchFingGenParams, ClientModeMakesAPrivateTemporaryFolderAndRemovesIt) {
    // Declared outside the inner block so that the path outlives params, whose destructor removes
    // the folder.
    std::string folder;
    {
        CBatchFingGenParams params;
        ASSERT_TRUE(params.SetupClientMode());
        folder = params.GetOutputDirectory();
        EXPECT_TRUE(IsDirectory(folder)) << folder;
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        // The mask 077 covers the group and other bits: mode 0700 gives 0, while 0750 would give
        // 050.
        EXPECT_EQ(info.st_mode & 077, 0u);  // nobody else may plant files there
        EXPECT_NE(folder.back(), '/');
        EXPECT_TRUE(params.IsClientMode());
    }
    EXPECT_FALSE(IsDirectory(folder));
}

// ---- Archive -----------------------------------------------------------------------------

TEST(CBatchFingGenParams, SerializeWritesAndReadsThe980Bytes) {
    CBatchFingGenParams params;
    params.block = SampleBlock();
    CMemorySink sink;
    {
        // An archive built on a sink writes and one built on a source reads, so Serialize serves
        // both directions. Close comes before the sink is looked at, so that nothing can still be
        // held in the archive.
        CArchive ar(sink);
        params.Serialize(ar);
        ar.Close();
    }
    const BatchParameterBytes expected = EncodeBatchParameterBlock(params.block);
    // The size is asserted first because std::equal below walks the sink for the whole length of
    // expected.
    ASSERT_EQ(sink.Bytes().size(), kBatchParameterBlockSize);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sink.Bytes().begin()));

    CBatchFingGenParams loaded;
    CMemorySource source(sink.Bytes().data(), sink.Bytes().size());
    CArchive ar(source);
    loaded.Serialize(ar);
    EXPECT_EQ(loaded.block, params.block);
}

TEST(CBatchFingGenParams, ShortBlockRaisesTheGenericArchiveError) {
    const BatchParameterBytes bytes = EncodeBatchParameterBlock(SampleBlock());
    // 979 is one byte short of the full block, so even a missing last byte has to be noticed.
    for (size_t size : {size_t{0}, size_t{1}, size_t{979}}) {
        CBatchFingGenParams params;
        CMemorySource source(bytes.data(), size);
        CArchive ar(source);
        try {
            params.Serialize(ar);
            FAIL() << "no exception for " << size << " bytes";
        } catch (const CArchiveException& e) {
            EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        }
        // Loading is all or nothing: the bytes that did arrive, 979 in the last case, leave no
        // trace in the block.
        EXPECT_EQ(params.block, SBatchParameterBlock{}) << size;
    }
}

TEST(CBatchFingGenParams, CheckedLoadRefusesABadBlockAndKeepsTheOldOne) {
    SBatchParameterBlock bad = SampleBlock();
    // The prefix "../" would lead output files out of their folder. It is written into the array
    // directly, so it reaches the encoded bytes without passing through SetFilePrefix.
    bad.filePrefix.fill('\0');
    bad.filePrefix[0] = '.';
    bad.filePrefix[1] = '.';
    bad.filePrefix[2] = '/';
    const BatchParameterBytes bytes = EncodeBatchParameterBlock(bad);

    CBatchFingGenParams params;
    params.block = SampleBlock();
    // The seed marks the old block, because the bad one also comes from SampleBlock and would
    // otherwise differ only in the prefix.
    params.block.seed = 77;
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    try {
        params.LoadCheckedBlock(ar, 2, 1);
        FAIL() << "the bad block was taken";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
        // The message has to name the offending field, so that the caller can tell which value was
        // refused.
        EXPECT_NE(std::string(e.what()).find("filePrefix"), std::string::npos) << e.what();
    }
    EXPECT_EQ(params.block.seed, 77);
    EXPECT_EQ(params.block.GetFilePrefix(), "fp");
}

TEST(CBatchFingGenParams, CheckedLoadTakesAGoodBlock) {
    const BatchParameterBytes bytes = EncodeBatchParameterBlock(SampleBlock());
    CBatchFingGenParams params;
    CMemorySource source(bytes.data(), bytes.size());
    CArchive ar(source);
    params.LoadCheckedBlock(ar, 0, 0);
    EXPECT_EQ(params.block, SampleBlock());
}

// ---- Engine ------------------------------------------------------------------------------

TEST(CBatchFingGenParams, ApplyToEnginePreparesItAndSetsEachSwitchFromItsField) {
    // Each row pairs a block field with its engine switch through member pointers. The second kind
    // can be applied to a GenerationEngine because that class derives from SEngineSwitches.
    const struct {
        const char* name;
        int32_t SBatchParameterBlock::*field;
        bool SEngineSwitches::*engineField;
    } table[] = {
        {"saveDirMap", &SBatchParameterBlock::saveDirMap, &SEngineSwitches::saveDirMap},
        {"saveFrequencyImage", &SBatchParameterBlock::saveFrequencyImage,
         &SEngineSwitches::saveFrequencyImage},
        {"saveRidgePattern", &SBatchParameterBlock::saveRidgePattern, &SEngineSwitches::saveRidgePattern},
        {"saveIsoTemplate", &SBatchParameterBlock::saveIsoTemplate, &SEngineSwitches::saveIsoTemplate},
        {"saveSingularities", &SBatchParameterBlock::saveSingularities, &SEngineSwitches::saveSingularities},
        {"noExternalMinutiaeRemoval", &SBatchParameterBlock::noExternalMinutiaeRemoval,
         &SEngineSwitches::noExternalMinutiaeRemoval},
    };
    // The geometry is global state; setting it here keeps the result independent of whatever test
    // ran before.
    SetImageGeometry(0, 0);
    for (const auto& row : table) {
        CBatchFingGenParams params;
        // saveSingularities is 1 by default and would show up as a second active switch in the
        // other rows.
        params.block.saveSingularities = 0;
        params.block.*row.field = -2;  // any nonzero value is on
        GenerationEngine engine;
        // Starting with the switches on proves that a zero field turns its switch off instead of
        // leaving it alone.
        for (const auto& other : table) {
            engine.*other.engineField = true;
        }
        engine.generatePores = true;
        params.ApplyToEngine(engine);
        for (const auto& other : table) {
            // The address comparison is true only for the row itself, so a field wired to a
            // neighbour's switch is caught.
            EXPECT_EQ(engine.*other.engineField, &other == &row) << row.name << " -> " << other.name;
        }
        EXPECT_FALSE(engine.generatePores) << row.name;
        EXPECT_NE(engine.borderDistance, nullptr) << "not prepared";
        EXPECT_NE(engine.ridgeGenerator, nullptr) << "not prepared";
    }

    CBatchFingGenParams params;
    params.block.saveSingularities = 0;
    // Pores are checked apart from the table: a nonzero number, here 7, becomes true, and
    // saveIsoTemplate stays off beside it.
    params.block.generatePores = 7;
    GenerationEngine engine;
    params.ApplyToEngine(engine);
    EXPECT_TRUE(engine.generatePores);
    EXPECT_FALSE(engine.saveIsoTemplate);
}

// ---- Rendering parameters ----------------------------------------------------------------

// The rendering distributions with distinct ranges, so that a swapped draw shows.
CBatchFingGenParams RenderingParams() {
    CBatchFingGenParams params;
    auto& d = params.block.distributions;
    // Entries 12 and 14 keep their defaults. Pressure and gamma are signed, so an output in the
    // middle of the generator's range gives about 0 for them and about 50 for the others.
    d[8] = SDistribution(kDistUniform, 0, 100, 1);      // ridge-line noise
    d[9] = SDistribution(kDistUniform, 0, 100, 1);      // ridge prominence
    d[10] = SDistribution(kDistUniform, 0, 100, 1);     // valley noise
    d[11] = SDistribution(kDistUniform, 0, 100, 1);     // noise scratches
    d[13] = SDistribution(kDistUniform, -100, 100, 1);  // pressure/dryness
    d[15] = SDistribution(kDistUniform, 0, 100, 1);     // contrast
    d[16] = SDistribution(kDistUniform, -100, 100, 1);  // gamma
    return params;
}

// Seed 1234 gives the published outputs 3440181298 1564997079 1510669302 2930277156
// 1452439940 3796268453 423124208 2143818589 3827219408 2987036003.
constexpr uint32_t kSeed1234Outputs[] = {3440181298u, 1564997079u};

// A uniform draw on 0..100 from one output.
double Percent(uint32_t output) {
    // Dividing by 2^32 keeps the result below 100: output 2147483648 gives 50, and 3440181298
    // gives about 80.1.
    return output / 4294967296.0 * 100;
}

// Ridge-line noise: 1/70 at 0 %, 2/7 at 100 %, linear between.
double ProbNAt(double percent) {
    // At 50 % this gives 0.15, halfway between 0.0143 and 0.2857.
    return 1.0 / 70 + percent * (2.0 / 7 - 1.0 / 70) / 100;
}

TEST(SampleRenderParams, KnownValuesInTheDrawOrder) {
    const CBatchFingGenParams params = RenderingParams();
    RandSeed(1234);
    ResetRandOutputCount();
    SRenderingParams r;
    params.SampleRenderParams(r);
    // One output each for ridge-line noise, valley noise, prominence, scratches and pressure, then
    // two each for contrast and gamma, make nine.
    EXPECT_EQ(RandOutputCount(), 9u);
    EXPECT_DOUBLE_EQ(r.probN, ProbNAt(Percent(kSeed1234Outputs[0])));  // 80.1 %
    EXPECT_DOUBLE_EQ(r.vNoise, Percent(kSeed1234Outputs[1]) / 3000);   // 0 at 0 %, 1/30 at 100 %
    EXPECT_EQ(r.ridgeProm, 3.0);
    // The fourth output, 2930277156, lies at 68.2 % of the range and is stored as the whole number
    // 68.
    EXPECT_EQ(r.numScr, 68);
    // The fifth output lies 33.8 % of the way from -100 to 100, at about -32.4.
    EXPECT_EQ(r.pressureMin, -3);  // p = -1
    EXPECT_EQ(r.pressureMax, 2);
    // The percentages are scaled by 1.2 here: 88.4 % gives 106 and 9.9 % gives 12. The smaller
    // draw becomes the minimum although it came second.
    EXPECT_EQ(r.contrastMin, 12);  // drawn 106, then 12
    EXPECT_EQ(r.contrastMax, 106);
    // The last two draws are about -0.2 and 78.2, which give 5 and 9.
    EXPECT_EQ(r.gammaMin, 5);
    EXPECT_EQ(r.gammaMax, 9);
}

TEST(SampleRenderParams, VeryLowQualityOverrideDrawsOneMoreNumber) {
    CBatchFingGenParams params = RenderingParams();
    params.block.useVeryLowQuality = 1;

    // With probability 1 the override is certain, and it puts both noise values and the scratch
    // count where a draw of 100 % would.
    params.block.veryLowQualityProb = 1.0;
    RandSeed(1234);
    ResetRandOutputCount();
    SRenderingParams r;
    params.SampleRenderParams(r);
    // The additional output is the fifth, taken after the scratch count to decide about the
    // override. Pressure then gets the sixth, about 76.8 on its range.
    EXPECT_EQ(RandOutputCount(), 10u);
    EXPECT_DOUBLE_EQ(r.probN, 2.0 / 7);
    EXPECT_DOUBLE_EQ(r.vNoise, 1.0 / 30);
    EXPECT_EQ(r.numScr, 100);
    EXPECT_EQ(r.ridgeProm, 3.0);  // kept
    // The ranges come one output later than without the flag.
    EXPECT_EQ(r.pressureMin, 0);  // p = 2
    EXPECT_EQ(r.pressureMax, 3);
    EXPECT_EQ(r.contrastMin, 12);  // drawn 12, then 60
    EXPECT_EQ(r.contrastMax, 60);
    EXPECT_EQ(r.gammaMin, 7);
    EXPECT_EQ(r.gammaMax, 9);

    // A probability of 0 never overrides but still draws.
    params.block.veryLowQualityProb = 0.0;
    // Seeding again replays the same outputs, so a difference from the first part is due to the
    // probability alone. The ranges must equal those of r because the deciding draw is taken
    // either way.
    RandSeed(1234);
    ResetRandOutputCount();
    SRenderingParams kept;
    params.SampleRenderParams(kept);
    EXPECT_EQ(RandOutputCount(), 10u);
    EXPECT_DOUBLE_EQ(kept.probN, ProbNAt(Percent(kSeed1234Outputs[0])));
    EXPECT_EQ(kept.numScr, 68);
    EXPECT_EQ(kept.pressureMin, r.pressureMin);
    EXPECT_EQ(kept.gammaMax, r.gammaMax);
}

TEST(SampleRenderParams, EmptyRangesDrawNothing) {
    CBatchFingGenParams params;
    // A range with equal ends takes no output and counts as 0, not as its bound: 5 % would give a
    // probN of about 0.028 instead of 1/70.
    for (SDistribution& d : params.block.distributions) {
        d = SDistribution(kDistUniform, 5, 5, 1);
    }
    RandSeed(1);
    ResetRandOutputCount();
    SRenderingParams r;
    params.SampleRenderParams(r);
    EXPECT_EQ(RandOutputCount(), 0u);
    EXPECT_DOUBLE_EQ(r.probN, 1.0 / 70);
    EXPECT_EQ(r.vNoise, 0.0);
    EXPECT_EQ(r.ridgeProm, 1.0);
    EXPECT_EQ(r.numScr, 0);
    EXPECT_EQ(r.pressureMin, -2);  // p = 0
    EXPECT_EQ(r.pressureMax, 3);
    EXPECT_EQ(r.contrastMin, 0);
    EXPECT_EQ(r.contrastMax, 0);
    EXPECT_EQ(r.gammaMin, 5);
    EXPECT_EQ(r.gammaMax, 5);
}

TEST(SampleRenderParams, AnEmptyRangeShiftsTheLaterDraws) {
    CBatchFingGenParams params = RenderingParams();
    params.block.distributions[kDistRidgeLineNoise] = SDistribution(kDistUniform, 3, 3, 1);
    RandSeed(1234);
    ResetRandOutputCount();
    SRenderingParams r;
    params.SampleRenderParams(r);
    // Emptying one range changes the values drawn after it, even though their own settings are the
    // same.
    EXPECT_EQ(RandOutputCount(), 8u);
    EXPECT_DOUBLE_EQ(r.probN, 1.0 / 70);
    // Valley noise now takes the first output (80.1 %) instead of the second.
    EXPECT_DOUBLE_EQ(r.vNoise, Percent(kSeed1234Outputs[0]) / 3000);
}

TEST(SampleRenderParams, PressureRangesAtTheEnds) {
    // The expected pairs fit p = value / 50 rounded, with a range from p - 2 to p + 3 cut to
    // -3..3: 49 gives p = 1 and -1..3, while -100 gives p = -2 and -3..1.
    const struct {
        double value;  // pressure/dryness draw, per cent
        int min;
        int max;
    } cases[] = {{100, 0, 3}, {-100, -3, 1}, {0, -2, 3}, {49, -1, 3}};
    for (const auto& c : cases) {
        CBatchFingGenParams params;
        // A range so narrow that its one draw is the value.
        params.block.distributions[kDistPressureDryness] =
            SDistribution(kDistUniform, c.value, c.value + 1e-9, 1);
        SRenderingParams r;
        // The seed hardly matters for the pressure, as its range is only 1e-9 wide.
        RandSeed(3);
        params.SampleRenderParams(r);
        EXPECT_EQ(r.pressureMin, c.min) << c.value;
        EXPECT_EQ(r.pressureMax, c.max) << c.value;
    }
}

}  // namespace
