/*
 * Checks the singularity models from the bottom up: mixture sampling, the stored tables, the
 * placement rules, the sampler that combines them, and the class record and class draws built on
 * top. Geometry, the mixtures and the random generator are global state, so tests set the
 * resolution first and reseed just before the code they measure. Many tests replay a seed: they
 * make the expected draws by hand, reseed, call the function and compare both the values and the
 * number of generator outputs. This ties the tests to the order of the draws, so swapping two
 * draws in the engine fails here even if the distributions stay the same.
 */
#include "engine/models/SingularityModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"

namespace {

// These are the index arguments of SetImageGeometry, not dpi values; the dpi is read back from
// g_Resolution afterwards.
constexpr int kArea2 = 2;
constexpr int kRes250 = 0, kRes500 = 1, kRes1000 = 2;

// Returns a reference to the global table itself, so writing through it changes the model for the
// whole process. Every class without its own case, the plain arch included, gets the tented arch
// mixture.
SGaussianMixture& MixtureOf(int fClass) {
    switch (fClass) {
        case kClassLeftLoop:
            return g_LeftLoopMixture;
        case kClassRightLoop:
            return g_RightLoopMixture;
        case kClassWhorl:
            return g_WhorlMixture;
        default:
            return g_TentedArchMixture;
    }
}

// Replaces one mixture for a test and puts it back afterwards.
class ScopedMixture {
  public:
    // The tables are filled before the copy is taken, so the destructor puts back real model data
    // and not an unfilled mixture. The object must live until the test's last sampling call.
    explicit ScopedMixture(SGaussianMixture& m) : mixture(m) {
        InitSingularityModels();
        saved = std::make_unique<SGaussianMixture>();
        *saved = m;
    }
    ~ScopedMixture() { mixture = *saved; }
    // A single component that always returns mean.
    void SetFixed(int n, const float* mean) {
        // With an all-zero transform the normal draws are multiplied away and the sample equals
        // the mean. The array holds n * n values for n up to 8, the size of a whorl component. The
        // cumulative weight of 1.0 lets a uniform draw below 1 select the only component.
        const float zeros[64] = {};
        mixture.count = 1;
        mixture.cumWeight[0] = 1.0;
        mixture.components[0].Set(n, mean, zeros);
    }

  private:
    SGaussianMixture& mixture;
    std::unique_ptr<SGaussianMixture> saved;
};

SDirMapParams RecordOf(int fClass) {
    SDirMapParams rec;
    rec.fClass = fClass;
    return rec;
}

// The layout matters because records are also compared and hashed as raw bytes. Twenty fields of 4
// bytes give 80 bytes without padding, and the eight strengths start at byte 48, just after the
// first twelve fields.
TEST(SDirMapParams, TwentyInt32FieldsInTheirOrder) {
    static_assert(sizeof(SDirMapParams) == 80);
    EXPECT_EQ(offsetof(SDirMapParams, fClass), 0u);
    EXPECT_EQ(offsetof(SDirMapParams, nd), 8u);
    EXPECT_EQ(offsetof(SDirMapParams, cx1), 12u);
    EXPECT_EQ(offsetof(SDirMapParams, dy2), 40u);
    EXPECT_EQ(offsetof(SDirMapParams, curv), 44u);
    EXPECT_EQ(offsetof(SDirMapParams, lc1_0), 48u);
    EXPECT_EQ(offsetof(SDirMapParams, lc1_3), 60u);
    EXPECT_EQ(offsetof(SDirMapParams, lc2_0), 64u);
    EXPECT_EQ(offsetof(SDirMapParams, lc2_3), 76u);
}

// ---- Mixture sampling ------------------------------------------------------------------------

TEST(SGaussianMixture, PicksTheFirstComponentAboveTheUniformDraw) {
    SGaussianMixture m;
    m.count = 3;
    const double weights[3] = {0.2, 0.5, 1.0};
    const float zeros[4] = {};
    for (int k = 0; k < 3; ++k) {
        const float mean[2] = {static_cast<float>(k), 10.0f * k};
        m.components[k].Set(2, mean, zeros);
        m.cumWeight[k] = weights[k];
    }
    int seen[3] = {};
    // Each seed is used twice. The first pass takes one uniform and two normals by hand and notes
    // how many outputs they cost; the second lets Sample do the work and must cost the same. The
    // normals are therefore drawn even though the zero transform makes them irrelevant to the
    // result.
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        RandSeed(seed);
        ResetRandOutputCount();
        const double u = RandUniform();
        RandNormal();
        RandNormal();
        const uint64_t outputs = RandOutputCount();
        // The weights are cumulative, so the shares are 0.2, 0.3 and 0.5. A draw of 0.35 is not
        // below 0.2 but is below 0.5 and picks component 1; a draw of exactly 0.2 also belongs to
        // component 1.
        const int expected = u < 0.2 ? 0 : (u < 0.5 ? 1 : 2);
        RandSeed(seed);
        ResetRandOutputCount();
        CNFloatVector v;
        m.Sample(&v);
        EXPECT_EQ(RandOutputCount(), outputs);
        EXPECT_EQ(v[0], static_cast<float>(expected));
        ++seen[expected];
    }
    // Of 300 draws about 60, 90 and 150 are expected. The lower bounds leave room for chance but
    // make sure that every branch was really exercised.
    EXPECT_GT(seen[0], 30);
    EXPECT_GT(seen[1], 60);
    EXPECT_GT(seen[2], 120);
    // A mixture without components has nothing to choose from, so sampling it must throw instead
    // of reading an unset component.
    SGaussianMixture empty;
    CNFloatVector v;
    EXPECT_THROW(empty.Sample(&v), std::logic_error);
}

