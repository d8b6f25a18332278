#include "engine/ridge/GaborFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "engine/ridge/GaborFilterBlocks.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/simd/VectorPath.h"

namespace {

using gabor_detail::SBlockKernels;

GaborFilterEntry MakeEntry(float period, float theta) {
    GaborFilterEntry entry;
    entry.period = period;
    entry.theta = theta;
    BuildEntryKernels(&entry);
    return entry;
}

SBlockKernels KernelsOf(const GaborFilterEntry& e) {
    return {e.rowKernelCos, e.rowKernelSin, e.colKernelCos, e.colKernelSin, e.size};
}

// Distinct, irregular values per pixel so that a shifted, transposed or mirrored tap fails.
std::vector<float> PatternCanvas(int width, int height) {
    std::vector<float> canvas(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < canvas.size(); ++i) {
        const uint32_t hash = static_cast<uint32_t>(i) * 2654435761u;
        canvas[i] = static_cast<float>((hash >> 8) % 25600) * 0.01f - 20.0f;
    }
    return canvas;
}

// Kernels of any size with irregular, lopsided taps (no symmetry for a mirrored tap to hide
// behind), scaled so that most outputs on a PatternCanvas fall inside (0, 255), not on the clamp.
GaborFilterEntry ArbitraryEntry(int size, uint32_t seed) {
    GaborFilterEntry entry;
    entry.kernelBlock = std::make_unique<float[]>(4 * static_cast<size_t>(size));
    float* block = entry.kernelBlock.get();
    const float scale = 1.0f / static_cast<float>(size);
    for (int i = 0; i < 4 * size; ++i) {
        const uint32_t hash = (static_cast<uint32_t>(i) + 977u * seed) * 2654435761u;
        const float u = static_cast<float>((hash >> 9) % 2001) * 0.001f - 1.0f;  // [-1, 1]
        // Row and column cosine taps around +1 / size, sine taps around zero.
        const bool sine = (i / size) % 2 == 1;
        block[i] = (sine ? 0.3f * u : 0.6f + 0.5f * u) * scale;
    }
    entry.rowKernelCos = block;
    entry.rowKernelSin = block + size;
    entry.colKernelCos = block + 2 * size;
    entry.colKernelSin = block + 3 * size;
    entry.size = size;
    return entry;
}

// The plain filter written from its definition: row sums over columns in tap order, then
// column sums over rows in tap order, clamped to [0, 255].
void ReferenceBlock(const float* src, float* dst, int stride, const GaborFilterEntry& k, int x0, int y0,
                    int x1, int y1) {
    const int h = k.size / 2;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            float v = 0.0f;
            for (int j = 0; j < k.size; ++j) {
                const float* row = src + static_cast<ptrdiff_t>(y - h + j) * stride;
                float hc = 0.0f;
                float hs = 0.0f;
                for (int t = 0; t < k.size; ++t) {
                    hc += k.rowKernelCos[t] * row[x - h + t];
                    hs += k.rowKernelSin[t] * row[x - h + t];
                }
                v += k.colKernelCos[j] * hc - k.colKernelSin[j] * hs;
            }
            v = v < 0.0f ? 0.0f : v;
            dst[static_cast<ptrdiff_t>(y) * stride + x] = v > 255.0f ? 255.0f : v;
        }
    }
}

// The 2-D Gabor response in double precision, without the separable split.
double DirectGabor(const std::vector<float>& src, int stride, float period, float theta, int x, int y) {
    const double T = std::fmin(std::fmax(period, 4.0), 32.5);
    const double w = 2.0 * M_PI / T;
    const double sigma = 1.5 * T / std::sqrt(6.0 * std::log(10.0));
    int size = static_cast<int>(2 * T + 1);
    size += size % 2 == 0;
    size = std::min(size, 65);
    const int h = size / 2;
    double sum = 0.0;
    for (int dy = -h; dy <= h; ++dy) {
        for (int dx = -h; dx <= h; ++dx) {
            const double g = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            sum += g * std::cos(w * (dx * std::sin(theta) + dy * std::cos(theta))) *
                   src[static_cast<size_t>(y + dy) * stride + x + dx];
        }
    }
    return sum;
}

