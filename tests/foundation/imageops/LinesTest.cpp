/*
 * Checks the line-drawing functions by comparing the set of pixels they touch with points worked
 * out by hand. Each drawing goes to a fresh SCanvas, whose points are the non-zero bytes of its
 * buffer, so the drawing value must not be 0. Sets ignore order and repeats: the tests fix which
 * pixels are drawn, not in what order. The last test compares the image method with the buffer
 * function byte by byte, which also covers the value written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageLines.h"
#include "tests/foundation/imageops/ImageOpsTestUtil.h"
#include "tests/support/TestPaths.h"

using imageops_test::Drawn;
using imageops_test::PointSet;

namespace {

// The plain, thick and partial functions get only the stride, not the height, so the coordinates
// used with them have to stay within 48 x 40.
constexpr int kW = 48;
constexpr int kH = 40;

struct SCanvas {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kW * kH, 0);
    uint8_t* data() { return buffer.data(); }
    PointSet points() const { return Drawn(buffer, kW, 0); }
};

// Both ends count, and xFrom > xTo gives an empty set.
PointSet Row(int y, int xFrom, int xTo) {
    PointSet s;
    for (int x = xFrom; x <= xTo; ++x)
        s.insert({x, y});
    return s;
}

PointSet Column(int x, int yFrom, int yTo) {
    PointSet s;
    for (int y = yFrom; y <= yTo; ++y)
        s.insert({x, y});
    return s;
}

TEST(Lines, BresenhamPointSets) {
    struct SCase {
        int x0, y0, x1, y1;
        PointSet expected;
    };
    // For (0, 0) to (5, 2) the row is 0.4 x rounded: 0, 0.4, 0.8, 1.2, 1.6, 2 gives 0, 0, 1, 1, 2,
    // 2.
    const SCase cases[] = {
        {0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
        {5, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},  // drawn from the smaller x
        {2, 5, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},  // y major
        {0, 3, 3, 0, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},                  // |dx| = |dy|: y major, x falling
        {7, 7, 7, 7, {{7, 7}}},
        {4, 9, 4, 6, Column(4, 6, 9)},
    };
    for (const auto& c : cases) {
        SCanvas canvas;
        DrawLine8(c.x0, c.y0, c.x1, c.y1, 200, canvas.data(), kW);
        EXPECT_EQ(canvas.points(), c.expected) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
    }
}

TEST(Lines, ThickLinesAreShiftedAcrossTheMinorAxis) {
    struct SCase {
        int x0, y0, x1, y1, thickness;
        PointSet expected;
    };
    // Each set starts with its first row or column, and the loops below add the others: rows 4 to
    // 6, rows 3 to 6, columns 4 and 5.
    PointSet rows3 = Row(4, 2, 10), rows4 = Row(3, 2, 10), cols2 = Column(4, 2, 8);
    for (const auto& p : Row(5, 2, 10))
        rows3.insert(p), rows4.insert(p);
    for (const auto& p : Row(6, 2, 10))
        rows3.insert(p), rows4.insert(p);
    for (const auto& p : Row(4, 2, 10))
        rows4.insert(p);
    for (const auto& p : Column(5, 2, 8))
        cols2.insert(p);
    // An even thickness has no middle line, and the extra one goes to the smaller coordinate.
    // Thickness 0 draws nothing, not even the centre line.
    const SCase cases[] = {
        {2, 5, 10, 5, 3, rows3},  // offsets -1..1
        {2, 5, 10, 5, 4, rows4},  // offsets -2..1
        {5, 2, 5, 8, 2, cols2},   // offsets -1..0, columns
        {5, 2, 5, 8, 0, {}},
    };
    for (const auto& c : cases) {
        SCanvas canvas;
        DrawThickLine8(c.x0, c.y0, c.x1, c.y1, c.thickness, 9, canvas.data(), kW);
        EXPECT_EQ(canvas.points(), c.expected) << "thickness " << c.thickness;
    }
}

TEST(Lines, PartialLineSkipsItsEndsAndBends) {
    SCanvas bent;
    DrawPartialLine8(0, 0, 5, 2, 1, bent.data(), kW, 0);
    // No start point; the straight step shrinks 4, 3, 2, 1, so (4, 1) stays on row 1.
    EXPECT_EQ(bent.points(), (PointSet{{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}));

    SCanvas straight;
    // The last argument is the percentage of the length left out at each end: 20 per cent of 10 is
    // 2 steps, and the first point drawn is the one after them.
    DrawPartialLine8(0, 0, 10, 0, 1, straight.data(), kW, 20);
    EXPECT_EQ(straight.points(), Row(0, 3, 9));  // 2 steps skipped, then 10 - 4 + 1 = 7 points

    SCanvas shortLine;
    // 6 steps skipped leave 10 - 12 + 1 = -1 points, which is raised to one, at x = 7.
    DrawPartialLine8(0, 0, 10, 0, 1, shortLine.data(), kW, 60);
    EXPECT_EQ(shortLine.points(), Row(0, 7, 7));  // fewer than one: a single point

    SCanvas none;
    DrawPartialLine8(0, 0, 10, 0, 1, none.data(), kW, 100);
    EXPECT_TRUE(none.points().empty());

    // A long line falls short of its end's minor coordinate.
    SCanvas longLine;
    DrawPartialLine8(0, 0, 40, 20, 1, longLine.data(), kW, 0);
    const PointSet pts = longLine.points();
    EXPECT_EQ(pts.size(), 40u);
    int lastY = -1;
    // The set is sorted by x first, so this walks the line from left to right and lastY ends as
    // the row of its rightmost point.
    for (const auto& [x, y] : pts) {
        EXPECT_GE(y, lastY);
        lastY = y;
    }
    EXPECT_LT(lastY, 20);
    EXPECT_GT(lastY, 5);
}

TEST(Lines, TaperedLineOuterLinesShrink) {
    SCanvas thin;
    // Thickness 1 has only the centre line, with nothing cut off: the same points as the bent
    // partial line above.
    DrawTaperedLine8(0, 0, 5, 2, 1, 1, thin.data(), kW, kH);
    EXPECT_EQ(thin.points(), (PointSet{{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}}));

    // Thickness 12 along x from 10 to 30 on row 20: offsets -6..5 lose 10 per cent per pixel of
    // offset at each end (d = 20: skip 2|k|, 21 - 4|k| points).
    PointSet expected;
    auto add = [&](const PointSet& s) { expected.insert(s.begin(), s.end()); };
    // The centre line skips 0 per cent but still leaves out its start point, x = 10.
    add(Row(20, 11, 30));
    for (int k : {-1, 1})
        add(Row(20 + k, 13, 29));
    for (int k : {-2, 2})
        add(Row(20 + k, 15, 27));
    for (int k : {-3, 3})
        add(Row(20 + k, 17, 25));
    for (int k : {-4, 4})
        add(Row(20 + k, 19, 23));
    for (int k : {-5, 5})
        add(Row(20 + k, 21, 21));
    add(Row(14, 23, 23));  // offset -6 (60 %): a single point
    SCanvas wide;
    DrawTaperedLine8(10, 20, 30, 20, 12, 255, wide.data(), kW, kH);
    EXPECT_EQ(wide.points(), expected);

    // Odd length 21 along y: the 50 % lines (columns 15 and 25) get two points, steps 11 and 12.
    SCanvas odd;
    // Half of 21 is cut to 10 skipped steps, leaving 21 - 20 + 1 = 2 points, at y = 5 + 11 and 5 +
    // 12.
    DrawTaperedLine8(20, 5, 20, 26, 12, 255, odd.data(), kW, kH);
    const PointSet pts = odd.points();
    for (int x : {15, 25}) {
        EXPECT_EQ(pts.count({x, 16}) + pts.count({x, 17}), 2u) << "column " << x;
        EXPECT_EQ(pts.count({x, 15}) + pts.count({x, 18}), 0u) << "column " << x;
    }
}

TEST(Lines, ImageTaperedLineUsesTheImageStride) {
    CBmpImage img;
    // Same size and background as the canvas, so the two buffers can be compared byte by byte.
    img.Create(kW, kH, 0);
    img.DrawTaperedLine(10, 20, 30, 20, 12, 255);
    SCanvas wide;
    DrawTaperedLine8(10, 20, 30, 20, 12, 255, wide.data(), kW, kH);
    EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + img.pixelCount), wide.buffer);

    // Scratches as the skin steps draw them, written for a look.
    CBmpImage look(160, 120);
    look.DrawTaperedLine(20, 20, 140, 50, 6, 0);
    look.DrawTaperedLine(30, 100, 90, 30, 4, 0);
    look.DrawTaperedLine(100, 110, 150, 100, 12, 60);
    EXPECT_TRUE(look.SavePng(corvel::test::OutputPath("imageops/tapered_lines.png").c_str()));
}

}  // namespace