// ---- The model data ---------------------------------------------------------------------------

TEST(SingularityModels, TablesHaveTheirShapeAndWeights) {
    InitSingularityModels();
    const struct {
        int fClass, count, dim;
    } expected[] = {
        {kClassLeftLoop, 4, 4}, {kClassRightLoop, 4, 4}, {kClassTentedArch, 2, 4}, {kClassWhorl, 10, 8}};
    // Loops and tented arches use 4 coordinates, one core and one delta as column and row pairs;
    // whorls use 8 for two of each.
    for (const auto& e : expected) {
        const SGaussianMixture& m = MixtureOf(e.fClass);
        ASSERT_EQ(m.count, e.count);
        // Compared exactly, not within a tolerance: a last weight slightly under 1 would leave a
        // gap in which a uniform draw finds no component.
        EXPECT_EQ(m.cumWeight[m.count - 1], 1.0);
        for (int k = 0; k < m.count; ++k) {
            if (k > 0) {
                // Equal neighbours would give the later component a share of zero, so it could not
                // be drawn.
                EXPECT_GT(m.cumWeight[k], m.cumWeight[k - 1]);
            }
            const CNFloatMatrix& t = m.components[k].transform;
            ASSERT_EQ(m.components[k].mean.GetSize(), e.dim);
            ASSERT_EQ(t.GetRows(), e.dim);
            ASSERT_EQ(t.GetCols(), e.dim);
            // Rows: mutually orthogonal, ascending norms.
            double previousNorm = 0;
            for (int i = 0; i < e.dim; ++i) {
                double norm = 0;
                for (int j = 0; j < e.dim; ++j)
                    norm += double(t[i][j]) * t[i][j];
                // Each row is one independent direction of spread and its length is the standard
                // deviation along it. The factor 0.9999 allows for rounding when two neighbouring
                // rows are almost equally long.
                EXPECT_GE(std::sqrt(norm), previousNorm * 0.9999) << "class " << e.fClass << " comp " << k;
                previousNorm = std::sqrt(norm);
                for (int i2 = i + 1; i2 < e.dim; ++i2) {
                    double dot = 0, norm2 = 0;
                    for (int j = 0; j < e.dim; ++j) {
                        dot += double(t[i][j]) * t[i2][j];
                        norm2 += double(t[i2][j]) * t[i2][j];
                    }
                    // The first term bounds the cosine between the two rows to about 0.002,
                    // whatever their lengths. The added 0.001 keeps very short rows from failing
                    // on rounding alone.
                    EXPECT_LE(std::abs(dot), 2e-3 * std::sqrt(norm * norm2) + 1e-3)
                        << "class " << e.fClass << " comp " << k << " rows " << i << " " << i2;
                }
            }
        }
    }
    // The measured first left-loop component.
    EXPECT_FLOAT_EQ(g_LeftLoopMixture.components[0].transform[3][1], 54.097f);
    EXPECT_FLOAT_EQ(g_LeftLoopMixture.components[0].transform[0][0], 11.459f);
    EXPECT_FLOAT_EQ(g_WhorlMixture.components[9].mean[7], 300.80f);
}

