// Whole growths: the pass and block counts of the growth rules, bit-identical vector paths, and
// grown patterns that follow their orientation and period maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/SDirMapParams.h"
#include "engine/ridge/GaborFilter.h"
#include "engine/ridge/RidgePatternGenerator.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "foundation/simd/VectorPath.h"
#include "tests/engine/ridge/RidgeTestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::OutputPath;
using ridge_test::SPoint;

// What one reference growth leaves behind, for comparison with the generator's pass count, block
// count, canvas and cell states.
struct SReferenceGrowth {
    int passes = 0;
    long long blocks = 0;
    std::vector<float> canvas;
    std::vector<int> states;  // of the cells after the last pass
};

// The growth loop written from its rules over the plain filtering pass (which copies the whole
// canvas and tests every support pixel by pixel).
SReferenceGrowth ReferenceGrow(RidgePatternGenerator& gen, const std::vector<float>& seeds, int maxExtra) {
    const SGaborGeometry g = CurrentGaborGeometry();
    // Fresh entries take over only the angle and period, so no kernel built by the generator under
    // test can leak into the reference. The row pointers point into this vector, which must not be
    // resized while they are in use.
    std::vector<GaborFilterEntry> store(static_cast<size_t>(g.gridWidth) * g.gridHeight);
    std::vector<GaborFilterEntry*> rows;
    for (int row = 0; row < g.gridHeight; ++row) {
        rows.push_back(store.data() + static_cast<size_t>(row) * g.gridWidth);
        for (int col = 0; col < g.gridWidth; ++col) {
            rows.back()[col].theta = gen.Cell(col, row).theta;
            rows.back()[col].period = gen.Cell(col, row).period;
        }
    }
    SReferenceGrowth out;
    out.canvas = seeds;
    std::vector<float> work(seeds.size());
    std::vector<int> states(store.size(), 0);
    const int e = g.cellSide;
    // Integer division gives 0, 2 and 10 for cells of 2, 4 and 8 pixels. A cell counts as full
    // only above this number.
    const int full = e * e * 10 / 64;
    // -1 means not yet converged; from 0 up it is the number of passes still to run.
    int countdown = -1;
    long long previous = 0;
    // Call this only for seeds from which Grow has succeeded: the loop ends through convergence
    // alone, and that needs at least one saturated pixel.
    for (;;) {
        out.blocks +=
            GaborFilterPass(g, rows.data(), out.canvas.data(), work.data(), states.data(), maxExtra, nullptr);
        ++out.passes;
        long long n = 0;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                // For a canvas value v of 0 to 255 the complement's low byte is 255 - v, with v
                // truncated first. So 255 gives 0 and counts as saturated, while 254.9 gives 1 and
                // does not.
                const uint8_t ridge = static_cast<uint8_t>(~static_cast<int>(out.canvas[y * g.width + x]));
                int& state = states[(y / e) * g.gridWidth + x / e];
                if (ridge == 0) {
                    ++n;
                    // A state of 0 or more is this pass's count of saturated pixels in the cell. A
                    // negative state is an age and must not be counted up, but the cell's pixels
                    // still enter the total n.
                    if (state >= 0) {
                        ++state;
                    }
                }
            }
        }
        for (int& s : states) {
            if (s >= 0) {
                // A full cell starts its age at -1 and the others start the next count from 0.
                // Later passes lower the age by one down to -maxExtra, so maxExtra 4 gives -1, -2,
                // -3, -4, and maxExtra 1 stays at -1 from the start.
                s = s > full ? -1 : 0;
            } else if (s > -maxExtra) {
                --s;
            }
        }
        // Converged when the saturated count grew by less than 0.7 percent of itself: from 9940 to
        // 10000 is 0.006 and starts the countdown. The test for n > 0 keeps an empty canvas from
        // dividing by zero. On the first saturated pass previous is 0 and the quotient is 1, so
        // that pass cannot converge. The float casts are part of the rule, because rounding could
        // move the deciding pass.
        if (countdown == -1 && n > 0 &&
            (static_cast<float>(n) - static_cast<float>(previous)) / static_cast<float>(n) < 0.007) {
            countdown = 15;
        }
        previous = n;
        if (countdown != -1) {
            // The pass that starts the countdown already lowers it from 15 to 14, so the growth
            // ends exactly 15 passes after that one.
            if (countdown-- == 0) {
                out.states = states;
                return out;
            }
        }
    }
}

