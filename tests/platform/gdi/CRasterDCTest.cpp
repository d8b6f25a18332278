/*
 * Tests of the in-memory raster context: each one builds a tiny CRasterDC, issues a few drawing
 * calls and reads the result back pixel by pixel. The expected values are worked out by hand, so
 * clipping, averaging, source addressing and line rounding are pinned exactly. One test leaves the
 * raster aside and derives a minimal context from CDeviceContext to pin the base class's
 * behaviour.
 */
#include "platform/gdi/DeviceContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// Any one byte will do, because the three channels of a grey pixel are equal.
uint8_t Grey(COLORREF c) {
    return static_cast<uint8_t>(c & 0xFF);
}

TEST(CRasterDC, FillClipsToTheRaster) {
    CRasterDC dc(4, 3);
    // Right and bottom are exclusive: the rectangle covers only row 1, and its columns -2 to 9 are
    // cut to 0 to 3. Row 2 must therefore stay black.
    dc.FillRect({-2, 1, 10, 2}, StockBrush::White);
    EXPECT_EQ(dc.Pixel(0, 0), RGB(0, 0, 0));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(dc.Pixel(x, 1), RGB(255, 255, 255));
    EXPECT_EQ(dc.Pixel(3, 2), RGB(0, 0, 0));
}

TEST(CRasterDC, HalftoneAveragesTheCoveredArea) {
    // 4 x 2 source halved to 2 x 1: each destination pixel is the mean of a 2 x 2 block.
    const std::vector<uint8_t> src = {0, 100, 200, 40, 20, 80, 0, 0};
    CRasterDC dc(2, 1);
    dc.SetStretchMode(StretchMode::Halftone);
    dc.StretchGreyImage(0, 0, 2, 1, 0, 0, 4, 2, src.data(), 4, 2);
    // (0 + 100 + 20 + 80) / 4 = 50 on the left, (200 + 40 + 0 + 0) / 4 = 60 on the right.
    EXPECT_EQ(Grey(dc.Pixel(0, 0)), 50);
    EXPECT_EQ(Grey(dc.Pixel(1, 0)), 60);
}

TEST(CRasterDC, StretchReadsTheSourceRectangleTopDown) {
    // 3 x 3 source with a distinct value per pixel; copy its centre 1:1 and enlarged.
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CRasterDC dc(2, 2);
    dc.SetStretchMode(StretchMode::Halftone);
    // The 1 x 1 source rectangle at (1, 1) is index 1 * 3 + 1 = 4, value 5, which must fill all
    // four pixels without mixing in its neighbours.
    dc.StretchGreyImage(0, 0, 2, 2, 1, 1, 1, 1, src.data(), 3, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Grey(dc.Pixel(x, y)), 5);
    // Row 1 of the source starts at index 3, so a top-down copy puts 4, not 7, below the 1.
    dc.StretchGreyImage(0, 0, 2, 2, 0, 0, 2, 2, src.data(), 3, 3);
    EXPECT_EQ(Grey(dc.Pixel(0, 0)), 1);
    EXPECT_EQ(Grey(dc.Pixel(1, 0)), 2);
    EXPECT_EQ(Grey(dc.Pixel(0, 1)), 4);
    EXPECT_EQ(Grey(dc.Pixel(1, 1)), 5);
}

TEST(CRasterDC, SaveAndRestoreState) {
    CRasterDC dc(1, 1);
    const int saved = dc.SaveDC();
    dc.SetStretchMode(StretchMode::Halftone);
    dc.SelectGreyPalette();
    dc.RestoreDC(saved);
    EXPECT_EQ(dc.CurrentStretchMode(), StretchMode::BlackOnWhite);
    EXPECT_FALSE(dc.GreyPaletteSelected());
    EXPECT_EQ(dc.SaveDepth(), 0);
}

}  // namespace

namespace {

struct LineCase {
    const char* name;
    POINT from, to;
    std::vector<POINT> drawn;  // in drawing order; the end point is never drawn
};

TEST(CRasterDC, LinesLeaveOutTheirEndPoint) {
    const COLORREF red = RGB(255, 0, 0);
    // In the shallow case y is x / 3 rounded: 0.33 gives row 0 at x = 1, 0.67 gives row 1 at x =
    // 2, and 1.67 gives row 2 at x = 5.
    const LineCase cases[] = {
        {"horizontal", {1, 1}, {4, 1}, {{1, 1}, {2, 1}, {3, 1}}},
        {"leftwards", {4, 2}, {1, 2}, {{4, 2}, {3, 2}, {2, 2}}},
        {"vertical", {0, 0}, {0, 3}, {{0, 0}, {0, 1}, {0, 2}}},
        {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        {"shallow, nearest rows", {0, 0}, {6, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}},
        {"empty", {2, 2}, {2, 2}, {}},
        {"leaving the raster", {-2, 1}, {2, 1}, {{0, 1}, {1, 1}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRasterDC dc(8, 4, RGB(255, 255, 255));
        dc.SetPen(red);
        dc.MoveTo(c.from.x, c.from.y);
        dc.LineTo(c.to.x, c.to.y);
        // The position moves to the end point even though that pixel is left undrawn, so a
        // following line starts there.
        EXPECT_EQ(dc.CurrentPosition(), c.to);
        // Counting first catches stray red pixels; the loop after it then proves the right ones
        // are set.
        int count = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                count += dc.Pixel(x, y) == red;
        EXPECT_EQ(count, static_cast<int>(c.drawn.size()));
        for (const POINT& p : c.drawn)
            EXPECT_EQ(dc.Pixel(p.x, p.y), red) << p.x << "," << p.y;
    }
}

TEST(CRasterDC, FrameIsOnePixelInsideTheRectangle) {
    CRasterDC dc(5, 5, RGB(255, 255, 255));
    // With exclusive right and bottom edges the frame runs over columns 1 to 3 and rows 1 to 4.
    dc.FrameRect({1, 1, 4, 5}, RGB(0, 0, 0));
    const char* expected[] = {".....", ".###.", ".#.#.", ".#.#.", ".###."};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dc.Pixel(x, y) == RGB(0, 0, 0), expected[y][x] == '#') << x << "," << y;
}

TEST(CDeviceContext, LineCallsOnAContextWithoutLinesAreProgrammingErrors) {
    // Overrides the image calls only, so LineTo and FrameRect reach the base versions, which
    // throw.
    struct ImagesOnly : CDeviceContext {
        int SaveDC() override { return 1; }
        void RestoreDC(int) override {}
        void FillRect(const RECT&, StockBrush) override {}
        void SelectGreyPalette() override {}
        void SetStretchMode(StretchMode) override {}
        void StretchGreyImage(int, int, int, int, int, int, int, int, const uint8_t*, int, int) override {}
    } dc;
    EXPECT_THROW(dc.LineTo(1, 1), std::logic_error);
    EXPECT_THROW(dc.FrameRect({0, 0, 1, 1}, 0), std::logic_error);
}

}  // namespace
