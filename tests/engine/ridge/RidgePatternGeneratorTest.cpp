/*
 * Tests the stages of a ridge pattern generator one by one: the period map, the seeds, and the
 * ways a growth can end. A generator carries its state from stage to stage: the map fills the
 * cells, the seeds fill the canvas and the image, and Grow works from both, so they are called in
 * that order. Map and seeds draw from one global random stream, which the tests reseed in order to
 * replay the same draws or to count them. Callbacks passed to Grow copy out its state at a chosen
 * pass and then stop it.
 */
#include "engine/ridge/RidgePatternGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/GradientNoise.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/ridge/RidgeTestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::OutputPath;
using ridge_test::SPoint;

// 320 x 320 canvas at 500 dpi: 80 x 80 cells of 4 pixels.
class RidgeGeneratorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetImageGeometryFromBlocks(16, 16, 1);
        ridge_test::FillConstantField(&field, 0.3);
    }
    // Takes the column first, as Cell does, whereas GetPixel of the image takes the row first.
    float Period(RidgePatternGenerator& gen, int col, int row) { return gen.Cell(col, row).period; }

    CDirMat field;
    SDirMapParams record;
};

// Copies the map row by row, so that two whole maps can be compared with ==.
std::vector<float> Periods(RidgePatternGenerator& gen) {
    std::vector<float> periods;
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            periods.push_back(gen.Cell(col, row).period);
        }
    }
    return periods;
}

TEST_F(RidgeGeneratorTest, ArchPeriodMapIsNoisySmoothBoundedAndReproducible) {
    RidgePatternGenerator gen(&field, &record);
    RandSeed(11);
    const uint64_t before = RandOutputCount();
    gen.GenerateFrequencyMap(10.0f, nullptr);
    EXPECT_EQ(RandOutputCount() - before, 767u) << "no bumps for an arch: only the noise tables";
    const std::vector<float> first = Periods(gen);
    float lowest = 100, highest = 0;
    for (const float p : first) {
        lowest = std::min(lowest, p);
        highest = std::max(highest, p);
    }
    // At 500 dpi periods are limited to 5..15 pixels, and smoothing averages values from that
    // range, so it cannot leave it.
    EXPECT_GE(lowest, 5.0f);
    EXPECT_LE(highest, 15.0f);
    EXPECT_GT(highest - lowest, 0.5f) << "the noise moves the periods";
    EXPECT_FLOAT_EQ(gen.Cell(7, 7).theta, 0.3f);

    RandSeed(11);
    gen.GenerateFrequencyMap(10.0f, nullptr);
    // Reseeding alone must bring back the same map, although the generator already holds the
    // result of the first run.
    EXPECT_EQ(Periods(gen), first);
}

TEST_F(RidgeGeneratorTest, PeriodBumpsRiseTowardsTheBorder) {
    RidgePatternGenerator gen(&field, &record);
    gen.InitCells();
    for (const bool upward : {true, false}) {
        for (int row = 0; row < g_GridHeight; ++row) {
            for (int col = 0; col < g_GridWidth; ++col) {
                gen.Cell(col, row).period = 10.0f;
            }
        }
        // Reads the draw that the bump is about to use, then reseeds so that AddPeriodBump gets
        // the same one.
        RandSeed(5);
        const double u = RandUniform();
        // The height is 0.4 to 0.6 for the upward bump and 0.4 to 1.2 for the downward one.
        const float a = upward ? static_cast<float>(0.4 + 0.2 * u) : static_cast<float>(0.4 + 0.8 * u);
        RandSeed(5);
        AddPeriodBump(upward, 10.0f, gen.GetCellRows(), g_GridWidth, g_GridHeight, 40, 30);
        const int step = upward ? -1 : 1;
        for (int k = 0; k < 20; ++k) {
            const int row = 30 + step * k;
            // The row at distance k is raised over k + 1 columns on either side. In the first row
            // column 40 gains a, column 41 gains a x (1 - 1/2) and column 42 nothing; in the
            // second row column 42 gains a third of a.
            const int i = k + 1;
            EXPECT_EQ(Period(gen, 40, row), static_cast<float>(10.0f + a * 1.0)) << row;
            EXPECT_EQ(Period(gen, 40 + i, row), static_cast<float>(10.0f + a * (1.0 - i / (i + 1.0)))) << row;
            EXPECT_EQ(Period(gen, 40 - i, row), Period(gen, 40 + i, row));
            EXPECT_EQ(Period(gen, 40 + i + 1, row), 10.0f) << "the bump widens by one cell per row";
        }
        EXPECT_EQ(Period(gen, 40, 30 - step), 10.0f) << "nothing on the other side";
        // Clipped at the grid border: a core near the top edge.
        AddPeriodBump(upward, 10.0f, gen.GetCellRows(), g_GridWidth, g_GridHeight, 1,
                      upward ? 0 : g_GridHeight - 1);
    }
}