class RidgeGrowthTest : public ::testing::Test {
  protected:
    // The geometry lives in globals which size the grid and the canvas, so it is set before a test
    // fills the field or makes a generator.
    void SetUp() override { SetImageGeometryFromBlocks(16, 16, 1); }
    CDirMat field;
    SDirMapParams record;
};

TEST_F(RidgeGrowthTest, PassAndBlockCountsFollowTheGrowthRules) {
    ridge_test::FillZeroPoleField(&field, {{40, 34}}, {{52, 56}});
    record.nc = 1;
    record.nd = 1;
    // The record repeats the poles of the field in cell coordinates, x as column and y as row, so
    // that the period map and the orientations describe the same pattern.
    record.cx1 = 40, record.cy1 = 34, record.dx1 = 52, record.dy1 = 56;
    for (const int maxExtra : {12, 4}) {
        RidgePatternGenerator gen(&field, &record);
        RandSeed(1234);
        gen.GenerateFrequencyMap(7.0f, nullptr);
        gen.InitSeeds(0.0015, nullptr);
        // Grow works on the canvas in place, so the seeds are copied out before it runs; both the
        // reference and the second growth start from this copy.
        const std::vector<float> seeds(gen.GetCanvas(), gen.GetCanvas() + g_CanvasArea);
        ASSERT_TRUE(gen.Grow(nullptr, nullptr, maxExtra, nullptr));
        const SReferenceGrowth ref = ReferenceGrow(gen, seeds, maxExtra);
        EXPECT_EQ(gen.GetPassCount(), ref.passes) << maxExtra;
        EXPECT_EQ(gen.GetFilteredBlockCount(), ref.blocks) << maxExtra;
        EXPECT_EQ(std::memcmp(gen.GetCanvas(), ref.canvas.data(), ref.canvas.size() * sizeof(float)), 0)
            << maxExtra;
        for (int i = 0; i < g_CanvasArea; ++i) {
            ASSERT_EQ(gen.ridgeImage.pixels[i], 255 - static_cast<int>(ref.canvas[i]))
                << "the image ends current";
        }
        // Convergence is possible from pass 2 at the earliest, and 15 more passes follow, so 17 is
        // the shortest growth.
        EXPECT_GT(ref.passes, 16);
        // Freezing means far fewer blocks than passes x cells.
        EXPECT_LT(ref.blocks, static_cast<long long>(ref.passes) * g_GridWidth * g_GridHeight);
        // A second growth from the same seeds, with the kernels the first one built.
        std::memcpy(gen.GetCanvas(), seeds.data(), seeds.size() * sizeof(float));
        // Only the canvas was put back. Equal results therefore show that Grow resets the cell
        // states and the pass count itself, and that kept kernels give the same bits as new ones.
        ASSERT_TRUE(gen.Grow(nullptr, nullptr, maxExtra, nullptr));
        EXPECT_EQ(gen.GetPassCount(), ref.passes) << "regrown " << maxExtra;
        EXPECT_EQ(std::memcmp(gen.GetCanvas(), ref.canvas.data(), ref.canvas.size() * sizeof(float)), 0)
            << "regrown " << maxExtra;
    }
}

// Checks after every pass that the watched ridge image is 255 - canvas.
struct SWatch {
    int passes = 0;
    // Counts passes with a wrong image, not wrong pixels: the callback leaves its loop at the
    // first difference.
    int staleImages = 0;
};

bool WatchEveryPass(RidgePatternGenerator* gen, void* data) {
    auto* watch = static_cast<SWatch*>(data);
    ++watch->passes;
    const float* canvas = gen->GetCanvas();
    for (int i = 0; i < g_CanvasArea; ++i) {
        if (gen->ridgeImage.pixels[i] != 255 - static_cast<int>(canvas[i])) {
            ++watch->staleImages;
            break;
        }
    }
    // Returning true lets the growth go on, so watching must not change its result.
    return true;
}

