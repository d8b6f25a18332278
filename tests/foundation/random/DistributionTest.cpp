/*
 * Checks SDistribution, a record of type, bounds and shape, from drawing through storage to
 * display. Sampling is tested twice: draw by draw against formulas replayed on a tape of recorded
 * generator outputs, and statistically over many draws. The other tests pin the slider mapping,
 * the two byte layouts, the validation messages, the parameter table with its value formatting,
 * and small numeric helpers. The tests share the global random generator, so those that draw set
 * its state first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "foundation/random/Distribution.h"
#include "foundation/random/Random.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"
#include "tests/foundation/random/ReferenceDraws.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

// This is 1 / (0.2 - 0.06), which stretches a Pareto draw from [0.06, 0.2] onto [0, 1].
constexpr double kParetoToUnit = 7.142857142857142;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(DistributionTest, DefaultRecordAndText) {
    const SDistribution d;
    EXPECT_EQ(d.type, kDistUniform);
    EXPECT_EQ(d.min, 0.0);
    EXPECT_EQ(d.max, 1.0);
    EXPECT_EQ(d.shape, 1.0);
    EXPECT_EQ(d.ToString(), "[T=0,s=1,m=0,M=1]");
    // The text puts the shape before the bounds, while the constructor takes it last.
    EXPECT_EQ(SDistribution(3, -12.5, 1e7, 0.33).ToString(), "[T=3,s=0.33,m=-12.5,M=1e+07]");
}

// Each kind gives its formula's value from the stream and takes exactly the outputs it needs.
TEST(DistributionTest, SampleFollowsTheFormulasAndTheDrawOrder) {
    struct SCase {
        const char* name;
        SDistribution d;
        // Computes the expected value from the tape and advances tape.next by the outputs it uses,
        // so it checks both the value and the consumption.
        std::function<double(SOutputTape&)> reference;
    };
    const SCase cases[] = {
        {"uniform", SDistribution(kDistUniform, -20, 20, 1.0),
         [](SOutputTape& t) { return -20 + 40 * t.U(); }},
        {"gaussian", SDistribution(kDistGaussian, -10, 10, 1.0),
         [](SOutputTape& t) { return static_cast<double>(t.TruncatedGaussian(-10.0f, 10.0f, 1.0f)); }},
        {"gaussian in single precision", SDistribution(kDistGaussian, 0.1, 0.7, 2.2),
         [](SOutputTape& t) { return static_cast<double>(t.TruncatedGaussian(0.1f, 0.7f, 2.2f)); }},
        {"pareto", SDistribution(kDistPareto, 0, 100, 0.5),
         [](SOutputTape& t) {
             return 0 + (t.BoundedPareto(0.06, 0.2, 0.5) - 0.06) * kParetoToUnit * (100 - 0);
         }},
        {"symmetric pareto", SDistribution(kDistSymmetricPareto, -100, 60, 1.5),
         [](SOutputTape& t) {
             // For -100 and 60 the centre is -20 and the half width 80, so the two signs reach
             // exactly the two bounds.
             const double centre = (-100 + 60) * 0.5;
             // The sign is drawn before the magnitude. Swapping the two would use the same number
             // of outputs but give other values.
             const double sign = t.U() < 0.5 ? 1.0 : -1.0;
             const double p = t.BoundedPareto(0.06, 0.2, 1.5);
             return centre + (p - 0.06) * kParetoToUnit * (60 - centre) * sign;
         }},
        {"min equals max", SDistribution(kDistUniform, 5, 5, 1.0), [](SOutputTape&) { return 0.0; }},
        {"min above max", SDistribution(kDistGaussian, 5, 4, 1.0), [](SOutputTape&) { return 0.0; }},
        {"NaN min", SDistribution(kDistPareto, kNaN, 4, 1.0), [](SOutputTape&) { return 0.0; }},
        {"unknown type", SDistribution(7, 0, 1, 1.0), [](SOutputTape&) { return 0.0; }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 20000 recorded outputs leave 20 on average for each of the 1000 draws. The output
        // counter is reset after recording, so that it starts level with tape.next.
        SOutputTape tape = SOutputTape::Record(777, 20000);
        ResetRandOutputCount();
        for (int i = 0; i < 1000; ++i) {
            const double value = c.d.Sample();
            // Equality is exact on purpose. A failed ASSERT ends the test, since once value and
            // tape are out of step the later draws mean nothing.
            ASSERT_EQ(value, c.reference(tape)) << "draw " << i;
            // The last four cases have references that leave the tape alone, so this also demands
            // that a degenerate or unknown distribution returns 0 without using up random numbers.
            ASSERT_EQ(RandOutputCount(), tape.next) << "draw " << i;
        }
    }
}

TEST(DistributionTest, SampleRangesAndShapes) {
    // A fixed seed makes the statistics repeatable, so the tolerances below cannot fail by chance
    // from run to run.
    SfmtSeed(2024);
    constexpr int kDraws = 100000;
    struct SStats {
        // The infinities are replaced by the first sample, whatever its value.
        double lo = kInf, hi = -kInf, sum = 0, sumSq = 0;
        int nearMin = 0, positive = 0;
    };
    auto run = [](const SDistribution& d, double nearBand) {
        SStats s;
        for (int i = 0; i < kDraws; ++i) {
            const double v = d.Sample();
            s.lo = std::fmin(s.lo, v);
            s.hi = std::fmax(s.hi, v);
            s.sum += v;
            s.sumSq += v * v;
            s.nearMin += v < nearBand ? 1 : 0;
            s.positive += v > 0 ? 1 : 0;
        }
        return s;
    };

    const SStats uniform = run(SDistribution(), 0.5);
    EXPECT_GE(uniform.lo, 0.0);
    // The uniform maximum is exclusive, while the other kinds are allowed to reach theirs.
    EXPECT_LT(uniform.hi, 1.0);
    // The fraction has a standard deviation of about sqrt(0.25 / 100000) = 0.0016, so 0.01 leaves
    // roughly six deviations.
    EXPECT_NEAR(uniform.nearMin / double(kDraws), 0.5, 0.01);

    const SStats gaussian = run(SDistribution(kDistGaussian, -10, 10, 1.0), 0);
    EXPECT_GE(gaussian.lo, -10.0);
    EXPECT_LE(gaussian.hi, 10.0);
    EXPECT_NEAR(gaussian.sum / kDraws, 0.0, 0.1);
    // A normal law of deviation 10 cut at one deviation: variance 100 * 0.2911.
    EXPECT_NEAR(gaussian.sumSq / kDraws, 29.11, 0.5);

    // The band of 20 out of 100 corresponds to 0.06 + 0.2 * 0.14 = 0.088 on the raw Pareto scale.
    const SStats pareto = run(SDistribution(kDistPareto, 0, 100, 1.0), 20);
    EXPECT_GE(pareto.lo, 0.0);
    EXPECT_LE(pareto.hi, 100.0);
    // Values gather at the minimum: P(v < 20) = (1 - 0.06 / 0.088) / (1 - 0.06 / 0.2) = 0.4545,
    // against 0.2 for a uniform law.
    EXPECT_NEAR(pareto.nearMin / double(kDraws), 0.4545, 0.01);

    // With bounds symmetric about zero, the share of positive values measures the sign draw
    // directly.
    const SStats symmetric = run(SDistribution(kDistSymmetricPareto, -100, 100, 1.0), 0);
    EXPECT_GE(symmetric.lo, -100.0);
    EXPECT_LE(symmetric.hi, 100.0);
    EXPECT_NEAR(symmetric.positive / double(kDraws), 0.5, 0.01);
    EXPECT_LT(std::fabs(symmetric.sum / kDraws), 1.0);
}

TEST(DistributionTest, ShapeSliderMappings) {
    SDistribution gaussian(kDistGaussian, 0, 1, 1.0);
    // The Gaussian slider spans shapes 0.5 to 5: (1 - 0.5) / 4.5 is 11.1 percent, rounded to 11.
    // Going back, 0.5 + 0.11 * 4.5 gives 0.995 and not 1, so reading a position and setting it
    // again can change the shape slightly.
    EXPECT_EQ(gaussian.GetShapeSliderPos(), 11);
    gaussian.SetShapeFromSlider(11);
    EXPECT_DOUBLE_EQ(gaussian.shape, 0.995);
    EXPECT_EQ(gaussian.GetShapeSliderPos(), 11);
    gaussian.SetShapeFromSlider(0);
    EXPECT_EQ(gaussian.shape, 0.5);
    gaussian.SetShapeFromSlider(100);
    EXPECT_DOUBLE_EQ(gaussian.shape, 5.0);

    SDistribution pareto(kDistPareto, 0, 1, 1.0);
    // A shape range of 0.03 to 3 gives 0.97 / 2.97 = 32.66 percent.
    EXPECT_EQ(pareto.GetShapeSliderPos(), 33);  // 32.66 rounded
    pareto.SetShapeFromSlider(100);
    EXPECT_DOUBLE_EQ(pareto.shape, 3.0);

    // Every position has to survive the trip to a shape and back. This needs rounding in
    // GetShapeSliderPos, because truncation could lose a step when the computed percentage lands
    // just below a whole number.
    for (const int type : {kDistGaussian, kDistPareto, kDistSymmetricPareto}) {
        SDistribution d(type, 0, 1, 1.0);
        for (int pos = 0; pos <= 100; ++pos) {
            d.SetShapeFromSlider(pos);
            ASSERT_EQ(d.GetShapeSliderPos(), pos) << type;
        }
    }

    SDistribution uniform(kDistUniform, 0, 1, 1.0);
    EXPECT_EQ(uniform.GetShapeSliderPos(), 0);
    // A uniform distribution has no use for a shape, and setting the slider stores 0. An unknown
    // type behaves differently: its shape is left as it was.
    uniform.SetShapeFromSlider(40);
    EXPECT_EQ(uniform.shape, 0.0);
    SDistribution unknown(9, 0, 1, 1.7);
    EXPECT_EQ(unknown.GetShapeSliderPos(), 0);
    unknown.SetShapeFromSlider(40);
    EXPECT_EQ(unknown.shape, 1.7);
}

// Golden bytes written from the layouts: -20.0 = C034000000000000, 20.0 = 4034000000000000,
// 0.5 = 3FE0000000000000.
TEST(DistributionTest, StoredFormsAreByteExact) {
    const SDistribution d(kDistPareto, -20.0, 20.0, 0.5);
    // Four padding bytes after the type put the doubles at offsets 8, 16 and 24, for a total of
    // 32. The archive form omits them and takes 28.
    const std::vector<uint8_t> block = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // type, padding
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0xC0,  // min
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x40,  // max
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // shape
    };
    const std::vector<uint8_t> archive = {
        0x02, 0x00, 0x00, 0x00,                          // type
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0xC0,  // min
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x34, 0x40,  // max
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // shape
    };
    static_assert(kDistributionBlockSize == 32 && kDistributionArchiveSize == 28);

    // The 0xAB filling exposes bytes the encoder fails to write; the padding, too, has to come out
    // as zero.
    std::vector<uint8_t> out(kDistributionBlockSize, 0xAB);
    EncodeDistributionBlock(d, out.data());
    EXPECT_EQ(out, block);
    std::vector<uint8_t> withPadding = block;
    withPadding[4] = 0x11;
    withPadding[7] = 0xFF;  // padding carries no meaning
    EXPECT_EQ(DecodeDistributionBlock(withPadding.data()), d);

    out.assign(kDistributionArchiveSize, 0xAB);
    EncodeDistributionArchive(d, out.data());
    EXPECT_EQ(out, archive);
    EXPECT_EQ(DecodeDistributionArchive(archive.data()), d);

    // A type of -2 is stored as FE FF FF FF and must come back negative, so decoding has to keep
    // the sign.
    const SDistribution negativeType(-2, 1.0, 2.0, 3.0);
    EncodeDistributionArchive(negativeType, out.data());
    EXPECT_EQ(out[0], 0xFE);
    EXPECT_EQ(out[3], 0xFF);
    EXPECT_EQ(DecodeDistributionArchive(out.data()), negativeType);

    CMemorySink sink;
    {
        CArchive ar(sink);
        // Serialize also loads and is therefore not const, so the constant record is copied first.
        SDistribution copy = d;
        copy.Serialize(ar);
        ar.Close();
    }
    EXPECT_EQ(sink.Bytes(), archive);

    CMemorySource source(archive.data(), archive.size());
    CArchive in(source);
    SDistribution loaded;
    loaded.Serialize(in);
    EXPECT_EQ(loaded, d);
}

// A record cut short keeps the values read so far; the type, assigned last, keeps its old value.
TEST(DistributionTest, ShortArchiveRaisesEndOfFile) {
    uint8_t bytes[kDistributionArchiveSize];
    EncodeDistributionArchive(SDistribution(kDistGaussian, -3.0, 4.0, 2.0), bytes);
    // Type, min and max take 4 + 8 + 8 = 20 bytes, so both bounds can be read and the shape
    // cannot.
    CMemorySource source(bytes, 20);  // cut inside the shape
    CArchive in(source);
    SDistribution loaded;
    try {
        loaded.Serialize(in);
        FAIL() << "no exception";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_EQ(loaded.type, kDistUniform);
    EXPECT_EQ(loaded.min, -3.0);
    EXPECT_EQ(loaded.max, 4.0);
}

TEST(DistributionTest, ValidationRefusesRecordsThatCannotBeDrawn) {
    const char* const kType = "Unknown distribution type.";
    const char* const kBounds = "The bounds of a distribution must be finite numbers.";
    const char* const kOrder = "The minimum of a distribution must be below its maximum.";
    const char* const kGaussShape = "The shape of a Gaussian distribution must be a positive number.";
    const char* const kGaussFloat =
        "The bounds and shape of a Gaussian distribution must fit single precision.";
    const char* const kParetoShape =
        "The shape of a Pareto distribution must be between 1e-06 and 100 in magnitude.";
    struct SCase {
        const char* name;
        SDistribution d;
        const char* error;  // nullptr: valid
    };
    // The cases follow the checks: type, finite bounds, order of the bounds, then the shape rules
    // of the kind. A shape the kind does not use is ignored, so NaN is fine for uniform. Gaussian
    // draws are computed in float, hence the extra check: 1e300 is finite as a double but
    // overflows float, and 1e-50 is positive but becomes 0.
    const SCase cases[] = {
        {"default", SDistribution(), nullptr},
        {"uniform, unused shape NaN", SDistribution(kDistUniform, -20, 20, kNaN), nullptr},
        {"gaussian", SDistribution(kDistGaussian, -10, 10, 0.5), nullptr},
        {"pareto", SDistribution(kDistPareto, 0, 100, 0.03), nullptr},
        {"symmetric pareto", SDistribution(kDistSymmetricPareto, -100, 100, 3.0), nullptr},
        {"pareto negative shape", SDistribution(kDistPareto, 0, 1, -1.0), nullptr},
        {"type -1", SDistribution(-1, 0, 1, 1), kType},
        {"type 4", SDistribution(4, 0, 1, 1), kType},
        {"NaN min", SDistribution(kDistUniform, kNaN, 1, 1), kBounds},
        {"NaN max", SDistribution(kDistUniform, 0, kNaN, 1), kBounds},
        {"infinite max", SDistribution(kDistUniform, 0, kInf, 1), kBounds},
        {"infinite min", SDistribution(kDistPareto, -kInf, 0, 1), kBounds},
        {"min equals max", SDistribution(kDistUniform, 5, 5, 1), kOrder},
        {"min above max", SDistribution(kDistSymmetricPareto, 6, 5, 1), kOrder},
        {"gaussian shape 0", SDistribution(kDistGaussian, 0, 1, 0.0), kGaussShape},
        {"gaussian shape negative", SDistribution(kDistGaussian, 0, 1, -1.0), kGaussShape},
        {"gaussian shape NaN", SDistribution(kDistGaussian, 0, 1, kNaN), kGaussShape},
        {"gaussian bounds beyond float", SDistribution(kDistGaussian, -1e300, 1e300, 1.0), kGaussFloat},
        {"gaussian shape underflows float", SDistribution(kDistGaussian, 0, 1, 1e-50), kGaussFloat},
        {"pareto shape 0", SDistribution(kDistPareto, 0, 1, 0.0), kParetoShape},
        {"pareto shape NaN", SDistribution(kDistPareto, 0, 1, kNaN), kParetoShape},
        {"pareto shape infinite", SDistribution(kDistSymmetricPareto, 0, 1, kInf), kParetoShape},
        {"pareto shape tiny", SDistribution(kDistPareto, 0, 1, 1e-17), kParetoShape},
        {"pareto shape huge", SDistribution(kDistSymmetricPareto, 0, 1, 1000.0), kParetoShape},
    };
    for (const SCase& c : cases) {
        const char* error = DistributionError(c.d);
        if (c.error == nullptr) {
            // The message is streamed only when the expectation fails, and then error is not null.
            EXPECT_EQ(error, nullptr) << c.name << ": " << error;
            EXPECT_TRUE(IsValidDistribution(c.d)) << c.name;
        } else {
            ASSERT_NE(error, nullptr) << c.name;
            EXPECT_STREQ(error, c.error) << c.name;
            EXPECT_FALSE(IsValidDistribution(c.d)) << c.name;
        }
    }
}

// Regression: shapes beyond the accepted Pareto range leave [0.06, 0.2]; inside it they do not.
TEST(DistributionTest, AcceptedParetoShapesStayInRange) {
    SfmtSeed(6);
    // These include both ends of the accepted magnitude range, with both signs, where rounding
    // error in the powers matters most.
    for (const double shape : {1e-6, -1e-6, 1e-3, 100.0, -100.0}) {
        ASSERT_TRUE(IsValidDistribution(SDistribution(kDistPareto, 0, 1, shape)));
        for (int i = 0; i < 20000; ++i) {
            const double p = RandBoundedPareto(0.06, 0.2, shape);
            ASSERT_GE(p, 0.06) << shape;
            ASSERT_LE(p, 0.2) << shape;
        }
    }
    // At a shape of 1e-17 the powers of 0.06 and 0.2 both round to 1.0 in double precision, so the
    // bounds are lost and the result is 1.0, far above 0.2. The lower limit in the validation
    // keeps such shapes out.
    EXPECT_EQ(RandBoundedPareto(0.06, 0.2, 1e-17), 1.0);
}

TEST(DistributionTest, TableOfTheSeventeenParameters) {
    // The order matters as much as the wording, because callers such as FormatDistributionValue
    // address a parameter by its index.
    const char* const names[kDistributionCount] = {
        "Translation (horizontal)",     "Translation (vertical)", "Rotation",
        "Distortion (horizontal)",      "Distortion (vertical)",  "Distortion (rotation)",
        "Distortion (skin elasticity)", "Permanent scratches",    "Noise (ridge-lines)",
        "Noise (ridge-prominence)",     "Noise (valleys)",        "Noise (scratches)",
        "Maximum skin translation",     "Pressure/dryness",       "Pressure/dryness (intraclass)",
        "Contrast reduction",           "Gamma correction"};
    for (int i = 0; i < kDistributionCount; ++i) {
        EXPECT_STREQ(g_DistributionInfo[i].name, names[i]) << i;
        EXPECT_LT(g_DistributionInfo[i].rangeMin, g_DistributionInfo[i].rangeMax) << i;
    }
    // This is the float 0.3 widened to double; a plain 0.3 would fail the exact comparison.
    EXPECT_EQ(g_DistributionInfo[6].rangeMin, 0.30000001192092896);
    EXPECT_EQ(g_DistributionInfo[2].rangeMax, 45.0);
    EXPECT_EQ(g_DistributionInfo[7].rangeMax, 60.0);
    EXPECT_EQ(g_DistributionInfo[16].rangeMin, -100.0);
    EXPECT_STREQ(g_DistributionTypeNames[3], "Symmetric Pareto");

    struct SCase {
        int index;
        double value;
        const char* text;
    };
    // The index selects the sign, the decimals and the unit. Indexes 0 and 1 print a signed whole
    // percentage, so -12.6 becomes -13% and zero gets a plus sign. Index 2 keeps one decimal and
    // adds the degree sign, the single byte B0. Index 6 has no sign, and 1.25, an exact tie in
    // binary, rounds to the even digit: 1.2.
    const SCase cases[] = {
        {0, 5.0, "+5%"},  {1, -12.6, "-13%"}, {2, 12.34, "+12.3\xB0"}, {5, -3.4, "-3\xB0"},
        {6, 1.25, "1.2"}, {7, 17.0, "17"},    {13, -100.0, "-100%"},   {0, 0.0, "+0%"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(FormatDistributionValue(c.index, c.value), c.text) << c.index;
    }
    // Valid indexes run from 0 to 16, so 17 is the first one outside the table.
    EXPECT_THROW(FormatDistributionValue(17, 0.0), std::out_of_range);
}

TEST(DistributionTest, TextIsInTheCLocaleWhateverTheProcessLocale) {
    std::string text;
    std::string value;
    {
        // Both texts are produced while the decimal-comma locale is in force; formatting that
        // followed the process locale would write 1,5.
        corvel::test::DecimalCommaLocale german;
        text = SDistribution(1, -0.5, 2.5, 1.5).ToString();
        value = FormatDistributionValue(2, 1.5);
    }
    EXPECT_EQ(text, "[T=1,s=1.5,m=-0.5,M=2.5]");
    EXPECT_EQ(value, "+1.5\xB0");
}

TEST(DistributionTest, NumericHelpers) {
    // 25 percent of the way from 10 to 20 is 10 + 0.25 * 10 = 12.5.
    EXPECT_DOUBLE_EQ(LerpPercent(25, 10, 20), 12.5);
    EXPECT_DOUBLE_EQ(LerpPercent(100, -4, 6), 6);
    // The signed form maps -100 to the low end, 0 to the middle and 100 to the high end: for 0, 2
    // + (100 / 200) * 6 = 5.
    EXPECT_DOUBLE_EQ(LerpSignedPercent(-100, 2, 8), 2);
    EXPECT_DOUBLE_EQ(LerpSignedPercent(0, 2, 8), 5);
    EXPECT_DOUBLE_EQ(LerpSignedPercent(100, 2, 8), 8);
    EXPECT_EQ(ToBool(0), 0);
    EXPECT_EQ(ToBool(-7), 1);
    EXPECT_EQ(ToBool(1), 1);

    const double d[] = {3, 1, 2};
    double lo = 0, hi = 0;
    MinMaxDouble(d, 3, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    // With one element both outputs become 3. The 1 left in lo by the previous call must not take
    // part, so the search has to start from the data and not from the output variables.
    MinMaxDouble(d, 1, &lo, &hi);
    EXPECT_EQ(lo, 3);
    EXPECT_EQ(hi, 3);
    const int n[] = {4, -9, 12, 0};
    int ilo = 0, ihi = 0;
    MinMaxInt(n, 4, &ilo, &ihi);
    EXPECT_EQ(ilo, -9);
    EXPECT_EQ(ihi, 12);

    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(2.4999), 2);
    // Halves move away from zero on both sides. Adding 0.5 and taking the floor would give 0 here
    // instead of -1, and rounding to even would turn 2.5 into 2.
    EXPECT_EQ(RoundHalfAway(-0.5), -1);
    EXPECT_EQ(RoundHalfAway(0.0), 0);
}
