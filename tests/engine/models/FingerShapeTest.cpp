/*
 * Tests the path from random finger size to drawn mask: Gaussian models give a width and height,
 * these are split into semi-axes, and the axes are drawn as a mask with its grid, border distances
 * and centre. Roll width and ridge period, which follow from the finger width, are tested last.
 * Tests of exact draws seed the global generator, replay the expected draws by hand, then seed
 * again and call the function, so that values and output counts must both agree. Geometry is
 * global as well: SetImageGeometry has to run before g_Resolution or the canvas and grid sizes are
 * read.
 */
#include "engine/models/FingerShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kArea0 = 0, kArea1 = 1, kArea2 = 2;
constexpr int kRes250 = 0, kRes500 = 1, kRes1000 = 2;

// ---- SGaussianModel ------------------------------------------------------------------------

TEST(SGaussianModel, SampleIsMeanPlusTransposedTransformTimesNormals) {
    // Distinct, non-symmetric entries: a product with the transform itself instead of its
    // transpose gives other values.
    const float mean[3] = {10.0f, -20.0f, 30.0f};
    const float t[9] = {1.0f, 2.0f, 3.0f, -4.0f, 5.0f, 0.5f, 7.0f, -0.25f, 9.0f};
    SGaussianModel model;
    model.Set(3, mean, t);

    // The first pass records the normals, and the second seeding at the same value makes Sample
    // draw the same three. Any extra draw inside Sample before or between them would shift the
    // values and fail the comparison.
    RandSeed(99);
    double z[3];
    for (double& v : z)
        v = static_cast<float>(RandNormal());

    RandSeed(99);
    CNFloatVector s;
    model.Sample(&s);
    ASSERT_EQ(s.GetSize(), 3);
    for (int j = 0; j < 3; ++j) {
        // Row-major t read down column j, which is the transposed product. Component 0 uses 1, -4
        // and 7; the untransposed product would use 1, 2 and 3.
        const double expected = mean[j] + t[0 * 3 + j] * z[0] + t[1 * 3 + j] * z[1] + t[2 * 3 + j] * z[2];
        EXPECT_NEAR(s[j], expected, 1e-4) << "component " << j;
    }
}

TEST(SGaussianModel, SampleConsumesExactlyTheNormalDrawsOfItsDimension) {
    const float mean[4] = {0, 0, 0, 0};
    // With an all-zero transform the result does not depend on the normals, yet they must still be
    // drawn: skipping them would shift every later value taken from the same seed.
    const float t[16] = {};
    SGaussianModel model;
    model.Set(4, mean, t);
    for (uint32_t seed : {1u, 2u, 3u, 77u}) {
        RandSeed(seed);
        ResetRandOutputCount();
        for (int i = 0; i < 4; ++i)
            RandNormal();
        // The cost of four normals is measured for each seed instead of being written as a
        // constant, so the test does not depend on how RandNormal uses the generator.
        const uint64_t normals = RandOutputCount();
        RandSeed(seed);
        ResetRandOutputCount();
        CNFloatVector s;
        model.Sample(&s);
        EXPECT_EQ(RandOutputCount(), normals) << "seed " << seed;
    }
}

// ---- Sizes and semi-axes ---------------------------------------------------------------------

struct SFingerMean {
    // Number from 1 to 10; the model arrays are indexed with finger - 1.
    int finger;
    int width500;  // size at the model mean
    int height500;
};

