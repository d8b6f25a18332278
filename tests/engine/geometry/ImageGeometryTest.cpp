/*
 * Checks the pixel sizes that follow from an area index and a resolution index, then the rounding
 * and scaling of free sizes and the texts shown for areas and resolutions. The setters publish
 * their results in the g_ globals, and the tests read them back from there. That state outlives a
 * single test within a process, so the check of the defaults holds only when no setter has run
 * before it.
 */
#include <gtest/gtest.h>
#include "engine/geometry/ImageGeometry.h"

#include "tests/support/DecimalCommaLocale.h"

namespace {

TEST(ImageGeometry, DefaultsBeforeFirstSet) {
    // Runs first in its own process (gtest_discover_tests): nothing has set the geometry.
    EXPECT_EQ(g_Resolution, 500);
    EXPECT_EQ(g_CanvasWidth, 0);
    EXPECT_EQ(g_CanvasHeight, 0);
    EXPECT_EQ(g_CanvasArea, 0);
}

struct GeometryRow {
    int area, resIndex, res, outW, outH, canvasW, canvasH, gridW, gridH;
};

// The canvas is the output plus a margin of 32 grid cells on each side, and the grid is the canvas
// divided by the cell size. For area 0 at 500 dpi, 256 + 2 x 128 = 512 and 512 / 4 = 128. Cells
// grow with the resolution, so the grid is the same in all three rows of an area.
const GeometryRow kTable[] = {
    {0, 0, 250, 128, 168, 256, 296, 128, 148},     {0, 1, 500, 256, 336, 512, 592, 128, 148},
    {0, 2, 1000, 512, 672, 1024, 1184, 128, 148},  {1, 0, 250, 144, 192, 272, 320, 136, 160},
    {1, 1, 500, 288, 384, 544, 640, 136, 160},     {1, 2, 1000, 576, 768, 1088, 1280, 136, 160},
    {2, 0, 250, 208, 280, 336, 408, 168, 204},     {2, 1, 500, 416, 560, 672, 816, 168, 204},
    {2, 2, 1000, 832, 1120, 1344, 1632, 168, 204},
};

TEST(ImageGeometry, EveryAreaAndResolution) {
    for (const GeometryRow& row : kTable) {
        SCOPED_TRACE(testing::Message() << "area " << row.area << " res " << row.res);
        SetImageGeometry(row.area, row.resIndex);
        EXPECT_EQ(g_Resolution, row.res);
        EXPECT_EQ(g_OutputWidth, row.outW);
        EXPECT_EQ(g_OutputHeight, row.outH);
        EXPECT_EQ(g_CanvasWidth, row.canvasW);
        EXPECT_EQ(g_CanvasHeight, row.canvasH);
        EXPECT_EQ(g_CanvasArea, row.canvasW * row.canvasH);
        EXPECT_EQ(g_GridWidth, row.gridW);
        EXPECT_EQ(g_GridHeight, row.gridH);
        EXPECT_EQ(g_CanvasWidth % 4, 0);
        // Integer division drops a remainder, so this holds only if the canvas is a whole number
        // of cells wide.
        EXPECT_EQ(g_CanvasWidth / GridCellSize(row.res) * GridCellSize(row.res), g_CanvasWidth);
        EXPECT_EQ(CanvasMargin(row.res) / GridCellSize(row.res), 32);

        int w = 0, h = 0;
        GetImageSize(row.area, row.resIndex, &w, &h);
        EXPECT_EQ(w, row.outW);
        EXPECT_EQ(h, row.outH);
    }
}

TEST(ImageGeometry, FromBlocksRoundsToSixteen) {
    // 500 dpi: e = 4; 30 blocks = 120 px -> 128; 41 blocks = 164 px -> 176.
    EXPECT_EQ(SetImageGeometryFromBlocks(30, 41, 1), (128 + 256) / 4);
    // The value returned above is the canvas width in cells: 384 / 4 = 96.
    EXPECT_EQ(g_OutputWidth, 128);
    EXPECT_EQ(g_OutputHeight, 176);
    EXPECT_EQ(g_CanvasHeight, 176 + 256);
    // 1000 dpi: e = 8; 2 blocks = 16 px; output = 1000 x 16 / 500 = 32.
    SetImageGeometryFromBlocks(2, 2, 2);
    EXPECT_EQ(g_OutputWidth, 32);
    EXPECT_EQ(g_Resolution, 1000);
}

TEST(ImageGeometry, RoundAndScaleSizes) {
    struct Case {
        int w, h, from, to, expW, expH;
    };
    // Widths go up to a multiple of 4 and heights to an even number, after scaling by to / from:
    // 257 x 335 becomes 260 x 336.
    const Case cases[] = {
        {257, 335, 500, 500, 260, 336},   {256, 336, 500, 500, 256, 336}, {1, 2, 500, 500, 4, 2},
        {416, 560, 500, 1000, 832, 1120}, {256, 336, 500, 250, 128, 168}, {250, 333, 500, 500, 252, 334},
        {101, 101, 500, 250, 52, 52},  // 50.5 rounds away from zero to 51 -> 52, then even
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        ScaleImageSize(&w, &h, c.from, c.to);
        EXPECT_EQ(w, c.expW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expH) << c.w << "x" << c.h;
    }
    int w = 257, h = 335;
    RoundImageSize(&w, &h);
    EXPECT_EQ(w, 260);
    EXPECT_EQ(h, 336);
    w = 416;
    h = 560;
    // The source is given as a resolution index (1 is 500 dpi) but the target in dpi, so 416 x 250
    // / 500 = 208.
    ScaleImageSizeToResolution(&w, &h, 1, 250);
    EXPECT_EQ(w, 208);
    EXPECT_EQ(h, 280);
}

TEST(ImageGeometry, AreaAndResolutionTexts) {
    EXPECT_EQ(FormatAreaString(0), "0.51\" x 0.67\" (13.0mm x 17.1mm)");
    EXPECT_EQ(FormatAreaString(1), "0.58\" x 0.77\" (14.6mm x 19.5mm)");
    EXPECT_EQ(FormatAreaString(2), "0.83\" x 1.12\" (21.1mm x 28.4mm)");
    EXPECT_EQ(FormatResolutionString(0), "250 DPI (98 dots per cm)");
    EXPECT_EQ(FormatResolutionString(1), "500 DPI (197 dots per cm)");
    EXPECT_EQ(FormatResolutionString(2), "1000 DPI (394 dots per cm)");
}

TEST(ImageGeometry, TextsIgnoreTheProcessLocale) {
    corvel::test::DecimalCommaLocale german;
    EXPECT_EQ(FormatAreaString(2), "0.83\" x 1.12\" (21.1mm x 28.4mm)");
    EXPECT_EQ(FormatResolutionString(1), "500 DPI (197 dots per cm)");
}

}  // namespace