TEST_F(RidgeGrowthTest, GrowthsAtEveryCellSideFollowTheRules) {
    struct SCase {
        int resolutionIndex;  // cells of 2, 4 and 8 pixels
        int maxExtra;
        bool watched;
    };
    // With maxExtra 1 a full cell reaches its final age at once; with 12 it ages over several
    // passes. Growths with and without a callback are mixed in, since both must obey the same
    // rules.
    const SCase cases[] = {{0, 12, true}, {0, 1, false}, {1, 1, true}, {1, 12, true}, {2, 12, false}};
    for (const SCase& c : cases) {
        SetImageGeometryFromBlocks(8, 8, c.resolutionIndex);
        // Positions are fractions of the grid, which keeps the poles inside it at every
        // resolution.
        ridge_test::FillZeroPoleField(&field, {{g_GridWidth * 0.45, g_GridHeight * 0.4}},
                                      {{g_GridWidth * 0.6, g_GridHeight * 0.65}});
        RidgePatternGenerator gen(&field, &record);
        RandSeed(31);
        // Scales the period with the resolution: 4.5 pixels at 250 dpi, 9 at 500 and 18 at 1000.
        gen.GenerateFrequencyMap(static_cast<float>(g_Resolution) * 0.018f, nullptr);
        gen.InitSeeds(0.002, nullptr);
        const std::vector<float> seeds(gen.GetCanvas(), gen.GetCanvas() + g_CanvasArea);
        SWatch watch;
        ASSERT_TRUE(gen.Grow(c.watched ? WatchEveryPass : nullptr, &watch, c.maxExtra, nullptr));
        const SReferenceGrowth ref = ReferenceGrow(gen, seeds, c.maxExtra);
        const std::string name =
            std::to_string(g_Resolution) + " dpi, maxExtra " + std::to_string(c.maxExtra);
        EXPECT_EQ(gen.GetPassCount(), ref.passes) << name;
        EXPECT_EQ(gen.GetFilteredBlockCount(), ref.blocks) << name;
        EXPECT_EQ(std::memcmp(gen.GetCanvas(), ref.canvas.data(), ref.canvas.size() * sizeof(float)), 0)
            << name;
        // The states must match after the last pass too, so the generator has to finish its state
        // update before it returns.
        EXPECT_TRUE(std::equal(ref.states.begin(), ref.states.end(), gen.GetCellStates())) << name;
        // The watch pointer is passed in every case, but without a callback nothing may touch it
        // and its count stays 0.
        EXPECT_EQ(watch.passes, c.watched ? ref.passes : 0) << name;
        EXPECT_EQ(watch.staleImages, 0) << name;
    }
}

// Stops a growth after a number of passes.
bool StopAfterPasses(RidgePatternGenerator* gen, void* passes) {
    // With a limit of 8 the growth goes on while the count is 7 or less and stops once it is 8.
    return gen->GetPassCount() < *static_cast<int*>(passes);
}

TEST_F(RidgeGrowthTest, EveryVectorPathGrowsTheSameBits) {
    for (const int resolutionIndex : {1, 2}) {  // 4 x 4 and 8 x 8 blocks
        SetImageGeometryFromBlocks(16, 16, resolutionIndex);
        ridge_test::FillZeroPoleField(&field, {{38, 30}, {42, 40}}, {{20, 60}, {62, 58}});
        std::vector<float> first;
        for (const EVectorPath path : kAllVectorPaths) {
            if (!VectorPathAvailable(path)) {
                continue;
            }
            // Declared before the generator and held to the end of the loop body, so the map, the
            // seeds and the growth all run while this path is selected.
            const CScopedVectorPath onPath(path);
            RidgePatternGenerator gen(&field, &record);
            RandSeed(77);
            gen.GenerateFrequencyMap(static_cast<float>(g_Resolution) * 0.016f, nullptr);
            gen.InitSeeds(0.001, nullptr);
            // Whole growths at 500 dpi; the first passes at 1000 dpi, where the plain loops are slow.
            int passes = resolutionIndex == 1 ? 1000 : 8;
            // The result is not checked, because a growth stopped by its callback returns false
            // although nothing failed.
            gen.Grow(StopAfterPasses, &passes, 12, nullptr);
            const std::vector<float> canvas(gen.GetCanvas(), gen.GetCanvas() + g_CanvasArea);
            for (int i = 0; i < g_CanvasArea; ++i) {
                ASSERT_EQ(gen.ridgeImage.pixels[i], 255 - static_cast<int>(canvas[i]))
                    << "the watched image follows every pass, path " << static_cast<int>(path) << " at "
                    << g_Resolution << " dpi";
            }
            // The first available path supplies the reference; the later ones must match it bit
            // for bit.
            if (first.empty()) {
                first = canvas;
            } else {
                EXPECT_EQ(std::memcmp(first.data(), canvas.data(), canvas.size() * sizeof(float)), 0)
                    << "path " << static_cast<int>(path) << " at " << g_Resolution << " dpi";
            }
        }
    }
}