TEST(FingerSizeModels, SamplesHaveTheTableMeansAndCovariances) {
    // Mean s and covariance transform^T transform; the transpose would swap the variances.
    const float table[kFingerCount][6] = {
        {342.1058f, 475.7442f, 4.9031f, -13.9528f, 33.4943f, 11.7701f},
        {253.5500f, 437.7000f, -19.8140f, 9.1005f, 18.5825f, 40.4584f},
        {217.2635f, 404.0846f, -27.8710f, 3.2297f, 7.7700f, 67.0520f},
    };
    const int fingers[3] = {1, 2, 5};
    InitFingerSizeModels();
    RandSeed(5);
    for (int k = 0; k < 3; ++k) {
        const float* t = table[k];
        // Each table row holds the two means and then the 2 x 2 transform row by row, so t[2] to
        // t[5] are its entries 00, 01, 10 and 11.
        const SGaussianModel& model = g_FingerSizeModels[fingers[k] - 1];
        const int n = 20000;
        double m0 = 0, m1 = 0, v00 = 0, v11 = 0, v01 = 0;
        CNFloatVector s;
        for (int i = 0; i < n; ++i) {
            model.Sample(&s);
            // Deviations are taken from the table mean, not the sample mean, so the second moments
            // below are divided by n and not by n - 1.
            const double d0 = s[0] - t[0], d1 = s[1] - t[1];
            m0 += d0;
            m1 += d1;
            v00 += d0 * d0;
            v11 += d1 * d1;
            v01 += d0 * d1;
        }
        // Column sums of squares, as transform^T transform requires. For finger 1 this gives
        // 4.9031^2 + 33.4943^2 = 1145.9; row sums would give 4.9031^2 + 13.9528^2 = 218.7, far
        // outside the 5 percent allowed.
        const double c00 = t[2] * t[2] + t[4] * t[4];
        const double c11 = t[3] * t[3] + t[5] * t[5];
        const double c01 = t[2] * t[3] + t[4] * t[5];
        SCOPED_TRACE(testing::Message() << "finger " << fingers[k]);
        // Four standard errors of the mean: for the width of finger 1 that is 4 * sqrt(1145.9 /
        // 20000), about 0.96.
        EXPECT_NEAR(m0 / n, 0.0, 4 * std::sqrt(c00 / n));
        EXPECT_NEAR(m1 / n, 0.0, 4 * std::sqrt(c11 / n));
        // The relative standard error of a Gaussian variance estimate is sqrt(2 / n) = 0.01 here,
        // so 5 percent leaves five standard errors.
        EXPECT_NEAR(v00 / n, c00, 0.05 * c00);
        EXPECT_NEAR(v11 / n, c11, 0.05 * c11);
        EXPECT_NEAR(v01 / n, c01, 0.05 * std::sqrt(c00 * c11));
    }
}

TEST(SampleFingerSize, EveryFingerIsFeasibleAndNearItsModelSize) {
    SetImageGeometry(kArea2, kRes500);
    // The size at the model mean; the feasible range cuts the tall tail, so heights average a
    // little lower.
    const SFingerMean table[] = {{1, 447, 544}, {2, 306, 487}, {3, 305, 492}, {4, 294, 492}, {5, 248, 436},
                                 {6, 452, 539}, {7, 244, 432}, {8, 293, 478}, {9, 304, 511}, {10, 300, 501}};
    RandSeed(5);
    for (const SFingerMean& row : table) {
        double sumW = 0, sumH = 0;
        const int n = 2000;
        for (int i = 0; i < n; ++i) {
            int w = 0, h = 0;
            SampleFingerSize(row.finger, &w, &h);
            // The limits are sums of the semi-axis limits: width 2 * 70 to 2 * 280, height 90 +
            // 120 + 80 to 340 + 120 + 120, where 120 is the straight band. A size inside them can
            // always be split by ComputeShapeParameters.
            ASSERT_GE(w, 140);
            ASSERT_LE(w, 560);
            ASSERT_GE(h, 290);
            ASSERT_LE(h, 580);
            sumW += w;
            sumH += h;
        }
        EXPECT_NEAR(sumW / n, row.width500, 10) << "finger " << row.finger;
        // Shifted by 8 for the cut upper tail, so the average may lie from 20 below to 4 above the
        // height at the model mean.
        EXPECT_NEAR(sumH / n, row.height500 - 8, 12) << "finger " << row.finger;
    }
}

TEST(SampleFingerSize, ScalesWithResolutionAndRefusesUnknownFingers) {
    for (int r : {kRes250, kRes1000}) {
        SetImageGeometry(kArea1, r);
        // Read after SetImageGeometry, which sets it; the limits below would otherwise belong to
        // the previous resolution.
        const int res = g_Resolution;
        RandSeed(11);
        for (int i = 0; i < 200; ++i) {
            int w = 0, h = 0;
            SampleFingerSize(2, &w, &h);
            // Each term is scaled and truncated by itself before the sum, as integer division
            // makes the order matter. At resolution 250 the widths run from 2 * 35 = 70 to 2 * 140
            // = 280 and the heights from 45 + 60 + 40 = 145 to 170 + 60 + 60 = 290.
            EXPECT_GE(w, 2 * (70 * res / 500));
            EXPECT_LE(w, 2 * (280 * res / 500));
            EXPECT_GE(h, 90 * res / 500 + 2 * (60 * res / 500) + 80 * res / 500);
            EXPECT_LE(h, 340 * res / 500 + 2 * (60 * res / 500) + 120 * res / 500);
        }
    }
    int w = 0, h = 0;
    RandSeed(1);
    // The counter is cleared here to show that a bad finger number is refused before any draw, so
    // a failed call leaves the random sequence where it was.
    ResetRandOutputCount();
    EXPECT_THROW(SampleFingerSize(0, &w, &h), std::invalid_argument);
    EXPECT_THROW(SampleFingerSize(11, &w, &h), std::invalid_argument);
    EXPECT_THROW(SampleShapeParametersTenFingers(-3, 300, 480, &w, &h, &w, &h, true), std::invalid_argument);
    EXPECT_EQ(RandOutputCount(), 0u);
}