TEST(SingularityModels, ComponentSamplesSpreadAroundTheirMeans) {
    InitSingularityModels();
    RandSeed(2024);
    for (int fClass : {kClassLeftLoop, kClassRightLoop, kClassTentedArch, kClassWhorl}) {
        const SGaussianMixture& m = MixtureOf(fClass);
        for (int k = 0; k < m.count; ++k) {
            const SGaussianModel& c = m.components[k];
            const int dim = c.mean.GetSize();
            const int n = 4000;
            // Eight entries hold the largest component, the whorl's; smaller ones use the first
            // four.
            double sum[8] = {}, sumSq[8] = {};
            CNFloatVector v;
            for (int i = 0; i < n; ++i) {
                c.Sample(&v);
                for (int j = 0; j < dim; ++j) {
                    // The deviation is taken from the table's mean, not the sample's own, so an
                    // offset in the sampler shows up in both statistics.
                    const double d = v[j] - c.mean[j];
                    sum[j] += d;
                    sumSq[j] += d * d;
                }
            }
            for (int j = 0; j < dim; ++j) {
                // A sample is the mean plus the normals multiplied into the rows, so coordinate j
                // collects column j of the transform and its variance is the sum of that column's
                // squares. Summing along the row instead would test the transposed matrix.
                double var = 0;
                for (int i = 0; i < dim; ++i)
                    var += double(c.transform[i][j]) * c.transform[i][j];
                const double sd = std::sqrt(sumSq[j] / n);
                SCOPED_TRACE(testing::Message() << "class " << fClass << " comp " << k << " coord " << j);
                // The limit is four standard errors of the mean. For a standard deviation of 20
                // and 4000 samples that is 4 * 20 / 63.2, or about 1.27.
                EXPECT_NEAR(sum[j] / n, 0.0, 4 * std::sqrt(var / n));
                // The relative error of a standard deviation from 4000 normal samples is about 1 /
                // sqrt(8000), or 1.1 %, so 6 % is more than five times the expected scatter.
                EXPECT_NEAR(sd, std::sqrt(var), 0.06 * std::sqrt(var));
                EXPECT_GT(sd, 3.0);  // no collapse onto the mean
            }
        }
    }
}

struct SSizeCase {
    const char* name;
    int width500;
};

// Cells of a sample as the placement maps them (checked separately by the worked example).
int ToCell(float v, float ref, double scale, int cell, int centre) {
    // The offset from the model's reference point is scaled to the finger, converted from pixels
    // to cells and only then added to the centre cell. Rounding comes last and once; rounding the
    // offset first could move a result by a cell.
    return RoundHalfAway((v - ref) * scale * (1.0 / cell) + centre);
}

TEST(SingularityModels, PlacementRulesAcceptMostSamplesForEveryFingerSize) {
    InitSingularityModels();
    const SSizeCase sizes[] = {{"small", 220}, {"mean", 306}, {"large", 450}};
    for (int r : {kRes500, kRes1000}) {
        // Must come before the resolution, cell size and canvas area are read, since those globals
        // describe the geometry set last.
        SetImageGeometry(kArea2, r);
        const int res = g_Resolution;
        const int e = GridCellSize(res);
        for (const SSizeCase& size : sizes) {
            int a1, a2, b1, b2, cx, cy;
            // Finger sizes are given in pixels at 500 dpi and scaled, so the small finger is 220
            // pixels wide at 500 dpi and 440 at 1000.
            const int w = size.width500 * res / 500;
            const int h = 487 * res / 500;
            RandSeed(1);
            ComputeShapeParameters(h, w, &a1, &a2, &b1, &b2, true);
            CBmpImage mask, grid;
            std::unique_ptr<int[]> dist(new int[g_CanvasArea]);
            DrawFingerprintMask(a1, a2, b1, b2, 60 * res / 500, &mask, &grid, dist.get(), &cx, &cy);
            // The factor is 1 / 440: a roll width of 440 pixels uses the model coordinates
            // unchanged, and 660 stretches them by 1.5.
            const double rw = ComputeRollWidth(a1 + a2);
            const double scale = rw * 0.0022727272727272726;
            const int cc = cx / e, cr = cy / e;
            for (int fClass : {kClassLeftLoop, kClassRightLoop, kClassTentedArch, kClassWhorl}) {
                const SGaussianMixture& m = MixtureOf(fClass);
                // Reseeding for each class makes its rate independent of how many numbers the
                // classes before it used.
                RandSeed(77);
                const int n = 3000;
                int accepted = 0;
                CNFloatVector v;
                for (int i = 0; i < n; ++i) {
                    m.Sample(&v);
                    // Even entries are columns measured from 256, odd entries are rows measured
                    // from 240. Loop classes fill only the first four, core then delta, while a
                    // whorl fills core 1, core 2, delta 1 and delta 2.
                    int p[8];
                    for (int j = 0; j < v.GetSize(); ++j)
                        p[j] = j % 2 == 0 ? ToCell(v[j], 256.0f, scale, e, cc)
                                          : ToCell(v[j], 240.0f, scale, e, cr);
                    // A sample counts only if every rule for its class holds. Nothing is redrawn
                    // here, so the rate is that of complete, independent samples; a low rate would
                    // mean many retries in the placement loop.
                    const bool ok =
                        fClass == kClassWhorl
                            ? IsValidCorePosition(p[0], p[1], cc, cr) &&
                                  IsValidSecondCore(p[0], p[1], p[2], p[3]) &&
                                  IsValidWhorlSingularities(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7])
                            : IsValidCorePosition(p[0], p[1], cc, cr) &&
                                  IsValidLoopDelta(p[0], p[1], p[2], p[3], fClass);
                    accepted += ok;
                }
                const double rate = double(accepted) / n;
                std::cout << "acceptance " << res << " dpi " << size.name << " class " << fClass << ": "
                          << rate << "\n";
                // The placement limits are fixed pixel counts, so they are tighter for the
                // same finger at 1000 dpi.
                const double minimum = res == 500 ? 0.7 : (size.width500 == 450 ? 0.15 : 0.4);
                EXPECT_GE(rate, minimum) << res << " dpi, " << size.name << ", class " << fClass;
            }
        }
    }
}