// A growth builds all its cells' kernels at once, in runs over the vector lanes: each cell must get
// the kernels BuildGaborKernels gives it, for periods of every size, the clamps and NaN.
TEST_F(RidgeGrowthTest, GrowthKernelsAreThoseOfTheBuilderOnEveryPath) {
    ridge_test::FillConstantField(&field, 0.3);
    for (const EVectorPath path : kAllVectorPaths) {
        if (!VectorPathAvailable(path)) {
            continue;
        }
        const CScopedVectorPath onPath(path);
        RidgePatternGenerator gen(&field, &record);
        RandSeed(5);
        gen.GenerateFrequencyMap(9.0f, nullptr);
        gen.InitSeeds(0.002, nullptr);
        const SGaborGeometry& g = gen.Geometry();
        for (int row = 0; row < g.gridHeight; ++row) {
            for (int col = 0; col < g.gridWidth; ++col) {
                const int i = row * g.gridWidth + col;
                GaborFilterEntry& cell = gen.Cell(col, row);
                // Cell 0 gets NaN, cell 17 gets 3.9 and cell 18 gets 5.8; the ordinary periods run
                // from 4.0 to 32.9. Neighbouring cells thus mix ordinary and special periods
                // within one run of lanes. This must come after GenerateFrequencyMap, which would
                // overwrite the values.
                cell.period = i % 23 == 0 ? std::nanf("") : i % 17 == 0 ? 3.9f : 4.0f + 0.1f * (i % 290);
                // The angles start below -pi and climb through many full turns, so the kernels are
                // also compared for angles far outside one turn.
                cell.theta = -3.4f + 0.0371f * static_cast<float>(i);
            }
        }
        // One pass is enough, since the kernels are built before filtering needs them.
        int passes = 1;
        gen.Grow(StopAfterPasses, &passes, 12, nullptr);
        for (int row = 0; row < g.gridHeight; ++row) {
            for (int col = 0; col < g.gridWidth; ++col) {
                const GaborFilterEntry& cell = gen.Cell(col, row);
                int taps = 0;
                // The call without buffers is used only for the number of taps; the second call
                // fills four kernels of that length, laid end to end in one vector.
                BuildGaborKernels(&cell, nullptr, nullptr, nullptr, nullptr, &taps);
                ASSERT_EQ(cell.size, taps);
                std::vector<float> k(4 * taps);
                BuildGaborKernels(&cell, k.data(), k.data() + taps, k.data() + 2 * taps, k.data() + 3 * taps,
                                  &taps);
                const float* got[4] = {cell.rowKernelCos, cell.colKernelCos, cell.rowKernelSin,
                                       cell.colKernelSin};
                for (int part = 0; part < 4; ++part) {
                    ASSERT_EQ(std::memcmp(got[part], k.data() + part * taps, taps * sizeof(float)), 0)
                        << VectorPathName(path) << " cell " << col << ", " << row << " kernel " << part;
                }
            }
        }
    }
}

