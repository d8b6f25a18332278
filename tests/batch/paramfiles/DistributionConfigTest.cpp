/*
 * Checks the distribution configuration format in both directions against bytes that FileBytes
 * builds by hand, then through real files. Numbered and NumberedSet supply records that differ
 * from entry to entry, so a record stored or loaded at the wrong place shows up as a mismatch. The
 * decoding tests also fix what version 1 files yield, and that a refused file leaves the caller's
 * description and records as they were.
 */
#include "batch/paramfiles/DistributionConfig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/batch/paramfiles/FileBytes.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Entry 5 gives type 1, min -5.5, max 6.0 and shape 1.5. The type repeats after four entries, but
// the three doubles are different for each entry.
SDistribution Numbered(int entry) {
    return SDistribution(entry % 4, -entry - 0.5, entry + 1.0, 0.25 * (entry + 1));
}

DistributionSet NumberedSet() {
    DistributionSet set;
    for (int i = 0; i < kDistributionCount; ++i) {
        set[i] = Numbered(i);
    }
    return set;
}

TEST(DistributionConfig, WritesVersion2ByteForByte) {
    FileBytes f;
    // The header is the version and then the record count, both int32, followed by the
    // description.
    f.I32(2).I32(17).Str("Noisy sensor");
    for (int i = 0; i < kDistributionCount; ++i) {
        f.Dist(Numbered(i));
    }
    EXPECT_EQ(EncodeDistributionConfig("Noisy sensor", NumberedSet()), f.bytes);
    // An empty description is one length byte 0.
    const Bytes empty = EncodeDistributionConfig("", DistributionSet());
    // 9 bytes are the version, the count and the length byte, so that length byte sits at offset
    // 8. A record takes 28 bytes: a 4-byte type and three 8-byte doubles.
    ASSERT_EQ(empty.size(), 9u + 17u * 28u);
    EXPECT_EQ(empty[8], 0);
}

TEST(DistributionConfig, Version1LacksEntries4To6) {
    FileBytes f;
    f.I32(1).I32(14).Str("old");
    // Records carry no entry number, so position alone decides: the fifth record of a version 1
    // file belongs to entry 7.
    for (int entry : {0, 1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        f.Dist(Numbered(entry));
    }
    std::string description;
    DistributionSet records;  // defaults: Uniform 0..1, shape 1
    ASSERT_TRUE(DecodeDistributionConfig(f.bytes.data(), f.bytes.size(), description, records));
    EXPECT_EQ(description, "old");
    for (int i = 0; i < kDistributionCount; ++i) {
        EXPECT_EQ(records[i], (i >= 4 && i <= 6) ? SDistribution() : Numbered(i)) << i;
    }
}

TEST(DistributionConfig, RefusedFilesChangeNothing) {
    struct Case {
        const char* name;
        int32_t version;
        int32_t count;
        int records;
        size_t cut;  // bytes removed from the end
    };
    const Case cases[] = {
        {"version 2 with count 14", 2, 14, 14, 0},
        {"version 1 with count 17", 1, 17, 17, 0},
        {"version 3", 3, 17, 17, 0},
        {"version 0", 0, 17, 17, 0},
        {"cut in the last record", 2, 17, 17, 5},
        {"cut in the description", 2, 17, 17, 17 * 28 + 2},
        {"nothing but the version", 2, 17, 17, 17 * 28 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileBytes f;
        f.I32(c.version).I32(c.count).Str("desc");
        for (int i = 0; i < c.records; ++i) {
            f.Dist(Numbered(i));
        }
        // With 17 records the file has 4 + 4 + 5 + 476 = 489 bytes. Cutting 478 leaves 11, which
        // ends after "de" of the description, and cutting 485 leaves the version alone. The min
        // keeps the unsigned subtraction from wrapping.
        f.bytes.resize(f.bytes.size() - std::min(c.cut, f.bytes.size()));
        std::string description = "kept";
        // Starting from values other than the defaults also exposes a decoder that resets its
        // output before it fails.
        DistributionSet records = NumberedSet();
        EXPECT_FALSE(DecodeDistributionConfig(f.bytes.data(), f.bytes.size(), description, records));
        EXPECT_EQ(description, "kept");
        EXPECT_EQ(records, NumberedSet());
    }
}

TEST(DistributionConfig, DescriptionInWindows1252) {
    FileBytes f;
    // In Windows-1252, 0xB0 is the degree sign and 0x96 the en dash. The length counts the 4
    // stored bytes, while the decoded UTF-8 string has 7.
    f.I32(2).I32(17).Byte(4).Byte('1').Byte('0').Byte(0xB0).Byte(0x96);
    for (int i = 0; i < kDistributionCount; ++i) {
        f.Dist(Numbered(i));
    }
    std::string description;
    DistributionSet records;
    ASSERT_TRUE(DecodeDistributionConfig(f.bytes.data(), f.bytes.size(), description, records));
    EXPECT_EQ(description, "10°–");
}

TEST(DistributionConfig, FileRoundTrip) {
    const std::string folder = corvel::test::OutputPath("paramfiles/DistConf");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Noisy.cvdc";
    ASSERT_TRUE(SaveDistributionConfig(path, "Zoë's noisy sensor", NumberedSet()));
    std::string description;
    DistributionSet records;
    ASSERT_TRUE(LoadDistributionConfig(path, description, records));
    EXPECT_EQ(description, "Zoë's noisy sensor");
    EXPECT_EQ(records, NumberedSet());
    EXPECT_FALSE(LoadDistributionConfig(folder + "/Absent.cvdc", description, records));
    // Saving is expected to fail when the parent folder is missing.
    EXPECT_FALSE(SaveDistributionConfig(folder + "/no/such/folder.cvdc", "", records));
}

}  // namespace