TEST(SampleFingerSize, FeasibleFirstSampleConsumesOneModelSample) {
    SetImageGeometry(kArea2, kRes500);
    InitFingerSizeModels();
    int checked = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        RandSeed(seed);
        ResetRandOutputCount();
        CNFloatVector s;
        // Index 1 is finger 2, the finger passed to SampleFingerSize below. This measures the cost
        // of one sample and yields the values from which the expected size is computed.
        g_FingerSizeModels[1].Sample(&s);
        const uint64_t outputs = RandOutputCount();
        // The map from model units to pixels at resolution 500. The mean of finger 2 gives 1.6 *
        // 253.55 - 100 = 305.68, so 306, and 1.5 * 437.7 - 170 = 486.55, so 487. One factor is
        // double and the other float; the sizes are compared exactly, so a change of precision
        // could flip a value close to a half.
        const int w = RoundHalfAway(1.6 * s[0]) - 100, h = RoundHalfAway(1.5f * s[1]) - 170;
        // A first sample outside the limits makes the function draw again, so its output count
        // would no longer be that of one sample; such seeds are left out.
        if (w < 140 || w > 560 || h < 290 || h > 580)
            continue;
        RandSeed(seed);
        ResetRandOutputCount();
        int width = 0, height = 0;
        SampleFingerSize(2, &width, &height);
        EXPECT_EQ(RandOutputCount(), outputs);
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        ++checked;
    }
    // Guards against a test that passes because nearly all seeds were skipped.
    EXPECT_GT(checked, 20);
}

// Puts a model back after a test has made it infeasible.
class ScopedModel {
  public:
    // Takes the copy at construction, so the object has to be created before the model is changed.
    explicit ScopedModel(SGaussianModel& m) : model(m), saved(m) {}
    // Restores on every way out of the scope, including an early return from a failed assertion.
    // The models are global, and a changed one would spoil the tests that run later.
    ~ScopedModel() { model = saved; }

  private:
    // A reference, so the assignment in the destructor writes to the global model itself.
    SGaussianModel& model;
    SGaussianModel saved;
};

TEST(SampleFingerSize, InfeasibleModelGivesUpWithAClearError) {
    SetImageGeometry(kArea2, kRes500);
    // Both model sets are filled before ScopedModel copies an entry, so that what is put back
    // later is a usable model.
    InitFingerSizeModels();
    InitFingerRatioModels();
    // With zero spread each sample equals the mean, and 5000 maps to a width of 1.6 * 5000 - 100 =
    // 7900 against a limit of 560. No retry can succeed, so the call has to stop by itself and
    // throw instead of looping for ever.
    const float huge[2] = {5000.0f, 5000.0f};
    const float zeros[4] = {};
    {
        ScopedModel scoped(g_FingerSizeModels[2]);
        g_FingerSizeModels[2].Set(2, huge, zeros);
        int w = 0, h = 0;
        RandSeed(1);
        EXPECT_THROW(SampleFingerSize(3, &w, &h), std::runtime_error);
    }
    {
        // The base size 300 x 480 is feasible in itself; only the ratio model of finger 3 is made
        // impossible, so the error must come from the ratio sampling.
        ScopedModel scoped(g_FingerRatioModels[2]);
        g_FingerRatioModels[2].Set(2, huge, zeros);
        int a1, a2, b1, b2;
        RandSeed(1);
        EXPECT_THROW(SampleShapeParametersTenFingers(3, 300, 480, &a1, &a2, &b1, &b2, true),
                     std::runtime_error);
    }
    int w = 0, h = 0;
    SampleFingerSize(3, &w, &h);  // restored
    EXPECT_GE(w, 140);
}

