/*
 * Checks the generator word for word against a reference file holding 1000 outputs for each of two
 * ways of seeding. The same lists serve single 32-bit outputs, 64-bit outputs, array fills and
 * each vector path the machine offers. The remaining tests cover misuse errors, the parity rule on
 * the seeded state and the output counter. All of them work on the one global state, so they seed
 * before drawing, and those that edit the state by hand put a saved copy back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/random/Random.h"
#include "foundation/simd/VectorPath.h"
#include "tests/support/TestPaths.h"

namespace {

struct SReferenceOutputs {
    std::string id;
    std::vector<uint32_t> genRand;  // after init_gen_rand(1234)
    std::vector<uint32_t> byArray;  // after init_by_array({0x1234, 0x5678, 0x9abc, 0xdef0})
};

// The first line is the id; after that a heading word selects the list and tokens starting with a
// digit are appended to it. Numbers before a heading are dropped. If the file cannot be opened
// both lists stay empty.
SReferenceOutputs LoadReference() {
    std::ifstream in(corvel::test::DataPath("sfmt-19937.out.txt"));
    SReferenceOutputs ref;
    std::getline(in, ref.id);
    std::vector<uint32_t>* target = nullptr;
    std::string token;
    while (in >> token) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test that tolerates trailing characters.
        if (token.rfind("init_gen_rand", 0) == 0) {
            target = &ref.genRand;
        } else if (token.rfind("init_by_array", 0) == 0) {
            target = &ref.byArray;
        } else if (target != nullptr && !token.empty() && token[0] >= '0' && token[0] <= '9') {
            target->push_back(static_cast<uint32_t>(std::stoul(token)));
        }
    }
    return ref;
}

const uint32_t kKeys[4] = {0x1234, 0x5678, 0x9abc, 0xdef0};

}  // namespace

TEST(SfmtTest, IdStringMatchesReferenceHeader) {
    EXPECT_EQ(LoadReference().id, SfmtIdString());
}

TEST(SfmtTest, SeedReproducesPublishedOutputs) {
    const SReferenceOutputs ref = LoadReference();
    // Without this an empty list would let the loop below pass with nothing compared.
    ASSERT_EQ(ref.genRand.size(), 1000u);
    SfmtSeed(1234);
    for (size_t i = 0; i < ref.genRand.size(); ++i) {
        ASSERT_EQ(SfmtNextU32(), ref.genRand[i]) << "output " << i;
    }
}

TEST(SfmtTest, SeedByArrayReproducesPublishedOutputs) {
    const SReferenceOutputs ref = LoadReference();
    ASSERT_EQ(ref.byArray.size(), 1000u);
    SfmtSeedByArray(kKeys, 4);
    for (size_t i = 0; i < ref.byArray.size(); ++i) {
        ASSERT_EQ(SfmtNextU32(), ref.byArray[i]) << "output " << i;
    }
}

TEST(SfmtTest, EveryVectorPathReproducesThePublishedOutputs) {
    const SReferenceOutputs ref = LoadReference();
    for (const EVectorPath path : kAllVectorPaths) {
        if (!VectorPathAvailable(path))
            continue;
        // Lives for one loop pass, so the previous path is back before the next one is tried.
        const CScopedVectorPath onPath(path);
        SfmtSeed(1234);
        std::vector<uint32_t> singles(ref.genRand.size());
        for (uint32_t& n : singles)
            n = SfmtNextU32();
        EXPECT_EQ(singles, ref.genRand) << VectorPathName(path);
        std::vector<uint32_t> filled(1000);
        // Seeding again is required, not just convenient: the singles stopped inside a block (1000
        // = 624 + 376), and an array fill is refused there.
        SfmtSeedByArray(kKeys, 4);
        SfmtFillArray32(filled.data(), 1000);
        EXPECT_EQ(filled, ref.byArray) << VectorPathName(path);
    }
}

TEST(SfmtTest, FillArray32MatchesPublishedOutputsAndContinuesTheStream) {
    const SReferenceOutputs ref = LoadReference();
    std::vector<uint32_t> filled(1000);
    SfmtSeed(1234);
    ResetRandOutputCount();
    SfmtFillArray32(filled.data(), 1000);
    EXPECT_EQ(filled, ref.genRand);
    EXPECT_EQ(RandOutputCount(), 1000u);
    // The state is left as the last block, so single outputs go on where the array ended.
    std::vector<uint32_t> next(624);
    for (uint32_t& n : next) {
        n = SfmtNextU32();
    }
    // 1624 = 1000 + 624, so the tail of one long fill must equal the 624 single outputs drawn
    // after the shorter fill.
    std::vector<uint32_t> longer(1624);
    SfmtSeed(1234);
    SfmtFillArray32(longer.data(), 1624);
    EXPECT_TRUE(std::equal(next.begin(), next.end(), longer.begin() + 1000));
}

TEST(SfmtTest, SixtyFourBitOutputsPairTheThirtyTwoBitWords) {
    const SReferenceOutputs ref = LoadReference();
    SfmtSeedByArray(kKeys, 4);
    ResetRandOutputCount();
    for (size_t i = 0; i < 20; i += 2) {
        // The earlier output is the low half: outputs 1 and 2 give 0x0000000200000001.
        EXPECT_EQ(SfmtNextU64(), ref.byArray[i] | (static_cast<uint64_t>(ref.byArray[i + 1]) << 32));
    }
    EXPECT_EQ(RandOutputCount(), 20u);

    std::vector<uint64_t> filled(500);
    SfmtSeedByArray(kKeys, 4);
    SfmtFillArray64(filled.data(), 500);
    for (size_t i = 0; i < filled.size(); ++i) {
        ASSERT_EQ(filled[i], ref.byArray[2 * i] | (static_cast<uint64_t>(ref.byArray[2 * i + 1]) << 32)) << i;
    }
    // Seeding did not clear the counter, so the ten 64-bit outputs (20 words) are still in it, and
    // 500 more add 1000.
    EXPECT_EQ(RandOutputCount(), 20u + 1000u);
}

TEST(SfmtTest, MisuseIsReported) {
    std::vector<uint32_t> a32(1000);
    std::vector<uint64_t> a64(1000);
    SfmtSeed(1);
    EXPECT_EQ(SfmtMinArraySize32(), 624);
    EXPECT_EQ(SfmtMinArraySize64(), 312);
    // 620 is a multiple of 4 but below the minimum; 626 is large enough but not a multiple of 4.
    // The 64-bit sizes 310 and 313 repeat this with a multiple of 2.
    EXPECT_THROW(SfmtFillArray32(a32.data(), 620), std::invalid_argument);
    EXPECT_THROW(SfmtFillArray32(a32.data(), 626), std::invalid_argument);
    EXPECT_THROW(SfmtFillArray64(a64.data(), 310), std::invalid_argument);
    EXPECT_THROW(SfmtFillArray64(a64.data(), 313), std::invalid_argument);
    SfmtNextU32();
    EXPECT_THROW(SfmtNextU64(), std::logic_error);                     // odd index
    EXPECT_THROW(SfmtFillArray32(a32.data(), 624), std::logic_error);  // block in use

    const SSfmtState saved = g_SfmtState;
    g_SfmtState.initialised = false;
    // With the index at the end of the block, the next output cannot come from words already
    // there.
    g_SfmtState.index = kSfmtN32;
    EXPECT_THROW(SfmtNextU32(), std::logic_error);
    g_SfmtState = saved;
}

TEST(SfmtTest, PeriodCertificationMakesTheParityOdd) {
    const uint32_t parity[4] = {0x00000001U, 0x00000000U, 0x00000000U, 0x13c9e684U};
    auto innerParity = [&] {
        uint32_t inner = 0;
        for (int i = 0; i < 4; ++i) {
            // XOR keeps the parity of the total bit count, so the four masked words fold into one
            // and a single parity call decides.
            inner ^= g_SfmtState.word[i] & parity[i];
        }
        return __builtin_parity(inner);
    };
    const SSfmtState saved = g_SfmtState;
    // Even parity: the lowest bit of PARITY1 is flipped in word 0.
    g_SfmtState.word[0] = 0x10;
    g_SfmtState.word[1] = 0;
    g_SfmtState.word[2] = 0;
    g_SfmtState.word[3] = 0x3;  // two parity bits of PARITY4
    // The masked words hold an even number of set bits, so bit 0 of word 0 flips and 0x10 becomes
    // 0x11.
    SfmtCertifyPeriod();
    EXPECT_EQ(g_SfmtState.word[0], 0x11u);
    EXPECT_EQ(g_SfmtState.word[3], 0x3u);
    // Odd parity: nothing changes.
    g_SfmtState.word[0] = 0x10;
    g_SfmtState.word[3] = 0x4;  // one parity bit of PARITY4
    SfmtCertifyPeriod();
    EXPECT_EQ(g_SfmtState.word[0], 0x10u);
    EXPECT_EQ(g_SfmtState.word[3], 0x4u);
    g_SfmtState = saved;
    // Checked straight after seeding, before an output is drawn, since the rule concerns the
    // initial state.
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        SfmtSeed(seed);
        ASSERT_EQ(innerParity(), 1) << seed;
    }
}

// The count goes on across seeding and block regeneration; reset starts it at zero.
TEST(SfmtTest, OutputCounter) {
    SfmtSeed(8);
    ResetRandOutputCount();
    EXPECT_EQ(RandOutputCount(), 0u);
    // 1000 outputs exceed one block of 624, so the count has to survive a regeneration.
    for (int i = 0; i < 1000; ++i) {
        SfmtNextU32();
    }
    EXPECT_EQ(RandOutputCount(), 1000u);
    SfmtSeed(9);
    EXPECT_EQ(RandOutputCount(), 1000u);
    SfmtNextU32();
    EXPECT_EQ(RandOutputCount(), 1001u);
    ResetRandOutputCount();
    SfmtNextU32();
    EXPECT_EQ(RandOutputCount(), 1u);
}