TEST(GaborKernels, SizeFollowsThePeriodWithinTheClamps) {
    const struct {
        float period;
        int size;
    } cases[] = {{3.0f, 9},   {4.0f, 9},   {4.4f, 9},   {5.0f, 11}, {10.0f, 21},
                 {15.0f, 31}, {32.5f, 65}, {40.0f, 65}, {0.0f, 9},  {std::nanf(""), 9}};
    for (const auto& c : cases) {
        GaborFilterEntry entry;
        entry.period = c.period;
        int size = -1;
        BuildGaborKernels(&entry, nullptr, nullptr, nullptr, nullptr, &size);
        EXPECT_EQ(size, c.size) << "period " << c.period;
        EXPECT_EQ(entry.size, 0) << "sizing alone builds nothing";
    }
}

TEST(GaborKernels, TapsMatchTheGaborFormula) {
    for (const float period : {4.0f, 7.3f, 10.0f, 32.5f}) {
        for (const float theta : {0.0f, 0.4f, -1.1f, 2.9f}) {
            const GaborFilterEntry e = MakeEntry(period, theta);
            const int h = e.size / 2;
            const double sigma = 1.5 * period / std::sqrt(6.0 * std::log(10.0));
            const double w = 2.0 * M_PI / period;
            const double fr = w * std::sin(theta);
            const double fc = w * std::cos(theta);
            for (int i = 0; i < e.size; ++i) {
                const int x = i - h;
                const double g = std::exp(-x * x / (2 * sigma * sigma));
                EXPECT_NEAR(e.rowKernelCos[i], g * std::cos(fr * x), 2e-5)
                    << period << " " << theta << " " << i;
                EXPECT_NEAR(e.rowKernelSin[i], g * std::sin(fr * x), 2e-5);
                EXPECT_NEAR(e.colKernelCos[i], g * std::cos(fc * x), 2e-5);
                EXPECT_NEAR(e.colKernelSin[i], g * std::sin(fc * x), 2e-5);
            }
            // Centre taps exactly 1 and 0; cosine even and sine odd around the centre.
            EXPECT_EQ(e.rowKernelCos[h], 1.0f);
            EXPECT_EQ(e.colKernelCos[h], 1.0f);
            EXPECT_EQ(e.rowKernelSin[h], 0.0f);
            EXPECT_EQ(e.colKernelSin[h], 0.0f);
            for (int d = 1; d <= h; ++d) {
                EXPECT_EQ(e.rowKernelCos[h - d], e.rowKernelCos[h + d]);
                EXPECT_EQ(e.colKernelSin[h - d], -e.colKernelSin[h + d]);
            }
        }
    }
}

// The builder shares the envelope and mirrors half the taps; the taps must stay those of the
// per-tap kernel functions, bit for bit.
TEST(GaborKernels, BuilderGivesTheTapsOfTheKernelFunctions) {
    for (float period = 3.5f; period < 34.0f; period += 0.37f) {
        for (float theta = -3.2f; theta < 3.2f; theta += 0.29f) {
            const GaborFilterEntry e = MakeEntry(period, theta);
            const float T = std::clamp(period, 4.0f, 32.5f);
            const float w = static_cast<float>((1.0f / T) * 6.2831853);
            const float t = static_cast<float>(theta - 1.570796325);
            const float fr = static_cast<float>(std::cos(static_cast<double>(t))) * w;
            const float fc = -static_cast<float>(std::sin(static_cast<double>(t))) * w;
            const float sigma = static_cast<float>(1.5 * T / std::sqrt(6.0 * std::log(10.0)));
            const float twoSigmaSquared = 2.0f * sigma * sigma;
            std::vector<float> k(4 * e.size);
            GaborKernelCos(k.data(), twoSigmaSquared, fr, e.size);
            GaborKernelSin(k.data() + e.size, twoSigmaSquared, fr, e.size);
            GaborKernelCos(k.data() + 2 * e.size, twoSigmaSquared, fc, e.size);
            GaborKernelSin(k.data() + 3 * e.size, twoSigmaSquared, fc, e.size);
            ASSERT_EQ(std::memcmp(k.data(), e.kernelBlock.get(), k.size() * sizeof(float)), 0)
                << "period " << period << " theta " << theta;
        }
    }
}

// Periods of every kernel size, the clamps and NaN; orientations over several turns and ones whose
// sine and cosine leave the fast lanes (huge, infinite, NaN).
std::vector<GaborFilterEntry> KernelTable() {
    std::vector<float> periods = {0.0f, 3.9f, std::nanf(""), 40.0f, -2.0f};
    for (float p = 4.0f; p <= 32.5f; p += 0.25f)
        periods.push_back(p);
    std::vector<float> thetas = {0.0f, -0.0f, 1.5707964f, 3.1415927f, 1e6f, 1e30f, INFINITY, std::nanf("")};
    for (float t = -3.3f; t < 7.0f; t += 0.23f)
        thetas.push_back(t);
    std::vector<GaborFilterEntry> entries;
    for (const float p : periods) {
        for (const float t : thetas) {
            entries.emplace_back();
            entries.back().period = p;
            entries.back().theta = t;
        }
    }
    return entries;
}

