/*
 * Pins the wire form of the parameter block against byte images built by hand, so that encoding
 * and decoding are each checked against fixed offsets and not just against each other.
 * EveryFieldChanged and EveryFieldChangedBytes describe the same block twice, once as fields and
 * once as bytes, and have to be changed together. The tests compare the two in both directions,
 * then look at the default block, the padding and the terminator of the file prefix.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "batch/params/SBatchParameterBlock.h"

namespace {

// Writes the lowest byte first whatever the byte order of the host: 1000 is 0x3E8 and becomes E8
// 03 00 00.
void Put32(BatchParameterBytes& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The low half goes first, so 1.0, whose bits are 0x3FF0000000000000, ends in the bytes F0 3F.
void PutDouble(BatchParameterBytes& b, size_t offset, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    Put32(b, offset, static_cast<uint32_t>(bits));
    Put32(b, offset + 4, static_cast<uint32_t>(bits >> 32));
}

// A block in which every field holds a value of its own.
SBatchParameterBlock EveryFieldChanged() {
    SBatchParameterBlock b;
    b.reserved = -7;
    b.numFingers = 1000;
    b.numImpressions = 8;
    EXPECT_TRUE(b.SetFilePrefix("finger_"));
    // This has to follow SetFilePrefix, which clears the rest of the field and would wipe the
    // byte.
    b.filePrefix[200] = 'z';  // bytes after the terminator travel too
    b.seed = -123456789;
    b.classDistribution = 5;
    for (int i = 0; i < kDistributionCount; ++i) {
        // Quarters, halves and eighths are exact in binary. Entry 5, for example, is type 1 with
        // -5.25, 15.5 and 0.75.
        b.distributions[i] = SDistribution(i % 4, -i - 0.25, i + 10.5, 0.125 * (i + 1));
    }
    b.backgroundType = 2;
    b.backgroundNoise = 4;
    b.skipNoising = 1;
    b.skipPressureDryness = 2;
    b.skipRotTransl = 3;
    b.skipFingerContactRegion = 4;
    b.skipSkinDistortion = 5;
    b.skipPermanentScratches = 6;
    b.skipBackground = 0xFF;
    b.forceSingularities = 1;
    b.core1X = 11;
    b.core1Y = 12;
    b.core2X = 13;
    b.core2Y = 14;
    b.delta1X = 15;
    b.delta1Y = 16;
    b.delta2X = 17;
    b.delta2Y = 18;
    b.useHighSeedProb = 1;
    b.highSeedProb = 50;
    b.useVeryLowQuality = 1;
    b.veryLowQualityProb = 0.02;
    b.cropX = 16;
    b.cropY = 10;
    b.resample = 1;
    b.resampleDpi = 1000;
    b.fileType = 3;
    b.saveIsoTemplate = 1;
    b.saveSingularities = 0;
    b.saveDirMap = 2;
    b.saveFrequencyImage = 3;
    b.saveRidgePattern = 4;
    b.noDirMapPerturbations = 5;
    b.overwrite = 6;
    b.useSubfolders = 7;
    b.fingersPerSubfolder = 100;
    b.generatePores = 8;
    b.tenFingersMode = 9;
    b.noExternalMinutiaeRemoval = 10;
    b.currentImpression = 3;
    b.currentFinger = 999;
    return b;
}

// The same block laid out by hand at the offsets of the wire form.
BatchParameterBytes EveryFieldChangedBytes() {
    BatchParameterBytes e{};
    Put32(e, 0, static_cast<uint32_t>(-7));
    Put32(e, 4, 1000);
    Put32(e, 8, 8);
    std::memcpy(e.data() + 12, "finger_", 7);
    e[12 + 200] = 'z';
    Put32(e, 276, static_cast<uint32_t>(-123456789));
    Put32(e, 280, 5);
    for (int i = 0; i < kDistributionCount; ++i) {
        // An entry takes 32 bytes: a 4-byte type, 4 bytes of padding and three doubles. Seventeen
        // of them run from 288 to 832, where backgroundType begins.
        const size_t at = 288 + 32 * i;
        Put32(e, at, i % 4);
        PutDouble(e, at + 8, -i - 0.25);
        PutDouble(e, at + 16, i + 10.5);
        PutDouble(e, at + 24, 0.125 * (i + 1));
    }
    Put32(e, 832, 2);
    Put32(e, 836, 4);
    // The skip flags are single bytes at 840 to 846. Byte 847 stays zero as padding before the
    // next 4-byte field at 848.
    const uint8_t skips[7] = {1, 2, 3, 4, 5, 6, 0xFF};
    std::memcpy(e.data() + 840, skips, 7);
    Put32(e, 848, 1);
    // The coordinates core1X to delta2Y hold 11 to 18 in field order, so one loop covers offsets
    // 852 to 880.
    for (int k = 0; k < 8; ++k) {
        Put32(e, 852 + 4 * k, 11 + k);
    }
    Put32(e, 884, 1);
    Put32(e, 888, 50);
    Put32(e, 892, 1);
    PutDouble(e, 896, 0.02);
    // The nineteen fields from cropX to currentFinger in declaration order, 4 bytes each, the last
    // one at 904 + 4 * 18 = 976.
    const uint32_t tail[] = {16, 10, 1, 1000, 3, 1, 0, 2, 3, 4, 5, 6, 7, 100, 8, 9, 10, 3, 999};
    for (size_t k = 0; k < std::size(tail); ++k) {
        Put32(e, 904 + 4 * k, tail[k]);
    }
    return e;
}

TEST(SBatchParameterBlock, DefaultBlockGoldenBytes) {
    BatchParameterBytes expected{};
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};  // 1.0
    // Type and minimum are zero in a default distribution, so just the two doubles at 16 and 24
    // need bytes.
    for (int i = 0; i < 17; ++i) {
        std::memcpy(expected.data() + 288 + 32 * i + 16, one, 8);  // max
        std::memcpy(expected.data() + 288 + 32 * i + 24, one, 8);  // shape
    }
    expected[888] = 5;                           // highSeedProb
    expected[916] = 0xF4, expected[917] = 0x01;  // resampleDpi 500
    expected[928] = 1;                           // saveSingularities
    EXPECT_EQ(EncodeBatchParameterBlock(SBatchParameterBlock{}), expected);
}

TEST(SBatchParameterBlock, EveryFieldAtItsOffset) {
    const SBatchParameterBlock block = EveryFieldChanged();
    const BatchParameterBytes expected = EveryFieldChangedBytes();
    const BatchParameterBytes encoded = EncodeBatchParameterBlock(block);
    for (size_t i = 0; i < kBatchParameterBlockSize; ++i) {
        // ASSERT stops at the first differing byte, which names the misplaced field; a shifted
        // field would otherwise report every byte behind it.
        ASSERT_EQ(encoded[i], expected[i]) << "byte " << i;
    }
    // Decodes the hand-made bytes and not the encoder's output, so that the same mistake in both
    // directions cannot cancel out.
    EXPECT_EQ(DecodeBatchParameterBlock(expected), block);
}

TEST(SBatchParameterBlock, PaddingIsIgnoredWhenReadAndWrittenAsZero) {
    BatchParameterBytes bytes = EveryFieldChangedBytes();
    // Bytes 284 to 287 bring the first distribution to a multiple of 8, and 847 follows the seven
    // skip flags.
    for (size_t at : {284, 285, 286, 287, 847}) {
        bytes[at] = 0xA5;
    }
    for (int i = 0; i < kDistributionCount; ++i) {
        Put32(bytes, 288 + 32 * i + 4, 0xDEADBEEF);
    }
    const SBatchParameterBlock block = DecodeBatchParameterBlock(bytes);
    EXPECT_EQ(block, EveryFieldChanged());
    // The decoded block has no memory of the junk, so encoding it gives zeros in the gaps again.
    EXPECT_EQ(EncodeBatchParameterBlock(block), EveryFieldChangedBytes());
}

TEST(SBatchParameterBlock, FilePrefixTerminatorRules) {
    SBatchParameterBlock b;
    EXPECT_EQ(b.GetFilePrefix(), "");
    EXPECT_TRUE(b.IsFilePrefixTerminated());

    EXPECT_TRUE(b.SetFilePrefix(std::string(263, 'a')));  // the longest that keeps its terminator
    EXPECT_EQ(b.GetFilePrefix(), std::string(263, 'a'));
    EXPECT_EQ(b.filePrefix[263], '\0');

    EXPECT_TRUE(b.SetFilePrefix("fp"));  // a shorter prefix clears what the longer one left
    EXPECT_EQ(b.filePrefix[2], '\0');
    EXPECT_EQ(b.filePrefix[262], '\0');

    // A refused prefix must leave the old one in place. 264 characters would fill the field with
    // no room for the terminator.
    EXPECT_FALSE(b.SetFilePrefix(std::string(264, 'b')));
    // The explicit length 3 keeps the zero inside the string; built from the literal alone it
    // would end after "a".
    EXPECT_FALSE(b.SetFilePrefix(std::string("a\0b", 3)));
    EXPECT_EQ(b.GetFilePrefix(), "fp");

    // A field from a peer without a terminator is read up to its end and no further.
    BatchParameterBytes bytes{};
    // Fills bytes 12 to 275, the whole prefix field. The seed starts at 276 and must still read as
    // 0.
    std::memset(bytes.data() + 12, 'x', 264);
    const SBatchParameterBlock received = DecodeBatchParameterBlock(bytes);
    EXPECT_FALSE(received.IsFilePrefixTerminated());
    EXPECT_EQ(received.GetFilePrefix(), std::string(264, 'x'));
    EXPECT_EQ(received.seed, 0);
}

}  // namespace