TEST_F(RidgeGeneratorTest, PeriodMapComposesBumpsNoiseAndSmoothingInOrder) {
    // Whorl: the delta of the smaller row (delta 2 here) gets the bump.
    record.nc = 2;
    record.nd = 2;
    record.cx1 = 38, record.cy1 = 30, record.cx2 = 42, record.cy2 = 36;
    // Core 1, at row 30, gets the upward bump, and delta 2, at row 50 against 55, the downward
    // one.
    record.dx1 = 20, record.dy1 = 55, record.dx2 = 60, record.dy2 = 50;
    RidgePatternGenerator gen(&field, &record);
    RandSeed(99);
    const uint64_t before = RandOutputCount();
    gen.GenerateFrequencyMap(9.0f, nullptr);
    // One draw for each of the two bumps, then those of the noise tables.
    EXPECT_EQ(RandOutputCount() - before, 2u + 767u);
    const std::vector<float> generated = Periods(gen);

    RandSeed(99);
    // Rebuilds the map from its parts. The order matters twice: the bumps must take their draws
    // before the noise does, and smoothing has to see the finished sum. Swapping any of these
    // steps would change the periods.
    gen.InitCells();
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            gen.Cell(col, row).period = 9.0f;
        }
    }
    AddPeriodBump(true, 9.0f, gen.GetCellRows(), g_GridWidth, g_GridHeight, 38, 30);
    AddPeriodBump(false, 9.0f, gen.GetCellRows(), g_GridWidth, g_GridHeight, 60, 50);
    gen.AddPeriodNoise(gen.GetCellRows());
    SmoothPeriodMap(gen.GetCellRows(), g_GridWidth, g_GridHeight);
    EXPECT_EQ(Periods(gen), generated);
}

TEST_F(RidgeGeneratorTest, NoiseClampsPeriodsToTheResolutionRange) {
    RidgePatternGenerator gen(&field, &record);
    gen.InitCells();
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            // Both values lie so far outside the range that the noise cannot bring them back in;
            // each cell must end exactly on a limit.
            gen.Cell(col, row).period = (col + row) % 2 ? 100.0f : 0.0f;
        }
    }
    RandSeed(3);
    gen.AddPeriodNoise(gen.GetCellRows());
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            ASSERT_EQ(Period(gen, col, row), (col + row) % 2 ? 15.0f : 5.0f);
        }
    }
}

TEST_F(RidgeGeneratorTest, SmoothingAveragesTheInteriorOnly) {
    RidgePatternGenerator gen(&field, &record);
    gen.InitCells();
    gen.Cell(40, 40).period = 9.0f;
    gen.Cell(0, 5).period = 9.0f;  // a border cell keeps its value and spreads into the interior
    // Each interior cell becomes the mean of its 3 x 3 neighbourhood as it was before the call. If
    // already smoothed values were read, the 9 at cell (40, 40) would leak beyond its direct
    // neighbours, where 0 is expected.
    SmoothPeriodMap(gen.GetCellRows(), g_GridWidth, g_GridHeight);
    // Uses the same rounded factor as the expected result needs, since the comparison below is
    // exact.
    const float ninth = 9.0f * 0.11111111f;
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            float expected = 0.0f;
            if (std::abs(col - 40) <= 1 && std::abs(row - 40) <= 1) {
                expected = ninth;
            } else if (col == 0 && row == 5) {
                expected = 9.0f;
            } else if (col == 1 && std::abs(row - 5) <= 1) {
                expected = ninth;
            }
            ASSERT_EQ(Period(gen, col, row), expected) << col << "," << row;
        }
    }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a period file in memory: 8 magic bytes, six 32-bit integers and then one byte per cell,
