/*
 * Compares the random draws with plain formulas fed from a recorded tape of generator outputs,
 * then checks output counts, edge values, refused arguments and long-run statistics. Draws and
 * tape meet through one global generator: recording a tape seeds it, reads ahead and seeds it
 * again, so live draws replay what the tape holds. The output counter is shared too, and seeding
 * does not clear it. Tests therefore seed before drawing and reset the counter before counting.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/random/Random.h"
#include "tests/foundation/random/ReferenceDraws.h"

namespace {

// Pairs a live draw with its formula on the tape. Both return double, which holds int and float
// results exactly, so one equality check serves all cases.
struct SDrawCase {
    std::string name;
    std::function<double()> draw;
    std::function<double(SOutputTape&)> reference;
};

// Integer ranges are inclusive: RandomInt(-4, 9) has 14 values, and u = 0.5 gives -4 + 7 = 3. The
// full int range has 2^32 values, so its reference adds the raw output to INT_MIN in 64 bits.
std::vector<SDrawCase> DrawCases() {
    return {
        {"RandUniform", [] { return RandUniform(); }, [](SOutputTape& t) { return t.U(); }},
        {"RandUniformRange", [] { return RandUniformRange(-3.0, 5.0); },
         [](SOutputTape& t) { return -3.0 + 8.0 * t.U(); }},
        {"RandomIndex", [] { return RandomIndex(7); },
         [](SOutputTape& t) { return static_cast<double>(static_cast<int>(t.U() * 7)); }},
        {"RandomInt", [] { return RandomInt(-4, 9); },
         [](SOutputTape& t) { return -4.0 + static_cast<int>(t.U() * 14); }},
        {"RandomIntSingleValue", [] { return RandomInt(3, 3); },
         [](SOutputTape& t) {
             // The result is fixed, yet one output is still consumed; without this the tape would
             // fall behind the stream.
             t.Take();
             return 3.0;
         }},
        {"RandomIntFullRange", [] { return RandomInt(INT_MIN, INT_MAX); },
         [](SOutputTape& t) { return static_cast<double>(static_cast<int64_t>(t.Take()) + INT_MIN); }},
        {"RandomFloat", [] { return RandomFloat(1.5f, 4.25f); },
         [](SOutputTape& t) { return static_cast<double>(static_cast<float>(1.5 + t.U() * 2.75)); }},
        {"RandNormal", [] { return RandNormal(); }, [](SOutputTape& t) { return t.Normal(); }},
        {"RandGaussian", [] { return RandGaussian(2.5f, 0.25f); },
         [](SOutputTape& t) { return 2.5 + 0.25 * t.Normal(); }},
        {"RandTruncatedGaussian", [] { return RandTruncatedGaussian(-1.0f, 3.0f, 1.5f); },
         [](SOutputTape& t) { return static_cast<double>(t.TruncatedGaussian(-1.0f, 3.0f, 1.5f)); }},
        {"RandTruncatedGaussianNarrow", [] { return RandTruncatedGaussian(0.1f, 0.3f, 0.5f); },
         [](SOutputTape& t) { return static_cast<double>(t.TruncatedGaussian(0.1f, 0.3f, 0.5f)); }},
        {"RandBoundedPareto", [] { return RandBoundedPareto(0.06, 0.2, 0.7); },
         [](SOutputTape& t) { return t.BoundedPareto(0.06, 0.2, 0.7); }},
        {"RandomNaturalClass", [] { return RandomNaturalClass(); },
         [](SOutputTape& t) {
             // Of 1000 slots the classes get 37, 338, 317, 279 and 29; u = 0.5 gives k = 500,
             // which is class 2.
             const int k = static_cast<int>(t.U() * 1000);
             return k < 37 ? 0.0 : k < 375 ? 1.0 : k < 692 ? 2.0 : k < 971 ? 3.0 : 4.0;
         }},
    };
}

}  // namespace

// Each draw, run many times in a row, gives exactly its formula's value and consumes exactly
// the outputs the formula takes (rejections included).
TEST(RandomDrawsTest, ValuesAndOutputCountsFollowTheFormulas) {
    constexpr int kDraws = 3000;
    for (const SDrawCase& c : DrawCases()) {
        SCOPED_TRACE(c.name);
        // Twelve outputs per draw on average leaves room for rejected attempts; running past the
        // end makes the tape's at() throw.
        SOutputTape tape = SOutputTape::Record(20261218, 12 * kDraws);
        // Recording consumed outputs too, so the counter is cleared after it, to start level with
        // tape.next at 0.
        ResetRandOutputCount();
        for (int i = 0; i < kDraws; ++i) {
            const double value = c.draw();
            const double expected = c.reference(tape);
            ASSERT_EQ(value, expected) << "draw " << i;
            ASSERT_EQ(RandOutputCount(), tape.next) << "draw " << i;
        }
    }
}

TEST(RandomDrawsTest, OutputCountsOfSingleDraws) {
    struct SCase {
        const char* name;
        std::function<void()> draw;
        uint64_t outputs;
    };
    // Seed 1: the first polar attempt lies inside the unit circle, so one attempt.
    SOutputTape tape = SOutputTape::Record(1, 2);
    // Maps an output to [-1, 1): 0 gives -1 and 2^31 gives 0.
    const double x1 = tape.outputs[0] / 2147483648.0 - 1.0;
    const double x2 = tape.outputs[1] / 2147483648.0 - 1.0;
    // The counts of 2 for the normal draws rest on this; a rejected first pair would cost two more
    // outputs.
    ASSERT_LT(x1 * x1 + x2 * x2, 1.0);
    const SCase cases[] = {
        {"RandUniform", [] { RandUniform(); }, 1},
        {"RandomInt(a, a)", [] { RandomInt(-7, -7); }, 1},
        {"RandomIndex", [] { RandomIndex(1); }, 1},
        {"RandomFloat", [] { RandomFloat(0.0f, 1.0f); }, 1},
        {"RandomNaturalClass", [] { RandomNaturalClass(); }, 1},
        {"RandNormal", [] { RandNormal(); }, 2},
        {"RandGaussian", [] { RandGaussian(0.0f, 1.0f); }, 2},
        {"RandTruncatedGaussian(5, 5, 1)", [] { RandTruncatedGaussian(5.0f, 5.0f, 1.0f); }, 2},
        {"RandBoundedPareto", [] { RandBoundedPareto(0.06, 0.2, 1.0); }, 1},
        {"SfmtNextU64", [] { SfmtNextU64(); }, 2},
        {"RandU32ToUnit", [] { RandU32ToUnit(5); }, 0},
    };
    for (const SCase& c : cases) {
        // Puts each case at the same point of the stream, which keeps the checked pair first and
        // gives SfmtNextU64 the even index it needs.
        SfmtSeed(1);
        ResetRandOutputCount();
        c.draw();
        EXPECT_EQ(RandOutputCount(), c.outputs) << c.name;
    }
}

TEST(RandomDrawsTest, ConversionAndEdgeValues) {
    EXPECT_EQ(RandU32ToUnit(0), 0.0);
    EXPECT_EQ(RandU32ToUnit(0x80000000U), 0.5);
    EXPECT_EQ(RandU32ToUnit(0xFFFFFFFFU), 1.0 - std::ldexp(1.0, -32));  // never 1.0

    SfmtSeed(99);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(RandomInt(12, 12), 12);
        ASSERT_EQ(RandTruncatedGaussian(5.0f, 5.0f, 1.0f), 5.0f);
        ASSERT_EQ(RandomIndex(1), 0);
    }
    EXPECT_EQ(RandomInt(5, 3), 3);  // a > b: b
}

// A bounded Pareto attempt with u outside [1e-6, 0.999999] is redrawn: place the stream on
// such an output and check the draw takes the one after it.
TEST(RandomDrawsTest, BoundedParetoRedrawsExtremeOutputs) {
    SfmtSeed(7);
    uint64_t position = 0;
    // About two outputs in a million are extreme, so a search takes around 500,000 draws on
    // average; position ends as the index of the first one found.
    for (;; ++position) {
        const double u = RandUniform();
        if (u < 1e-6 || u > 0.999999) {
            break;
        }
        ASSERT_LT(position, 100000000u);
    }
    // Room for the extreme output, the one after it and a spare. Record also rewinds the live
    // stream to its start.
    SOutputTape tape = SOutputTape::Record(7, position + 3);
    for (uint64_t i = 0; i < position; ++i) {
        SfmtNextU32();
    }
    // The live stream was just moved to the extreme output; the tape must stand on the same one.
    tape.next = position;
    ResetRandOutputCount();
    EXPECT_EQ(RandBoundedPareto(0.1, 1.0, 2.0), tape.BoundedPareto(0.1, 1.0, 2.0));
    EXPECT_EQ(RandOutputCount(), 2u);
}

TEST(RandomDrawsTest, NaturalClassFrequencies) {
    SfmtSeed(4242);
    constexpr int kDraws = 1000000;
    int counts[5] = {};
    for (int i = 0; i < kDraws; ++i) {
        const int c = RandomNaturalClass();
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 4);
        ++counts[c];
    }
    const double expected[5] = {0.037, 0.338, 0.317, 0.279, 0.029};
    for (int c = 0; c < 5; ++c) {
        // For the likeliest class the standard error is about 0.0005, so the tolerance is about
        // four of them.
        EXPECT_NEAR(counts[c] / static_cast<double>(kDraws), expected[c], 0.002) << "class " << c;
    }
}

TEST(RandomDrawsTest, TruncatedGaussianStaysInsideItsBounds) {
    struct SCase {
        float a, b, k;
    };
    // k is the half width in standard deviations: 0.3..2.5 with k = 0.5 has midpoint 1.4 and
    // deviation 1.1 / 0.5 = 2.2, so more than half the attempts are rejected, while k = 100 hardly
    // rejects any.
    const SCase cases[] = {
        {-10.0f, 10.0f, 1.0f}, {0.3f, 2.5f, 0.5f}, {-100.0f, -99.0f, 5.0f}, {0.0f, 1.0f, 100.0f}};
    SfmtSeed(11);
    for (const SCase& c : cases) {
        double sum = 0.0;
        constexpr int kDraws = 100000;
        for (int i = 0; i < kDraws; ++i) {
            const float r = RandTruncatedGaussian(c.a, c.b, c.k);
            ASSERT_GE(r, c.a);
            ASSERT_LE(r, c.b);
            sum += r;
        }
        const double mid = (c.a + c.b) * 0.5;
        // The cut is symmetric, so the mean must lie at the midpoint.
        EXPECT_NEAR(sum / kDraws, mid, (c.b - c.a) * 0.01) << c.a << ".." << c.b;
    }
}

TEST(RandomDrawsTest, BoundedParetoStaysInsideItsBounds) {
    SfmtSeed(12);
    // Alpha = -1 covers the negative sign: the formula then reduces to 0.06 + 0.14 * u, an even
    // spread.
    for (const double alpha : {0.03, 0.3, 1.0, 3.0, -1.0}) {
        double lo = 1.0;
        double hi = 0.0;
        for (int i = 0; i < 100000; ++i) {
            const double p = RandBoundedPareto(0.06, 0.2, alpha);
            lo = std::fmin(lo, p);
            hi = std::fmax(hi, p);
        }
        EXPECT_GE(lo, 0.06) << alpha;
        EXPECT_LE(hi, 0.2) << alpha;
        EXPECT_LT(lo, 0.061) << alpha;  // the whole range is reached
    }
}

TEST(RandomDrawsTest, NormalMomentsAndReproducibility) {
    SfmtSeed(5);
    constexpr int kDraws = 200000;
    double sum = 0.0;
    double sumSq = 0.0;
    std::vector<double> first;
    for (int i = 0; i < kDraws; ++i) {
        const double v = RandNormal();
        sum += v;
        sumSq += v * v;
        if (i < 100) {
            first.push_back(v);
        }
    }
    EXPECT_NEAR(sum / kDraws, 0.0, 0.01);
    // The mean is near 0, so the mean square stands for the variance, which is 1.
    EXPECT_NEAR(sumSq / kDraws, 1.0, 0.01);

    // Same seed, same mixed sequence of draws.
    auto mixed = [] {
        std::vector<double> v;
        for (int i = 0; i < 200; ++i) {
            v.push_back(RandUniform());
            v.push_back(RandomInt(0, 1000));
            v.push_back(RandNormal());
            v.push_back(RandTruncatedGaussian(-1.0f, 1.0f, 0.5f));
            v.push_back(RandBoundedPareto(0.06, 0.2, 0.5));
            v.push_back(RandomNaturalClass());
        }
        return v;
    };
    RandSeed(31337);
    const std::vector<double> a = mixed();
    RandSeed(31337);
    EXPECT_EQ(mixed(), a);
    // The mixed draws came in between, so this also shows that seeding leaves no held-back normal
    // value behind.
    SfmtSeed(5);
    for (const double v : first) {
        ASSERT_EQ(RandNormal(), v);
    }
}

TEST(RandomDrawsTest, SeedFromTimeUsesTheClockSeconds) {
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    RandSeedFromTime();
    const uint32_t value = SfmtNextU32();
    const uint32_t after = static_cast<uint32_t>(std::time(nullptr));
    bool found = false;
    // The clock may tick between the two readings, so each second from before to after is tried as
    // the seed.
    for (uint32_t t = before; t <= after && !found; ++t) {
        SfmtSeed(t);
        found = SfmtNextU32() == value;
    }
    EXPECT_TRUE(found);
}

TEST(RandomDrawsTest, SelfTestRunsDeterministically) {
    SfmtSeed(3);
    ResetRandOutputCount();
    RandSelfTest();
    const uint64_t outputs = RandOutputCount();
    EXPECT_GT(outputs, 10000000u);
    // Read after the count was saved. An equal count and an equal next output show that both runs
    // end at the same place in the stream.
    const uint32_t next = SfmtNextU32();
    SfmtSeed(3);
    ResetRandOutputCount();
    RandSelfTest();
    EXPECT_EQ(RandOutputCount(), outputs);
    EXPECT_EQ(SfmtNextU32(), next);
}

// Bounds that no value can satisfy are refused at once; a shape so small that acceptance is
// hopeless ends with an error instead of looping for ever.
TEST(RandomDrawsTest, TruncatedGaussianRefusesImpossibleArguments) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct SCase {
        const char* name;
        float a, b, k;
    };
    // A NaN bound fails each comparison, so no value could be accepted. With k = 0 the deviation
    // is infinite, or 0 / 0 when a = b; -inf + inf makes the midpoint NaN.
    const SCase cases[] = {
        {"a > b", 3.0f, 1.0f, 1.0f},     {"NaN a", nan, 1.0f, 1.0f},
        {"NaN b", 0.0f, nan, 1.0f},      {"NaN k", 0.0f, 1.0f, nan},
        {"k 0", 0.0f, 1.0f, 0.0f},       {"k 0, a = b", 5.0f, 5.0f, 0.0f},
        {"infinite b", 0.0f, inf, 1.0f}, {"infinite range", -inf, inf, 1.0f},
    };
    SfmtSeed(1);
    for (const SCase& c : cases) {
        EXPECT_THROW(RandTruncatedGaussian(c.a, c.b, c.k), std::invalid_argument) << c.name;
    }
    // These arguments are valid, hence the other exception type: the deviation is 0.5 / 1e-12 =
    // 5e11 against a range only 1 wide.
    EXPECT_THROW(RandTruncatedGaussian(0.0f, 1.0f, 1e-12f), std::runtime_error);
}
