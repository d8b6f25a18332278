/*
 * Drives a real ellipse view with simulated mouse events and checks a drag from press to release.
 * A press on a handle or inside the ellipse starts the drag, moves change a temporary rectangle,
 * and a release inside the view stores it and posts a notice to the host. The fixture builds a
 * fresh window, host and view for each test. Because the notice is posted, a test must run
 * processEvents before it can judge whether the host was told.
 */
#include "app/views/CStaticBmpViewEllipse.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/viewlogic/EllipseEdit.h"
#include "engine/geometry/ImageGeometry.h"

namespace {

// Counts the calls from the view and copies the rectangle as it stands when the notice arrives,
// which shows that the new value was stored before delivery.
class EllipseHost : public IBmpViewHost {
  public:
    void OnEllipseChanged(CStaticBmpViewEllipse& view) override {
        ++changes;
        seen = view.ellipseRect;
    }
    void OnViewLeftClick(CStaticBmpView&, int, int) override { ++clicks; }
    int changes = 0;
    int clicks = 0;
    RECT seen{};
};

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The whole 512 x 592 canvas at 1:1, so view and image pixels agree.
class EllipseViewTest : public testing::Test {
  protected:
    void SetUp() override {
        SetImageGeometry(0, 1);
        window.resize(600, 700);
        view = new CStaticBmpViewEllipse(&window, &host);
        // The size equals that of the widget below, which gives the 1:1 scale. The grey value 200
        // is what the drawing test later expects as background.
        view->Create(512, 592, 200);
        view->setGeometry(0, 0, 512, 592);
        view->ellipseRect = kEllipse;
        view->zoomOnClick = true;  // ignored: the mouse edits the ellipse
        window.show();
    }

    static constexpr RECT kEllipse{156, 196, 356, 396};  // centre (256, 296), semi-axes 100
    QWidget window;
    EllipseHost host;
    CStaticBmpViewEllipse* view = nullptr;
};

// The press lands 4 pixels below the handle at (256, 196), yet the top ends at 150 and not 146:
// the side follows the mouse itself, without keeping the offset of the grab.
TEST_F(EllipseViewTest, TopHandleDragReleasedInsideIsStoredAndPosted) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(256, 200));
    ASSERT_TRUE(view->IsDragging());
    QTest::mouseMove(view, QPoint(256, 150));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(256, 150));
    EXPECT_FALSE(view->IsDragging());
    EXPECT_TRUE(SameRect(view->ellipseRect, RECT{156, 150, 356, 396}));
    EXPECT_EQ(host.changes, 0);  // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(host.changes, 1);
    EXPECT_TRUE(SameRect(host.seen, RECT{156, 150, 356, 396}));
    EXPECT_EQ(host.clicks, 0);
}

// The last move was still inside the view; the place of release alone decides that the drag is
// dropped.
TEST_F(EllipseViewTest, ReleaseOutsideTheViewKeepsTheEllipse) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(256, 200));
    QTest::mouseMove(view, QPoint(256, 100));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(256, -20));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->IsDragging());
    EXPECT_TRUE(SameRect(view->ellipseRect, kEllipse));
    EXPECT_EQ(host.changes, 0);
}

TEST_F(EllipseViewTest, LostMouseEndsTheDragWithoutStoring) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 300));  // inside: move the whole
    QTest::mouseMove(view, QPoint(320, 310));
    // The shift from the press is (20, 10). DragRect shows it while ellipseRect still holds the
    // old value, which is why an aborted drag has nothing to undo.
    EXPECT_TRUE(SameRect(view->DragRect(), RECT{176, 206, 376, 406}));
    QEvent deactivate(QEvent::WindowDeactivate);
    // sendEvent delivers at once, so the drag is over when it returns. The processEvents call
    // after it lets any posted notice arrive, without which the zero count would prove nothing.
    QApplication::sendEvent(view, &deactivate);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->IsDragging());
    EXPECT_TRUE(SameRect(view->ellipseRect, kEllipse));
    EXPECT_EQ(host.changes, 0);
}

// The right handle is at x = 356, so 365 is at the last distance that still grabs it. The left
// side stays at 156 and the right one stops at 158.
TEST_F(EllipseViewTest, PressNineFromTheRightHandleDragsIt) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(365, 296));
    ASSERT_TRUE(view->IsDragging());
    // Pulled past the left side, the ellipse stops two pixels wide.
    QTest::mouseMove(view, QPoint(20, 296));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 296));
    EXPECT_TRUE(SameRect(view->ellipseRect, RECT{156, 196, 158, 396}));
}

// No button is down, so these moves change the cursor and nothing else. The first four points lie
// 2 to 8 pixels from a handle, the fifth is inside the ellipse and the last is outside.
TEST_F(EllipseViewTest, HoverCursorFollowsTheHitTest) {
    struct Row {
        QPoint at;
        Qt::CursorShape shape;
    } rows[] = {
        {{256, 198}, Qt::SizeVerCursor}, {{256, 394}, Qt::SizeVerCursor}, {{160, 296}, Qt::SizeHorCursor},
        {{350, 300}, Qt::SizeHorCursor}, {{250, 280}, Qt::SizeAllCursor}, {{20, 20}, Qt::ArrowCursor},
    };
    for (const Row& r : rows) {
        QTest::mouseMove(view, r.at);
        EXPECT_EQ(view->cursor().shape(), r.shape) << r.at.x() << "," << r.at.y();
    }
}

// A press that grabs nothing must not fall back to what a click could do otherwise: no click
// reaches the host and no popup opens, although zoomOnClick is set.
TEST_F(EllipseViewTest, PressOutsideStartsNothing) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(view->IsDragging());
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(host.clicks, 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The picture is taken while the button is still down, since the outline belongs to the drag. Cyan
// has no red, so red stays 200, while green and blue become 200 XOR 255 = 55.
TEST_F(EllipseViewTest, DragFeedbackIsDrawnOverTheCachedView) {
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(256, 200));
    QTest::mouseMove(view, QPoint(256, 180));
    const QImage shot = view->grab().toImage();
    // The dotted cyan outline XORed over grey 200 gives (200, 55, 55) on the top of the ellipse.
    bool found = false;
    // The dotted line has gaps and its exact row depends on the drawing, so a small area around
    // the dragged top at (256, 180) is searched for one matching pixel.
    for (int y = 176; y <= 184 && !found; ++y)
        for (int x = 246; x <= 266 && !found; ++x)
            found = shot.pixel(x, y) == qRgb(200, 55, 55);
    EXPECT_TRUE(found);
    EXPECT_EQ(shot.pixel(20, 20), qRgb(200, 200, 200));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(256, 180));
}

}  // namespace