// The batch evaluates many entries' trigonometry together, in runs; every entry's taps must stay
// those of BuildGaborKernels, bit for bit, on every path.
TEST(GaborKernels, BatchGivesTheBitsOfTheBuilderOnEveryPath) {
    const std::vector<GaborFilterEntry> entries = KernelTable();
    std::vector<std::vector<float>> expected;
    for (const GaborFilterEntry& e : entries) {
        int taps = 0;
        BuildGaborKernels(&e, nullptr, nullptr, nullptr, nullptr, &taps);
        std::vector<float> k(4 * taps);
        BuildGaborKernels(&e, k.data(), k.data() + 2 * taps, k.data() + taps, k.data() + 3 * taps, &taps);
        expected.push_back(std::move(k));
    }
    for (const EVectorPath path : kAllVectorPaths) {
        if (!VectorPathAvailable(path)) {
            continue;
        }
        const CScopedVectorPath onPath(path);
        std::vector<std::vector<float>> built;
        CGaborKernelBatch batch;
        for (size_t i = 0; i < entries.size(); ++i) {
            built.emplace_back(expected[i].size(), -7.0f);
            batch.Add(&entries[i], built.back().data());
        }
        batch.Flush();
        for (size_t i = 0; i < entries.size(); ++i) {
            ASSERT_EQ(std::memcmp(built[i].data(), expected[i].data(), expected[i].size() * sizeof(float)), 0)
                << VectorPathName(path) << " period " << entries[i].period << " theta " << entries[i].theta;
        }
        // A flush with nothing queued, and a batch used again after a flush.
        batch.Flush();
        const size_t last = entries.size() - 1;
        std::vector<float> again(expected[last].size());
        batch.Add(&entries[last], again.data());
        batch.Flush();
        EXPECT_EQ(again, expected[last]) << VectorPathName(path);
    }
}

TEST(GaborKernels, ThetaZeroGivesHorizontalRidges) {
    const GaborFilterEntry e = MakeEntry(10.0f, 0.0f);
    const int h = e.size / 2;
    const double sigma = 1.5 * 10.0 / std::sqrt(6.0 * std::log(10.0));
    for (int i = 0; i < e.size; ++i) {
        const int x = i - h;
        EXPECT_NEAR(e.rowKernelCos[i], std::exp(-x * x / (2 * sigma * sigma)), 1e-6);
        EXPECT_NEAR(e.rowKernelSin[i], 0.0, 1e-6);
    }
    // The column kernel carries the full frequency: one period of 10 taps.
    EXPECT_NEAR(e.colKernelCos[h + 10], std::exp(-100 / (2 * sigma * sigma)), 1e-6);
    EXPECT_NEAR(e.colKernelCos[h + 5], -std::exp(-25 / (2 * sigma * sigma)), 1e-6);
}

TEST(GaborFilterBlock, MatchesTheDirectTwoDimensionalFilter) {
    const int W = 160;
    const int H = 160;
    const std::vector<float> src = [&] {
        std::vector<float> v(W * H);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                v[y * W + x] = static_cast<float>(((x * 37 + y * 91) % 53) * 0.05);  // small: no clamp at 255
            }
        }
        return v;
    }();
    for (const float period : {5.0f, 10.0f, 17.5f}) {
        for (const float theta : {0.0f, 0.6f, 1.9f}) {
            const GaborFilterEntry e = MakeEntry(period, theta);
            std::vector<float> dst(W * H, -1.0f);
            gabor_detail::FilterBlockScalar(src.data(), dst.data(), W, KernelsOf(e), 76, 78, 83, 81);
            for (int y = 78; y < 81; ++y) {
                for (int x = 76; x < 83; ++x) {
                    const double expected = std::fmax(0.0, DirectGabor(src, W, period, theta, x, y));
                    EXPECT_NEAR(dst[y * W + x], expected, 2e-3 * (1.0 + std::fabs(expected)))
                        << "period " << period << " theta " << theta << " at " << x << "," << y;
                }
            }
            EXPECT_EQ(dst[78 * W + 75], -1.0f) << "outside the block";
            EXPECT_EQ(dst[81 * W + 76], -1.0f);
        }
    }
}