// ---- Placement -----------------------------------------------------------------------------

TEST(SampleSingularityPositions, ComponentThreeMeanOfTheLeftLoop) {
    SetImageGeometry(kArea2, kRes500);
    ScopedMixture scoped(g_LeftLoopMixture);
    const float mean[4] = {245.27f, 211.35f, 336.85f, 314.49f};
    scoped.SetFixed(4, mean);
    // The value -7 is no valid cell, so an entry that still holds it afterwards was not written.
    int cores[4] = {-7, -7, -7, -7}, deltas[4] = {-7, -7, -7, -7};
    RandSeed(1);
    // A roll width of 440 gives scale 1, and the centre 336, 408 is cell 84, 102 with cells of 4
    // pixels. Core column: (245.27 - 256) / 4 + 84 = 81.32, rounded to 81. Delta row: (314.49 -
    // 240) / 4 + 102 = 120.62, rounded to 121.
    SampleSingularityPositions(kClassLeftLoop, cores, deltas, 440.0, 336, 408);
    EXPECT_EQ(cores[0], 81);
    EXPECT_EQ(cores[1], 95);
    EXPECT_EQ(deltas[0], 104);
    EXPECT_EQ(deltas[1], 121);
    EXPECT_EQ(cores[2], -7);  // core 2 and delta 2 are not written
    EXPECT_EQ(deltas[3], -7);
    // Twice the roll width doubles the offsets from the centre cell (84, 102).
    SampleSingularityPositions(kClassLeftLoop, cores, deltas, 880.0, 336, 408);
    EXPECT_EQ(cores[0], RoundHalfAway(-10.73f * 2.0 / 4 + 84));
    EXPECT_EQ(deltas[1], RoundHalfAway(74.49f * 2.0 / 4 + 102));
}

TEST(SampleSingularityPositions, RejectedDeltaIsDrawnAgain) {
    SetImageGeometry(kArea2, kRes500);
    ScopedMixture scoped(g_LeftLoopMixture);
    InitSingularityModels();
    // Component 1 rejects its delta left of the core; component 2 is valid.
    const float zeros[16] = {};
    // At scale 1 the core lands in cell 84, 92 and this delta in 70, 117, left of the core. The
    // good delta lands in column 100. The zero transforms make both outcomes exact.
    const float bad[4] = {256.0f, 200.0f, 200.0f, 300.0f};
    const float good[4] = {256.0f, 200.0f, 320.0f, 300.0f};
    g_LeftLoopMixture.count = 2;
    g_LeftLoopMixture.components[0].Set(4, bad, zeros);
    g_LeftLoopMixture.components[1].Set(4, good, zeros);
    g_LeftLoopMixture.cumWeight[0] = 0.5;
    g_LeftLoopMixture.cumWeight[1] = 1.0;
    // Half of the draws choose the bad component, so across twenty seeds some first attempts are
    // practically certain to be rejected. Without the redraw such a seed would return the delta on
    // the wrong side.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        RandSeed(seed);
        int cores[4] = {}, deltas[4] = {};
        SampleSingularityPositions(kClassLeftLoop, cores, deltas, 440.0, 336, 408);
        EXPECT_GT(deltas[0], cores[0]);
    }
    // The same left-of-core sample is a valid right loop.
    EXPECT_TRUE(IsValidLoopDelta(84, 92, 70, 117, kClassRightLoop));
    EXPECT_FALSE(IsValidLoopDelta(84, 92, 70, 117, kClassLeftLoop));
}

