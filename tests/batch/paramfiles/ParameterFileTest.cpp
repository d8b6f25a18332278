/*
 * Checks the parameter file format at two levels: encoding and decoding in memory, then saving and
 * loading on disk. NumberedSettings and NumberedFile describe the same content once as a struct
 * and once as bytes, and most format tests compare the code's result with one of the two. Both
 * must change together when the format gains a value. The disk tests use a fixture that gives each
 * test a folder of its own, which lets them count the files a save leaves behind.
 */
#include "batch/paramfiles/ParameterFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/batch/paramfiles/FileBytes.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Every value of the file holds 200 + its number in the file's table of values, so that two
// swapped values cannot go unseen.
SDatabaseSettings NumberedSettings() {
    // forceSingularities is not set here because the file does not carry it; the round trip test
    // below deals with it.
    SDatabaseSettings s;
    SAdvancedOptions& a = s.advanced;
    s.baseFileName = "fp_";          // 2
    s.overwrite = 203;               // 3
    s.classDistribution = 204;       // 4
    s.numFingers = 205;              // 5
    s.numImpressions = 206;          // 6
    s.outputDirectory = "/data/db";  // 7
    s.seed = 208;
    s.startFinger = 209;
    s.fileType = 210;
    s.sensorArea = 211;
    s.backgroundType = 212;
    s.backgroundNoise = 213;
    s.serverMode = 214;
    s.serverPort = 215;
    s.resolutionIndex = 216;
    s.cropX = 217;
    s.cropY = 218;
    s.resampleDpi = 219;
    s.resample = 220;
    s.saveIsoTemplate = 221;
    s.saveSingularities = 222;
    s.useSubfolders = 223;
    s.fingersPerSubfolder = 224;
    s.generatePores = 225;
    s.tenFingersMode = 226;
    a.skipNoising = 227;
    a.skipPressureDryness = 228;
    a.skipRotTransl = 229;
    a.skipFingerContactRegion = 230;
    a.skipSkinDistortion = 231;
    a.skipPermanentScratches = 232;
    a.skipBackground = 233;
    // The order of the coordinates is that of the file, which goes Y, Y, X, X for the cores and X,
    // X, Y, Y for the deltas. Sorting these lines by name is harmless only if the numbers move
    // along with their fields.
    a.core1Y = 234;
    a.core2Y = 235;
    a.core2X = 236;
    a.core1X = 237;
    a.delta1X = 238;
    a.delta2X = 239;
    a.delta1Y = 240;
    a.delta2Y = 241;
    a.keptValue = 242;
    a.useHighSeedProb = 243;
    a.highSeedProb = 244;
    // 45 is reserved: written as 0.
    a.saveDirMap = 246;
    a.saveFrequencyImage = 247;
    a.saveRidgePattern = 248;
    a.noDirMapPerturbations = 249;
    for (int i = 0; i < kDistributionCount; ++i) {  // 50
        s.distributions[i] = SDistribution(i % 4, -i - 0.5, i + 0.25, 0.5 + i);
    }
    a.noExternalMinutiaeRemoval = 251;
    a.useVeryLowQuality = 252;
    a.veryLowQualityPercent = 253;
    return s;
}

// The file of NumberedSettings, written from the table of values, for a version 11, 12 or 13.
Bytes NumberedFile(int32_t version) {
    FileBytes f;
    // The version is value 1 and the base file name value 2, so the loop starts at 3.
    f.I32(version).Str("fp_");
    for (int32_t no = 3; no <= 49; ++no) {
        if (no == 7) {
            f.Str("/data/db");
        } else {
            // Value 12, for example, is written as the int32 212. The reserved value 45 still
            // takes its four bytes, otherwise everything after it would shift.
            f.I32(no == 45 ? 0 : 200 + no);
        }
    }
    for (int i = 0; i < kDistributionCount; ++i) {
        f.Dist(SDistribution(i % 4, -i - 0.5, i + 0.25, 0.5 + i));
    }
    // Newer versions only append after the distributions: version 12 adds value 51, and version 13
    // adds 52 and 53.
    if (version >= 12) {
        f.I32(251);
    }
    if (version >= 13) {
        f.I32(252).I32(253);
    }
    return f.bytes;
}

TEST(ParameterFile, WritesVersion13ByteForByte) {
    const Bytes bytes = EncodeParameters(NumberedSettings());
    EXPECT_EQ(bytes, NumberedFile(13));
    // 50 int32 values, 17 records of 28 bytes and the two strings with their length bytes.
    EXPECT_EQ(bytes.size(), 200u + 476u + 4u + 9u);
    // These literal bytes do not pass through FileBytes, so a mistake shared by the helper and the
    // encoder would still show. They are version 13, the string "fp_" after its length 3, and 203
    // as a little-endian int32.
    const Bytes head = {0x0D, 0, 0, 0, 3, 'f', 'p', '_', 203, 0, 0, 0};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
}