// row by row, in tenths of a pixel. Nothing ties the size fields to the number of cells, which is
// how the damaged files are made. The magic must have at least 8 characters.
std::vector<uint8_t> FrqFile(int32_t step, int32_t width, int32_t height, const std::vector<uint8_t>& cells,
                             const char* magic = "FRQIMG00") {
    std::vector<uint8_t> bytes(magic, magic + 8);
    for (const int32_t v : {2, 2, step, step, width, height}) {
        for (int b = 0; b < 4; ++b) {
            // Writes the lowest byte first. The cast to unsigned gives negative sizes a defined
            // bit pattern: -4 becomes FC FF FF FF.
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
        }
    }
    bytes.insert(bytes.end(), cells.begin(), cells.end());
    return bytes;
}

TEST_F(RidgeGeneratorTest, FrequencyFilePlacesItsFirstCellAtTheMargin) {
    const std::string path = OutputPath("ridge/periods.frqmap");
    WriteFile(path, FrqFile(4, 3, 2, {50, 60, 70, 80, 90, 100}));
    RidgePatternGenerator gen(&field, &record);
    RandSeed(1);
    const uint64_t before = RandOutputCount();
    gen.GenerateFrequencyMap(10.0f, path.c_str());
    // The file replaces both the bumps and the noise, so the random stream stays where it was for
    // the seeds.
    EXPECT_EQ(RandOutputCount(), before) << "a custom map draws nothing";
    EXPECT_TRUE(gen.GetLastError().empty()) << gen.GetLastError();
    // The margin is 128 pixels, or 32 cells of 4. The file has three columns, so its fourth value,
    // 80, starts the second row.
    EXPECT_EQ(Period(gen, 32, 32), 50 * 0.1f);
    EXPECT_EQ(Period(gen, 34, 32), 70 * 0.1f);
    EXPECT_EQ(Period(gen, 32, 33), 80 * 0.1f);
    EXPECT_EQ(Period(gen, 34, 33), 100 * 0.1f);
    EXPECT_EQ(Period(gen, 35, 32), 0.0f) << "cells the file does not cover stay 0";
    EXPECT_EQ(Period(gen, 31, 32), 0.0f);
}

TEST_F(RidgeGeneratorTest, DamagedOrOversizedFrequencyFilesAreRefusedOrClipped) {
    const std::string path = OutputPath("ridge/damaged.frqmap");
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"wrong magic", FrqFile(4, 1, 1, {50}, "DIRIMG00"), false},
        {"wrong step", FrqFile(8, 1, 1, {50}), false},
        {"short payload", FrqFile(4, 4, 4, {50, 50, 50}), false},
        {"negative size", FrqFile(4, -4, 4, {}), false},
        {"short header", std::vector<uint8_t>{'F', 'R', 'Q'}, false},
        {"oversized", FrqFile(4, 100, 60, std::vector<uint8_t>(6000, 77)), true},
    };
    for (const auto& c : cases) {
        WriteFile(path, c.bytes);
        RidgePatternGenerator gen(&field, &record);
        gen.InitCells();
        EXPECT_EQ(gen.LoadFrequencyImage(path.c_str()), c.loads) << c.name;
        // A message is expected even for the oversized file, which does load: a caller must take
        // success from the return value, not from an empty message.
        EXPECT_FALSE(gen.GetLastError().empty()) << c.name;
        if (c.loads) {
            // 48 x 48 cells fit from the margin (80 - 32); the rest is ignored.
            EXPECT_EQ(Period(gen, 79, 79), 77 * 0.1f);
            EXPECT_EQ(Period(gen, 31, 31), 0.0f);
        } else {
            // A refused file must leave no partial data behind, not even the three cells that the
            // short payload does contain.
            EXPECT_EQ(Period(gen, 32, 32), 0.0f) << c.name;
        }
    }
    RidgePatternGenerator gen(&field, &record);
    EXPECT_FALSE(gen.LoadFrequencyImage(OutputPath("ridge/missing.frqmap").c_str()));
}