TEST(ComputeShapeParameters, SymmetricSplitDrawsTwoOutputs) {
    SetImageGeometry(kArea2, kRes500);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        RandSeed(seed);
        ResetRandOutputCount();
        int a1, a2, b1, b2;
        // The height comes first here, then the width, the reverse of
        // SampleShapeParametersTenFingers.
        ComputeShapeParameters(487, 306, &a1, &a2, &b1, &b2, true);
        // One output chooses which vertical semi-axis is drawn and one draws it. The symmetric
        // width split needs none, as both halves are 306 / 2 = 153.
        EXPECT_EQ(RandOutputCount(), 2u);
        EXPECT_EQ(a1, 153);
        EXPECT_EQ(a2, 153);
        // The straight band of 2 * 60 rows belongs to neither semi-axis: 487 - 120 = 367.
        EXPECT_EQ(b1 + b2, 367);
        // Either split leaves b1 in [247, 287] and b2 in [80, 120].
        EXPECT_GE(b1, 247);
        EXPECT_LE(b1, 287);
    }
}

TEST(ComputeShapeParameters, AsymmetricSplitFollowsItsDrawOrder) {
    SetImageGeometry(kArea2, kRes500);
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        RandSeed(seed);
        // The replay has to keep this order: side, horizontal semi-axis, choice of vertical
        // semi-axis, vertical semi-axis. Swapping two draws would give other values with the same
        // count of four.
        const double u = RandUniform();
        const int r = RandomInt(120, 280);  // max(70, 400 - 280) .. min(400 - 70, 280)
        const double u2 = RandUniform();
        int expectB1, expectB2;
        if (u2 <= 0.5) {
            // The range follows from the limits 80 to 120 of b2: of the 380 rows left beside the
            // band, b1 gets 380 - 120 = 260 to 380 - 80 = 300.
            expectB1 = RandomInt(260, 300);
            expectB2 = 500 - 120 - expectB1;
        } else {
            expectB2 = RandomInt(80, 120);
            expectB1 = 500 - 120 - expectB2;
        }
        RandSeed(seed);
        ResetRandOutputCount();
        int a1, a2, b1, b2;
        ComputeShapeParameters(500, 400, &a1, &a2, &b1, &b2, false);
        EXPECT_EQ(RandOutputCount(), 4u);
        // The first uniform only decides which side receives r. With r = 150 and u = 0.3, a1 is
        // 150 and a2 takes the remaining 250.
        EXPECT_EQ(u <= 0.5 ? a1 : a2, r);
        EXPECT_EQ(a1 + a2, 400);
        EXPECT_EQ(b1, expectB1);
        EXPECT_EQ(b2, expectB2);
    }
}

TEST(ComputeShapeParameters, WidestFingerHasNoRoomToSplit) {
    SetImageGeometry(kArea2, kRes500);
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        RandSeed(seed);
        int a1, a2, b1, b2;
        // 560 is twice the largest semi-axis, so the range max(70, 560 - 280) to min(560 - 70,
        // 280) shrinks to 280 alone, and the asymmetric split must still accept it.
        ComputeShapeParameters(500, 560, &a1, &a2, &b1, &b2, false);
        EXPECT_EQ(a1, 280);
        EXPECT_EQ(a2, 280);
    }
}

TEST(ComputeShapeParameters, SampledShapesFitTheirSizeAtEveryResolution) {
    for (int r : {kRes250, kRes500, kRes1000}) {
        SetImageGeometry(kArea2, r);
        const int res = g_Resolution;
        RandSeed(21);
        for (int i = 0; i < 300; ++i) {
            int w, h, a1, a2, b1, b2;
            SampleFingerSize(1 + i % 10, &w, &h);
            ComputeShapeParameters(h, w, &a1, &a2, &b1, &b2, i % 2 == 0);
            // The symmetric split halves by integer division and loses the odd pixel: a width of
            // 307 gives 153 + 153 = 306. The asymmetric split keeps the full width.
            EXPECT_EQ(a1 + a2, i % 2 == 0 ? w / 2 * 2 : w);
            // The vertical split loses nothing: both semi-axes and the band add up to the sampled
            // height, odd or even.
            EXPECT_EQ(b1 + b2 + 2 * (60 * res / 500), h);
            EXPECT_GE(std::min(a1, a2), 70 * res / 500);
            EXPECT_LE(std::max(a1, a2), 280 * res / 500);
            EXPECT_GE(b1, 90 * res / 500);
            EXPECT_LE(b1, 340 * res / 500);
            EXPECT_GE(b2, 80 * res / 500);
            EXPECT_LE(b2, 120 * res / 500);
        }
    }
}