TEST(SampleSingularityPositions, GivesUpWithAClearErrorInsteadOfSpinning) {
    SetImageGeometry(kArea2, kRes500);
    ScopedMixture scoped(g_TentedArchMixture);
    // Column 5000 maps to (5000 - 256) / 4 + 84 = 1270, far beyond the grid. As the component has
    // no spread, every retry yields the same cell, and only a limit on the attempts can end the
    // loop.
    const float outside[4] = {5000.0f, 240.0f, 5000.0f, 300.0f};
    scoped.SetFixed(4, outside);
    int cores[4] = {}, deltas[4] = {};
    RandSeed(1);
    EXPECT_THROW(SampleSingularityPositions(kClassTentedArch, cores, deltas, 440.0, 336, 408),
                 std::runtime_error);
}

TEST(SampleSingularityPositions, RefusesAClassOutsideItsRange) {
    int cores[4] = {}, deltas[4] = {};
    RandSeed(1);
    // The output counter shows that the class is checked before the first draw, so a refused call
    // leaves the random sequence where it was.
    ResetRandOutputCount();
    EXPECT_THROW(SampleSingularityPositions(5, cores, deltas, 440.0, 336, 408), std::invalid_argument);
    EXPECT_THROW(SampleSingularityPositions(-1, cores, deltas, 440.0, 336, 408), std::invalid_argument);
    EXPECT_EQ(RandOutputCount(), 0u);
}

TEST(SampleSingularityPositions, AcceptedPlacementsObeyTheRulesAtEveryResolution) {
    for (int r : {kRes250, kRes500, kRes1000}) {
        SetImageGeometry(kArea2, r);
        const int e = GridCellSize(g_Resolution);
        const int cx = g_CanvasWidth / 2, cy = g_CanvasHeight / 2;
        // The roll width grows with the resolution, 229.5, 459 and 918 pixels, so the same
        // physical finger is tested each time.
        const double rw = 459.0 * g_Resolution / 500;
        RandSeed(9);
        // The plain arch is included: the sampler accepts it, and its core and delta must pass the
        // same one-delta checks as the loops.
        for (int fClass : {kClassArch, kClassLeftLoop, kClassRightLoop, kClassWhorl, kClassTentedArch}) {
            for (int i = 0; i < 100; ++i) {
                int c[4] = {}, d[4] = {};
                SampleSingularityPositions(fClass, c, d, rw, cx, cy);
                ASSERT_TRUE(IsValidCorePosition(c[0], c[1], cx / e, cy / e));
                if (fClass == kClassWhorl) {
                    ASSERT_TRUE(IsValidSecondCore(c[0], c[1], c[2], c[3]));
                    ASSERT_TRUE(IsValidWhorlSingularities(c[0], c[1], c[2], c[3], d[0], d[1], d[2], d[3]));
                } else {
                    ASSERT_TRUE(IsValidLoopDelta(c[0], c[1], d[0], d[1], fClass));
                }
            }
        }
    }
}

// ---- Placement rules ---------------------------------------------------------------------------

TEST(PlacementRules, CoreLimitsAreFixedPixelCounts) {
    struct {
        int res;
        // With 4-pixel cells 20 columns are 80 pixels, and with 2-pixel cells 40 columns are the
        // same 80. The limit below the centre does not divide evenly: 12 * 4 = 48 and 25 * 2 = 50
        // pass, while 13 * 4 and 26 * 2, both 52, fail. Rows count downwards, so above means a
        // smaller row.
        int dx, above, below;  // limits in cells
    } const cases[] = {{kRes500, 20, 40, 12}, {kRes1000, 10, 20, 6}, {kRes250, 40, 80, 25}};
    for (const auto& c : cases) {
        SetImageGeometry(kArea2, c.res);
        const int cc = 84, cr = 102;
        SCOPED_TRACE(g_Resolution);
        EXPECT_TRUE(IsValidCorePosition(cc + c.dx, cr, cc, cr));
        EXPECT_TRUE(IsValidCorePosition(cc - c.dx, cr, cc, cr));
        EXPECT_FALSE(IsValidCorePosition(cc + c.dx + 1, cr, cc, cr));
        EXPECT_FALSE(IsValidCorePosition(cc - c.dx - 1, cr, cc, cr));
        EXPECT_TRUE(IsValidCorePosition(cc, cr - c.above, cc, cr));
        EXPECT_FALSE(IsValidCorePosition(cc, cr - c.above - 1, cc, cr));
        EXPECT_TRUE(IsValidCorePosition(cc, cr + c.below, cc, cr));
        EXPECT_FALSE(IsValidCorePosition(cc, cr + c.below + 1, cc, cr));
    }
    // At 250 dpi the distance limits are widest, 40 columns and 80 rows upwards. The points below
    // are at most 11 cells from their centre, so only the grid bounds can reject them.
    SetImageGeometry(kArea2, kRes250);
    EXPECT_FALSE(IsValidCorePosition(-1, 10, 10, 10));
    EXPECT_FALSE(IsValidCorePosition(g_GridWidth, 10, g_GridWidth - 10, 10));
    EXPECT_FALSE(IsValidCorePosition(10, -1, 10, 10));
}

