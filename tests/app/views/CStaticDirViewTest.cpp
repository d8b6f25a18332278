#include "app/views/CStaticDirView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include <QApplication>
#include <QBrush>
#include <QTest>

#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"

namespace {

class DirHost : public IDirViewHost {
  public:
    void OnSingularityMoved(CStaticDirView&) override { ++moves; }
    const QBrush* GetBlockBrush(CStaticDirView&, int row, int column) override {
        asked.insert({row, column});
        return (row == 3 && column == 3) ? &yellow : nullptr;
    }
    int moves = 0;
    std::set<std::pair<int, int>> asked;
    QBrush yellow{QColor(255, 255, 0)};
};

bool IsBlue(QRgb c) {
    return qBlue(c) > 150 && qRed(c) < 150 && qGreen(c) < 150;
}
bool IsGrey(QRgb c) {
    return qRed(c) > 170 && qRed(c) < 250 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}

// A loop on the whole 500 dpi canvas of area 0 (grid 128 x 148 of 4 pixels), one view pixel
// per canvas pixel: cell (x, y) has its centre at view (4x + 2, 4y + 2).
class DirViewTest : public testing::Test {
  protected:
    void SetUp() override {
        SetImageGeometry(0, 1);
        window.resize(600, 700);
        view = new CStaticDirView(&window, &host);
        view->setGeometry(0, 0, 512, 592);
        view->coreCount = 1;
        view->deltaCount = 1;
        view->cores[0] = {60, 50};
        view->deltas[0] = {80, 100};
        window.show();
        view->ResetScale();
    }

    QWidget window;
    DirHost host;
    CStaticDirView* view = nullptr;
};

TEST_F(DirViewTest, SegmentsBrushesDiscsAndTheMask) {
    CBmpImage mask;
    mask.Create(512, 592, 0);
    for (int y = 0; y < 592; ++y)
        for (int x = 256; x < 512; ++x)
            mask.SetPixel(y, x, 1);
    view->mask = &mask;
    *view->dirMat.At(6, 6) = M_PI / 2;  // vertical
    const QImage shot = view->grab().toImage();

    // Horizontal segment of cell (3, 3) at (14, 14), 5 pixels each way; nothing between rows.
    EXPECT_TRUE(IsBlue(shot.pixel(14, 14)));
    EXPECT_TRUE(IsBlue(shot.pixel(18, 14)));
    EXPECT_FALSE(IsBlue(shot.pixel(14, 18)));
    // The host's brush under it fills the cell's box from (8, 8).
    EXPECT_EQ(shot.pixel(9, 9), qRgb(255, 255, 0));
    EXPECT_EQ(shot.pixel(30, 9), qRgb(255, 255, 255));
    // Cell (6, 6) stands upright.
    EXPECT_TRUE(IsBlue(shot.pixel(26, 22)));
    EXPECT_FALSE(IsBlue(shot.pixel(30, 26)));
    // Outside the mask the segments are grey.
    EXPECT_TRUE(IsGrey(shot.pixel(266, 14)));
    // Core red, delta green.
    EXPECT_EQ(shot.pixel(242, 202), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(322, 402), qRgb(0, 255, 0));
}

TEST_F(DirViewTest, StrideAndSkippedBorderCells) {
    view->grab();
    // 500 dpi: every third row and column; the first cell's box starts at -4 and is skipped.
    ASSERT_FALSE(host.asked.empty());
    for (const auto& [row, column] : host.asked) {
        EXPECT_EQ(row % 3, 0);
        EXPECT_EQ(column % 3, 0);
    }
    EXPECT_EQ(host.asked.count({0, 0}), 0u);
    EXPECT_EQ(host.asked.count({3, 3}), 1u);
    EXPECT_EQ(host.asked.count({3, 126}), 1u);  // box 498 + 12 = 510 fits

    // 1000 dpi (cells of 8 pixels): every second.
    SetImageGeometry(0, 2);
    CStaticDirView fine(nullptr, &host);
    fine.resize(1024, 1184);
    host.asked.clear();
    fine.grab();
    ASSERT_FALSE(host.asked.empty());
    bool odd = false;
    for (const auto& [row, column] : host.asked)
        odd = odd || row % 2 != 0 || column % 2 != 0;
    EXPECT_FALSE(odd);
    EXPECT_EQ(host.asked.count({2, 2}), 1u);
}

TEST_F(DirViewTest, DragStoresTheClampedCellAndNotifies) {
    // A press one cell diagonally off the delta picks it.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(4 * 81 + 2, 4 * 101 + 2));
    ASSERT_TRUE(view->IsDragging());
    // Dragged up and left of the core: it stops at column 61 and row 51.
    QTest::mouseMove(view, QPoint(4 * 30 + 2, 4 * 20 + 2));
    EXPECT_EQ(view->DragCell(), (SGridCell{61, 51}));
    EXPECT_EQ(host.moves, 0);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(4 * 30 + 2, 4 * 20 + 2));
    EXPECT_FALSE(view->IsDragging());
    EXPECT_EQ(view->deltas[0], (SGridCell{61, 51}));
    EXPECT_EQ(view->cores[0], (SGridCell{60, 50}));
    EXPECT_EQ(host.moves, 1);

    // Released on its own cell: still a notification.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(4 * 60 + 2, 4 * 50 + 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(4 * 60 + 2, 4 * 50 + 2));
    EXPECT_EQ(view->cores[0], (SGridCell{60, 50}));
    EXPECT_EQ(host.moves, 2);
}

TEST_F(DirViewTest, PressAwayOrLostMouseStoresNothing) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(4 * 62 + 2, 4 * 50 + 2));  // two cells off
    EXPECT_FALSE(view->IsDragging());
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(4 * 62 + 2, 4 * 50 + 2));

    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(4 * 60 + 2, 4 * 50 + 2));
    QTest::mouseMove(view, QPoint(4 * 40 + 2, 4 * 30 + 2));
    ASSERT_TRUE(view->IsDragging());
    view->hide();  // the mouse is lost
    EXPECT_FALSE(view->IsDragging());
    EXPECT_EQ(view->cores[0], (SGridCell{60, 50}));
    EXPECT_EQ(host.moves, 0);
}

TEST_F(DirViewTest, DragMarkInvertsOverTheCachedField) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(4 * 60 + 2, 4 * 50 + 2));
    QTest::mouseMove(view, QPoint(4 * 40 + 2, 4 * 31 + 2));
    const QImage shot = view->grab().toImage();
    // The mark's outline around (162, 126) turns the white between segment rows black and
    // the blue segment of row 30 yellow; the segment rows stay as they were.
    EXPECT_EQ(shot.pixel(158, 126), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(162, 126), qRgb(255, 255, 255));
    EXPECT_TRUE(IsBlue(shot.pixel(150, 122)));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(4 * 40 + 2, 4 * 31 + 2));
    EXPECT_EQ(view->cores[0], (SGridCell{40, 31}));
    EXPECT_TRUE(IsBlue(view->grab().toImage().pixel(158, 122)));
}

TEST_F(DirViewTest, MarginsHideTheCanvasBorder) {
    // The output part (256 x 336) in a 240 x 300 view: margins 120 and 114.
    view->setGeometry(0, 0, 240, 300);
    view->marginX = 128 * 240 / 256;
    view->marginY = 128 * 300 / 336;
    view->ResetScale();
    EXPECT_EQ(view->ViewToBlockX(0), 32);
    EXPECT_EQ(view->ViewToBlockY(0), 31);
    EXPECT_EQ(view->MarkCentre(32, 0), QPoint(1, -112));
}

}  // namespace