TEST(ParameterFile, ReadsVersions11To13) {
    struct Case {
        int32_t version;
        int32_t noExternalMinutiaeRemoval;
        int32_t useVeryLowQuality;
        int32_t veryLowQualityPercent;
    };
    // Values a version lacks become 0, not the defaults.
    for (const Case& c : {Case{11, 0, 0, 0}, Case{12, 251, 0, 0}, Case{13, 251, 252, 253}}) {
        SCOPED_TRACE(c.version);
        const Bytes file = NumberedFile(c.version);
        SDatabaseSettings s;
        // Nonzero start values show that the decoder really stores 0 for a value the version
        // lacks, and does not just leave the field alone.
        s.advanced.noExternalMinutiaeRemoval = 1;
        s.advanced.useVeryLowQuality = 1;
        ASSERT_TRUE(DecodeParameters(file.data(), file.size(), s));
        SDatabaseSettings expected = NumberedSettings();
        expected.advanced.noExternalMinutiaeRemoval = c.noExternalMinutiaeRemoval;
        expected.advanced.useVeryLowQuality = c.useVeryLowQuality;
        expected.advanced.veryLowQualityPercent = c.veryLowQualityPercent;
        EXPECT_EQ(s, expected);
    }
}

TEST(ParameterFile, RefusesOtherVersionsAndChangesNothing) {
    for (const int32_t version : {14, 10, 0, -13}) {
        SCOPED_TRACE(version);
        // The rest of the file is a complete version 13 file, so the changed version is the only
        // reason to refuse it.
        Bytes file = NumberedFile(13);
        file[0] = static_cast<uint8_t>(version);
        file[3] = version < 0 ? 0xFF : 0;
        SDatabaseSettings s;
        EXPECT_FALSE(DecodeParameters(file.data(), file.size(), s));
        EXPECT_EQ(s, SDatabaseSettings());
    }
}

TEST(ParameterFile, TruncatedFileChangesNothing) {
    // Every cut, including those inside the strings and the distributions.
    for (int32_t version : {11, 13}) {
        const Bytes file = NumberedFile(version);
        // The full length is left out because it must load. The cuts of version 13 include the
        // lengths at which a version 11 or 12 file would be complete: the version decides how much
        // is required, not the size.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            SDatabaseSettings s;
            // ASSERT stops at the first bad cut instead of reporting several hundred similar ones.
            ASSERT_FALSE(DecodeParameters(file.data(), cut, s)) << "version " << version << " cut " << cut;
            ASSERT_EQ(s, SDatabaseSettings()) << "version " << version << " cut " << cut;
        }
    }
}

TEST(ParameterFile, BytesAfterTheLastValueAreNotRead) {
    Bytes file = NumberedFile(12);
    // Nine bytes would be enough for the two int32 values that version 13 adds. A decoder that
    // went by the remaining size would read useVeryLowQuality as 0x04030201 instead of leaving it
    // 0.
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    SDatabaseSettings s;
    ASSERT_TRUE(DecodeParameters(file.data(), file.size(), s));
    EXPECT_EQ(s.advanced.noExternalMinutiaeRemoval, 251);
    EXPECT_EQ(s.advanced.useVeryLowQuality, 0);
}

TEST(ParameterFile, RoundTripKeepsEverySettingButTheForceCheckBox) {
    SDatabaseSettings saved = NumberedSettings();
    // The prefix is FF 2C 01, as 300 is 0x012C.
    saved.baseFileName = std::string(300, 'p');  // a 16-bit length prefix
    saved.outputDirectory = "/home/zoë/Empreintes °";
    saved.advanced.forceSingularities = true;
    const Bytes file = EncodeParameters(saved);
    SDatabaseSettings loaded;
    ASSERT_TRUE(DecodeParameters(file.data(), file.size(), loaded));
    EXPECT_FALSE(loaded.advanced.forceSingularities);
    // With the one setting that is lost put back by hand, a single comparison covers all the
    // others.
    loaded.advanced.forceSingularities = true;
    EXPECT_EQ(loaded, saved);
}