TEST(PlacementRules, LoopAndTentedArchDeltas) {
    SetImageGeometry(kArea2, kRes500);
    EXPECT_TRUE(IsValidLoopDelta(80, 90, 100, 90, kClassLeftLoop));  // same row is not above
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 100, 89, kClassLeftLoop));
    // A delta straight below the core belongs to neither loop: the left loop needs it strictly to
    // the right, the right loop strictly to the left.
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 80, 100, kClassLeftLoop));
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 80, 100, kClassRightLoop));
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 200, 100, kClassLeftLoop));   // outside the grid
    EXPECT_TRUE(IsValidLoopDelta(80, 90, 87, 100, kClassTentedArch));   // 28 pixels
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 88, 100, kClassTentedArch));  // 32 pixels
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 72, 100, kClassTentedArch));
    SetImageGeometry(kArea2, kRes250);
    EXPECT_TRUE(IsValidLoopDelta(80, 90, 88, 100, kClassTentedArch));  // 16 pixels
    EXPECT_TRUE(IsValidLoopDelta(80, 90, 94, 100, kClassTentedArch));  // 28
    // Fifteen cells of 2 pixels are 30 pixels, so 30 itself is already too far. At 500 dpi this
    // cannot be seen, because the distances step from 28 to 32.
    EXPECT_FALSE(IsValidLoopDelta(80, 90, 95, 100, kClassTentedArch));
}

TEST(PlacementRules, WhorlConfigurations) {
    SetImageGeometry(kArea2, kRes500);
    // c1, c2, d1, d2
    const int valid[8] = {80, 80, 85, 90, 50, 110, 120, 112};
    // The two checks share the work: the first covers core 2 against the grid and core 1's row,
    // the second the deltas against the grid, each other and both cores.
    EXPECT_TRUE(IsValidSecondCore(valid[0], valid[1], valid[2], valid[3]));
    EXPECT_TRUE(IsValidWhorlSingularities(valid[0], valid[1], valid[2], valid[3], valid[4], valid[5],
                                          valid[6], valid[7]));
    EXPECT_TRUE(IsValidSecondCore(80, 80, 10, 80));  // core 1's column is not used
    // Core 2 may share core 1's row, as the line above shows, but one row higher is refused.
    EXPECT_FALSE(IsValidSecondCore(80, 80, 85, 79));
    EXPECT_FALSE(IsValidSecondCore(80, 80, 168, 90));
    struct {
        const char* rule;
        int index, value;
    } const broken[] = {
        {"delta 1 outside", 4, -1},
        {"delta 2 outside", 7, 204},
        {"delta 1 not below core 1", 5, 80},
        {"delta 2 not below core 1", 7, 80},
        {"delta 1 right of delta 2", 4, 121},
        {"delta 1 not left of core 1", 4, 80},
        {"delta 1 not left of core 2", 4, 85},
        {"delta 2 not right of core 1", 6, 80},
        {"delta 2 not right of core 2", 6, 85},
    };
    // Each case changes one value of the valid placement. Most use the boundary itself, such as a
    // delta row equal to core 1's row 80, so the comparisons must be strict; 204 is the first row
    // past the grid.
    for (const auto& b : broken) {
        int p[8];
        std::memcpy(p, valid, sizeof p);
        p[b.index] = b.value;
        EXPECT_FALSE(IsValidWhorlSingularities(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7])) << b.rule;
    }
    // Core 2's row is not used by the whorl test.
    EXPECT_TRUE(IsValidWhorlSingularities(80, 80, 85, 150, 50, 110, 120, 112));
}

// ---- Class parameters ----------------------------------------------------------------------

