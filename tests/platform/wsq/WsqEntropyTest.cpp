/*
 * Tests the entropy coding and quantising steps of the WSQ codec without a whole image.
 * Coefficients become symbols, symbol counts build a Huffman table, the table gives codes, and the
 * written bytes are decoded back and compared. Small hand-made tables pin down exact bits and
 * malformed input, while seeded random data covers the breadth. The last tests check the quantiser
 * and the scaled decimal fields.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/wsq/WsqFormat.h"
#include "platform/wsq/WsqHuffman.h"
#include "platform/wsq/WsqQuantiser.h"
#include "tests/platform/wsq/WsqTestSupport.h"

namespace corvel::wsq::test {
namespace {

// Checks a built table: lengths within 16 bits, one code per symbol, a prefix code without the
// all-ones word.
void ExpectWellFormed(const SHuffmanTable& table, std::size_t symbols) {
    // bits[i] is the number of codes of length i + 1, so the sum must match the number of listed
    // symbols. The ASSERT macros leave only this helper, and the calling test goes on.
    std::size_t total = 0;
    for (uint8_t b : table.bits)
        total += b;
    ASSERT_EQ(total, symbols);
    ASSERT_EQ(table.values.size(), symbols);
    ASSERT_TRUE(IsValidTable(table));
    const SHuffmanCodes codes = AssignCodes(table);
    for (uint8_t v : table.values) {
        const int n = codes.length[v];
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 16);
        // (1u << n) - 1 is the word of n ones, for example 7 = "111" for n = 3.
        EXPECT_NE(codes.code[v], (1u << n) - 1) << "all-ones code for symbol " << int{v};
    }
}

TEST(WsqHuffmanTable, RandomCountsGiveWellFormedTables) {
    // A fixed seed makes each failing trial repeatable.
    CTestRandom rnd(99);
    for (int trial = 0; trial < 200; ++trial) {
        std::array<uint64_t, 256> counts{};
        const int symbols = 1 + rnd.Below(254);
        // The random power of two spreads the counts over many magnitudes, which gives both flat
        // and deep trees. Adding 1 keeps each count above zero, so exactly the requested number of
        // symbols is in use; index 0 stays empty.
        for (int i = 0; i < symbols; ++i)
            counts[static_cast<std::size_t>(1 + i)] = 1 + rnd.Next() % (uint64_t{1} << rnd.Below(40));
        ExpectWellFormed(BuildHuffmanTable(counts), static_cast<std::size_t>(symbols));
    }
}

TEST(WsqHuffmanTable, EdgeCounts) {
    std::array<uint64_t, 256> none{};
    const SHuffmanTable empty = BuildHuffmanTable(none);
    EXPECT_TRUE(empty.values.empty());
    for (uint8_t b : empty.bits)
        EXPECT_EQ(b, 0);

    std::array<uint64_t, 256> one{};
    // 180 + 5 is the symbol for a coefficient of +5.
    one[180 + 5] = 1000;
    const SHuffmanTable single = BuildHuffmanTable(one);
    ExpectWellFormed(single, 1);
    EXPECT_EQ(single.bits[0], 1);  // one 1-bit code; the reserved point took the other

    // Fibonacci counts make the unlimited code 30 bits deep; the limit must bring it to 16.
    std::array<uint64_t, 256> skewed{};
    // With Fibonacci counts each merge joins the running sum with just one more symbol, which
    // makes the tree as lopsided as possible.
    uint64_t a = 1, b = 1;
    for (int s = 1; s <= 30; ++s) {
        skewed[static_cast<std::size_t>(s)] = a;
        const uint64_t c = a + b;
        a = b;
        b = c;
    }
    const SHuffmanTable limited = BuildHuffmanTable(skewed);
    ExpectWellFormed(limited, 30);
    // bits[15] counts the 16-bit codes: the limit must really be reached, not merely respected.
    EXPECT_GT(limited.bits[15], 0);
}

TEST(WsqHuffmanTable, MoreFrequentSymbolsGetShorterCodes) {
    std::array<uint64_t, 256> counts{};
    counts[1] = 1000;
    counts[2] = 10;
    counts[3] = 10;
    counts[4] = 1;
    const SHuffmanTable table = BuildHuffmanTable(counts);
    const SHuffmanCodes codes = AssignCodes(table);
    // Symbols are listed from the shortest code to the longest, so the most frequent one comes
    // first.
    EXPECT_EQ(table.values.front(), 1);
    EXPECT_LT(codes.length[1], codes.length[2]);
    // Only "not longer" is required here, since close counts may share a length.
    EXPECT_LE(codes.length[2], codes.length[4]);
}

// Builds tables directly, including ones BuildHuffmanTable would not give, such as a table that
// uses the all-ones code. Lengths left out of bits are zero.
SHuffmanTable HandTable(std::array<uint8_t, 16> bits, std::vector<uint8_t> values) {
    SHuffmanTable t;
    t.bits = bits;
    t.values = std::move(values);
    return t;
}

// Bits written by hand: run of 3 = "00", +1 = "01", +300 = "10" + 16-bit 300, then two pad ones.
TEST(WsqSymbols, GoldenBits) {
    // Three 2-bit codes are handed out in list order: 3 gets "00", 181 gets "01" and 103 gets
    // "10".
    const SHuffmanTable table = HandTable({0, 3}, {3, 181, 103});
    const std::vector<int32_t> values = {0, 0, 0, 1, 300};
    std::vector<uint32_t> symbols;
    ToSymbols(values, symbols);
    std::vector<uint8_t> bytes;
    WriteSymbols(symbols, AssignCodes(table), bytes);
    // The bits 00 01 10 0000000100101100 11 regroup as 00011000 00000100 10110011.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x18, 0x04, 0xB3}));
    std::vector<int32_t> back(values.size());
    DecodeBlock(bytes, CHuffmanDecoder(table), back);
    EXPECT_EQ(back, values);
}

TEST(WsqSymbols, StuffsAZeroAfterEveryFFByte) {
    // Four 2-bit codes "11" make the byte 0xFF (a table that uses the all-ones code).
    const SHuffmanTable table = HandTable({0, 4}, {1, 2, 3, 181});
    // The value 1 is symbol 181, the fourth in the list, so it gets "11". Eight of them give
    // sixteen ones, two FF bytes, and each is followed by a zero so that it cannot be taken for a
    // marker.
    const std::vector<int32_t> values = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<uint32_t> symbols;
    ToSymbols(values, symbols);
    std::vector<uint8_t> bytes;
    WriteSymbols(symbols, AssignCodes(table), bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0x00}));
    std::vector<int32_t> back(values.size());
    DecodeBlock(bytes, CHuffmanDecoder(table), back);
    EXPECT_EQ(back, values);
}

TEST(WsqSymbols, EscapesAndLongRunsSurviveTheRoundTrip) {
    CTestRandom rnd(5);
    std::vector<int32_t> values;
    // Pairs on both sides of each limit. 74 and -73 are the last values with a symbol of their own
    // (254 and 107), 75 and -74 the first that need an escape. Magnitude 255 is the last to fit an
    // 8-bit escape, and 256 needs 16 bits.
    const int32_t special[] = {74, -73, 75, -74, 255, -255, 256, -256, 32767, -32767};
    for (int32_t v : special)
        values.push_back(v);
    // A run of 100 zeros is the longest with its own symbol; the run of 101 below is the first to
    // need an escape.
    values.insert(values.end(), 100, 0);
    values.push_back(1);
    values.insert(values.end(), 101, 0);
    values.push_back(-1);
    // A 16-bit run holds at most 65535 zeros, so the rest must go into a further run.
    values.insert(values.end(), 70000, 0);  // longer than one 16-bit run
    for (int i = 0; i < 5000; ++i) {
        const int kind = rnd.Below(4);
        if (kind == 0)
            values.insert(values.end(), static_cast<std::size_t>(1 + rnd.Below(300)), 0);
        else if (kind == 1)
            values.push_back(rnd.Below(149) - 74);
        else
            values.push_back(rnd.Below(2001) - 1000);
    }
    values.insert(values.end(), 7, 0);  // the block ends in a run

    std::vector<uint32_t> symbols;
    ToSymbols(values, symbols);
    std::array<uint64_t, 256> counts{};
    CountSymbols(symbols, counts);
    EXPECT_EQ(counts[0], 0u);
    // Symbol 180 would be the coefficient 0, but zeros are coded as runs, even a single one.
    EXPECT_EQ(counts[180], 0u);
    // 105 and 106 are the 8-bit and 16-bit run escapes. These checks make sure the data really
    // reaches the escape paths before the round trip is compared.
    EXPECT_GT(counts[105], 0u);
    EXPECT_GT(counts[106], 0u);
    EXPECT_GT(counts[103] + counts[104], 0u);
    const SHuffmanTable table = BuildHuffmanTable(counts);
    std::vector<uint8_t> bytes;
    WriteSymbols(symbols, AssignCodes(table), bytes);
    std::vector<int32_t> back(values.size());
    DecodeBlock(bytes, CHuffmanDecoder(table), back);
    EXPECT_EQ(back, values);
}

TEST(WsqSymbols, BadBlockDataIsRejected) {
    const SHuffmanTable table = HandTable({0, 3}, {3, 181, 103});
    const CHuffmanDecoder decoder(table);
    // The byte 0x3F used below is "00" followed by six ones: a run of 3 and padding, which leaves
    // two of these five values without data.
    std::vector<int32_t> out(5);
    // Ends early: only the run of 3.
    EXPECT_THROW(DecodeBlock(std::vector<uint8_t>{0x3F}, decoder, out), CWsqError);
    // A run longer than the block.
    std::vector<int32_t> two(2);
    EXPECT_THROW(DecodeBlock(std::vector<uint8_t>{0x3F}, decoder, two), CWsqError);
    // The unused code "11".
    EXPECT_THROW(DecodeBlock(std::vector<uint8_t>{0xC0}, decoder, out), CWsqError);
    // A marker inside the data.
    EXPECT_THROW(DecodeBlock(std::vector<uint8_t>{0xFF, 0xA3}, decoder, out), CWsqError);
    // Symbol 0 and 255 are not in the alphabet.
    const CHuffmanDecoder invalid(HandTable({2}, {0, 255}));
    EXPECT_THROW(DecodeBlock(std::vector<uint8_t>{0x00}, invalid, out), CWsqError);
}

TEST(WsqSymbols, RestartMarkersSplitTheData) {
    // Two intervals: "00 01" + pad, RST0, "10" + 300 + pad.
    const SHuffmanTable table = HandTable({0, 3}, {3, 181, 103});
    // 0x1F is 00 01 and four pad ones, FF B0 is the marker, and 80 4B 3F is 10, the 16 bits of 300
    // and six pad ones. The decoder must drop the padding and start the second interval on a byte
    // boundary.
    const std::vector<uint8_t> bytes = {0x1F, 0xFF, 0xB0, 0x80, 0x4B, 0x3F};
    std::vector<int32_t> back(5);
    DecodeBlock(bytes, CHuffmanDecoder(table), back);
    EXPECT_EQ(back, (std::vector<int32_t>{0, 0, 0, 1, 300}));
}

TEST(WsqQuantiser, DequantisedValuesQuantiseBack) {
    for (double q : {0.01, 0.37, 1.0, 8.08, 220.15})
        for (double zRatio : {1.0, 1.2, 2.0})
            for (double c : {0.1, 0.44, 0.9})
                for (int p = -300; p <= 300; ++p) {
                    // z is the full width of the zero bin and q that of the other bins. As c lies
                    // between 0 and 1, the rebuilt value falls inside bin p and not on an edge, so
                    // rounding errors cannot move it to a neighbour.
                    const double z = zRatio * q;
                    ASSERT_EQ(Quantise(Dequantise(p, q, z, c), q, z), p) << q << " " << zRatio << " " << c;
                }
}

TEST(WsqQuantiser, ZeroBinIncludesItsEdgesAndValuesClampTo16Bits) {
    // The zero bin reaches 12 / 2 = 6 to either side. Beyond it the index is floor((|a| - 6) / 10)
    // + 1, so 16.0 starts bin 2.
    EXPECT_EQ(Quantise(6.0, 10.0, 12.0), 0);
    EXPECT_EQ(Quantise(-6.0, 10.0, 12.0), 0);
    EXPECT_EQ(Quantise(6.001, 10.0, 12.0), 1);
    EXPECT_EQ(Quantise(16.0, 10.0, 12.0), 2);
    EXPECT_EQ(Quantise(-16.0, 10.0, 12.0), -2);
    EXPECT_EQ(Quantise(1e9, 0.001, 0.0012), 32767);
    // The lower limit is -32767, not -32768, so both signs have the same largest magnitude.
    EXPECT_EQ(Quantise(-1e9, 0.001, 0.0012), -32767);
    // 6 + (2 - 0.44) * 10 = 21.6.
    EXPECT_DOUBLE_EQ(Dequantise(2, 10.0, 12.0, 0.44), 21.6);
}

TEST(WsqScaledValue, ChoosesTheLargestExponentThatFits) {
    struct SCase {
        float value;
        uint8_t exponent;
        uint32_t integer;
    };
    // The integer is the value times ten to the exponent and must fit 16 bits. 8.08 takes 3, since
    // 4 would give 80800, above 65535. Zero fits with any exponent, so it is given 0 explicitly.
    const SCase cases[] = {{192.13f, 2, 19213}, {1.3447f, 4, 13447}, {8.08f, 3, 8080},
                           {220.15f, 2, 22015}, {0.0f, 0, 0},        {65535.0f, 0, 65535}};
    for (const SCase& c : cases) {
        const SScaledValue v = ToScaled(c.value, kShortFieldLimit);
        EXPECT_EQ(v.exponent, c.exponent) << c.value;
        EXPECT_EQ(v.integer, c.integer) << c.value;
    }
    // The way back divides: 13447 / 10^4 = 1.3447.
    EXPECT_DOUBLE_EQ(FromScaled(4, 13447), 1.3447);
}

}  // namespace
}  // namespace corvel::wsq::test
