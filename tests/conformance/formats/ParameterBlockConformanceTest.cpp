/*
 * Pins the batch parameter block to a fixed 980-byte little-endian layout. TestBlock fills the
 * structure, ExpectedBytes writes the same content at hand-computed offsets, and the tests compare
 * the two through the encoder, the decoder and the archive. Padding and the bytes after the prefix
 * terminator are left out of byte comparisons by IsSignificant. When a field is added or moved,
 * TestBlock, ExpectedBytes and IsSignificant have to change together.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ConformanceSupport.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/SBatchParameterBlock.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"

using conformance::Bytes;

namespace {

// Writes into bytes that already exist, so b must reach at least off + 4; nothing is appended.
void Put32(Bytes& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF64(Bytes& b, size_t off, double d) {
    uint64_t bits = 0;
    // Copying the bits into an integer lets the shifts below set the byte order, whatever the host
    // uses.
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i)
        b[off + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Distribution k of the test block: every record differs from its neighbours in every field.
SDistribution TestDistribution(int k) {
    // For k = 5 this gives type 1 and the values -5.5, 10.25 and 0.75. The fractions are exact in
    // binary, so the tests can compare them for equality.
    return SDistribution(k % 4, -k - 0.5, 2.0 * k + 0.25, 0.125 * (k + 1));
}

SBatchParameterBlock TestBlock() {
    SBatchParameterBlock p;
    p.reserved = 0x0A0B0C0D;
    p.numFingers = 1234567;
    p.numImpressions = -3;
    // The byte 0xE9 has to pass through unchanged. The x after it is no hex digit, so it ends the
    // escape and is a character of its own.
    EXPECT_TRUE(p.SetFilePrefix("db_\xE9x"));
    p.seed = 0x7EADBEEF;
    p.classDistribution = 5;
    for (int k = 0; k < 17; ++k)
        p.distributions[k] = TestDistribution(k);
    p.backgroundType = 3;
    p.backgroundNoise = 4;
    // Flags get distinct values instead of 0 and 1, so swapped neighbours or a value reduced to
    // true or false would show.
    p.skipNoising = 0x11;
    p.skipPressureDryness = 0x22;
    p.skipRotTransl = 0x33;
    p.skipFingerContactRegion = 0x44;
    p.skipSkinDistortion = 0x55;
    p.skipPermanentScratches = 0x66;
    p.skipBackground = 0x77;
    p.forceSingularities = 12;
    p.core1X = 101;
    p.core1Y = 102;
    p.core2X = 103;
    p.core2Y = 104;
    p.delta1X = 105;
    p.delta1Y = 106;
    p.delta2X = 107;
    p.delta2Y = 108;
    p.useHighSeedProb = 13;
    p.highSeedProb = 77;
    p.useVeryLowQuality = 14;
    p.veryLowQualityProb = 0.375;
    p.cropX = 24;
    p.cropY = 32;
    p.resample = 15;
    p.resampleDpi = 1000;
    p.fileType = 2;
    p.saveIsoTemplate = 2;
    // 0 differs from the default of 1, so a field that was never carried over would be noticed.
    p.saveSingularities = 0;
    p.saveDirMap = 3;
    p.saveFrequencyImage = 4;
    p.saveRidgePattern = 5;
    p.noDirMapPerturbations = 6;
    p.overwrite = 7;
    p.useSubfolders = 8;
    p.fingersPerSubfolder = 250;
    p.generatePores = 9;
    p.tenFingersMode = 10;
    p.noExternalMinutiaeRemoval = 11;
    p.currentImpression = 19;
    p.currentFinger = 4321;
    return p;
}

// The test block laid out by hand from the offset table; padding bytes hold fill.
Bytes ExpectedBytes(uint8_t fill) {
    // The size is the end of the last word: 976 + 4.
    Bytes b(980, 0);
    Put32(b, 0, 0x0A0B0C0D);
    Put32(b, 4, 1234567);
    Put32(b, 8, static_cast<uint32_t>(-3));
    const char prefix[] = {'d', 'b', '_', '\xE9', 'x', 0};
    std::memcpy(&b[12], prefix, sizeof prefix);
    Put32(b, 276, 0x7EADBEEF);
    Put32(b, 280, 5);
    // Four bytes of padding bring the records to 288, a multiple of 8, as their doubles require.
    for (size_t i = 284; i < 288; ++i)
        b[i] = fill;
    for (int k = 0; k < 17; ++k) {
        // A record is 32 bytes: a 4-byte type, 4 of padding and three doubles. Seventeen of them
        // run from 288 to 832.
        const size_t at = 288 + 32 * static_cast<size_t>(k);
        Put32(b, at, static_cast<uint32_t>(k % 4));
        for (size_t i = at + 4; i < at + 8; ++i)
            b[i] = fill;
        PutF64(b, at + 8, -k - 0.5);
        PutF64(b, at + 16, 2.0 * k + 0.25);
        PutF64(b, at + 24, 0.125 * (k + 1));
    }
    Put32(b, 832, 3);
    Put32(b, 836, 4);
    const uint8_t skips[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::memcpy(&b[840], skips, 7);
    // Seven one-byte flags end at 846; this byte brings the next word to 848.
    b[847] = fill;
    // Twelve words end at 896, which is already a multiple of 8, so the double that follows needs
    // no padding.
    const uint32_t words[] = {12, 101, 102, 103, 104, 105, 106, 107, 108, 13, 77, 14};  // 848..892
    for (size_t i = 0; i < std::size(words); ++i)
        Put32(b, 848 + 4 * i, words[i]);
    PutF64(b, 896, 0.375);
    const uint32_t tail[] = {24, 32, 15, 1000, 2, 2,  0,  3,  4,   5,
                             6,  7,  8,  250,  9, 10, 11, 19, 4321};  // 904..976
    for (size_t i = 0; i < std::size(tail); ++i)
        Put32(b, 904 + 4 * i, tail[i]);
    return b;
}

// Offsets whose content the layout leaves open: the padding and the prefix bytes after the
// terminator.
bool IsSignificant(size_t offset) {
    // The prefix field covers 12 to 275. The five characters and their terminator fill 12 to 17,
    // so this range holds for the test block's prefix and not for a longer one.
    if (offset >= 18 && offset < 276)
        return false;
    if (offset >= 284 && offset < 288)
        return false;
    // Offset 325 is 37 past the start of the records; 37 % 32 = 5, so it falls in the padding of
    // record 1.
    if (offset >= 288 && offset < 832 && (offset - 288) % 32 >= 4 && (offset - 288) % 32 < 8)
        return false;
    return offset != 847;
}

void ExpectSameSignificantBytes(const Bytes& actual, const Bytes& expected) {
    // The size is asserted before the loop indexes the vectors. A failure leaves this helper only,
    // and the calling test goes on.
    ASSERT_EQ(actual.size(), 980u);
    for (size_t i = 0; i < 980; ++i)
        if (IsSignificant(i)) {
            EXPECT_EQ(actual[i], expected[i]) << "offset " << i;
        }
}

TEST(ParameterBlockConformance, EncodingMatchesTheOffsetTable) {
    const BatchParameterBytes encoded = EncodeBatchParameterBlock(TestBlock());
    ExpectSameSignificantBytes(Bytes(encoded.begin(), encoded.end()), ExpectedBytes(0));
}

TEST(ParameterBlockConformance, DecodingIgnoresPadding) {
    // With 0xAA in the padding, a decoder that read a field from there could not match the
    // reference.
    const Bytes expected = ExpectedBytes(0xAA);
    BatchParameterBytes bytes{};
    std::copy(expected.begin(), expected.end(), bytes.begin());
    const SBatchParameterBlock decoded = DecodeBatchParameterBlock(bytes);
    const SBatchParameterBlock reference = TestBlock();
    EXPECT_EQ(decoded.GetFilePrefix(), "db_\xE9x");
    for (int k = 0; k < 17; ++k)
        EXPECT_EQ(decoded.distributions[k], reference.distributions[k]) << k;
    EXPECT_EQ(decoded.numImpressions, -3);
    EXPECT_EQ(decoded.skipBackground, 0x77);
    EXPECT_EQ(decoded.veryLowQualityProb, 0.375);
    EXPECT_EQ(decoded.currentFinger, 4321);
    // The comparison of whole blocks covers the fields not named above.
    EXPECT_EQ(decoded, reference);
}

TEST(ParameterBlockConformance, ArchiveCarriesExactly980Bytes) {
    CBatchFingGenParams params;
    params.block = TestBlock();
    CMemorySink sink;
    {
        CArchive ar(sink);
        // Serialize handles both directions: over a sink the archive stores, over a source it
        // loads.
        params.Serialize(ar);
        // The archive is closed and destroyed before the sink's bytes are examined.
        ar.Close();
    }
    ExpectSameSignificantBytes(sink.Bytes(), ExpectedBytes(0));

    const Bytes in = ExpectedBytes(0x5C);
    CMemorySource source(in.data(), in.size());
    CArchive ar(source);
    CBatchFingGenParams loaded;
    loaded.Serialize(ar);
    EXPECT_EQ(loaded.block, TestBlock());
}

TEST(ParameterBlockConformance, ShortBlockRaisesTheGenericArchiveError) {
    const Bytes in = ExpectedBytes(0);
    // One byte short: the source ends inside currentFinger, the last word of the block.
    CMemorySource source(in.data(), 979);
    CArchive ar(source);
    CBatchFingGenParams loaded;
    try {
        loaded.Serialize(ar);
        // Reached only if Serialize returns normally, which would otherwise let the test pass
        // without checking anything.
        ADD_FAILURE() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::genericException);
    }
}

TEST(ParameterBlockConformance, LongestPrefixEndsAtTheLastByteOfItsField) {
    SBatchParameterBlock p;
    // The field has 264 bytes, so 263 characters and the terminator just fit.
    const std::string prefix(263, 'p');
    ASSERT_TRUE(p.SetFilePrefix(prefix));
    // The refused prefix leaves the earlier one in place, as the run of p in the encoding shows.
    EXPECT_FALSE(p.SetFilePrefix(std::string(264, 'q')));
    const BatchParameterBytes encoded = EncodeBatchParameterBlock(p);
    for (size_t i = 12; i < 275; ++i)
        ASSERT_EQ(encoded[i], 'p') << i;
    EXPECT_EQ(encoded[275], 0);
    EXPECT_EQ(encoded[276], 0);  // seed 0
    // The defaults of a new set: highSeedProb 5, resampleDpi 500, saveSingularities 1, and
    // every distribution Uniform 0..1 with shape 1.
    EXPECT_EQ((Bytes{encoded[888], encoded[889], encoded[890], encoded[891]}), (Bytes{5, 0, 0, 0}));
    // 500 is 0x01F4, stored low byte first.
    EXPECT_EQ((Bytes{encoded[916], encoded[917], encoded[918], encoded[919]}), (Bytes{0xF4, 0x01, 0, 0}));
    EXPECT_EQ((Bytes{encoded[928], encoded[929], encoded[930], encoded[931]}), (Bytes{1, 0, 0, 0}));
    // Three doubles, 0.0, 1.0 and 1.0, where 1.0 ends in F0 3F. They start 8 bytes into a record;
    // the four padding bytes before them are not checked.
    const Bytes uniform = {0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0,    0,
                           0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    for (size_t k = 0; k < 17; ++k) {
        const size_t at = 288 + 32 * k;
        EXPECT_EQ((Bytes{encoded[at], encoded[at + 1], encoded[at + 2], encoded[at + 3]}),
                  (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(
            Bytes(encoded.begin() + static_cast<long>(at + 8), encoded.begin() + static_cast<long>(at + 32)),
            uniform)
            << k;
    }
}

}  // namespace