TEST(SetClassParameters, ArchDrawsOnlyItsCurvature) {
    SetImageGeometry(kArea2, kRes500);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        RandSeed(seed);
        const int curv = RandomInt(18, 38);
        SDirMapParams rec = RecordOf(kClassArch);
        // Stale values are planted on purpose. An arch leaves the position fields alone but clears
        // the strengths, so callers reusing a record must reset the positions themselves.
        rec.cx1 = 11;
        rec.dy2 = 12;
        rec.lc2_3 = 5;
        RandSeed(seed);
        ResetRandOutputCount();
        SetClassParameters(&rec, false, 459.0, 336, 408);
        EXPECT_EQ(RandOutputCount(), 1u);
        EXPECT_EQ(rec.curv, curv);
        EXPECT_EQ(rec.nc, 0);
        EXPECT_EQ(rec.nd, 0);
        EXPECT_EQ(rec.cx1, 11);
        EXPECT_EQ(rec.dy2, 12);
        EXPECT_EQ(rec.lc2_3, 0);
        EXPECT_EQ(rec.lc1_0, 0);
    }
}

TEST(SetClassParameters, ForcedWhorlKeepsItsSingularitiesAndDrawsSixStrengths) {
    SetImageGeometry(kArea2, kRes500);
    RandSeed(31);
    // A braced list is evaluated from left to right, so these calls consume the generator in the
    // written order. As function arguments their order would be unspecified.
    const int expected[6] = {RandomInt(4, 6), RandomInt(4, 6), RandomInt(2, 6),
                             RandomInt(2, 6), RandomInt(0, 2), RandomInt(0, 2)};
    SDirMapParams rec = RecordOf(kClassWhorl);
    rec.nc = 2;
    // One delta is not what a sampled whorl has; that it survives shows the forced path recomputes
    // neither counts nor positions.
    rec.nd = 1;
    rec.cx1 = 1, rec.cy1 = 2, rec.cx2 = 3, rec.cy2 = 4, rec.dx1 = 5, rec.dy1 = 6, rec.dx2 = 7, rec.dy2 = 8;
    rec.curv = 9;
    rec.lc1_3 = 4;
    const SDirMapParams before = rec;
    RandSeed(31);
    ResetRandOutputCount();
    SetClassParameters(&rec, true, 459.0, 336, 408);
    EXPECT_EQ(RandOutputCount(), 6u);
    EXPECT_EQ(std::memcmp(&rec, &before, 12 * sizeof(int32_t)), 0);  // class .. curv unchanged
    EXPECT_EQ(rec.lc1_0, expected[0]);
    EXPECT_EQ(rec.lc2_0, expected[1]);
    EXPECT_EQ(rec.lc1_1, expected[2]);
    EXPECT_EQ(rec.lc2_1, expected[3]);
    EXPECT_EQ(rec.lc1_2, expected[4]);
    EXPECT_EQ(rec.lc2_3, expected[5]);
    EXPECT_EQ(rec.lc1_3, 0);
    EXPECT_EQ(rec.lc2_2, 0);
}

TEST(SetClassParameters, SingularitiesFirstThenTheStrengthsOfEachClass) {
    SetImageGeometry(kArea2, kRes500);
    struct {
        int fClass;
        int n;
        int lo[4], hi[4];
        // Pointers to members let one loop check different fields per class. The order of the
        // entries is the order of the draws, and only the first n are valid, as the three-strength
        // classes leave the fourth null.
        int32_t SDirMapParams::*field[4];
    } const cases[] = {
        {kClassLeftLoop,
         3,
         {2, 4, 0},
         {6, 10, 6},
         {&SDirMapParams::lc1_0, &SDirMapParams::lc2_0, &SDirMapParams::lc2_2}},
        {kClassRightLoop,
         3,
         {4, 2, 0},
         {10, 6, 6},
         {&SDirMapParams::lc1_0, &SDirMapParams::lc2_0, &SDirMapParams::lc1_2}},
        {kClassTentedArch,
         4,
         {2, 2, 0, 0},
         {5, 5, 6, 6},
         {&SDirMapParams::lc1_0, &SDirMapParams::lc2_0, &SDirMapParams::lc1_2, &SDirMapParams::lc2_2}},
    };
    for (const auto& c : cases) {
        for (uint32_t seed = 1; seed <= 10; ++seed) {
            RandSeed(seed);
            int cores[4] = {}, deltas[4] = {};
            SampleSingularityPositions(c.fClass, cores, deltas, 459.0, 336, 408);
            int strengths[4];
            for (int k = 0; k < c.n; ++k)
                strengths[k] = RandomInt(c.lo[k], c.hi[k]);
            // The following output is compared instead of a count: redrawn positions make the cost
            // vary with the seed, and equal next values show that both passes stopped at the same
            // place.
            const uint64_t next = SfmtNextU32();

            SDirMapParams rec = RecordOf(c.fClass);
            rec.curv = 30;
            RandSeed(seed);
            SetClassParameters(&rec, false, 459.0, 336, 408);
            EXPECT_EQ(SfmtNextU32(), next);
            EXPECT_EQ(rec.nc, 1);
            EXPECT_EQ(rec.nd, 1);
            EXPECT_EQ(rec.curv, 0);
            EXPECT_EQ(rec.cx1, cores[0]);
            EXPECT_EQ(rec.cy1, cores[1]);
            EXPECT_EQ(rec.dx1, deltas[0]);
            EXPECT_EQ(rec.dy1, deltas[1]);
            int total = 0;
            for (int k = 0; k < c.n; ++k) {
                EXPECT_EQ(rec.*c.field[k], strengths[k]) << "class " << c.fClass << " strength " << k;
                total += rec.*c.field[k];
            }
            // Comparing sums covers the fields not listed for the class without naming them.
            const int all =
                rec.lc1_0 + rec.lc1_1 + rec.lc1_2 + rec.lc1_3 + rec.lc2_0 + rec.lc2_1 + rec.lc2_2 + rec.lc2_3;
            EXPECT_EQ(all, total);  // the others are 0
        }
    }
}

