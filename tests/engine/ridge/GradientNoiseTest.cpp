/*
 * Checks gradient noise against its random stream, hand-worked values and its vectorised grid. The
 * noise reads global permutation and gradient tables, which a test must fill first, either with
 * InitGradientNoise after RandSeed or by hand. The point function is checked first; the octave
 * sums are then compared with it, and the grid with the sums. Tests overwrite the shared tables,
 * so each one that evaluates noise sets them up itself.
 */
#include "engine/ridge/GradientNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/random/Random.h"

namespace {

TEST(GradientNoise, InitialisationFillsBothTablesFromTheStream) {
    RandSeed(4242);
    const uint64_t before = RandOutputCount();
    InitGradientNoise();
    // 767 is 2 x 256 + 255, which fits two draws for each gradient and a shuffle of 256 entries
    // with 255 swaps. A changed count would shift every later draw from the same seed.
    EXPECT_EQ(RandOutputCount() - before, 767u);

    int sorted[256];
    std::copy(g_NoisePermutation, g_NoisePermutation + 256, sorted);
    std::sort(sorted, sorted + 256);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(sorted[i], i);
    }
    // The repeated part lets a lookup add a second lattice index without wrapping. It runs two
    // entries past a second full copy, so entries 512 and 513 must equal 0 and 1.
    for (int k = 0; k < 258; ++k) {
        ASSERT_EQ(g_NoisePermutation[256 + k], g_NoisePermutation[k]) << k;
        ASSERT_EQ(g_NoiseGradients[256 + k].x, g_NoiseGradients[k].x) << k;
        ASSERT_EQ(g_NoiseGradients[256 + k].y, g_NoiseGradients[k].y) << k;
    }
    for (int i = 0; i < 256; ++i) {
        ASSERT_NEAR(std::hypot(g_NoiseGradients[i].x, g_NoiseGradients[i].y), 1.0, 1e-12);
    }

    // The first gradient is (2u - 1, 2v - 1) of the first two draws, x first, normalised.
    RandSeed(4242);
    const double ux = 2.0 * RandUniform() - 1.0;
    const double uy = 2.0 * RandUniform() - 1.0;
    EXPECT_DOUBLE_EQ(g_NoiseGradients[0].x, ux / std::sqrt(ux * ux + uy * uy));
    EXPECT_DOUBLE_EQ(g_NoiseGradients[0].y, uy / std::sqrt(ux * ux + uy * uy));

    // Same seed, same tables.
    int firstPermutation[kNoiseTableEntries];
    std::memcpy(firstPermutation, g_NoisePermutation, sizeof firstPermutation);
    RandSeed(4242);
    InitGradientNoise();
    EXPECT_EQ(std::memcmp(firstPermutation, g_NoisePermutation, sizeof firstPermutation), 0);
}

TEST(GradientNoise, KnownValuesWithHandMadeTables) {
    // Identity permutation; gradient b = (b, 0) or (0, b), so each corner is told apart.
    for (int i = 0; i < kNoiseTableEntries; ++i) {
        g_NoisePermutation[i] = i < 256 ? i : i - 256;
    }
    // First case: the corners get b = 0, 1, 1, 2 and the x offsets are 0.25 and -0.75. The weight
    // 3t^2 - 2t^3 is 0.15625 at 0.25, so the two rows blend to -0.1171875 and -0.0234375. At y =
    // 0.5 their mean is -0.0703125.
    const struct {
        double x, y;
        bool alongX;
        double expected;
    } cases[] = {
        {0.25, 0.5, true, -0.0703125},
        {0.25, 1.5, true, 0.0234375},
        {0.25, 0.5, false, -0.25},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < kNoiseTableEntries; ++i) {
            const double b = g_NoisePermutation[i] == i ? i : i - 256;
            g_NoiseGradients[i] = c.alongX ? SNoiseGradient{b, 0.0} : SNoiseGradient{0.0, b};
        }
        const double p[2] = {c.x, c.y};
        EXPECT_DOUBLE_EQ(GradientNoise2(p), c.expected) << c.x << "," << c.y;
    }
}