TEST_F(RidgeGeneratorTest, RandomSeedsDrawOncePerInteriorPixel) {
    RidgePatternGenerator gen(&field, &record);
    const int w = g_CanvasWidth;
    const int h = g_CanvasHeight;
    RandSeed(21);
    const uint64_t before = RandOutputCount();
    gen.InitSeeds(0.002, nullptr);
    // A border of 33 pixels is left out on each side: 254 x 254 = 64516 draws on this canvas.
    EXPECT_EQ(RandOutputCount() - before, static_cast<uint64_t>((w - 66) * (h - 66)));

    RandSeed(21);
    int seeds = 0;
    // Replays the stream in the order in which InitSeeds uses it, rows outside and columns inside;
    // another order would put the seeds elsewhere.
    for (int y = 33; y <= h - 34; ++y) {
        for (int x = 33; x <= w - 34; ++x) {
            const bool seed = RandUniform() < 0.002;
            seeds += seed;
            ASSERT_EQ(gen.GetCanvas()[y * w + x], seed ? 255.0f : 0.0f) << x << "," << y;
            // The image is the inverse of the canvas: a seed is 255 on the canvas and 0, black, in
            // the image.
            ASSERT_EQ(gen.ridgeImage.GetPixel(y, x), seed ? 0 : 255);
        }
    }
    EXPECT_GT(seeds, 10);
    EXPECT_EQ(gen.GetCanvas()[32 * w + 100], 0.0f);

    // No random seed: exactly one, in the middle.
    gen.InitSeeds(0.0, nullptr);
    int count = 0;
    for (int i = 0; i < w * h; ++i) {
        count += gen.GetCanvas()[i] != 0.0f;
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(gen.GetCanvas()[(h / 2) * w + w / 2], 255.0f);
}

TEST_F(RidgeGeneratorTest, SeedImagePixelsLandAtTheSeedOffset) {
    CBmpImage image(8, 4);
    for (int i = 0; i < image.pixelCount; ++i) {
        image.pixels[i] = static_cast<uint8_t>(200 - 3 * i);  // distinct values: a shift or transpose fails
    }
    const std::string path = OutputPath("ridge/seeds.png");
    ASSERT_TRUE(image.SavePng(path.c_str()));
    RidgePatternGenerator gen(&field, &record);
    // With a seed image the density is not used. At 0.5, random seeds would show up in the empty
    // pixels checked beside the image.
    gen.InitSeeds(0.5, path.c_str());
    EXPECT_TRUE(gen.GetLastError().empty());
    const int m = 130;  // 128 + 500 / 250
    const int w = g_CanvasWidth;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 8; ++j) {
            // The canvas takes the inverse of the file, so dark pixels in the seed image are
            // strong seeds.
            EXPECT_EQ(gen.GetCanvas()[(m + i) * w + m + j], 255.0f - image.GetPixel(i, j));
        }
    }
    EXPECT_EQ(gen.GetCanvas()[(m - 1) * w + m], 0.0f);
    EXPECT_EQ(gen.GetCanvas()[m * w + m + 8], 0.0f);
}

TEST_F(RidgeGeneratorTest, OversizedSeedImageIsClippedToTheCanvas) {
    CBmpImage image;
    image.Create(400, 300, 0);  // reaches past the 320 x 320 canvas from offset 130
    const std::string path = OutputPath("ridge/big-seeds.png");
    ASSERT_TRUE(image.SavePng(path.c_str()));
    RidgePatternGenerator gen(&field, &record);
    gen.InitSeeds(0.0, path.c_str());
    // Clipping is reported in the error text, yet the part that fits, 190 x 190 pixels, is still
    // placed.
    EXPECT_NE(gen.GetLastError().find("does not fit"), std::string::npos) << gen.GetLastError();
    const int w = g_CanvasWidth;
    EXPECT_EQ(gen.GetCanvas()[319 * w + 319], 255.0f);
    EXPECT_EQ(gen.GetCanvas()[129 * w + 319], 0.0f);
}