// Largest response over a few blocks covering more than a period, to a unit plane wave
// cos(k . (x, y)) with wave direction angle phi (k = w (sin phi, cos phi)).
float PlaneWaveResponse(float period, float theta, double phi) {
    const int W = 128;
    std::vector<float> src(W * W);
    const double w = 2.0 * M_PI / period;
    for (int y = 0; y < W; ++y) {
        for (int x = 0; x < W; ++x) {
            src[y * W + x] = static_cast<float>(std::cos(w * (x * std::sin(phi) + y * std::cos(phi))));
        }
    }
    const GaborFilterEntry e = MakeEntry(period, theta);
    std::vector<float> dst(W * W, 0.0f);
    float best = 0.0f;
    for (int by = 48; by < 64; by += 4) {
        for (int bx = 48; bx < 64; bx += 4) {
            gabor_detail::SquareFilterFor(EVectorPath::kSse2, 4)(src.data(), W, KernelsOf(e), bx, by,
                                                                 dst.data() + by * W + bx, W);
        }
    }
    for (const float v : dst) {
        best = std::fmax(best, v);
    }
    return best;
}

TEST(GaborFilterBlock, PassesWavesAcrossTheRidgesAndStopsWavesAlongThem) {
    // Ridges run along (cos theta, -sin theta): the matched wave varies along (sin theta, cos theta).
    // A kernel mirrored (theta -> -theta) or transposed (rows and columns swapped, theta ->
    // pi/2 - theta) answers the wrong wave instead; each case puts the wrong wave far from the right one.
    const struct {
        float theta;
        double wrongWave;
        const char* fault;
    } cases[] = {
        {0.5f, 0.5 + M_PI / 2, "along the ridges"},
        {1.2f, 1.2 + M_PI / 2, "along the ridges"},
        {-0.35f, -0.35 + M_PI / 2, "along the ridges"},
        {0.8f, -0.8, "mirrored"},
        {-0.75f, 0.75, "mirrored"},
        {0.0f, M_PI / 2, "transposed"},
        {1.5f, M_PI / 2 - 1.5, "transposed"},
    };
    const float period = 10.0f;
    for (const auto& c : cases) {
        const float matched = PlaneWaveResponse(period, c.theta, c.theta);
        const float wrong = PlaneWaveResponse(period, c.theta, c.wrongWave);
        EXPECT_GT(matched, 30.0f) << c.theta;
        EXPECT_LT(wrong, matched / 10) << c.fault << " at theta " << c.theta;
    }
}

// The block at (x0, y0) through the square filter of every available path, each result (a W x H
// canvas, zero elsewhere) handed to check(dst, path).
template <class Check>
void ForEverySquareFilter(const std::vector<float>& src, int W, int H, const GaborFilterEntry& e, int x0,
                          int y0, int side, Check&& check) {
    for (const EVectorPath path : kAllVectorPaths) {
        if (!VectorPathAvailable(path)) {
            continue;
        }
        std::vector<float> dst(static_cast<size_t>(W) * H, 0.0f);
        gabor_detail::SquareFilterFor(path, side)(src.data(), W, KernelsOf(e), x0, y0,
                                                  dst.data() + y0 * W + x0, W);
        check(dst, path);
    }
}

TEST(GaborFilterBlock, EveryVectorPathGivesTheBitsOfThePlainLoop) {
    const int W = 200;
    const int H = 180;
    const std::vector<float> src = PatternCanvas(W, H);
    for (const float period : {4.0f, 5.3f, 10.0f, 15.0f, 23.7f, 32.5f}) {
        for (const float theta : {0.0f, 0.77f, -2.2f}) {
            const GaborFilterEntry e = MakeEntry(period, theta);
            for (const int side : {4, 8}) {
                const int x0 = 68 + side;
                const int y0 = 72;
                std::vector<float> expected(W * H, 0.0f);
                ReferenceBlock(src.data(), expected.data(), W, e, x0, y0, x0 + side, y0 + side);
                ForEverySquareFilter(
                    src, W, H, e, x0, y0, side, [&](const std::vector<float>& dst, EVectorPath path) {
                        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), dst.size() * sizeof(float)), 0)
                            << VectorPathName(path) << " period " << period << " theta " << theta << " side "
                            << side;
                    });
            }
        }
    }
}