// Ridge direction of a region: the image changes least when shifted along its ridges.
double RidgeDirection(const CBmpImage& image, int x0, int y0, int x1, int y1) {
    // The shift has to stay well below the ridge period. A shift of a whole period across the
    // ridges would lay each ridge on the next and look as good as one along them; 5 pixels is over
    // half of the period of 8 used here.
    const double shift = 5.0;
    double best = 0.0;
    double bestCost = 1e300;
    // Half a turn in 360 steps covers every ridge direction, at about 0.0087 radians a step.
    for (int step = 0; step < 360; ++step) {
        const double a = step * M_PI / 360;
        const double dx = shift * std::cos(a);
        const double dy = -shift * std::sin(a);  // y down
        // floor rather than truncation keeps fx and fy within 0..1 for negative shifts too: -2.3
        // becomes -3 and 0.7.
        const int ix = static_cast<int>(std::floor(dx));
        const int iy = static_cast<int>(std::floor(dy));
        const double fx = dx - ix;
        const double fy = dy - iy;
        double cost = 0.0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // The reads reach up to 5 pixels left and above, 6 right and 1 below, so the
                // region must keep that distance from the image border.
                const double p00 = image.GetPixel(y + iy, x + ix), p10 = image.GetPixel(y + iy, x + ix + 1);
                const double p01 = image.GetPixel(y + iy + 1, x + ix),
                             p11 = image.GetPixel(y + iy + 1, x + ix + 1);
                // Bilinear value of the image at the shifted place; the cost sums its squared
                // differences from the unshifted pixels.
                const double moved =
                    (p00 * (1 - fx) + p10 * fx) * (1 - fy) + (p01 * (1 - fx) + p11 * fx) * fy;
                cost += (image.GetPixel(y, x) - moved) * (image.GetPixel(y, x) - moved);
            }
        }
        if (cost < bestCost) {
            bestCost = cost;
            best = a;
        }
    }
    return best;
}

double AngleDifference(double a, double b) {
    double d = std::fmod(a - b, M_PI);
    if (d < 0) {
        d += M_PI;
    }
    return std::fmin(d, M_PI - d);
}

TEST_F(RidgeGrowthTest, RidgesFollowTheOrientationField) {
    for (const double theta : {0.0, 0.5, 1.3, 2.4}) {
        ridge_test::FillConstantField(&field, theta);
        RidgePatternGenerator gen(&field, &record);
        RandSeed(6);
        gen.GenerateFrequencyMap(8.0f, nullptr);
        gen.InitSeeds(0.002, nullptr);
        ASSERT_TRUE(gen.Grow(nullptr, nullptr, 12, nullptr));
        const double found = RidgeDirection(gen.ridgeImage, 100, 100, 220, 220);
        EXPECT_LT(AngleDifference(found, theta), 0.06) << "theta " << theta << " found " << found;
        gen.ridgeImage.SavePng(
            OutputPath("ridge/constant-" + std::to_string(theta).substr(0, 3) + ".png").c_str());
    }
}

// Mean distance between ridge starts along one column: the ridge period of horizontal ridges.
double MeasuredPeriod(const CBmpImage& image, int y0, int y1) {
    int starts = 0;
    int first = -1;
    int last = -1;
    for (int x = 110; x < 210; x += 10) {
        for (int y = y0; y < y1; ++y) {
            // A ridge starts where a light pixel is followed by a dark one below it. Reading y - 1
            // means y0 must be at least 1.
            if (image.GetPixel(y, x) < 128 && image.GetPixel(y - 1, x) >= 128) {
                if (x == 110) {
                    first = first < 0 ? y : first;
                    last = y;
                    ++starts;
                }
            }
        }
    }
    // Starts at 45, 51 and 57 give 12 / 2 = 6. Fewer than two starts give 0, which fails the
    // callers' tolerances.
    return starts > 1 ? static_cast<double>(last - first) / (starts - 1) : 0.0;
}

TEST_F(RidgeGrowthTest, RidgeFrequencyFollowsThePeriodMap) {
    ridge_test::FillConstantField(&field, 0.0);  // horizontal ridges
    RidgePatternGenerator gen(&field, &record);
    RandSeed(9);
    gen.GenerateFrequencyMap(8.0f, nullptr);
    for (int row = 0; row < g_GridHeight; ++row) {
        for (int col = 0; col < g_GridWidth; ++col) {
            // Set after the map is generated and before the growth, which builds its kernels from
            // these values. The halves meet at canvas row 160.
            gen.Cell(col, row).period = row < g_GridHeight / 2 ? 6.0f : 12.0f;
        }
    }
    gen.InitSeeds(0.002, nullptr);
    ASSERT_TRUE(gen.Grow(nullptr, nullptr, 12, nullptr));
    gen.ridgeImage.SavePng(OutputPath("ridge/periods-6-12.png").c_str());
    // Both measured windows stay 20 pixels away from the border between the halves, where the two
    // periods mix.
    EXPECT_NEAR(MeasuredPeriod(gen.ridgeImage, 40, 140), 6.0, 0.6);
    EXPECT_NEAR(MeasuredPeriod(gen.ridgeImage, 180, 280), 12.0, 1.2);
}