TEST(SampleShapeParametersTenFingers, ReferenceFingerKeepsTheBaseSize) {
    SetImageGeometry(kArea2, kRes500);
    RandSeed(3);
    ResetRandOutputCount();
    int a1, a2, b1, b2;
    // Finger 2 is the one the ratios refer to, so no ratio is sampled and the given size goes
    // straight to the split. The width is passed before the height.
    SampleShapeParametersTenFingers(2, 306, 487, &a1, &a2, &b1, &b2, true);
    EXPECT_EQ(RandOutputCount(), 2u);  // only the vertical split
    EXPECT_EQ(a1 + a2, 306);
    EXPECT_EQ(b1 + b2 + 120, 487);
}

TEST(SampleShapeParametersTenFingers, ThumbIsWiderThanTheIndexFingerByItsRatio) {
    SetImageGeometry(kArea2, kRes1000);
    RandSeed(8);
    double sumW = 0, sumH = 0;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        int a1, a2, b1, b2;
        // Resolution 1000 doubles the size limits, to 1120 x 1160, which leaves room around the
        // expected 813 x 987 so that rejected samples hardly move the averages. The asymmetric
        // split is used because it drops no odd pixel.
        SampleShapeParametersTenFingers(1, 600, 900, &a1, &a2, &b1, &b2, false);
        sumW += a1 + a2;
        // The semi-axes leave out the band, so its 2 * 120 rows at this resolution are added back
        // to get the full height.
        sumH += b1 + b2 + 2 * 120;
    }
    EXPECT_NEAR(sumW / n / 600, 1.3552, 0.02);
    EXPECT_NEAR(sumH / n / 900, 1.0963, 0.02);
}

// ---- Mask -----------------------------------------------------------------------------------

struct SMaskCase {
    // Indices for SetImageGeometry, not pixel values.
    int area, res;
    // a1 reaches to the right of the axis and a2 to the left; b1 goes up from the band and b2
    // down.
    int a1, a2, b1, b2;
};