TEST(ParameterFile, StringsReadAsUtf8OrWindows1252) {
    struct Case {
        Bytes stored;  // the base file name's bytes after its length
        std::string expected;
    };
    const Case cases[] = {
        {{'C', 'a', 'f', 0xC3, 0xA9}, "Café"},  // valid UTF-8 stays
        {{'C', 'a', 'f', 0xE9}, "Café"},        // Windows-1252
        {{0x80, '_', 0xB0}, "€_°"},
    };
    for (const Case& c : cases) {
        FileBytes f;
        // A single length byte is enough, since the stored names are far below 255 bytes.
        f.I32(13).Byte(static_cast<uint8_t>(c.stored.size()));
        f.bytes.insert(f.bytes.end(), c.stored.begin(), c.stored.end());
        Bytes rest = NumberedFile(13);
        // 4 bytes of version, 1 length byte and 3 characters. What remains starts at value 3 and
        // follows the name under test unchanged.
        rest.erase(rest.begin(), rest.begin() + 8);  // version and "fp_"
        f.bytes.insert(f.bytes.end(), rest.begin(), rest.end());
        SDatabaseSettings s;
        ASSERT_TRUE(DecodeParameters(f.bytes.data(), f.bytes.size(), s));
        EXPECT_EQ(s.baseFileName, c.expected);
    }
    // The tagged UTF-16 form.
    FileBytes f;
    // After the first FF, the bytes FE FF would read as the 16-bit length 0xFFFE, which serves as
    // the tag for UTF-16. The next byte, 2, counts characters and not bytes, and each character
    // follows as two bytes, low byte first.
    f.I32(13).Byte(0xFF).Byte(0xFE).Byte(0xFF).Byte(2).Byte('f').Byte(0).Byte(0xE9).Byte(0);
    Bytes rest = NumberedFile(13);
    rest.erase(rest.begin(), rest.begin() + 8);
    f.bytes.insert(f.bytes.end(), rest.begin(), rest.end());
    SDatabaseSettings s;
    ASSERT_TRUE(DecodeParameters(f.bytes.data(), f.bytes.size(), s));
    EXPECT_EQ(s.baseFileName, "fé");
}

// Reads through stream buffer iterators, which do not skip whitespace bytes. A file that cannot be
// opened gives an empty vector.
Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test an empty folder named after the test. The folder is cleared at the start and not
// at the end, so its contents can be looked at after a failure.
class ParameterFileOnDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = corvel::test::OutputPath("paramfiles/") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would upset the file counts.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    size_t FilesInFolder() const {
        // Counts direct entries only; a subfolder counts as one.
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
    }

    fs::path folder;
};

TEST_F(ParameterFileOnDisk, SaveReplacesAndLoadReads) {
    const std::string path = (folder / "run.cvp").string();
    SDatabaseSettings first;
    // Makes the first save differ from the second, so that the comparison proves the replacement.
    first.numFingers = 77;
    ASSERT_TRUE(SaveParameterFile(path, first));
    ASSERT_TRUE(SaveParameterFile(path, NumberedSettings()));
    EXPECT_EQ(ReadAll(path), NumberedFile(13));
    // A temporary file left behind by the save would be a second entry.
    EXPECT_EQ(FilesInFolder(), 1u);
    SDatabaseSettings loaded;
    ASSERT_TRUE(LoadParameterFile(path, loaded));
    EXPECT_EQ(loaded, NumberedSettings());
}

TEST_F(ParameterFileOnDisk, FailuresLeaveTheOldFileAndNoTemporary) {
    const std::string path = (folder / "run.cvp").string();
    ASSERT_TRUE(SaveParameterFile(path, SDatabaseSettings()));
    const Bytes before = ReadAll(path);

    // A file-size limit makes the write fail even where permissions do not apply.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The new file needs 689 bytes, so the write runs into the limit partway. Only the soft limit
    // is lowered, because a process may raise that again up to the hard limit.
    small.rlim_cur = 100;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write returns an error instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = SaveParameterFile(path, NumberedSettings());
    // The limit holds for the whole process, so it is lifted before any expectation can write
    // output, and the result of the save waits in a variable until then.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    // The old file must survive whole, which rules out a save that truncates the target and writes
    // straight into it.
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(FilesInFolder(), 1u);

    EXPECT_FALSE(SaveParameterFile((folder / "missing" / "run.cvp").string(), SDatabaseSettings()));
    EXPECT_FALSE(SaveParameterFile(folder.string(), SDatabaseSettings()));  // a folder
    // Values other than the defaults show that a failed load does not reset the struct.
    SDatabaseSettings s = NumberedSettings();
    EXPECT_FALSE(LoadParameterFile((folder / "absent.cvp").string(), s));
    EXPECT_EQ(s, NumberedSettings());
}

TEST_F(ParameterFileOnDisk, DefaultFilePaths) {
    // Two levels are missing here, so the path function has to create the parent folder as well.
    const std::string userFolder = (folder / "share" / "Corvel").string();
    EXPECT_EQ(DefaultParametersPath(userFolder), userFolder + "/CorvelDefaultParameters.cvp");
    EXPECT_TRUE(fs::is_directory(userFolder));  // made when missing
    EXPECT_EQ(DefaultParametersPath(userFolder + "/"), userFolder + "/CorvelDefaultParameters.cvp");
    EXPECT_EQ(DefaultParametersPath(""), "");
    SDatabaseSettings s;
    EXPECT_FALSE(SaveParameterFile(DefaultParametersPath(""), s));
    EXPECT_FALSE(LoadParameterFile(DefaultParametersPath(""), s));
    // Had the empty folder given just the file name, the save above would have put the file into
    // the working directory.
    EXPECT_FALSE(fs::exists(kDefaultParametersFileName));
    EXPECT_EQ(FallbackParametersPath("/opt/corvel"), "/opt/corvel/DefaultDBParameters.cvp");
    EXPECT_EQ(FallbackParametersPath("/opt/corvel/"), "/opt/corvel/DefaultDBParameters.cvp");
}

}  // namespace