// Cores and deltas are in cells, column first. Each case has as many deltas as cores, and the code
// that fills the record relies on that when it indexes deltas by the number of cores.
struct SClassCase {
    const char* name;
    int fClass;
    std::vector<SPoint> cores;
    std::vector<SPoint> deltas;
};

// One grown pattern per class on the smallest sensor canvas, written to be looked at.
TEST(RidgeGrowthClasses, GrowAFingerprintOfEveryClass) {
    SetImageGeometry(0, 1);  // 512 x 592 canvas, 128 x 148 cells
    const SClassCase cases[] = {
        {"arch", 0, {}, {}},
        {"left-loop", 1, {{62, 62}}, {{82, 92}}},
        {"right-loop", 2, {{66, 62}}, {{46, 92}}},
        {"whorl", 3, {{62, 58}, {66, 70}}, {{40, 94}, {90, 92}}},
        {"tented-arch", 4, {{64, 64}}, {{64, 84}}},
    };
    for (const SClassCase& c : cases) {
        CDirMat field;
        SDirMapParams record;
        record.fClass = c.fClass;
        record.nc = static_cast<int>(c.cores.size());
        record.nd = static_cast<int>(c.deltas.size());
        if (record.nc > 0) {
            record.cx1 = static_cast<int>(c.cores[0].col), record.cy1 = static_cast<int>(c.cores[0].row);
            record.dx1 = static_cast<int>(c.deltas[0].col), record.dy1 = static_cast<int>(c.deltas[0].row);
        }
        if (record.nc > 1) {
            record.cx2 = static_cast<int>(c.cores[1].col), record.cy2 = static_cast<int>(c.cores[1].row);
            record.dx2 = static_cast<int>(c.deltas[1].col), record.dy2 = static_cast<int>(c.deltas[1].row);
        }
        // An arch has neither core nor delta, so its orientations come from a separate field
        // function instead of from poles.
        if (record.nd == 0) {
            ridge_test::FillArchField(&field, 30);
        } else {
            ridge_test::FillZeroPoleField(&field, c.cores, c.deltas);
        }
        RidgePatternGenerator gen(&field, &record);
        RandSeed(2024 + c.fClass);
        gen.GenerateFrequencyMap(9.0f, nullptr);
        gen.InitSeeds(0.0008, nullptr);
        // EXPECT rather than ASSERT, so that a failing class still leaves its picture and the
        // later classes are grown as well.
        EXPECT_TRUE(gen.Grow(nullptr, nullptr, 12, nullptr)) << c.name;
        EXPECT_TRUE(
            gen.ridgeImage.SavePng(OutputPath(std::string("ridge/class-") + c.name + ".png").c_str()));
        // The period map as grey levels (ten times the period), one cell per pixel.
        CBmpImage periods(g_GridWidth, g_GridHeight);
        for (int row = 0; row < g_GridHeight; ++row) {
            for (int col = 0; col < g_GridWidth; ++col) {
                // A period of 9.0 becomes grey level 90. Values must stay at or below 25.5 to fit
                // one byte.
                periods.SetPixel(row, col, static_cast<uint8_t>(std::lround(gen.Cell(col, row).period * 10)));
            }
        }
        periods.SavePng(OutputPath(std::string("ridge/periods-") + c.name + ".png").c_str());
        // Ridge and valley pixels both cover a good part of the output area.
        int dark = 0;
        // Only the output area inside the margin is counted, so that the canvas border does not
        // shift the fraction.
        const int m = CanvasMargin(g_Resolution);
        for (int y = m; y < m + g_OutputHeight; ++y) {
            for (int x = m; x < m + g_OutputWidth; ++x) {
                dark += gen.ridgeImage.GetPixel(y, x) < 128;
            }
        }
        const double fraction = static_cast<double>(dark) / (g_OutputWidth * g_OutputHeight);
        EXPECT_GT(fraction, 0.3) << c.name;
        EXPECT_LT(fraction, 0.7) << c.name;
    }
}

}  // namespace
