/*
 * Checks an iterator that walks a rectangle inside a wider image, holding x, y and the linear
 * position y * width + x together. Init takes the image width and then the inclusive corners x0,
 * y0, x1, y1, and puts the iterator on the first pixel. Next, Prev and the Move calls return false
 * at the edge and leave the position as it was.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/image/SImageRegionIter.h"

namespace {

TEST(RegionIter, WalksTheRectangleRowByRow) {
    SImageRegionIter it;
    it.Init(10, 2, 3, 4, 3);
    std::vector<int> visited{it.GetPos()};
    while (it.Next())
        visited.push_back(it.GetPos());
    EXPECT_EQ(visited, (std::vector<int>{32, 33, 34}));
    EXPECT_EQ(it.GetX(), 4);  // Next at the end does not move

    // Init can be called again on a used iterator and starts it afresh.
    it.Init(10, 1, 1, 3, 2);
    std::vector<std::pair<int, int>> xy{{it.GetX(), it.GetY()}};
    while (it.Next()) {
        xy.push_back({it.GetX(), it.GetY()});
        EXPECT_EQ(it.GetPos(), it.GetY() * 10 + it.GetX());
    }
    EXPECT_EQ(xy, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}));
    // The forward walk ended on the last pixel, 23, so Prev runs from there back to 11.
    std::vector<int> back{it.GetPos()};
    while (it.Prev())
        back.push_back(it.GetPos());
    EXPECT_EQ(back, (std::vector<int>{23, 22, 21, 13, 12, 11}));
    // The step from the end of one row to the start of the next: 10 - (3 - 1) = 8, as from 13 to
    // 21.
    EXPECT_EQ(it.rowStep, 8);
}

TEST(RegionIter, NeighboursAndDirectionCodes) {
    SImageRegionIter it;
    it.InitFull(10, 6);
    it.SetPos(4, 2);
    EXPECT_EQ(it.GetPos(), 24);
    // Codes run counter-clockwise on screen from east, with y growing downwards. Code k of the
    // four-way set equals code 2k here.
    const int byCode[8] = {25, 15, 14, 13, 23, 33, 34, 35};  // E NE N NW W SW S SE
    for (int8_t k = 0; k < 8; ++k)
        EXPECT_EQ(it.Neighbour8(k), byCode[k]) << int(k);
    const int byCode4[4] = {25, 14, 23, 34};  // E N W S
    for (int8_t k = 0; k < 4; ++k)
        EXPECT_EQ(it.Neighbour4(k), byCode4[k]) << int(k);
    EXPECT_EQ(it.NeighbourNW(), 13);
    EXPECT_EQ(it.NeighbourN(), 14);
    EXPECT_EQ(it.NeighbourNE(), 15);
    EXPECT_EQ(it.NeighbourE(), 25);
    EXPECT_EQ(it.NeighbourSE(), 35);
    EXPECT_EQ(it.NeighbourS(), 34);
    EXPECT_EQ(it.NeighbourSW(), 33);
    EXPECT_EQ(it.NeighbourW(), 23);
    it.SetLinearPos(57);
    EXPECT_EQ(it.GetX(), 7);
    EXPECT_EQ(it.GetY(), 5);
}

TEST(RegionIter, MovesStayInsideTheRectangle) {
    SImageRegionIter it;
    it.Init(10, 2, 2, 6, 4);
    it.SetPos(2, 3);
    // The target (1, 2) is a pixel of the image but lies outside the rectangle, and the rectangle
    // decides.
    EXPECT_FALSE(it.Move8(3));  // north-west leaves through x0
    EXPECT_EQ(it.GetX(), 2);
    EXPECT_EQ(it.GetPos(), 32);
    EXPECT_TRUE(it.Move8(1));  // north-east
    EXPECT_EQ(it.GetPos(), 23);
    EXPECT_FALSE(it.Move8(2));  // north leaves through y0
    EXPECT_TRUE(it.Move4(3));   // south
    EXPECT_TRUE(it.Move4(3));
    EXPECT_FALSE(it.Move4(3));
    EXPECT_EQ(it.GetY(), 4);
    EXPECT_TRUE(it.Move8(7) == false);  // south-east leaves through y1
    EXPECT_TRUE(it.IsInside());

    SImageRegionIter copy = it;
    EXPECT_TRUE(copy == it);
    // One step east changes only the copy, so equality must take the position into account.
    copy.Move4(0);
    EXPECT_TRUE(copy != it);
}

}  // namespace
