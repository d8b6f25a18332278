#include "platform/gdi/DeviceContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

uint8_t Grey(COLORREF c) {
    return static_cast<uint8_t>(c & 0xFF);
}

TEST(CRasterDC, FillClipsToTheRaster) {
    CRasterDC dc(4, 3);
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
    EXPECT_EQ(Grey(dc.Pixel(0, 0)), 50);
    EXPECT_EQ(Grey(dc.Pixel(1, 0)), 60);
}

TEST(CRasterDC, StretchReadsTheSourceRectangleTopDown) {
    // 3 x 3 source with a distinct value per pixel; copy its centre 1:1 and enlarged.
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    CRasterDC dc(2, 2);
    dc.SetStretchMode(StretchMode::Halftone);
    dc.StretchGreyImage(0, 0, 2, 2, 1, 1, 1, 1, src.data(), 3, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Grey(dc.Pixel(x, y)), 5);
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