// First and last inside column of a row, -1 when the row has none.
std::pair<int, int> InsideSpan(const CBmpImage& mask, int y) {
    int first = -1, last = -1;
    for (int x = 0; x < mask.width; ++x) {
        // GetPixel takes the row first. Inside is 0 and outside 255. Only the ends of the span are
        // kept, so a gap within the row goes unnoticed.
        if (mask.GetPixel(y, x) == 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

TEST(DrawFingerprintMask, WorkedExampleOnTheSmallCanvas) {
    SetImageGeometry(kArea0, kRes500);
    CBmpImage mask, grid;
    // Sized from the global canvas area, so it has to be allocated after SetImageGeometry.
    std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
    int cx = 0, cy = 0;
    DrawFingerprintMask(100, 100, 150, 100, 60, &mask, &grid, dist.get(), &cx, &cy);
    ASSERT_EQ(mask.width, 512);
    ASSERT_EQ(mask.height, 592);
    // The band starts at row 592 / 2 = 296 and is 120 rows high, so 356 is its middle row. The
    // columns run from 256 - 100 to 256 + 100, both ends included.
    EXPECT_EQ(InsideSpan(mask, 356), std::make_pair(156, 356));
    // The apex of the upper ellipse, 150 rows above the band's first row: 296 - 150 = 146. It is
    // one pixel wide, and the next row up is empty.
    EXPECT_EQ(InsideSpan(mask, 146), std::make_pair(256, 256));
    EXPECT_EQ(InsideSpan(mask, 145), std::make_pair(-1, -1));
    EXPECT_EQ(cx, 256);
    // Half way between the extreme rows 146 and 516: (2 * 356 + 100 - 150) / 2 = 331.
    EXPECT_EQ(cy, 331);
    mask.SavePng(corvel::test::OutputPath("models/mask_example.png").c_str());
}

TEST(DrawFingerprintMask, ExtentsDistancesGridAndCentreForATableOfSizes) {
    const SMaskCase cases[] = {
        {kArea0, kRes500, 100, 100, 150, 100}, {kArea1, kRes500, 153, 153, 267, 100},
        {kArea2, kRes500, 220, 180, 300, 110}, {kArea2, kRes1000, 420, 380, 600, 230},
        {kArea0, kRes250, 40, 60, 80, 45},     {kArea2, kRes250, 140, 140, 170, 60},
    };
    for (const SMaskCase& c : cases) {
        SetImageGeometry(c.area, c.res);
        const int hb = 60 * g_Resolution / 500;
        CBmpImage mask, grid;
        std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
        int cx = 0, cy = 0;
        DrawFingerprintMask(c.a1, c.a2, c.b1, c.b2, hb, &mask, &grid, dist.get(), &cx, &cy);
        // The three reference positions of the shape: its vertical axis and the first and last
        // rows of the straight band. The upper ellipse is centred on top and the lower one on
        // bottom.
        const int ox = g_CanvasWidth / 2, top = g_CanvasHeight / 2, bottom = top + 2 * hb;
        SCOPED_TRACE(testing::Message() << "res " << g_Resolution << " axes " << c.a1 << " " << c.a2 << " "
                                        << c.b1 << " " << c.b2);
        // Band rows span exactly the horizontal semi-axes; the outline's extreme rows are the
        // apices of the upper and lower ellipses.
        EXPECT_EQ(InsideSpan(mask, top + hb), std::make_pair(ox - c.a2, ox + c.a1));
        EXPECT_EQ(InsideSpan(mask, top - c.b1), std::make_pair(ox, ox));
        EXPECT_EQ(InsideSpan(mask, top - c.b1 - 1).first, -1);
        EXPECT_EQ(InsideSpan(mask, bottom + c.b2), std::make_pair(ox, ox));
        EXPECT_EQ(InsideSpan(mask, bottom + c.b2 + 1).first, -1);
        // The centre is the middle of the bounding box, not the axis. With a1 = 220 and a2 = 180
        // it lies 20 columns right of the axis.
        EXPECT_EQ(cx, (2 * ox + c.a1 - c.a2) / 2);
        EXPECT_EQ(cy, (2 * (top + hb) + c.b2 - c.b1) / 2);

        // Border distance: chessboard distance to the outside, e.g. along the band row.
        const int y = top + hb;
        // The first inside pixel counts 1 and outside pixels count 0. Three pixels further in, the
        // distance is 4, since the rows within 3 of the middle row are band rows too and the side
        // edge is the nearest outside.
        EXPECT_EQ(dist[y * g_CanvasWidth + ox - c.a2], 1);
        EXPECT_EQ(dist[y * g_CanvasWidth + ox - c.a2 + 3], 4);
        EXPECT_EQ(dist[y * g_CanvasWidth + ox + c.a1 + 1], 0);
        EXPECT_EQ(dist[0], 0);

        // One grid pixel per cell, sampled at the cell's top-left pixel.
        ASSERT_EQ(grid.width, g_GridWidth);
        ASSERT_EQ(grid.height, g_GridHeight);
        // Pixels per cell: 4 at resolution 500 and 8 at 1000.
        const int e = g_Resolution / 125;
        // Differences are counted and reported once, so a wrong mask does not print a message for
        // each cell.
        int mismatches = 0;
        for (int r = 0; r < g_GridHeight; ++r)
            for (int q = 0; q < g_GridWidth; ++q)
                mismatches += grid.GetPixel(r, q) != mask.GetPixel(r * e, q * e);
        EXPECT_EQ(mismatches, 0);
    }
}

// The outline pixel by pixel, straight from its definition.
uint8_t PlainMaskPixel(int x, int y, int a1, int a2, int b1, int b2, int hb) {
    const int j = x - g_CanvasWidth / 2;
    // Rows above the middle of the band, positive upwards, while image rows grow downwards.
    const int n = (g_CanvasHeight / 2 + hb) - y;
    if (std::abs(n) < hb)
        return (-a2 <= j && j <= a1) ? 0 : 255;
    // Rows beyond the edge of the band, with the sign kept. At the edge itself l is 0 and only the
    // horizontal term is left, which gives the same span as a band row.
    const int l = n > 0 ? n - hb : n + hb;
    // Each quadrant has its own pair of semi-axes. At l = 0 or j = 0 the choice does not matter,
    // as the numerator is 0. The division is in single precision, which can decide pixels lying
    // almost on the outline. For b1 = 150 and a1 = 100, l = 150 with j = 0 gives exactly 1 and is
    // inside; j = 1 gives 1.0001 and is outside.
    const float t = static_cast<float>(l * l) / static_cast<float>(l > 0 ? b1 * b1 : b2 * b2) +
                    static_cast<float>(j * j) / static_cast<float>(j > 0 ? a1 * a1 : a2 * a2);
    return t <= 1.0f ? 0 : 255;
}

TEST(DrawFingerprintMask, EveryPixelMatchesThePlainDefinition) {
    // Covers unequal axes on all sides, the largest axes allowed at resolution 500, and axes of 1
    // to 3 pixels, where a single rounding error would change the shape.
    const SMaskCase cases[] = {{kArea0, kRes500, 100, 100, 150, 100},
                               {kArea2, kRes1000, 421, 377, 603, 229},
                               {kArea1, kRes250, 35, 71, 45, 41},
                               {kArea2, kRes500, 280, 280, 340, 120},
                               {kArea0, kRes250, 1, 2, 1, 3}};
    for (const SMaskCase& c : cases) {
        SetImageGeometry(c.area, c.res);
        const int hb = 60 * g_Resolution / 500;
        CBmpImage mask, grid;
        std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
        int cx = 0, cy = 0;
        DrawFingerprintMask(c.a1, c.a2, c.b1, c.b2, hb, &mask, &grid, dist.get(), &cx, &cy);
        int mismatches = 0;
        for (int y = 0; y < g_CanvasHeight; ++y)
            for (int x = 0; x < g_CanvasWidth; ++x)
                mismatches += mask.GetPixel(y, x) != PlainMaskPixel(x, y, c.a1, c.a2, c.b1, c.b2, hb);
        EXPECT_EQ(mismatches, 0) << "res " << g_Resolution << " axes " << c.a1 << " " << c.a2;
    }
}

TEST(MaskFromDirectionalMap, UndefinedCellsOutsideSmallHolesFilledCentroidCentre) {
    SetImageGeometry(kArea0, kRes500);  // 4-pixel cells
    CDirMat map;
    map.Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < g_GridHeight; ++r)
        for (int q = 0; q < g_GridWidth; ++q)
            *map.At(r, q) = (q >= 30 && q < 90 && r >= 40 && r < 120) ? 0.5 : kUndefinedAngle;
    // A 2 x 2-cell hole (64 pixels) is filled; a 4 x 4-cell hole (256 pixels) stays.
    for (int r = 50; r < 52; ++r)
        for (int q = 40; q < 42; ++q)
            *map.At(r, q) = kUndefinedAngle;
    for (int r = 100; r < 104; ++r)
        for (int q = 60; q < 64; ++q)
            *map.At(r, q) = kUndefinedAngle;
    CBmpImage mask, grid;
    std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
    int cx = 0, cy = 0;
    MaskFromDirectionalMap(map, &mask, &grid, dist.get(), &cx, &cy);
    // Cell (50, 40) of the small hole, which now counts as inside; the next line looks into the
    // large hole, which must stay outside.
    EXPECT_EQ(mask.GetPixel(50 * 4 + 1, 40 * 4 + 1), 0);
    EXPECT_EQ(mask.GetPixel(100 * 4 + 1, 60 * 4 + 1), 255);
    // The first defined cell starts exactly at pixel (160, 120), and the row above it is outside:
    // cells are enlarged as plain squares without smoothing.
    EXPECT_EQ(mask.GetPixel(40 * 4, 30 * 4), 0);
    EXPECT_EQ(mask.GetPixel(40 * 4 - 1, 30 * 4), 255);
    // The centre of a mask made from a map is its centroid, unlike DrawFingerprintMask, which
    // gives the middle of the bounding box.
    int mx = 0, my = 0;
    MaskCentroid(mask, &mx, &my);
    EXPECT_EQ(cx, mx);
    EXPECT_EQ(cy, my);
    // The rectangle 120..359 x 160..479 less the 16 x 16 hole at 240..255 x 400..415.
    const double n = 240.0 * 320 - 256;
    // The sums are single precision, which costs a little accuracy on large masks.
    EXPECT_NEAR(cx, (239.5 * 240 * 320 - 247.5 * 256) / n, 3);
    EXPECT_NEAR(cy, (319.5 * 240 * 320 - 407.5 * 256) / n, 3);
    // Pixel (162, 130) is the third row inside the top edge and the eleventh column inside the
    // left one; the smaller count is the distance.
    EXPECT_EQ(dist[(40 * 4 + 2) * g_CanvasWidth + 30 * 4 + 10], 3);

    CDirMat small;
    // One column short of the grid. The map must match the grid exactly, or the call is refused.
    small.Alloc(g_GridWidth - 1, g_GridHeight);
    EXPECT_THROW(MaskFromDirectionalMap(small, &mask, &grid, dist.get(), &cx, &cy), std::invalid_argument);
}

TEST(MaskCentroid, EmptyMaskGivesOriginAndRoundsHalfAway) {
    SetImageGeometry(kArea0, kRes500);
    CBmpImage mask;
    mask.Create(10, 8, 255);
    // Starting from -1 shows that an empty mask really writes 0 to both outputs.
    int x = -1, y = -1;
    MaskCentroid(mask, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    mask.SetPixel(2, 3, 0);
    mask.SetPixel(3, 4, 0);  // mean (3.5, 2.5)
    // Halves go away from zero: 3.5 becomes 4 and 2.5 becomes 3. Rounding to even would also give
    // 4 but turn 2.5 into 2, so the row is the value that tells the two rules apart.
    MaskCentroid(mask, &x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
}

// ---- Roll width and ridge period ---------------------------------------------------------------

TEST(ComputeRollWidth, OneAndAHalfTimesTheWidthWithinItsBounds) {
    // The bounds are 0.4 and 1.4 times the resolution. At 500, a sum of 100 gives 150 and is
    // raised to 200, while 600 gives 900 and is cut to 700; at 250, a sum of 10 is raised to 100.
    struct {
        int res, sum;
        double expected;
    } const cases[] = {{kRes500, 306, 459}, {kRes1000, 612, 918}, {kRes500, 100, 200},
                       {kRes500, 600, 700}, {kRes250, 100, 150},  {kRes250, 10, 100}};
    for (const auto& c : cases) {
        SetImageGeometry(kArea1, c.res);
        EXPECT_DOUBLE_EQ(ComputeRollWidth(c.sum), c.expected) << g_Resolution << " " << c.sum;
    }
}

TEST(AverageRidgePeriodFromRollWidth, LiesInItsBandAndDrawsOneTruncatedGaussian) {
    SetImageGeometry(kArea1, kRes500);
    // lo 210, hi 700, pmin 5, pmax 15, h 2.5: f = 249 / 490 x 7.5 + 5 = 8.811.
    const float f = static_cast<float>((459.0 - 210.0f) / (700.0f - 210.0f) * 7.5f + 5.0f);
    EXPECT_NEAR(f, 8.8112, 1e-4);
    double sum = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        RandSeed(seed);
        ResetRandOutputCount();
        // The replay uses the same single precision arguments as the function, so the result can
        // be compared for equality. The period lies between f and f + 2.5.
        const float expected = RandTruncatedGaussian(f, f + 2.5f, 2.0f / 3.0f);
        const uint64_t outputs = RandOutputCount();
        RandSeed(seed);
        ResetRandOutputCount();
        const float p = AverageRidgePeriodFromRollWidth(459.0);
        ASSERT_EQ(RandOutputCount(), outputs);
        EXPECT_EQ(p, expected);
        EXPECT_GE(p, f);
        EXPECT_LE(p, f + 2.5f);
        sum += p;
    }
    // The draw is symmetric about the middle of its interval, so the average is f + 1.25, about
    // 10.06.
    EXPECT_NEAR(sum / 400, 8.811 + 1.25, 0.1);
    for (int r : {kRes250, kRes500, kRes1000}) {
        SetImageGeometry(kArea1, r);
        RandSeed(4);
        // Both bounds of the roll width and a middle value. At resolution 500 the lowest, 200,
        // lies under lo = 210, where the line alone would give 4.85, below the band's lower end of
        // 5. The highest, 700, gives f = 12.5, whose interval ends exactly at 15.
        for (double rw : {0.4 * g_Resolution, 1.4 * g_Resolution, 0.9 * g_Resolution}) {
            const float p = AverageRidgePeriodFromRollWidth(rw);
            EXPECT_GE(p, 0.01f * g_Resolution - 1e-4f);
            EXPECT_LE(p, 0.03f * g_Resolution + 1e-4f);
        }
    }
}

}  // namespace
