#include "engine/distortion/DistortionGrid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(GridPointToPixel, TruncatesTowardsZero) {
    EXPECT_EQ(GridPointToPixel({0.5f, -0.25f}, {10, 20}, 100, 40), (POINT{60, 10}));
    EXPECT_EQ(GridPointToPixel({-0.015f, 0.019f}, {10, 20}, 100, 100), (POINT{9, 21}));
}

// A 200 x 200 image drawn into a 200 x 200 rectangle: the origin is (102, 102) and sample i
// lies at x = 102 + truncate((5i / 100 - 1) * 100); the rows and columns i = 0, 10, 20, 30 are
// exact in single precision (x = 2, 52, 102, 152).
class DistortionGridTest : public ::testing::Test {
  protected:
    SDistortionParams Params(float tx) {
        return MakeDistortionParams(&ellipse, 1.0f, tx, 0.0f, 100.0f, 100.0f, 0.0f, nullptr);
    }
    SContactEllipse ellipse = MakeContactEllipse(100, 100, 10, 10);
    CRasterDC dc{200, 200, kWhite};
};

TEST_F(DistortionGridTest, WithoutMotionTheGridIsRegular) {
    DrawDistortionGrid(dc, {0, 0, 200, 200}, Params(0), 200, 200);
    for (int x : {2, 52, 102, 152})
        for (int y : {2, 52, 102, 152})
            EXPECT_EQ(dc.Pixel(x, y), kRed) << x << "," << y;
    EXPECT_EQ(dc.Pixel(4, 4), kWhite);      // between grid lines
    EXPECT_EQ(dc.Pixel(198, 100), kWhite);  // right of the last column (x = 197)
    for (int p : {0, 100, 199}) {
        EXPECT_EQ(dc.Pixel(p, 0), kBlack);
        EXPECT_EQ(dc.Pixel(0, p), kBlack);
        EXPECT_EQ(dc.Pixel(199, p), kBlack);
    }
}

TEST_F(DistortionGridTest, OuterSkinMovesRigidly) {
    // 50 pixels right is half of the half width: the corner sample lands on x = 52.
    DrawDistortionGrid(dc, {0, 0, 200, 200}, Params(50), 200, 200);
    EXPECT_EQ(dc.Pixel(52, 2), kRed);
    EXPECT_EQ(dc.Pixel(152, 2), kRed);  // image (100, 0) -> (150, 0)
    EXPECT_EQ(dc.Pixel(2, 2), kWhite);
    EXPECT_EQ(dc.Pixel(30, 52), kWhite);
}

TEST_F(DistortionGridTest, SvgHoldsTheFrameAndEveryJoin) {
    const std::string svg = DistortionGridSvg(Params(0), 200, 200);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\""),
              std::string::npos);
    EXPECT_NE(
        svg.find("<rect x=\"0.5\" y=\"0.5\" width=\"199\" height=\"199\" fill=\"none\" stroke=\"#000000\""),
        std::string::npos);
    EXPECT_NE(svg.find("stroke=\"#ff0000\" stroke-width=\"1\" d=\"M2.5 2.5L7.5 2.5M2.5 2.5L2.5 7.5"),
              std::string::npos);
    // Every sample joined with each neighbour from both ends: 40 x 39 joins per direction.
    size_t moves = 0;
    for (char c : svg)
        moves += c == 'M';
    EXPECT_EQ(moves, 2u * 2u * 40u * 39u);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

}  // namespace
