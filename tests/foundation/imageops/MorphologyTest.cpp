/*
 * Checks grey and binary morphology on 8-bit images against hand-computed grids and a slow
 * per-pixel model. A structuring element is a list of linear offsets with heights, built for one
 * image width, and an index map picks the element used at each centre pixel. The grey tests set
 * the fill value first, run the operation in place and then compare pixels, with
 * ReferenceGreyMorphology as the model for random images. The callback tests get their elements
 * from functions that receive an SCallbackShapes through the user pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/SStructElement.h"
#include "foundation/random/Random.h"
#include "tests/foundation/imageops/ImageOpsTestUtil.h"
#include "tests/support/TestPaths.h"

using imageops_test::FromRows;
using imageops_test::Pixels;

namespace {

// Turns linear offsets back into dx and dy. Adding half * stride + half makes the dividend
// non-negative, because plain division truncates towards zero and would put cells left of or above
// the centre in the wrong row. With size 5 and stride 40, offset -81 gives (-81 + 82) / 40 - 2 =
// -2 for dy and -81 + 80 = -1 for dx, which is grid cell 1. The stride must be at least the
// element size, or rows would overlap.
std::vector<int> Grid(const SStructElement& e, int stride) {
    // Element heights laid out on its size x size square.
    std::vector<int> grid(static_cast<size_t>(e.size * e.size), 0);
    const int half = e.size / 2;
    for (int k = 0; k < e.count; ++k) {
        const int off = e.offsets[static_cast<size_t>(k)];
        int dy = (off + half * stride + half) / stride - half;
        int dx = off - dy * stride;
        grid[static_cast<size_t>((dy + half) * e.size + dx + half)] = e.heights[static_cast<size_t>(k)];
    }
    return grid;
}

TEST(StructElement, DiscHeightsAndOffsets) {
    struct SCase {
        int size;
        double radius;
        int height;
        std::vector<int> grid;
    };
    // Heights fall with the distance from the centre and scale with the requested height: the 90
    // beside the centre at height 255 becomes 90 * 100 / 255 = 35 at height 100.
    const SCase cases[] = {
        {5, 2.0, 100, {0,  5,  19, 5,  0,  5,  75, 92, 75, 5,  19, 92, 100,
                       92, 19, 5,  75, 92, 75, 5,  0,  5,  19, 5,  0}},
        {3, 1.0, 255, {3, 90, 3, 90, 255, 90, 3, 90, 3}},
        {3, 1.0, 100, {1, 35, 1, 35, 100, 35, 1, 35, 1}},
        {1, 0.6, 255, {255}},
    };
    const int stride = 40;
    for (const auto& c : cases) {
        auto e = SStructElement::CreateDisc(c.size, c.radius, c.height, stride);
        EXPECT_EQ(e->size, c.size);
        // Cells of height 0 are not stored, so the 5 x 5 disc with its four zero corners has 25 -
        // 4 = 21 entries.
        EXPECT_EQ(e->count,
                  static_cast<int>(std::count_if(c.grid.begin(), c.grid.end(), [](int v) { return v; })));
        EXPECT_EQ(Grid(*e, stride), c.grid) << "disc " << c.size << " r " << c.radius;
    }

    auto disc = SStructElement::CreateDisc(5, 2.0, 100, stride);
    ASSERT_EQ(disc->count, 21);
    // Row-major order: the first cell is (-1, -2), the centre row holds -2..2.
    EXPECT_EQ(disc->offsets[0], -2 * stride - 1);
    // The rows above hold 3 and 5 cells, so the centre row starts at entry 8 and its middle cell
    // is entry 10. Entry 5 is the middle of the row just above.
    EXPECT_EQ(disc->offsets[9], -1);
    EXPECT_EQ(disc->offsets[10], 0);
    EXPECT_EQ(disc->offsets[11], 1);
    EXPECT_EQ(disc->offsets[5], -stride);
    EXPECT_EQ(disc->heights[10], 100);

    EXPECT_THROW(SStructElement::CreateDisc(3, 0.0, 255, stride), std::invalid_argument);
    // Free empties the element but leaves the object itself owned by disc, so count can still be
    // read.
    disc->Free();
    EXPECT_EQ(disc->count, 0);
}

// Plain per-pixel grey morphology.
CBmpImage ReferenceGreyMorphology(const CBmpImage& src, const SStructElement* const* elements,
                                  const int* index, int bias, const CBmpImage* mask, bool erode) {
    // Results go to a separate image, so a later centre still reads source values and not ones
    // already changed.
    CBmpImage out(src.width, src.height);
    const int w = src.width;
    // The margin comes from the first element alone, so the elements of a table must share one
    // size. It keeps p + offset inside the image for each centre visited below.
    const int m = elements[0]->size / 2;
    // Margin pixels and masked pixels are skipped by the loop below and so keep this fill.
    for (int i = 0; i < src.pixelCount; ++i)
        out.pixels[i] = src.morphologyFill;
    for (int y = m; y <= src.height - m - 1; ++y)
        for (int x = m; x <= w - m - 1; ++x) {
            const int p = y * w + x;
            if (mask && mask->pixels[p] == 255)
                continue;
            // The index is read at the centre, not at the neighbour, so two adjacent results may
            // come from different elements.
            const SStructElement& e = *elements[index[p]];
            // Both start values lose to a real cell: 256 lies above any pixel value minus a
            // non-negative height, and 0 is no higher than any sum.
            int d = erode ? 256 : 0;
            for (int k = 0; k < e.count; ++k) {
                const int v = src.pixels[p + e.offsets[static_cast<size_t>(k)]];
                const int h = e.heights[static_cast<size_t>(k)];
                d = erode ? std::min(d, v - h) : std::max(d, v + h);
            }
            // The bias offsets the centre height. With both at 255 a flat area keeps its value, v
            // - 255 + 255, while a smaller bias darkens an erosion and brightens a dilation until
            // the clamp holds it at 0 or 255.
            out.pixels[p] = static_cast<uint8_t>(std::clamp(erode ? d + bias : d - bias, 0, 255));
        }
    return out;
}

TEST(GreyMorphology, ErosionBesideTheBorderAndUnderTheMask) {
    CBmpImage img(7, 7);
    img.SetPixel(1, 1, 0);  // next to the margin
    img.SetPixel(5, 5, 50);
    img.SetMorphologyValues(7, 0);
    CBmpImage mask;
    mask.Create(7, 7, 0);
    mask.SetPixel(3, 3, 255);
    mask.SetPixel(4, 4, 254);  // only 255 spares a pixel
    auto e = SStructElement::CreateDisc(3, 1.0, 255, 7);
    const SStructElement* elements[] = {e.get()};
    std::vector<int> index(49, 0);
    img.GreyErode(elements, index.data(), 255, mask);
    // The 0 at (1, 1) gives 0 - 90 + 255 = 165 beside it and 0 - 3 + 255 = 252 diagonally. The 50
    // gives 215 beside it, but its diagonal value 302 loses to the 255 of the pixel itself. The
    // masked centre (3, 3) shows the fill 7 like the margin, while (4, 4) is computed as usual.
    const CBmpImage expected = FromRows({
        {7, 7, 7, 7, 7, 7, 7},
        {7, 0, 165, 255, 255, 255, 7},
        {7, 165, 252, 255, 255, 255, 7},
        {7, 255, 255, 7, 255, 255, 7},
        {7, 255, 255, 255, 255, 215, 7},
        {7, 255, 255, 255, 215, 50, 7},
        {7, 7, 7, 7, 7, 7, 7},
    });
    EXPECT_EQ(Pixels(img), Pixels(expected));
}

TEST(GreyMorphology, DilationSpreadsBrightPixels) {
    CBmpImage img;
    img.Create(9, 9, 0);
    img.SetPixel(3, 3, 255);
    img.SetPixel(6, 6, 200);
    img.SetMorphologyValues(9, 0);
    auto e = SStructElement::CreateDisc(3, 1.0, 255, 9);
    const SStructElement* elements[] = {e.get()};
    std::vector<int> index(81, 0);
    img.GreyDilate(elements, index.data(), 255);
    // The 255 spreads as 255 + 90 - 255 = 90 to the sides and 3 to the diagonals. The 200 gives 35
    // to the sides; its diagonal value 200 + 3 - 255 is negative, so the dark pixel's own 0 wins
    // there.
    const CBmpImage expected = FromRows({
        {9, 9, 9, 9, 9, 9, 9, 9, 9},
        {9, 0, 0, 0, 0, 0, 0, 0, 9},
        {9, 0, 3, 90, 3, 0, 0, 0, 9},
        {9, 0, 90, 255, 90, 0, 0, 0, 9},
        {9, 0, 3, 90, 3, 0, 0, 0, 9},
        {9, 0, 0, 0, 0, 0, 35, 0, 9},
        {9, 0, 0, 0, 0, 35, 200, 35, 9},
        {9, 0, 0, 0, 0, 0, 35, 0, 9},
        {9, 9, 9, 9, 9, 9, 9, 9, 9},
    });
    EXPECT_EQ(Pixels(img), Pixels(expected));
}

TEST(GreyMorphology, ElementChosenPerPixel) {
    const int w = 12;
    CBmpImage img;
    img.Create(w, 4, 0);
    // Both discs have the same size and stride, and only their heights differ, so a difference in
    // the result can come only from the index map.
    auto full = SStructElement::CreateDisc(3, 1.0, 255, w);
    auto low = SStructElement::CreateDisc(3, 1.0, 100, w);
    const SStructElement* elements[] = {full.get(), low.get()};
    std::vector<int> index(static_cast<size_t>(img.pixelCount));
    for (int i = 0; i < img.pixelCount; ++i)
        index[static_cast<size_t>(i)] = (i % w) >= 6 ? 1 : 0;
    img.SetMorphologyValues(1, 0);
    CBmpImage noPores;
    noPores.Create(w, 4, 0);
    img.GreyErode(elements, index.data(), 255, noPores);
    // On a black image the centre cell decides: 0 - 255 + 255 = 0 with the full disc and 0 - 100 +
    // 255 = 155 with the low one. The first and last columns are margin and are left out.
    for (int x = 1; x < w - 1; ++x)
        EXPECT_EQ(img.GetPixel(1, x), x >= 6 ? 155 : 0) << "column " << x;
    EXPECT_EQ(img.GetPixel(0, 3), 1);
}

TEST(GreyMorphology, MatchesThePlainFormOnRandomImages) {
    // 24 discs as the pressure step builds them, a smooth index map with long runs and a
    // random one with runs of a pixel or two.
    RandSeed(1234);
    // The last width leaves rows narrower than a block.
    for (auto [res, w] : {std::pair{500, 97}, std::pair{1000, 133}, std::pair{500, 36}}) {
        const int h = 41;
        const double a = res * 0.0046;
        std::vector<std::unique_ptr<SStructElement>> owned;
        std::vector<const SStructElement*> elements;
        // The size depends on a alone, so the 24 discs share one margin while their radii grow.
        // For res 500, a is 2.3, the size is 2 * 3 + 3 = 9 and the radii run from about 0.6 to
        // 2.8.
        for (int i = 0; i < 24; ++i) {
            owned.push_back(SStructElement::CreateDisc(2 * static_cast<int>(std::ceil(a)) + 3,
                                                       (i + 1) * a / 24 + 0.5, 255, w));
            elements.push_back(owned.back().get());
        }
        CBmpImage img(w, h);
        CBmpImage mask;
        mask.Create(w, h, 0);
        for (int i = 0; i < img.pixelCount; ++i) {
            img.pixels[i] = static_cast<uint8_t>(RandomInt(0, 255));
            if (RandomInt(0, 9) == 0)
                mask.pixels[i] = 255;
        }
        img.SetMorphologyValues(255, 0);
        // Runs of one index: a pixel or two (random), shorter than a block, longer than one
        // block, several blocks with a partial one.
        std::vector<std::vector<int>> maps;
        for (int run : {0, 9, 33, 70}) {
            // Adding the row number shifts the element by one from row to row, so vertically
            // adjacent runs use different discs. With run 33 and width 97 a row has runs of 33, 33
            // and 31 pixels.
            std::vector<int> map(static_cast<size_t>(img.pixelCount));
            for (int i = 0; i < img.pixelCount; ++i)
                map[static_cast<size_t>(i)] = run == 0 ? RandomInt(0, 23) : ((i % w) / run + i / w) % 24;
            maps.push_back(std::move(map));
        }
        for (const std::vector<int>& map : maps) {
            const std::vector<int>* index = &map;
            // With a centre height of 255, bias 255 keeps flat areas, bias 0 drives erosion to 0
            // and dilation to 255, and bias 40 leaves a narrow range, so both ends of the clamp
            // are exercised.
            for (int bias : {255, 0, 40}) {
                // The operation works in place, so each run starts from a fresh copy and img stays
                // the source for the reference. The fill is set again here, so the comparison does
                // not depend on the copy carrying it.
                CBmpImage eroded(img);
                eroded.SetMorphologyValues(255, 0);
                eroded.GreyErode(elements.data(), index->data(), bias, mask);
                EXPECT_EQ(eroded,
                          ReferenceGreyMorphology(img, elements.data(), index->data(), bias, &mask, true));
                CBmpImage dilated(img);
                dilated.SetMorphologyValues(255, 0);
                dilated.GreyDilate(elements.data(), index->data(), bias);
                EXPECT_EQ(dilated,
                          ReferenceGreyMorphology(img, elements.data(), index->data(), bias, nullptr, false));
            }
        }
    }
}

TEST(GreyMorphology, RefusesMismatchedInputs) {
    CBmpImage img(10, 10);
    auto e = SStructElement::CreateDisc(3, 1.0, 255, 11);
    const SStructElement* elements[] = {e.get()};
    std::vector<int> index(100, 0);
    // The offsets were built for width 11. In an image 10 wide, the cell one row down would land
    // one column too far right.
    EXPECT_THROW(img.GreyDilate(elements, index.data(), 255), std::invalid_argument);  // other stride
    auto ok = SStructElement::CreateDisc(3, 1.0, 255, 10);
    // A matching element is put in first, so that the 9 x 10 mask is the only mismatch left.
    elements[0] = ok.get();
    EXPECT_THROW(img.GreyErode(elements, index.data(), 255, CBmpImage(9, 10)), std::invalid_argument);
}

// Callback elements: a plus sign, a two-cell horizontal pair, and nothing.
struct SCallbackShapes {
    // Each element holds its cell count, the cells as (dx, dy) and one height per cell, so the
    // three must agree. The height 10 on the second cell of pair makes a mix-up of direction or
    // sign visible.
    SMorphElement plus{5, {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}, {0, 0, 0, 0, 0}};
    SMorphElement pair{2, {{0, 0}, {1, 0}}, {0, 10}};
    SMorphElement none{0, {}, {}};
};

// The callbacks ignore the coordinates and hand out a pointer into the caller's SCallbackShapes,
// which must therefore outlive the operation.
void PlusCallback(int, int, const SMorphElement** e, void* user) {
    *e = &static_cast<SCallbackShapes*>(user)->plus;
}
void PairCallback(int, int, const SMorphElement** e, void* user) {
    *e = &static_cast<SCallbackShapes*>(user)->pair;
}
void NoneCallback(int, int, const SMorphElement** e, void* user) {
    *e = &static_cast<SCallbackShapes*>(user)->none;
}

TEST(CallbackMorphology, BinaryDilateAndErodeSkipCellsOutside) {
    SCallbackShapes shapes;
    CBmpImage dil = FromRows({{255, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 128, 0, 0}, {0, 0, 0, 0, 255}});
    dil.SetMorphologyValues(0, 255);
    dil.BinaryDilate(&PlusCallback, &shapes);
    // The 255 in the top left corner marks itself and its right and lower neighbours; the arms
    // that leave the image are dropped. The 128 is not the foreground value, so it spreads nothing
    // and becomes 0 itself.
    EXPECT_EQ(
        Pixels(dil),
        Pixels(FromRows({{255, 255, 0, 0, 0}, {255, 0, 0, 0, 0}, {0, 0, 0, 0, 255}, {0, 0, 0, 255, 255}})));

    CBmpImage ero = FromRows({{255, 255, 255, 255, 255},
                              {255, 255, 255, 255, 255},
                              {255, 255, 0, 255, 128},
                              {255, 255, 255, 255, 255}});
    ero.SetMorphologyValues(0, 255);
    ero.BinaryErode(&PlusCallback, &shapes);
    // Only the 0 clears the plus around it. The 128 at the right edge does not count as
    // background, so it clears nothing and comes out as 255, and arms outside the image do not
    // erode the border.
    EXPECT_EQ(Pixels(ero), Pixels(FromRows({{255, 255, 255, 255, 255},
                                            {255, 255, 0, 255, 255},
                                            {255, 0, 0, 0, 255},
                                            {255, 255, 0, 255, 255}})));
}

TEST(CallbackMorphology, GreyOperationsUseReflectedAndDirectCells) {
    SCallbackShapes shapes;
    CBmpImage dil = FromRows({{10, 50, 20, 250, 0}});
    dil.GreyDilateCallback(&PairCallback, &shapes);  // max(p(x), p(x - 1) + 10)
    // The last value is 250 + 10 = 260, clamped to 255. No margin is left: the first pixel has no
    // left neighbour and keeps its 10.
    EXPECT_EQ(Pixels(dil), (std::vector<int>{10, 50, 60, 250, 255}));

    CBmpImage ero = FromRows({{10, 50, 20, 250, 0}});
    ero.GreyErodeCallback(&PairCallback, &shapes);  // min(p(x), p(x + 1) - 10)
    // The fourth value is 0 - 10, clamped to 0. The last pixel has no right neighbour, so that
    // cell is skipped and its own 0 remains.
    EXPECT_EQ(Pixels(ero), (std::vector<int>{10, 10, 20, 0, 0}));

    CBmpImage empty = FromRows({{10, 50}});
    empty.GreyErodeCallback(&NoneCallback, &shapes);  // low byte of the start value
    EXPECT_EQ(Pixels(empty), (std::vector<int>{0, 0}));
    empty = FromRows({{10, 50}});
    empty.GreyDilateCallback(&NoneCallback, &shapes);
    EXPECT_EQ(Pixels(empty), (std::vector<int>{0, 0}));
}

}  // namespace

namespace {

TEST(GreyMorphology, PressureAndDrynessOnRidges) {
    // Ridges of a 9-pixel period; erosion thickens the dark ridges, dilation thins them, more so
    // towards the right where larger discs are chosen. Written for a look.
    const int w = 240, h = 120;
    // The factors 0.8 and 0.6 form a unit vector, so the period across the ridges is 2 * pi / 0.7,
    // about 9 pixels. The sine keeps the value within 0 to 255, so the cast does not overflow.
    CBmpImage ridges(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ridges.SetPixel(y, x, static_cast<uint8_t>(127.5 + 127.5 * std::sin((x * 0.8 + y * 0.6) * 0.7)));
    const double a = 500 * 0.0046;
    std::vector<std::unique_ptr<SStructElement>> owned;
    std::vector<const SStructElement*> elements;
    for (int i = 0; i < 24; ++i) {
        owned.push_back(SStructElement::CreateDisc(2 * static_cast<int>(std::ceil(a)) + 3,
                                                   (i + 1) * a / 24 + 0.5, 255, w));
        elements.push_back(owned.back().get());
    }
    // Each disc serves 240 / 24 = 10 columns, so columns 200 to 229 use discs 20 to 22 and columns
    // 10 to 39 use discs 1 to 3.
    std::vector<int> index(static_cast<size_t>(ridges.pixelCount));
    for (int i = 0; i < ridges.pixelCount; ++i)
        index[static_cast<size_t>(i)] = (i % w) * 24 / w;
    CBmpImage noPores;
    noPores.Create(w, h, 0);

    CBmpImage pressed(ridges);
    pressed.SetMorphologyValues(255, 0);
    pressed.GreyErode(elements.data(), index.data(), 255, noPores);
    CBmpImage dry(ridges);
    dry.SetMorphologyValues(255, 0);
    dry.GreyDilate(elements.data(), index.data(), 255);
    EXPECT_TRUE(ridges.SavePng(corvel::test::OutputPath("imageops/ridges.png").c_str()));
    EXPECT_TRUE(pressed.SavePng(corvel::test::OutputPath("imageops/ridges_pressed.png").c_str()));
    EXPECT_TRUE(dry.SavePng(corvel::test::OutputPath("imageops/ridges_dry.png").c_str()));

    // Ten rows at the top and bottom are left out. The discs are 9 wide, so the margin is 4
    // pixels, and its fill of 255 would otherwise raise the means. The column x1 is excluded.
    auto meanOfColumns = [&](const CBmpImage& img, int x0, int x1) {
        long sum = 0;
        for (int y = 10; y < h - 10; ++y)
            for (int x = x0; x < x1; ++x)
                sum += img.GetPixel(y, x);
        return static_cast<double>(sum) / ((h - 20) * (x1 - x0));
    };
    // Despite its name, this is the mean of the untouched ridges over the right-hand columns, the
    // baseline for the two comparisons that follow.
    const double left = meanOfColumns(ridges, 200, 230);
    EXPECT_LT(meanOfColumns(pressed, 200, 230), left - 20);
    EXPECT_GT(meanOfColumns(dry, 200, 230), left + 20);
    // Larger discs reach further into the bright valleys, so the right side must come out darker
    // than the left.
    EXPECT_LT(meanOfColumns(pressed, 200, 230), meanOfColumns(pressed, 10, 40));
}

}  // namespace