TEST(GaborFilterBlock, GroupsOfAdjacentBlocksGiveTheBitsOfThePlainLoop) {
    // The AVX-512 group of up to four 4 x 4 blocks, the AVX2 pair of up to two and the AVX-512
    // pair of up to two 8 x 8 blocks.
    const struct {
        const char* name;
        EVectorPath path;
        gabor_detail::GroupBlockFilter filter;
        int capacity;
        int side;
    } filters[] = {
        {"group", EVectorPath::kAvx512, gabor_detail::GroupFilterFor(EVectorPath::kAvx512), 4, 4},
        {"pair", EVectorPath::kAvx2, gabor_detail::PairFilterFor(EVectorPath::kAvx2), 2, 4},
        {"pair8", EVectorPath::kAvx512, gabor_detail::Pair8FilterFor(EVectorPath::kAvx512), 2, 8},
    };
    const int W = 200;
    const int H = 180;
    const std::vector<float> src = PatternCanvas(W, H);
    // Distinct orientations; one size, mixed sizes (zero-padded taps), and partial groups; the
    // support heights 4 + 2h leave each even remainder modulo 8 (h = 10, 7, 9, 4).
    const struct {
        float period[4];
        int count;
    } cases[] = {
        {{10.0f, 10.1f, 10.2f, 10.3f}, 4}, {{4.1f, 4.2f, 4.3f, 4.4f}, 4},   {{32.0f, 32.1f, 32.2f, 32.3f}, 4},
        {{10.0f, 5.0f, 15.0f, 32.5f}, 4},  {{9.0f, 12.0f, 10.0f, 0.0f}, 3}, {{6.0f, 6.5f, 0.0f, 0.0f}, 2},
        {{32.5f, 4.0f, 0.0f, 0.0f}, 2},    {{7.0f, 0.0f, 0.0f, 0.0f}, 1},   {{9.0f, 9.1f, 9.2f, 9.3f}, 4},
    };
    int checked = 0;
    for (const auto& f : filters) {
        if (!VectorPathAvailable(f.path) || f.filter == nullptr) {
            continue;
        }
        for (const auto& c : cases) {
            const int count = std::min(c.count, f.capacity);
            std::vector<GaborFilterEntry> entries;
            SBlockKernels kernels[4];
            for (int b = 0; b < count; ++b) {
                entries.push_back(MakeEntry(c.period[b], 0.4f + 0.9f * b));
            }
            for (int b = 0; b < count; ++b) {
                kernels[b] = KernelsOf(entries[b]);
            }
            const int x0 = 64;
            const int y0 = 72;
            const int side = f.side;
            std::vector<float> expected(W * H, 0.0f);
            for (int b = 0; b < count; ++b) {
                ReferenceBlock(src.data(), expected.data(), W, entries[b], x0 + side * b, y0,
                               x0 + side * b + side, y0 + side);
            }
            std::vector<float> dst(W * H, 0.0f);
            f.filter(src.data(), W, kernels, count, x0, y0, dst.data() + y0 * W + x0, W);
            EXPECT_EQ(std::memcmp(dst.data(), expected.data(), dst.size() * sizeof(float)), 0)
                << f.name << " " << c.period[0] << " count " << count;
            ++checked;
        }
    }
    if (checked == 0) {
        GTEST_SKIP() << "neither AVX2 nor AVX-512 on this processor";
    }
}

