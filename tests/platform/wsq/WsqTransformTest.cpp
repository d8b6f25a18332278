/*
 * Tests the WSQ wavelet transform from the bottom up: the filter pairs, the operators for a single
 * line, the layout of the subbands and the transform of a whole plane. The round trips analyse
 * random samples, synthesise them again and allow a small rounding error, while the fast row plans
 * must match the plain operators exactly. These tests loop over the pairs from FilterCases, so
 * filters of odd and of even length take the same path. Random inputs use fixed seeds, so a
 * failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/wsq/WsqTransform.h"
#include "tests/platform/wsq/WsqTestSupport.h"

namespace corvel::wsq::test {
namespace {

// The 6/2 pair of the even-length sample stream and the 2/2 Haar pair.
SWsqFilters EvenSixTwo() {
    // The three low coefficients add up to 8r, so the six mirrored taps add up to 16r = sqrt(2),
    // the same lowpass sum as the standard pair has.
    const double r = std::sqrt(2.0) / 16.0;
    const std::vector<double> low = {8 * r, 1 * r, -1 * r};
    const std::vector<double> high = {-1.0 / std::sqrt(2.0)};
    // The result is dereferenced unchecked, which relies on both lengths being even and each half
    // holding length / 2 coefficients.
    return *FiltersFromHalves(6, low, 2, high);
}

SWsqFilters Haar() {
    const std::vector<double> low = {1.0 / std::sqrt(2.0)};
    const std::vector<double> high = {-1.0 / std::sqrt(2.0)};
    return *FiltersFromHalves(2, low, 2, high);
}

struct SFilterCase {
    const char* name;
    SWsqFilters filters;
};

// The name goes into the failure messages, so that a failing loop tells which pair it was using.
std::vector<SFilterCase> FilterCases() {
    return {{"nine_seven", StandardFilters()}, {"six_two", EvenSixTwo()}, {"haar", Haar()}};
}

// Runs an operator over one line. With a single row the strides are not needed to reach a next
// one, so 0 will do; the output is as long as the input.
std::vector<Sample> Apply(const SLineOperator& op, const std::vector<Sample>& in) {
    std::vector<Sample> out(in.size());
    ApplyAlongRows(op, in.data(), 0, out.data(), 0, 1);
    return out;
}

TEST(WsqFilters, StandardPairExpandsTheTransmittedHalves) {
    const SWsqFilters& f = StandardFilters();
    ASSERT_EQ(f.lowpass.size(), 9u);
    ASSERT_EQ(f.highpass.size(), 7u);
    // Array index i holds tap lowFirst + i, so lowpass[4] is h0(0). The highpass runs from -4 to 2
    // and is symmetric about -1, which is why highpass[3] is its centre.
    EXPECT_EQ(f.lowFirst, -4);
    EXPECT_EQ(f.highFirst, -4);
    EXPECT_DOUBLE_EQ(f.lowpass[4], 0.852698573);     // h0(0)
    EXPECT_DOUBLE_EQ(f.lowpass[0], f.lowpass[8]);    // h0(-4) = h0(4)
    EXPECT_DOUBLE_EQ(f.highpass[3], 0.788485632);    // h1(-1)
    EXPECT_DOUBLE_EQ(f.highpass[2], f.highpass[4]);  // h1(-2) = h1(0)
    EXPECT_DOUBLE_EQ(f.highpass[0], f.highpass[6]);  // h1(-4) = h1(2)
    double lowSum = 0, highSum = 0;
    for (double h : f.lowpass)
        lowSum += h;
    for (double h : f.highpass)
        highSum += h;
    // These sums fix the response to a constant line: the lowpass scales it by sqrt(2) and the
    // highpass cancels it.
    EXPECT_NEAR(lowSum, std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(highSum, 0.0, 1e-6);
}

TEST(WsqFilters, GainIsOneForConformingPairsAndCompensatesOthers) {
    EXPECT_EQ(SynthesisGain(StandardFilters()), 1.0);
    EXPECT_EQ(SynthesisGain(EvenSixTwo()), 1.0);

    // The gain makes up for a factor on one of the two filters by its reciprocal: a highpass times
    // -1 needs -1, and below a lowpass times 1/2 needs 2.
    SWsqFilters negated = StandardFilters();
    for (double& h : negated.highpass)
        h = -h;
    EXPECT_EQ(SynthesisGain(negated), -1.0);

    SWsqFilters halved = StandardFilters();
    for (double& h : halved.lowpass)
        h /= 2.0;
    ASSERT_TRUE(SynthesisGain(halved).has_value());
    EXPECT_NEAR(*SynthesisGain(halved), 2.0, 1e-6);

    // Changing one end tap breaks the symmetry of the lowpass, which no single factor can make
    // good, so there is no gain to return.
    SWsqFilters broken = StandardFilters();
    broken.lowpass[0] += 0.1;
    EXPECT_FALSE(SynthesisGain(broken).has_value());
}

TEST(WsqFilters, RejectsLengthsThatDoNotFormAPair) {
    const std::vector<double> two = {1.0, 2.0};
    EXPECT_FALSE(FiltersFromHalves(3, two, 2, std::vector<double>{1.0}).has_value());  // parity differs
    EXPECT_FALSE(FiltersFromHalves(0, {}, 0, {}).has_value());
    // Nine taps need five coefficients and seven need four, but each half has two.
    EXPECT_FALSE(FiltersFromHalves(9, two, 7, two).has_value());  // too few coefficients
}

TEST(WsqLineTransform, SynthesisInvertsAnalysisForEveryLength) {
    CTestRandom rnd(7);
    for (const SFilterCase& c : FilterCases()) {
        const double kappa = *SynthesisGain(c.filters);
        // Starting at 1 covers lines shorter than the filters, where the handling of the borders
        // decides the result, and both parities of n.
        for (int n = 1; n <= 100; ++n)
            for (bool inverted : {false, true}) {
                std::vector<Sample> x(static_cast<std::size_t>(n));
                // The samples are multiples of 1/8 from -125 to 125, which binary floating point
                // holds exactly, so the error measured below comes from the transform.
                for (Sample& v : x)
                    v = static_cast<Sample>(rnd.Below(2001) - 1000) / 8.0f;
                const auto coefficients = Apply(AnalysisOperator(c.filters, n, inverted), x);
                // Synthesis must get the same length, inversion flag and pair as the analysis,
                // plus the gain of that pair.
                const auto back = Apply(SynthesisOperator(c.filters, n, inverted, kappa), coefficients);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(back[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)], 2e-3)
                        << c.name << " n=" << n << " inverted=" << inverted << " i=" << i;
            }
    }
}

TEST(WsqLineTransform, LowpassComesFirstUnlessInverted) {
    // A constant line has no highpass content: the lowpass samples hold sqrt(2) times the value.
    const std::vector<Sample> flat(9, 10.0f);
    const auto normal = Apply(AnalysisOperator(StandardFilters(), 9, false), flat);
    const auto inverted = Apply(AnalysisOperator(StandardFilters(), 9, true), flat);
    // Nine samples split into 5 lowpass and 4 highpass ones. Normally the lowpass fills 0 to 4 and
    // the highpass 5 to 8; inverted, the highpass fills 0 to 3 and the lowpass 4 to 8. The
    // expected 14.1421 is 10 * sqrt(2).
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(normal[static_cast<std::size_t>(i)], 14.1421f, 1e-3f);
        EXPECT_NEAR(inverted[static_cast<std::size_t>(4 + i)], 14.1421f, 1e-3f);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(normal[static_cast<std::size_t>(5 + i)], 0.0f, 1e-5f);
        EXPECT_NEAR(inverted[static_cast<std::size_t>(i)], 0.0f, 1e-5f);
    }
}

// The vectorised row plans compute exactly what the plain sparse operators compute.
TEST(WsqLineTransform, RowPlansMatchThePlainOperators) {
    CTestRandom rnd(11);
    for (const SFilterCase& c : FilterCases())
        for (int n : {1, 2, 3, 4, 5, 7, 8, 16, 31, 32, 63, 125, 416})
            for (bool inverted : {false, true}) {
                // Several rows with a stride of n also check that both versions step from row to
                // row alike.
                constexpr int kRows = 3;
                std::vector<Sample> in(static_cast<std::size_t>(n) * kRows);
                // Dividing by 77 gives values with long binary fractions, so a different order of
                // additions is likely to show up in the last bits.
                for (Sample& v : in)
                    v = static_cast<Sample>(rnd.Below(20001) - 10000) / 77.0f;
                std::vector<Sample> plain(in.size()), fast(in.size());
                ApplyAlongRows(AnalysisOperator(c.filters, n, inverted), in.data(), n, plain.data(), n,
                               kRows);
                ApplyRowPlan(AnalysisRowPlan(c.filters, n, inverted), in.data(), n, fast.data(), n, kRows);
                // The comparison has no tolerance: a plan must round exactly like the plain
                // operator, so regrouping its sums can fail here even when the result is just as
                // accurate.
                for (std::size_t i = 0; i < in.size(); ++i)
                    ASSERT_EQ(plain[i], fast[i]) << c.name << " analysis n=" << n << " i=" << i;
                // Synthesis runs on the same random input and not on the coefficients, since the
                // two versions are compared with each other and not with an original.
                ApplyAlongRows(SynthesisOperator(c.filters, n, inverted, 1.0), in.data(), n, plain.data(), n,
                               kRows);
                ApplyRowPlan(SynthesisRowPlan(c.filters, n, inverted, 1.0), in.data(), n, fast.data(), n,
                             kRows);
                for (std::size_t i = 0; i < in.size(); ++i)
                    ASSERT_EQ(plain[i], fast[i]) << c.name << " synthesis n=" << n << " i=" << i;
            }
}

TEST(WsqLayout, SubbandSizesFollowTheFilterPaths) {
    struct SExpected {
        int k, w500, h500, w545, h623;
    };
    // Each row gives a subband index, then its width and height for 500 x 500 and for 545 x 623.
    // The odd sides of the second size show which part gets the extra sample.
    const SExpected rows[] = {{0, 16, 16, 18, 20},      {1, 16, 16, 17, 20},      {3, 16, 16, 17, 19},
                              {4, 31, 32, 34, 39},      {5, 32, 31, 35, 39},      {24, 32, 32, 34, 39},
                              {45, 32, 32, 35, 39},     {46, 31, 32, 34, 39},     {51, 125, 125, 136, 156},
                              {56, 125, 125, 137, 155}, {58, 125, 125, 137, 156}, {60, 125, 125, 136, 155}};
    const SWsqLayout a = ComputeLayout(500, 500);
    const SWsqLayout b = ComputeLayout(545, 623);
    for (const SExpected& e : rows) {
        EXPECT_EQ(a.subbands[e.k].w, e.w500) << "k=" << e.k;
        EXPECT_EQ(a.subbands[e.k].h, e.h500) << "k=" << e.k;
        EXPECT_EQ(b.subbands[e.k].w, e.w545) << "k=" << e.k;
        EXPECT_EQ(b.subbands[e.k].h, e.h623) << "k=" << e.k;
    }
    // Split regions and inversion flags of the 500 x 500 table.
    EXPECT_EQ(a.splits[5].x, 63);
    // A side of 125 splits into 63 and 62, hence x = 63 with width 62 here. The 187 below is 125 +
    // 62, where the shorter part comes first.
    EXPECT_EQ(a.splits[5].w, 62);
    EXPECT_TRUE(a.invertX[5]);
    EXPECT_FALSE(a.invertY[5]);
    EXPECT_EQ(a.splits[10].x, 187);
    EXPECT_EQ(a.splits[10].h, 63);
    EXPECT_TRUE(a.invertX[10]);
    EXPECT_EQ(a.splits[17].y, 187);
    EXPECT_TRUE(a.invertX[17]);
    EXPECT_TRUE(a.invertY[17]);
}

TEST(WsqLayout, SubbandsTileThePlane) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {17, 33}, {64, 64}, {97, 131}, {500, 500}, {545, 623}}) {
        const SWsqLayout layout = ComputeLayout(w, h);
        // Counts how many subbands cover each pixel: a gap leaves 0 and an overlap gives 2 or
        // more. For tiny planes such as 1 x 1 many subbands have no area and add nothing.
        std::vector<int> cover(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        for (const SRect& r : layout.subbands)
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x)
                    ++cover[static_cast<std::size_t>(y) * w + x];
        for (int c : cover)
            ASSERT_EQ(c, 1) << w << "x" << h;
    }
}

TEST(WsqPlaneTransform, SynthesisInvertsAnalysis) {
    CTestRandom rnd(3);
    for (const SFilterCase& c : FilterCases())
        for (auto [w, h] : {std::pair{1, 1}, {20, 23}, {33, 17}, {64, 64}, {97, 131}, {416, 560}})
            for (int splits : {kSplitCount - 1, kSplitCount}) {
                std::vector<Sample> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
                for (Sample& v : plane)
                    v = static_cast<Sample>(rnd.Below(257) - 128);
                // The transform works in place, so the input is kept for the comparison.
                const std::vector<Sample> original = plane;
                AnalysePlane(plane.data(), w, h, c.filters, splits);
                SynthesisePlane(plane.data(), w, h, c.filters, 1.0, splits);
                double worst = 0.0;
                // Keeping the largest error gives one check per case, and EXPECT lets the
                // remaining sizes run after a failure.
                for (std::size_t i = 0; i < plane.size(); ++i)
                    worst = std::max(worst, std::fabs(static_cast<double>(plane[i] - original[i])));
                EXPECT_LT(worst, 2e-3) << c.name << " " << w << "x" << h << " splits " << splits;
            }
}

}  // namespace
}  // namespace corvel::wsq::test
