/*
 * Checks how speckle shapes are grown, weighted, chosen and applied. Shapes are lists of pixel
 * offsets from a centre, computed for one image stride, and a table of running weight totals turns
 * a single random draw into a shape. The tests decode offsets back into cells to check the blobs,
 * compare the process-wide generator before and after seeded generation, and paint or blend
 * hand-made shapes into small images. Shapes and images here must share the same stride, or an
 * offset would land in another row.
 */
#include "engine/render/SSpeckleShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"

namespace {

// Blobs reach at most two cells from their centre, so rounding offset / 101 finds the row without
// doubt: offset 100 is row 1, column -1. It also serves as the image width in the painting test.
constexpr int kStride = 101;

struct SShapeSet {
    std::vector<SSpeckleShape> shapes;
    std::vector<int> cum;
    int total = 0;
    // The table refers to the shapes held in this set, so the set has to outlive it. The test of
    // the random choice relies on this when it turns an address into an index.
    SSpeckleTable Table() const { return {shapes, cum, total}; }
};

SShapeSet Build(int res, uint32_t seed) {
    SShapeSet set;
    // This moves the process stream, unlike GenerateSpeckleShapesFromSeed, which must leave it as
    // it was.
    RandSeed(seed);
    GenerateSpeckleShapes(res, kStride, &set.shapes, &set.cum, &set.total);
    return set;
}

// Cell (x, y) of a shape relative to its centre; the stride is far wider than any blob.
void Cell(int offset, int* x, int* y) {
    *y = static_cast<int>(std::lround(static_cast<double>(offset) / kStride));
    *x = offset - *y * kStride;
}

struct SSizeCase {
    int res;
    std::vector<int> sizes;
    int total;
};

TEST(SpeckleShapes, SizesAndWeightsFollowTheResolution) {
    const std::vector<int> nineOf6(9, 6), nineOf16(9, 16);
    std::vector<int> sizes500 = {1, 2, 2, 4, 4, 4, 4};
    sizes500.insert(sizes500.end(), nineOf6.begin(), nineOf6.end());
    std::vector<int> sizes1000 = {1, 3, 3, 8, 8, 8, 8};
    sizes1000.insert(sizes1000.end(), nineOf16.begin(), nineOf16.end());
    // A shape weighs side x side - cells + 1, so smaller blobs are likelier. At 500 dpi the square
    // has 9 cells: one cell weighs 9, two weigh 8, four weigh 6 and six weigh 4, in total 9 + 16 +
    // 24 + 36 = 85.
    const SSizeCase cases[] = {
        {250, std::vector<int>(16, 1), 16},
        {500, sizes500, 9 + 2 * 8 + 4 * 6 + 9 * 4},
        {1000, sizes1000, 25 + 2 * 23 + 4 * 18 + 9 * 10},
    };
    for (const SSizeCase& c : cases) {
        SCOPED_TRACE(c.res);
        const SShapeSet set = Build(c.res, 7);
        // Integer division makes the side 1 at 250 dpi, 3 at 500 and 5 at 1000. With side 1 there
        // is room for one cell, so all sixteen shapes are alike.
        const int side = 2 * (c.res / 500) + 1;
        ASSERT_EQ(set.shapes.size(), 16u);
        ASSERT_EQ(set.cum.size(), 17u);
        EXPECT_EQ(set.cum[0], 0);
        EXPECT_EQ(set.total, c.total);
        for (int j = 0; j < 16; ++j) {
            const SSpeckleShape& s = set.shapes[j];
            EXPECT_EQ(s.GetCount(), c.sizes[j]) << j;
            EXPECT_EQ(static_cast<int>(s.offsets.size()), s.count);
            EXPECT_EQ(s.side, side);
            // The running totals start at 0 and have one entry more than there are shapes, so
            // shape j owns the numbers from cum[j] up to, but not including, cum[j + 1].
            EXPECT_EQ(set.cum[j + 1] - set.cum[j], side * side - s.count + 1) << j;
        }
    }
}

// Every blob holds its centre, stays inside its square, lists each cell once in row order and
// is 8-connected: it grew one neighbour at a time.
TEST(SpeckleShapes, BlobsAreConnectedCellsOfTheirSquareInRowOrder) {
    // Resolution 250 is left out, as its blobs are single cells.
    for (int res : {500, 1000}) {
        for (uint32_t seed : {1u, 2u, 3u, 99u}) {
            const SShapeSet set = Build(res, seed);
            for (const SSpeckleShape& s : set.shapes) {
                const int half = s.side / 2;
                std::vector<std::pair<int, int>> cells;
                for (int offset : s.offsets) {
                    int x, y;
                    Cell(offset, &x, &y);
                    ASSERT_LE(std::abs(x), half) << offset;
                    ASSERT_LE(std::abs(y), half) << offset;
                    // The row goes first in the pair, so the pairs' own ordering is row order.
                    cells.emplace_back(y, x);
                }
                EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
                const std::set<std::pair<int, int>> all(cells.begin(), cells.end());
                // The sort check lets equal neighbours pass, so duplicates are caught here by
                // comparing with the set.
                EXPECT_EQ(all.size(), cells.size());
                EXPECT_NE(std::find(s.offsets.begin(), s.offsets.end(), 0), s.offsets.end());
                // Flood from the centre over 8-neighbours reaches every cell.
                std::set<std::pair<int, int>> reached = {{0, 0}}, todo = {{0, 0}};
                while (!todo.empty()) {
                    // The pair is copied, not referenced, because the next line erases the element
                    // it came from.
                    const auto [cy, cx] = *todo.begin();
                    todo.erase(todo.begin());
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (all.count({cy + dy, cx + dx}) && reached.insert({cy + dy, cx + dx}).second)
                                todo.insert({cy + dy, cx + dx});
                }
                // Just cells of the blob are added to the reached set, so equal sizes mean equal
                // sets once the centre is known to belong to the blob.
                EXPECT_EQ(reached.size(), all.size());
            }
        }
    }
}

TEST(SpeckleShapes, GrowthDrawsAtLeastOncePerAddedCellAndNoneForOneCell) {
    RandSeed(5);
    ResetRandOutputCount();
    SSpeckleShape one;
    one.Generate(3, 1, kStride);
    EXPECT_EQ(RandOutputCount(), 0u);
    EXPECT_EQ(one.offsets, std::vector<int>{0});

    SSpeckleShape full;
    full.Generate(3, 9, kStride);  // every cell: the growth ends however long it takes
    // Eight cells join the centre, each costing at least one draw. Draws that add no cell may push
    // the count higher, so there is no upper limit to test. The first shape drew nothing, so the
    // count belongs to this one.
    EXPECT_GE(RandOutputCount(), 8u);
    EXPECT_EQ(full.offsets, (std::vector<int>{-kStride - 1, -kStride, -kStride + 1, -1, 0, 1, kStride - 1,
                                              kStride, kStride + 1}));
}

TEST(SpeckleShapes, ImpossibleBlobsAreRefused) {
    SSpeckleShape s;
    // Ten cells do not fit a 3 x 3 square. Refusing is vital, since growth goes on until the count
    // is reached and would not end.
    EXPECT_THROW(s.Generate(3, 10, kStride), std::invalid_argument);
    EXPECT_THROW(s.Generate(0, 1, kStride), std::invalid_argument);
    EXPECT_THROW(s.Generate(3, 0, kStride), std::invalid_argument);
}

TEST(SpeckleShapes, FixedSeedLeavesTheProcessStreamExactlyWhereItWas) {
    RandSeed(424242);
    for (int k = 0; k < 1000; ++k)
        RandUniform();
    ResetRandOutputCount();
    // The thousand draws above move the generator away from its freshly seeded state, so putting
    // it back by reseeding would be noticed.
    const SSfmtState before = g_SfmtState;

    SShapeSet a, b;
    GenerateSpeckleShapesFromSeed(17, 500, kStride, &a.shapes, &a.cum, &a.total);
    EXPECT_EQ(std::memcmp(g_SfmtState.word, before.word, sizeof before.word), 0);
    EXPECT_EQ(g_SfmtState.index, before.index);
    // The shapes do draw random numbers, so the output counter has to be restored along with the
    // state.
    EXPECT_EQ(RandOutputCount(), 0u);

    // Also when the shapes cannot be made.
    EXPECT_THROW(GenerateSpeckleShapesFromSeed(17, -1000, kStride, &b.shapes, &b.cum, &b.total),
                 std::invalid_argument);
    // The restoring has to happen on the way out of an exception as well, not just after a
    // successful run.
    EXPECT_EQ(std::memcmp(g_SfmtState.word, before.word, sizeof before.word), 0);
    EXPECT_EQ(g_SfmtState.index, before.index);
    EXPECT_EQ(RandOutputCount(), 0u);

    // Whatever the process stream drew before, the same seed gives the same shapes.
    RandSeed(1);
    GenerateSpeckleShapesFromSeed(17, 500, kStride, &b.shapes, &b.cum, &b.total);
    // The lists were also handed to the failed call, so a matching size shows that nothing from it
    // was left in front or behind. Stopping here also keeps the loop from reading past a shorter
    // list.
    ASSERT_EQ(a.shapes.size(), b.shapes.size());
    for (size_t j = 0; j < a.shapes.size(); ++j)
        EXPECT_EQ(a.shapes[j].offsets, b.shapes[j].offsets) << j;

    // ... and they are those of the process stream seeded so.
    const SShapeSet c = Build(500, 17);
    for (size_t j = 0; j < a.shapes.size(); ++j)
        EXPECT_EQ(a.shapes[j].offsets, c.shapes[j].offsets) << j;
}

TEST(SpeckleShapes, RandomChoiceFollowsTheWeightsWithOneDraw) {
    const SShapeSet set = Build(500, 3);
    const SSpeckleTable table = set.Table();
    std::vector<int> hits(16, 0);
    // This is 85 x 2000, so the expected hits are whole numbers: 170000 x 9 / 85 = 18000 for the
    // single cell and 8000 for each six-cell blob.
    constexpr int kDraws = 170000;
    RandSeed(11);
    ResetRandOutputCount();
    for (int k = 0; k < kDraws; ++k) {
        const SSpeckleShape* s = &table.ChooseRandom();
        // The chosen shape is a reference into the set, so its distance from the first shape is
        // its index.
        hits[s - set.shapes.data()]++;
    }
    EXPECT_EQ(RandOutputCount(), static_cast<uint64_t>(kDraws));
    for (int j = 0; j < 16; ++j) {
        const double expected = kDraws * double(set.cum[j + 1] - set.cum[j]) / set.total;
        // The square root of the expected count slightly exceeds the true deviation, so this
        // allows a little over five deviations.
        EXPECT_NEAR(hits[j], expected, 5 * std::sqrt(expected)) << j;
    }
}

// Distinct values everywhere, so a write at a wrong place shows.
CBmpImage Numbered(int w, int h) {
    CBmpImage image(w, h);
    // The values run from 20 to 219 and repeat every 200 pixels. Neighbours differ, and neither 3
    // nor 255, the values applied below, occurs.
    for (int i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 7 % 200 + 20);
    return image;
}

TEST(SpeckleShapes, PaintAndBlendTouchOnlyTheBlobsCells) {
    SSpeckleShape s;
    // The cells lie above, to the left, at the centre and diagonally below right. This lopsided
    // shape shows a swapped sign or axis.
    s.offsets = {-kStride, -1, 0, kStride + 1};
    s.count = 4;
    s.side = 3;
    const int centre = 5 * kStride + 6;
    const CBmpImage original = Numbered(kStride, 10);

    CBmpImage painted = original;
    s.Paint(&painted, centre, 3);
    for (int i = 0; i < painted.pixelCount; ++i) {
        const bool cell = std::find(s.offsets.begin(), s.offsets.end(), i - centre) != s.offsets.end();
        ASSERT_EQ(painted.pixels[i], cell ? 3 : original.pixels[i]) << i;
    }

    // q = factor x weight; (3 value + q pixel) / (q + 3).
    CBmpImage blended = original;
    // The weight image is read at the target pixel, not at the offset within the shape, so it
    // needs the stride of the blended image.
    CBmpImage weights(kStride, 10);
    weights.pixels[centre] = 2;
    weights.pixels[centre - 1] = 0;
    weights.pixels[centre - kStride] = 100;
    weights.pixels[centre + kStride + 1] = 255;
    s.BlendInto(&blended, centre, 255 + 256, &weights, 3);  // only the low byte of the value counts
    auto expect = [&](int offset) {
        const int q = 3 * weights.pixels[centre + offset];
        // The centre holds 197 and has weight 2, so q = 6 and (765 + 1182) / 9 = 216. A larger
        // weight keeps more of the old pixel: 90 under weight 100 becomes just 91.
        return (3 * 255 + q * original.pixels[centre + offset]) / (q + 3);
    };
    EXPECT_EQ(blended.pixels[centre], expect(0));
    EXPECT_EQ(blended.pixels[centre - 1], 255);  // weight 0: the value itself
    EXPECT_EQ(blended.pixels[centre - kStride], expect(-kStride));
    EXPECT_EQ(blended.pixels[centre + kStride + 1], expect(kStride + 1));
    EXPECT_EQ(blended.pixels[centre + 1], original.pixels[centre + 1]);
    // A negative factor could make the divisor q + 3 zero, for example -1 with a weight of 3.
    EXPECT_THROW(s.BlendInto(&blended, centre, 0, &weights, -1), std::invalid_argument);
}

TEST(SpeckleShapes, OneBlendWorkedByHand) {
    SSpeckleShape s;
    s.offsets = {0};
    s.count = 1;
    s.side = 1;
    CBmpImage image(1, 1), weights(1, 1);
    image.pixels[0] = 100;
    weights.pixels[0] = 2;
    // The quotient 151.67 is cut, not rounded.
    s.BlendInto(&image, 0, 255, &weights, 3);  // (765 + 600) / 9
    EXPECT_EQ(image.pixels[0], 151);
}

}  // namespace