TEST(GaborFilterBlock, EverySizeAtTheCanvasBordersGivesTheBitsOfThePlainLoop) {
    // Every odd size from 5 to 65 taps through every block filter, alone and in pairs with a
    // kernel of the same, the next or a distant size, either one the wider; each support once
    // flush with the top left and once with the bottom right corner of a canvas held in a buffer
    // of its exact size (so that a read past the support leaves the buffer), and once inside.
    const int W = 100;
    const int H = 90;
    const std::vector<float> src = PatternCanvas(W, H);
    // The pairs of adjacent blocks: 4 x 4 ones on AVX2, 8 x 8 ones on AVX-512.
    const struct {
        const char* name;
        gabor_detail::GroupBlockFilter filter;
        int side;
    } pairFilters[] = {
        {"pair",
         VectorPathAvailable(EVectorPath::kAvx2) ? gabor_detail::PairFilterFor(EVectorPath::kAvx2) : nullptr,
         4},
        {"pair8",
         VectorPathAvailable(EVectorPath::kAvx512) ? gabor_detail::Pair8FilterFor(EVectorPath::kAvx512)
                                                   : nullptr,
         8},
    };
    long unclamped = 0;
    long outputs = 0;
    const auto countUnclamped = [&](const std::vector<float>& expected, int count) {
        outputs += count;
        for (const float v : expected) {
            unclamped += v > 0.0f && v < 255.0f;
        }
    };
    const auto check = [&](const std::vector<float>& dst, const std::vector<float>& expected,
                           const std::string& what) {
        EXPECT_EQ(std::memcmp(dst.data(), expected.data(), dst.size() * sizeof(float)), 0) << what;
    };
    for (int size = 5; size <= 65; size += 2) {
        const GaborFilterEntry e = ArbitraryEntry(size, static_cast<uint32_t>(size));
        // The square blocks of every path.
        for (const int side : {4, 8}) {
            const int h = size / 2;
            const int spots[3][2] = {{h, h}, {W - side - h, H - side - h}, {37, 41}};
            for (const auto& spot : spots) {
                const int x0 = spot[0];
                const int y0 = spot[1];
                std::vector<float> expected(W * H, 0.0f);
                ReferenceBlock(src.data(), expected.data(), W, e, x0, y0, x0 + side, y0 + side);
                countUnclamped(expected, side * side);
                ForEverySquareFilter(src, W, H, e, x0, y0, side,
                                     [&](const std::vector<float>& dst, EVectorPath path) {
                                         check(dst, expected,
                                               std::string(VectorPathName(path)) + " side " +
                                                   std::to_string(side) + " size " + std::to_string(size) +
                                                   " at " + std::to_string(x0) + ", " + std::to_string(y0));
                                     });
            }
        }
        for (const auto& pair : pairFilters) {
            if (pair.filter == nullptr) {
                continue;
            }
            const int side = pair.side;
            for (const int other : {size, std::min(size + 2, 65), 70 - size}) {
                const GaborFilterEntry o = ArbitraryEntry(other, 1000u + static_cast<uint32_t>(size));
                for (const bool widerFirst : {true, false}) {
                    const GaborFilterEntry* blocks[2] = {&e, &o};
                    if ((e.size >= o.size) != widerFirst) {
                        std::swap(blocks[0], blocks[1]);
                    }
                    const int h = std::max(size, other) / 2;
                    const int spots[3][2] = {{h, h}, {W - 2 * side - h, H - side - h}, {37, 41}};
                    for (const auto& spot : spots) {
                        const int x0 = spot[0];
                        const int y0 = spot[1];
                        std::vector<float> expected(W * H, 0.0f);
                        for (int b = 0; b < 2; ++b) {
                            ReferenceBlock(src.data(), expected.data(), W, *blocks[b], x0 + side * b, y0,
                                           x0 + side * b + side, y0 + side);
                        }
                        countUnclamped(expected, 2 * side * side);
                        const SBlockKernels kernels[2] = {KernelsOf(*blocks[0]), KernelsOf(*blocks[1])};
                        std::vector<float> dst(W * H, 0.0f);
                        pair.filter(src.data(), W, kernels, 2, x0, y0, dst.data() + y0 * W + x0, W);
                        check(dst, expected,
                              std::string(pair.name) + " sizes " + std::to_string(blocks[0]->size) + ", " +
                                  std::to_string(blocks[1]->size) + " at " + std::to_string(x0) + ", " +
                                  std::to_string(y0));
                    }
                }
            }
        }
    }
    // The fixture has teeth: most outputs are not on the clamp.
    EXPECT_GT(unclamped, outputs / 2);
}

