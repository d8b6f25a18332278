/*
 * Checks the arithmetic behind the dialogs without opening a window: crop rounding, image sizes,
 * slider positions, histogram counts and path shortening. The panel tests follow a round trip:
 * PanelPositionsFromRecord turns a record into positions, ApplyPanelPositions corrects those and
 * writes them back into the record, and FormatPanelLabels prints the result. The expected numbers
 * therefore include the loss that slider steps bring.
 */
#include "batch/dbrules/DatabaseRules.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/random/Random.h"
#include "tests/support/DecimalCommaLocale.h"

namespace {

TEST(DatabaseRules, CropRoundsUp) {
    struct Case {
        int x, y, roundedX, roundedY;
    };
    // x goes up to a multiple of 4 and y to a multiple of 2, so 5, 3 becomes 8, 4; values already
    // on a multiple, 0 included, stay.
    for (const Case& c : {Case{5, 3, 8, 4}, Case{0, 0, 0, 0}, Case{4, 2, 4, 2}, Case{1, 1, 4, 2},
                          Case{7, 998, 8, 998}, Case{999, 999, 1000, 1000}}) {
        int x = c.x;
        int y = c.y;
        RoundUpCrop(x, y);
        EXPECT_EQ(x, c.roundedX) << c.x;
        EXPECT_EQ(y, c.roundedY) << c.y;
    }
}

TEST(DatabaseRules, OutputImageSize) {
    struct Case {
        int area, resolution, cropX, cropY;
        bool resample;
        int dpi;
        int width, height;
    };
    // The dpi column counts only when resample is true: the second row keeps 832 x 1120 although
    // it names 500. Cropping comes off the sensor size, 128 - 120 = 8, and halving takes 416 x 560
    // to 208 x 280.
    const Case cases[] = {
        {0, 1, 0, 0, false, 500, 256, 336}, {2, 2, 0, 0, false, 500, 832, 1120},
        {0, 0, 120, 0, false, 500, 8, 168},                                     // 128 x 168 less the crop
        {1, 1, 8, 4, false, 500, 280, 380}, {2, 1, 0, 0, true, 250, 208, 280},  // halved
        {0, 1, 0, 0, true, 333, 172, 224},  // 170.5 -> 171 -> 172; 223.8 -> 224
    };
    for (const Case& c : cases) {
        const SImageSize size = OutputImageSize(c.area, c.resolution, c.cropX, c.cropY, c.resample, c.dpi);
        EXPECT_EQ(size.width, c.width) << c.area << "/" << c.resolution << " dpi " << c.dpi;
        EXPECT_EQ(size.height, c.height) << c.area << "/" << c.resolution << " dpi " << c.dpi;
    }
    EXPECT_EQ(FormatImageSize(SensorImageSize(0, 0)), "Image size: 128 x 168 pixels");
    EXPECT_EQ(FormatOutputImageSize({280, 380}), "Output image size: 280 x 380 pixels");
}

TEST(DistributionPanel, ShowingARecordSnapsItToTheSliders) {
    // The default record shown for "Translation (horizontal)", range -20..20.
    SDistribution d;
    // The record's maximum of 1 lies at (1 + 20) / 40 * 100 = 52.5 on a slider of 0 to 100.
    SPanelPositions p = PanelPositionsFromRecord(d, -20, 20);
    EXPECT_EQ(p, (SPanelPositions{0, 0, 50, 53}));  // 52.5 rounds away from zero
    // Writing back moves the maximum from 1 to 1.2, the value of position 53.
    p = ApplyPanelPositions(p, d, -20, 20);
    EXPECT_EQ(d.type, kDistUniform);
    EXPECT_EQ(d.min, 0.0);
    EXPECT_DOUBLE_EQ(d.max, 40 * 53 * 0.01 - 20);
    EXPECT_EQ(d.shape, 0.0);

    // A Gaussian of shape 1 snaps to step 11: 0.995, labelled 0.99.
    SDistribution g(kDistGaussian, -20, 20, 1.0);
    p = ApplyPanelPositions(PanelPositionsFromRecord(g, -20, 20), g, -20, 20);
    EXPECT_EQ(p.shapePos, 11);
    EXPECT_DOUBLE_EQ(g.shape, 0.995);
    EXPECT_EQ(FormatPanelLabels(g, g_DistributionInfo[0].valueFormat).shape, "0.99");
}

TEST(DistributionPanel, DamagedRecordsShowAtTheSliderEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SDistribution d;
        SPanelPositions shown;
    };
    // NaN goes to position 0 and values outside the range go to the nearer end; 5 lies at 62.5 and
    // rounds to 63. The last row shows that reading a record can put both ends on 100, as the
    // minimum is pushed below the maximum later, in ApplyPanelPositions, and that a uniform record
    // shows shape 0.
    const Case cases[] = {
        {SDistribution(kDistGaussian, nan, nan, nan), {kDistGaussian, 0, 0, 0}},
        {SDistribution(kDistPareto, -1e300, 1e300, 1e300), {kDistPareto, 100, 0, 100}},
        {SDistribution(kDistGaussian, -1e9, 5, -1e300), {kDistGaussian, 0, 0, 63}},
        {SDistribution(kDistUniform, 30, 90, 1), {kDistUniform, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelPositionsFromRecord(c.d, -20, 20), c.shown) << c.d.ToString();
    }
}

TEST(DistributionPanel, MinimumStaysBelowMaximum) {
    struct Case {
        int minPos, maxPos, keptMin, keptMax;
    };
    // Minimum dragged onto a maximum of 100 stops at 99; a maximum dragged below the minimum
    // snaps one step above it.
    for (const Case& c : {Case{100, 100, 99, 100}, Case{40, 10, 40, 41}, Case{40, 40, 40, 41},
                          Case{0, 0, 0, 1}, Case{20, 80, 20, 80}}) {
        SDistribution d;
        // On a range of 0 to 100 a position equals its value, so the same numbers check the
        // returned positions and the record.
        const SPanelPositions p = ApplyPanelPositions({kDistUniform, 0, c.minPos, c.maxPos}, d, 0, 100);
        EXPECT_EQ(p.minPos, c.keptMin);
        EXPECT_EQ(p.maxPos, c.keptMax);
        EXPECT_DOUBLE_EQ(d.min, c.keptMin);
        EXPECT_DOUBLE_EQ(d.max, c.keptMax);
    }
}

TEST(DistributionPanel, LabelsInTheCLocaleWithADegreeSign) {
    // Keeps a locale with a decimal comma in force for the test, in which locale-dependent
    // formatting would give -12,5.
    corvel::test::DecimalCommaLocale comma;
    const SDistribution rotation(kDistGaussian, -12.5, 45, 2.25);
    const SPanelLabels labels = FormatPanelLabels(rotation, g_DistributionInfo[2].valueFormat);
    EXPECT_EQ(labels.shape, "2.25");
    EXPECT_EQ(labels.minimum, "-12.5\u00B0");
    EXPECT_EQ(labels.maximum, "+45.0\u00B0");
    EXPECT_EQ(FormatPanelLabels(SDistribution(0, -3, 7, 0), g_DistributionInfo[5].valueFormat).maximum,
              "7\u00B0");
    EXPECT_EQ(FormatPanelLabels(SDistribution(0, 0.3, 2.5, 0), g_DistributionInfo[6].valueFormat).minimum,
              "0.3");
    EXPECT_EQ(FormatPanelLabels(SDistribution(0, -20, 20, 0), g_DistributionInfo[0].valueFormat).maximum,
              "+20%");
}

TEST(DistributionPanel, HistogramOfSampledValues) {
    // A fixed seed makes the draws repeatable, so the tolerance of 150 around 1000 per bin gives
    // the same verdict on each run.
    RandSeed(7);
    // Uniform over the whole range: 11 roughly equal bins.
    const SHistogram uniform = ComputeHistogram(SDistribution(kDistUniform, -20, 20, 1), -20, 20, 11000);
    int total = 0;
    for (int count : uniform.bins) {
        EXPECT_NEAR(count, 1000, 150);
        total += count;
    }
    EXPECT_EQ(total, 11000);
    // Values equal to the range maximum, or outside the range, are not counted.
    const SHistogram atMax = ComputeHistogram(SDistribution(kDistUniform, 20, 20.5, 1), -20, 20, 100);
    EXPECT_EQ(atMax.maxBin, 0);
    // An invalid record draws 0: all in the middle bin of a symmetric range.
    const SHistogram invalid = ComputeHistogram(SDistribution(kDistUniform, 5, 5, 1), -20, 20, 50);
    // Eleven bins over 40 units are about 3.64 wide, so bin 5 runs from about -1.82 to 1.82 and
    // holds 0.
    EXPECT_EQ(invalid.bins[5], 50);
    EXPECT_EQ(invalid.maxBin, 50);
    // A negative sample count draws nothing.
    EXPECT_EQ(ComputeHistogram(SDistribution(), 0, 1, -1).maxBin, 0);
    // Pareto values gather near the minimum.
    const SHistogram pareto = ComputeHistogram(SDistribution(kDistPareto, 0, 100, 1), 0, 100, 10000);
    EXPECT_EQ(pareto.maxBin, pareto.bins[0]);
    EXPECT_GT(pareto.bins[0], pareto.bins[10] * 3);
}

TEST(FolderPicker, ShortenPath) {
    const std::string p35(35, 'a');
    EXPECT_EQ(ShortenPath(p35), p35);
    // The limit is 35 characters of the path itself; the three dots come on top of it.
    EXPECT_EQ(ShortenPath(p35 + "b"), p35 + "...");
    EXPECT_EQ(ShortenPath(""), "");
    // Characters, not bytes: 34 letters and an e-acute are 35 characters.
    const std::string accented = std::string(34, 'a') + "\xC3\xA9";
    EXPECT_EQ(ShortenPath(accented), accented);
    EXPECT_EQ(ShortenPath(accented + "\xC3\xA9"), accented + "...");
}

}  // namespace