TEST(SetClassParameters, RefusesAClassOutsideItsRangeBeforeChangingAnything) {
    for (int bad : {-1, 5, 1000}) {
        SDirMapParams rec = RecordOf(bad);
        rec.lc1_0 = 3;
        const SDirMapParams before = rec;
        RandSeed(1);
        ResetRandOutputCount();
        EXPECT_THROW(SetClassParameters(&rec, false, 459.0, 336, 408), std::invalid_argument);
        // The forced path skips the position sampling, so it needs the class check on its own
        // account as well.
        EXPECT_THROW(SetClassParameters(&rec, true, 459.0, 336, 408), std::invalid_argument);
        EXPECT_EQ(RandOutputCount(), 0u);
        EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
    }
}

// ---- Class draws ----------------------------------------------------------------------------

TEST(DrawFingerClass, EachDistributionDrawsItsClass) {
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        RandSeed(seed);
        const int natural = RandomNaturalClass();
        RandSeed(seed);
        ResetRandOutputCount();
        EXPECT_EQ(DrawFingerClass(0, false, 3), natural);
        EXPECT_EQ(RandOutputCount(), 1u);

        RandSeed(seed);
        // Five equal intervals: 0.37 * 5 = 1.85 gives class 1. The cap at 4 keeps a product that
        // reaches 5 inside the range.
        const int uniform = std::min(static_cast<int>(RandUniform() * 5), 4);
        RandSeed(seed);
        EXPECT_EQ(DrawFingerClass(1, false, 3), uniform);
    }
    ResetRandOutputCount();
    // Distributions 2 to 6 name a class directly, so 2 gives class 0 and 6 gives class 4, with no
    // draw and no change by the ten-finger rule.
    for (int k = 2; k <= 6; ++k)
        EXPECT_EQ(DrawFingerClass(k, true, 7), k - 2);
    EXPECT_EQ(RandOutputCount(), 0u);
}

TEST(DrawFingerClass, TenFingersTurnsMostLoopsTowardsTheThumb) {
    int natural[5] = {}, leftHand[5] = {}, rightHand[5] = {};
    RandSeed(12);
    // The three tallies take turns on one random sequence, so they are separate samples and can
    // only agree within a tolerance.
    for (int i = 0; i < 20000; ++i) {
        ++natural[DrawFingerClass(0, false, 2)];
        ++rightHand[DrawFingerClass(0, true, 2)];
        ++leftHand[DrawFingerClass(0, true, 7)];
    }
    // Fingers 1 .. 5 keep 10 % of the natural left loops; fingers 6 .. 10 10 % of the right loops.
    EXPECT_NEAR(rightHand[kClassLeftLoop], 0.1 * natural[kClassLeftLoop], 150);
    EXPECT_NEAR(leftHand[kClassRightLoop], 0.1 * natural[kClassRightLoop], 150);
    // Whorls have no direction to turn, so their share stays. The difference of two counts of
    // 20000 draws has a standard deviation of at most 100, which makes 400 four of them.
    EXPECT_NEAR(rightHand[kClassWhorl], natural[kClassWhorl], 400);
}

TEST(DrawFingerClass, RefusesADistributionOutsideItsRange) {
    RandSeed(1);
    ResetRandOutputCount();
    // Both neighbours of the valid range 0 to 6 are tried, and neither may consume a random
    // number.
    EXPECT_THROW(DrawFingerClass(-1, false, 1), std::invalid_argument);
    EXPECT_THROW(DrawFingerClass(7, true, 1), std::invalid_argument);
    EXPECT_EQ(RandOutputCount(), 0u);
}

}  // namespace