TEST_F(RidgeGeneratorTest, GrowthWithoutSeedEndsWithAnError) {
    RidgePatternGenerator gen(&field, &record);
    RandSeed(2);
    gen.GenerateFrequencyMap(8.0f, nullptr);
    // A seed file that cannot be read leaves the canvas empty; the single middle seed belongs to
    // the case without a file.
    gen.InitSeeds(0.0, OutputPath("ridge/no-such-seeds.png").c_str());
    EXPECT_FALSE(gen.GetLastError().empty());
    EXPECT_FALSE(gen.Grow(nullptr, nullptr, 12, nullptr));
    // The empty canvas is noticed after the first pass, so one pass is counted.
    EXPECT_EQ(gen.GetPassCount(), 1);
    EXPECT_NE(gen.GetLastError().find("no seed"), std::string::npos) << gen.GetLastError();
}

TEST_F(RidgeGeneratorTest, GrowthThatNeverSaturatesIsBounded) {
    // Faint seeds under a keep image of 255: the canvas never changes and never saturates.
    CBmpImage seeds;
    // Grey 200 becomes a canvas value of 55, far from the 255 that counts as saturated.
    seeds.Create(16, 16, 200);
    CBmpImage keep(16, 16);
    const std::string seedPath = OutputPath("ridge/faint-seeds.png");
    const std::string keepPath = OutputPath("ridge/keep-all.png");
    ASSERT_TRUE(seeds.SavePng(seedPath.c_str()));
    ASSERT_TRUE(keep.SavePng(keepPath.c_str()));
    RidgePatternGenerator gen(&field, &record);
    RandSeed(2);
    gen.GenerateFrequencyMap(8.0f, nullptr);
    gen.InitSeeds(0.0, seedPath.c_str());
    // Only the 16 x 16 pixels under the keep image are held; the rest of the canvas is empty, so
    // the faint square spreads a little and fades without ever reaching 255.
    EXPECT_FALSE(gen.Grow(nullptr, nullptr, 12, keepPath.c_str()));
    // Convergence needs a saturated pixel, so without this limit the growth would have no end.
    EXPECT_EQ(gen.GetPassCount(), RidgePatternGenerator::kMaxPassesWithoutSaturation);
    EXPECT_NE(gen.GetLastError().find("no pixel saturated"), std::string::npos) << gen.GetLastError();
}

TEST_F(RidgeGeneratorTest, UnreadableKeepImageStopsBeforeAnyPass) {
    RidgePatternGenerator gen(&field, &record);
    RandSeed(2);
    gen.GenerateFrequencyMap(8.0f, nullptr);
    gen.InitSeeds(0.001, nullptr);
    EXPECT_FALSE(gen.Grow(nullptr, nullptr, 12, OutputPath("ridge/no-such-keep.png").c_str()));
    // The keep image is read before the first pass, so no pass is counted.
    EXPECT_EQ(gen.GetPassCount(), 0);
    EXPECT_FALSE(gen.GetLastError().empty());
}

TEST_F(RidgeGeneratorTest, UnchangingCountConvergesFifteenPassesLater) {
    // Whole seeds under a keep image of 255 never change: the count is the same from pass 1, so
    // pass 2 has zero growth and the growth ends 15 passes after it.
    CBmpImage keep(g_CanvasWidth, g_CanvasHeight);
    const std::string keepPath = OutputPath("ridge/keep-canvas.png");
    ASSERT_TRUE(keep.SavePng(keepPath.c_str()));
    RidgePatternGenerator gen(&field, &record);
    RandSeed(8);
    gen.GenerateFrequencyMap(8.0f, nullptr);
    gen.InitSeeds(0.001, nullptr);
    const std::vector<float> seeds(gen.GetCanvas(), gen.GetCanvas() + g_CanvasArea);
    EXPECT_TRUE(gen.Grow(nullptr, nullptr, 12, keepPath.c_str()));
    // Pass 1 compares with a count of 0 and so cannot converge; pass 2 is the first that can.
    EXPECT_EQ(gen.GetPassCount(), 2 + 15);
    EXPECT_TRUE(std::equal(seeds.begin(), seeds.end(), gen.GetCanvas()));
}