TEST(GaborFilterBlock, GroupsOfEveryKernelSizeAndMixGiveTheBitsOfThePlainLoop) {
    // The AVX-512 group: every size splits its support rows differently; mixed groups pad the
    // narrower kernels with zero taps (an even widest size gets one more after it); one, two,
    // three or four blocks, the outputs of the missing ones left alone; each support once flush
    // with the top left and once with the bottom right corner of a canvas held in a buffer of its
    // exact size, and once inside.
    const gabor_detail::GroupBlockFilter group = gabor_detail::GroupFilterFor(EVectorPath::kAvx512);
    if (!VectorPathAvailable(EVectorPath::kAvx512) || group == nullptr) {
        GTEST_SKIP() << "no AVX-512 on this processor";
    }
    const int W = 112;
    const int H = 96;
    const std::vector<float> src = PatternCanvas(W, H);
    struct SCase {
        int size[4];
        int count;
    };
    std::vector<SCase> cases;
    for (int s = 5; s <= 65; s += 2) {
        cases.push_back({{s, s, s, s}, 1 + (s / 2) % 4});
        cases.push_back({{s, s, s, s}, 4});
        if (s >= 9) {
            cases.push_back({{s - 2, s, s - 4, s - 2}, 4});  // the widest not first
            cases.push_back({{s, s - 4, s - 2, s}, 3});
        }
    }
    cases.push_back({{65, 5, 33, 64}, 4});
    cases.push_back({{6, 5, 4, 6}, 4});
    cases.push_back({{64, 62, 61, 0}, 3});
    long unclamped = 0;
    long outputs = 0;
    for (const SCase& c : cases) {
        std::vector<GaborFilterEntry> entries;
        SBlockKernels kernels[4];
        int h = 0;
        for (int b = 0; b < c.count; ++b) {
            entries.push_back(ArbitraryEntry(c.size[b], static_cast<uint32_t>(31 * c.size[b] + b)));
            h = std::max(h, c.size[b] / 2);
        }
        for (int b = 0; b < c.count; ++b) {
            kernels[b] = KernelsOf(entries[b]);
        }
        const int spots[3][2] = {{h, h}, {W - 16 - h, H - 4 - h}, {36, 40}};
        for (const auto& spot : spots) {
            const int x0 = spot[0];
            const int y0 = spot[1];
            std::vector<float> expected(W * H, 0.0f);
            for (int b = 0; b < c.count; ++b) {
                ReferenceBlock(src.data(), expected.data(), W, entries[b], x0 + 4 * b, y0, x0 + 4 * b + 4,
                               y0 + 4);
            }
            outputs += 16 * c.count;
            for (const float v : expected) {
                unclamped += v > 0.0f && v < 255.0f;
            }
            std::vector<float> dst(W * H, 0.0f);
            group(src.data(), W, kernels, c.count, x0, y0, dst.data() + y0 * W + x0, W);
            EXPECT_EQ(std::memcmp(dst.data(), expected.data(), dst.size() * sizeof(float)), 0)
                << "sizes " << c.size[0] << " " << c.size[1] << " " << c.size[2] << " " << c.size[3]
                << " count " << c.count << " at " << x0 << ", " << y0;
        }
    }
    EXPECT_GT(unclamped, outputs / 2);
}

// A 320 x 320 canvas at 500 dpi (80 x 80 cells of 4 pixels).
class GaborPassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetImageGeometryFromBlocks(16, 16, 1);
        g = CurrentGaborGeometry();
        store.resize(static_cast<size_t>(g.gridWidth) * g.gridHeight);
        for (int row = 0; row < g.gridHeight; ++row) {
            rows.push_back(store.data() + static_cast<size_t>(row) * g.gridWidth);
            for (int col = 0; col < g.gridWidth; ++col) {
                rows.back()[col].period = 6.0f + 0.05f * col;
                rows.back()[col].theta = 0.02f * row;
            }
        }
        states.assign(store.size(), 0);
    }
    SGaborGeometry g{};
    std::vector<GaborFilterEntry> store;
    std::vector<GaborFilterEntry*> rows;
    std::vector<int> states;
};

TEST_F(GaborPassTest, LeavesTheBorderAloneAndUsesTheFilterElsewhere) {
    ASSERT_EQ(g.width, 320);
    std::vector<float> canvas = PatternCanvas(g.width, g.height);
    for (float& v : canvas) {
        v = std::fabs(v);
    }
    const std::vector<float> before = canvas;
    std::vector<float> work(canvas.size());
    const int filtered = GaborFilterPass(rows.data(), canvas.data(), work.data(), states.data(), 12, nullptr);
    EXPECT_GT(filtered, 0);
    // A cell of period 6 + 0.05 col has h = 6 (col < 20) ... so the first 6 rows never change.
    int changedInterior = 0;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const size_t i = static_cast<size_t>(y) * g.width + x;
            const int h = rows[y / 4][x / 4].size / 2;
            if (x < h || y < h || x >= g.width - h || y >= g.height - h) {
                ASSERT_EQ(canvas[i], before[i]) << x << "," << y;
            } else {
                changedInterior += canvas[i] != before[i];
            }
        }
    }
    EXPECT_GT(changedInterior, g.width * g.height / 2);
    // Every interior pixel equals the reference filter of its cell.
    std::vector<float> expected = before;
    for (int j = 0; j < g.gridHeight; ++j) {
        for (int i = 0; i < g.gridWidth; ++i) {
            const GaborFilterEntry& e = rows[j][i];
            const int h = e.size / 2;
            const int x0 = std::max(i * 4, h), x1 = std::min(i * 4 + 4, g.width - h);
            const int y0 = std::max(j * 4, h), y1 = std::min(j * 4 + 4, g.height - h);
            if (x0 < x1 && y0 < y1) {
                ReferenceBlock(before.data(), expected.data(), g.width, e, x0, y0, x1, y1);
            }
        }
    }
    EXPECT_EQ(std::memcmp(canvas.data(), expected.data(), canvas.size() * sizeof(float)), 0);
}

