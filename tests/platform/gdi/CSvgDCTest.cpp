/*
 * Compares the SVG text that CSvgDC produces with exact expected strings. Drawing calls accumulate
 * in the context and Text returns the finished document, so each test draws first and reads once.
 */
#include "platform/gdi/CSvgDC.h"

#include <gtest/gtest.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace {

TEST(CSvgDC, WritesFillsFramesAndOnePathPerPen) {
    CSvgDC svg(30, 20);
    svg.FillRect({1, 2, 4, 6}, StockBrush::Gray);
    svg.SetPen(RGB(255, 0, 0));
    svg.MoveTo(1, 1);
    svg.LineTo(5, 1);
    svg.LineTo(5, 9);
    svg.SetPen(RGB(0, 0, 255), 2);
    svg.LineTo(0, 0);
    svg.FrameRect({0, 0, 30, 20}, RGB(0, 0, 0));
    // Widths are differences (4 - 1 = 3), and line points sit at pixel centres, hence the added
    // 0.5. The second SetPen starts a new path at the current position, (5, 9).
    EXPECT_EQ(
        svg.Text(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\" viewBox=\"0 0 30 20\">\n"
        "<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\" fill=\"#808080\"/>\n"
        "<path fill=\"none\" stroke=\"#ff0000\" stroke-width=\"1\" d=\"M1.5 1.5L5.5 1.5M5.5 1.5L5.5 9.5\"/>\n"
        "<path fill=\"none\" stroke=\"#0000ff\" stroke-width=\"2\" d=\"M5.5 9.5L0.5 0.5\"/>\n"
        "<rect x=\"0.5\" y=\"0.5\" width=\"29\" height=\"19\" fill=\"none\" stroke=\"#000000\" "
        "stroke-width=\"1\"/>\n"
        "</svg>\n");
    EXPECT_THROW(svg.StretchGreyImage(0, 0, 1, 1, 0, 0, 1, 1, nullptr, 1, 1), std::logic_error);
}

TEST(CSvgDC, NumbersKeepTheirPointInADecimalCommaLocale) {
    // Copied into a string, since a later setlocale call may overwrite the returned buffer.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    CSvgDC svg(4, 4);
    svg.LineTo(1, 2);
    // Taken while the comma locale is still active, which is the point of the test.
    const std::string text = svg.Text();
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("d=\"M0.5 0.5L1.5 2.5\""), std::string::npos);
}

}  // namespace