TEST(GradientNoise, ZeroOnTheLatticeAndBoundedSums) {
    RandSeed(7);
    InitGradientNoise();
    for (int y = 0; y < 40; y += 3) {
        for (int x = 0; x < 40; x += 7) {
            const double p[2] = {static_cast<double>(x), static_cast<double>(y)};
            // On a lattice point the nearest corner has a zero offset and the other corners have
            // zero weight.
            ASSERT_EQ(GradientNoise2(p), 0.0);
        }
    }
    EXPECT_EQ(FractalNoise2(0, 0, 0.7, 2), 0.0);
    EXPECT_EQ(TurbulenceNoise2(0, 0, 0.5, 3), 0.0);
    // Zero octaves is an empty sum, even away from the lattice.
    EXPECT_EQ(FractalNoise2(0.3, 0.4, 0.7, 0), 0.0);

    double largest = 0.0;
    bool varies = false;
    for (int i = 0; i < 4000; ++i) {
        const double p[2] = {0.013 * i, 0.0071 * i + 0.2};
        const double n = GradientNoise2(p);
        largest = std::max(largest, std::fabs(n));
        varies |= std::fabs(n) > 0.1;
    }
    EXPECT_TRUE(varies);
    for (int i = 0; i < 1000; ++i) {
        const double x = 0.013 * i;
        const double y = 0.0071 * i + 0.2;
        const double t = TurbulenceNoise2(x, y, 0.5, 3);
        ASSERT_GE(t, 0.0);
        // Three octaves at persistence 0.5 weigh 1 + 0.5 + 0.25 = 1.75 times the peak of one
        // octave.
        ASSERT_LE(t, 1.75 * largest + 1e-12);
        const double p0[2] = {x, y};
        const double p1[2] = {2 * x, 2 * y};
        ASSERT_DOUBLE_EQ(FractalNoise2(x, y, 0.7, 2), GradientNoise2(p0) + 0.7 * GradientNoise2(p1));
    }
}

TEST(GradientNoise, GridMatchesThePointFunctionBitForBit) {
    // The level map's grid at 250, 500 and 1000 dpi widths, a few rows of each, and small odd
    // grids; the ridge-period map's persistence too.
    struct SCase {
        const char* name;
        int w, h;
        double cellsX, cellsY, persistence;
        int octaves;
    } const cases[] = {{"500 dpi", 672, 816, 2.0, 2.0, 0.7, 3},    {"250 dpi", 336, 408, 2.0, 2.0, 0.7, 3},
                       {"1000 dpi", 1344, 1632, 2.0, 2.0, 0.7, 3}, {"odd", 37, 23, 3.0, 1.5, 0.5, 4},
                       {"one column", 1, 9, 2.0, 2.0, 0.7, 3},     {"no octave", 5, 4, 2.0, 2.0, 0.7, 0}};
    RandSeed(31);
    InitGradientNoise();
    for (const SCase& c : cases) {
        // Every eleventh row of the large grids: the full grids take a while under sanitizers.
        const int step = c.h > 100 ? 11 : 1;
        for (const EVectorPath path : kAllVectorPaths) {
            if (!VectorPathAvailable(path)) {
                EXPECT_THROW(
                    FractalNoiseGrid(c.w, c.h, c.cellsX, c.cellsY, c.persistence, c.octaves, nullptr, path),
                    std::invalid_argument);
                continue;
            }
            // The fill value makes a cell that was never written fail, including in the case
            // without octaves, where 0 must be stored.
            std::vector<double> grid(static_cast<size_t>(c.w) * c.h, -7.0);
            FractalNoiseGrid(c.w, c.h, c.cellsX, c.cellsY, c.persistence, c.octaves, grid.data(), path);
            for (int row = 0; row < c.h; row += step)
                for (int col = 0; col < c.w; ++col) {
                    const double expected =
                        FractalNoise2(c.cellsX * col / c.w, c.cellsY * row / c.h, c.persistence, c.octaves);
                    const double got = grid[static_cast<size_t>(row) * c.w + col];
                    // Comparing bytes also tells -0.0 from 0.0, which == would not. It needs the
                    // grid to round its coordinates exactly as the expression above does.
                    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                        << c.name << " " << VectorPathName(path) << " at " << col << "," << row;
                }
        }
    }
}

TEST(GradientNoise, RatioHelpers) {
    // The unit column fits the ratio plus one, limited to 0..1: -1/2 gives 0.5, while 1/2 gives
    // 1.5 and is cut to 1. The quotients are exact in binary, so plain equality works.
    const struct {
        double a, b, clamp, unit;
    } cases[] = {{5, 2, 1, 1}, {-5, 2, -1, 0}, {1, 2, 0.5, 1}, {-3, 2, -1, 0}, {-1, 2, -0.5, 0.5}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClampRatio(c.a, c.b), c.clamp) << c.a << "/" << c.b;
        EXPECT_EQ(ClampUnitRatio(c.a, c.b), c.unit) << c.a << "/" << c.b;
    }
    double v[2] = {3.0, -4.0};
    Normalize2(v);
    EXPECT_DOUBLE_EQ(v[0], 0.6);
    EXPECT_DOUBLE_EQ(v[1], -0.8);
}

}  // namespace