TEST_F(GaborPassTest, ZeroCanvasStaysZeroButActiveCellsGetKernels) {
    std::vector<float> canvas(static_cast<size_t>(g.width) * g.height, 0.0f);
    std::vector<float> work(canvas.size(), 7.0f);
    states[5] = -12;  // frozen
    states[6] = -11;  // finishing
    EXPECT_EQ(GaborFilterPass(rows.data(), canvas.data(), work.data(), states.data(), 12, nullptr), 0);
    for (const float v : canvas) {
        ASSERT_EQ(v, 0.0f);
    }
    EXPECT_EQ(rows[0][5].size, 0) << "frozen cells are skipped";
    EXPECT_GT(rows[0][6].size, 0);
    EXPECT_GT(rows[g.gridHeight - 1][g.gridWidth - 1].size, 0);
}

TEST_F(GaborPassTest, FrozenCellsAndEmptySupportsAreNotFiltered) {
    std::vector<float> canvas(static_cast<size_t>(g.width) * g.height, 0.0f);
    canvas[160 * g.width + 160] = 255.0f;  // one seed in cell (40, 40)
    std::vector<float> work(canvas.size());
    // Cells whose support (block +- h) reaches pixel (160, 160): h = 8 around column 40.
    states[40 * g.gridWidth + 40] = -12;
    const int filtered = GaborFilterPass(rows.data(), canvas.data(), work.data(), states.data(), 12, nullptr);
    int expected = 0;
    for (int j = 0; j < g.gridHeight; ++j) {
        for (int i = 0; i < g.gridWidth; ++i) {
            const int h = rows[j][i].size / 2;
            const bool reaches =
                i * 4 - h <= 160 && 160 < i * 4 + 4 + h && j * 4 - h <= 160 && 160 < j * 4 + 4 + h;
            expected += reaches && !(i == 40 && j == 40);
        }
    }
    EXPECT_EQ(filtered, expected);
    EXPECT_EQ(canvas[160 * g.width + 160], 255.0f) << "the frozen seed cell keeps its values";
    EXPECT_GT(canvas[156 * g.width + 164], 0.0f) << "a neighbour cell along the ridge through the seed";
}

TEST_F(GaborPassTest, KeepImageBlendsThePreviousCanvas) {
    std::vector<float> seeds(static_cast<size_t>(g.width) * g.height, 0.0f);
    for (size_t i = 0; i < seeds.size(); i += 97) {
        seeds[i] = static_cast<float>(i % 256);
    }
    std::vector<float> work(seeds.size());
    CBmpImage keep(g.width, g.height);  // 255: the canvas of whole values never changes
    std::vector<float> canvas = seeds;
    GaborFilterPass(rows.data(), canvas.data(), work.data(), states.data(), 12, &keep);
    EXPECT_EQ(canvas, seeds);

    keep.Create(g.width, g.height, 30);  // no effect
    std::vector<float> plain = seeds;
    canvas = seeds;
    GaborFilterPass(rows.data(), canvas.data(), work.data(), states.data(), 12, &keep);
    GaborFilterPass(rows.data(), plain.data(), work.data(), states.data(), 12, nullptr);
    EXPECT_EQ(canvas, plain);

    keep.Create(g.width, g.height, 128);  // weights 127/255 new, 128/255 old, truncated
    canvas = seeds;
    GaborFilterPass(rows.data(), canvas.data(), work.data(), states.data(), 12, &keep);
    for (size_t i = 0; i < canvas.size(); i += 13) {
        const float mix = 127.0f * plain[i] + 128.0f * seeds[i];
        ASSERT_EQ(canvas[i], std::trunc(mix * static_cast<double>(static_cast<float>(1.0 / 255)))) << i;
    }
}

}  // namespace