// Data for StopAfter: stopAt counts calls from 1, and the last two members are copies taken at
// that call, because the generator's own states and image can change afterwards.
struct SStopAfter {
    int calls = 0;
    int stopAt = 1;
    std::vector<int> statesSeen;
    CBmpImage imageSeen;
};

bool StopAfter(RidgePatternGenerator* gen, void* data) {
    auto* s = static_cast<SStopAfter*>(data);
    ++s->calls;
    if (s->calls == s->stopAt) {
        s->statesSeen.assign(gen->GetCellStates(), gen->GetCellStates() + g_GridWidth * g_GridHeight);
        s->imageSeen = gen->ridgeImage;
        return false;
    }
    return true;
}

TEST_F(RidgeGeneratorTest, CallbackStopsTheGrowthWithTheImageUpToDate) {
    RidgePatternGenerator gen(&field, &record);
    RandSeed(4);
    gen.GenerateFrequencyMap(8.0f, nullptr);
    gen.InitSeeds(0.001, nullptr);
    const CBmpImage seeds = gen.ridgeImage;
    SStopAfter stop;
    // A stop by the callback returns false, just as a failure does. The empty error text checked
    // at the end is what tells them apart.
    EXPECT_FALSE(gen.Grow(StopAfter, &stop, 12, nullptr));
    EXPECT_EQ(stop.calls, 1);
    EXPECT_EQ(gen.GetPassCount(), 1);
    // The image is already current when the callback runs and does not change once it has asked to
    // stop.
    EXPECT_EQ(stop.imageSeen, gen.ridgeImage);
    EXPECT_FALSE(gen.ridgeImage == seeds) << "the image shows the first pass";
    EXPECT_TRUE(gen.GetLastError().empty());
}

// The full-cell threshold: e x e x 10 / 64 saturated pixels (0 at 250 dpi, 2 at 500 dpi).
TEST_F(RidgeGeneratorTest, CellsFillAtTheResolutionsThreshold) {
    for (const int resolutionIndex : {0, 1}) {
        SetImageGeometryFromBlocks(16, 16, resolutionIndex);
        ridge_test::FillConstantField(&field, 0.3);
        const int e = GridCellSize(g_Resolution);
        // At 250 dpi one saturated pixel is enough to fill a cell; at 500 dpi it takes three.
        const int threshold = e * e * 10 / 64;
        RidgePatternGenerator gen(&field, &record);
        RandSeed(4);
        gen.GenerateFrequencyMap(static_cast<float>(g_Resolution) * 0.016f, nullptr);
        gen.InitSeeds(0.004, nullptr);
        SStopAfter stop;
        stop.stopAt = 2;
        EXPECT_FALSE(gen.Grow(StopAfter, &stop, 12, nullptr));
        // After the second pass the states still hold the update of the first one; rebuild the
        // first pass's per-cell counts from a fresh growth stopped at once.
        RidgePatternGenerator first(&field, &record);
        // The same seed and the same calls repeat the first pass exactly, so its image can stand
        // for the one the other generator has already overwritten.
        RandSeed(4);
        first.GenerateFrequencyMap(static_cast<float>(g_Resolution) * 0.016f, nullptr);
        first.InitSeeds(0.004, nullptr);
        SStopAfter once;
        first.Grow(StopAfter, &once, 12, nullptr);
        int full = 0;
        for (int row = 0; row < g_GridHeight; ++row) {
            for (int col = 0; col < g_GridWidth; ++col) {
                int saturated = 0;
                for (int y = row * e; y < row * e + e; ++y) {
                    for (int x = col * e; x < col * e + e; ++x) {
                        // Black in the image means the canvas value is 255.
                        saturated += once.imageSeen.GetPixel(y, x) == 0;
                    }
                }
                // A cell that filled in the first pass is at -1, its first age; the others are
                // back at 0.
                const int expected = saturated > threshold ? -1 : 0;
                full += expected == -1;
                ASSERT_EQ(stop.statesSeen[row * g_GridWidth + col], expected) << col << "," << row;
            }
        }
        // Makes sure that full cells occurred at all; otherwise the loop could pass with nothing
        // but zeros.
        EXPECT_GT(full, 0) << "resolution " << g_Resolution;
    }
}

}  // namespace
