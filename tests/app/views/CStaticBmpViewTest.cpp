/*
 * Renders a bitmap view with grab() and reads single pixels back to check its scaling, drawing
 * order and mask, and sends it mouse input to check clicks and the zoom popup. The view maps
 * between image pixels and its own through a crop margin and its current size, so the tests set
 * both before they grab or click. A recording host receives the overlay calls and clicks, and the
 * fixture resets the shared geometry before each test. The last tests cover the clipboard, copying
 * between sizes and fitting a control with its parent.
 */
#include "app/views/CStaticBmpView.h"

#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"

namespace {

// Canvas of area 0 at 500 dpi: 512 x 592 with a margin of 128.
constexpr int kCanvasW = 512;
constexpr int kCanvasH = 592;
// Cropping this margin on both sides leaves 512 - 256 = 256 by 592 - 256 = 336 pixels, the size at
// which a view shows the part at one to one.
constexpr int kMargin = 128;

// A distinct value per pixel, so that a shifted or transposed mapping shows.
void FillDistinct(CBmpImage& image) {
    // A step right adds 1 and a step down adds 3, so swapped coordinates differ: x = 145, y = 131
    // gives 538 % 251 = 36, but the transposed pixel gives 566 % 251 = 64. The modulus keeps the
    // value in a byte.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.SetPixel(y, x, static_cast<uint8_t>((x + 3 * y) % 251));
}

// Records what the view hands its host, and draws a marker last: a white 10 x 10 disc with a
// blue outline at an image point.
class RecordingHost : public IBmpViewHost {
  public:
    void DrawOverlay(CStaticBmpView& view, QPainter& painter, const RECT& paint) override {
        overlayPaints.push_back(paint);
        // Maps a fixed image column during the paint, so the record shows the scale in force at
        // that moment, which differs in the zoom popup.
        overlayMappedX.push_back(view.ImageToViewX(300));
        if (!drawMarker)
            return;
        QPoint p(markerX, markerY);
        view.ImageToViewPoint(p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(0xFF0000FF), 2));
        painter.setBrush(Qt::white);
        // The half pixel centres the disc on the middle of pixel p: for p.x() = 222 it spans 217.5
        // to 227.5, so its outline passes through the centre of pixel 217.
        painter.drawEllipse(QRectF(p.x() - 5 + 0.5, p.y() - 5 + 0.5, 10, 10));
    }
    void OnViewLeftClick(CStaticBmpView&, int x, int y) override { leftClicks.push_back({x, y}); }
    void OnViewRightClick(CStaticBmpView&, int x, int y) override { rightClicks.push_back({x, y}); }

    bool drawMarker = false;
    int markerX = 0, markerY = 0;
    std::vector<RECT> overlayPaints;
    std::vector<int> overlayMappedX;
    std::vector<QPoint> leftClicks, rightClicks;
};

bool IsRed(QRgb c) {
    return qRed(c) > 150 && qGreen(c) < 100 && qBlue(c) < 100;
}
bool IsCyan(QRgb c) {
    return qRed(c) < 100 && qGreen(c) > 150 && qBlue(c) > 150;
}
bool IsGreen(QRgb c) {
    return qRed(c) < 80 && qGreen(c) > 60 && qBlue(c) < 80;
}
bool IsWhite(QRgb c) {
    return qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255;
}

class ViewTest : public testing::Test {
  protected:
    void SetUp() override { SetImageGeometry(0, 1); }
};

TEST_F(ViewTest, WhiteWithoutAnImage) {
    CStaticBmpView view;
    view.resize(120, 90);
    const QImage shot = view.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(120, 90));
    for (QPoint p : {QPoint(0, 0), QPoint(60, 45), QPoint(119, 89)})
        EXPECT_TRUE(IsWhite(shot.pixel(p)));
}

TEST_F(ViewTest, VisiblePartAtOneToOne) {
    CStaticBmpView view;
    view.Create(kCanvasW, kCanvasH, 0);
    FillDistinct(view.Image());
    view.displayCropX = view.displayCropY = kMargin;
    view.resize(kCanvasW - 2 * kMargin, kCanvasH - 2 * kMargin);
    const QImage shot = view.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(17, 3), QPoint(255, 335)}) {
        const int grey = view.GetPixel(p.y() + kMargin, p.x() + kMargin);
        EXPECT_EQ(qGray(shot.pixel(p)), grey) << p.x() << "," << p.y();
    }
}

TEST_F(ViewTest, MinutiaeSingularitiesAndTheHostOverlayInOrder) {
    CStaticBmpView view;
    view.Create(kCanvasW, kCanvasH, 0);
    view.displayCropX = view.displayCropY = kMargin;
    view.resize(256, 336);
    CMinutiaeTemplate t;
    // 500 dpi: circles of 8 pixels, direction lines of 12.
    t.AddMinutia(200, 200, 0.0f, kMinutiaRidgeEnding, 1001);
    t.AddMinutia(300, 200, 90.0f, kMinutiaBifurcation, 1002);
    // At a crop of 128 this slot lies outside the visible part; the end of the test brings it into
    // view.
    t.AddMinutia(-1, -1, 0.0f, kMinutiaRemoved, 1003);
    t.AddSingularity(250, 400, kSingularityCore);
    t.AddSingularity(350, 400, kSingularityDelta);
    view.overlayTemplate = &t;
    RecordingHost host;
    host.drawMarker = true;
    host.markerX = 350;
    host.markerY = 400;  // on the delta: the host draws last
    view.SetHost(&host);

    QImage shot = view.grab().toImage();
    // Ridge ending at view (72, 72): red ring at its left edge and red line to the right.
    EXPECT_TRUE(IsRed(shot.pixel(68, 72)));
    // 8 pixels right of the centre is past the circle's radius of 4 and inside the line's 12, so
    // this pixel tests the line alone.
    EXPECT_TRUE(IsRed(shot.pixel(80, 72)));
    EXPECT_FALSE(IsRed(shot.pixel(72, 80)));  // the line runs right, not down
    // Bifurcation at view (172, 72) with its line up (90 degrees).
    EXPECT_TRUE(IsCyan(shot.pixel(172, 64)));
    EXPECT_TRUE(IsCyan(shot.pixel(176, 72)));
    EXPECT_FALSE(IsCyan(shot.pixel(172, 80)));
    // Core disc (24 pixels, half-transparent orange over black) at view (122, 272).
    const QRgb core = shot.pixel(122, 272);
    EXPECT_GT(qRed(core), 100);
    EXPECT_GT(qGreen(core), 40);
    EXPECT_LT(qBlue(core), 30);
    EXPECT_GT(qRed(core), qGreen(core));
    // The host's marker over the delta: white centre, blue rim.
    EXPECT_TRUE(IsWhite(shot.pixel(222, 272)));
    const QRgb rim = shot.pixel(217, 272);
    EXPECT_GT(qBlue(rim), 150);
    EXPECT_LT(qRed(rim), 100);
    // Delta disc beyond the marker.
    EXPECT_TRUE(IsGreen(shot.pixel(232, 272)));
    ASSERT_FALSE(host.overlayPaints.empty());
    EXPECT_EQ(host.overlayPaints.back().right, 256);

    // The removed slot at (-1, -1) shows in green only on the whole canvas.
    view.displayCropX = view.displayCropY = 0;
    view.resize(kCanvasW, kCanvasH);
    shot = view.grab().toImage();
    // A circle of radius 4 about (-1, -1) crosses row 0 near x = -1 + sqrt(15) = 2.9, so the
    // outline may land on pixel 2 or 3, or on the mirrored place in column 0.
    EXPECT_TRUE(IsGreen(shot.pixel(2, 0)) || IsGreen(shot.pixel(3, 0)) || IsGreen(shot.pixel(0, 2)));
}

TEST_F(ViewTest, MaskOverlayLightensOutsideTheFingerprint) {
    CStaticBmpView view;
    view.Create(64, 32, 40);
    CBmpImage mask(64, 32);
    mask.Create(64, 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x)
            mask.SetPixel(y, x, 255);
    // Nonzero mask pixels, here columns 32 to 63, mark what lies outside. The view is given only a
    // pointer, so the mask must stay alive while it paints.
    view.overlay = &mask;
    view.resize(64, 32);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(qGray(shot.pixel(10, 10)), 40);
    EXPECT_EQ(qGray(shot.pixel(50, 10)), 240);  // below 55: raised by 200
}

TEST_F(ViewTest, ClicksReachTheHostInImagePixels) {
    CStaticBmpView view;
    RecordingHost host;
    view.SetHost(&host);
    view.Create(kCanvasW, kCanvasH, 255);
    view.displayCropX = view.displayCropY = kMargin;
    view.resize(256, 336);
    view.zoomOnClick = true;  // the visible part fits: no popup
    ASSERT_FALSE(view.CanZoom());
    QTest::mouseMove(&view, QPoint(30, 30));
    // Qt sets this attribute when a widget gets its own cursor, so its absence shows that no
    // magnifier is offered.
    EXPECT_FALSE(view.testAttribute(Qt::WA_SetCursor));
    // QTest takes (0, 0) for "the centre": send the press itself.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(0, 0), view.mapToGlobal(QPointF(0, 0)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // No release follows, so the host must hear of a left click on the press alone.
    QApplication::sendEvent(&view, &press);
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(100, 50));
    ASSERT_EQ(host.leftClicks.size(), 1u);
    EXPECT_EQ(host.leftClicks[0], QPoint(128, 128));
    ASSERT_EQ(host.rightClicks.size(), 1u);
    // The crop is added back: 100 + 128 = 228 and 50 + 128 = 178.
    EXPECT_EQ(host.rightClicks[0], QPoint(228, 178));
}

TEST_F(ViewTest, ZoomPopupShowsTheVisiblePartAtFullSizeWithTheHostAtItsScale) {
    QWidget window;
    window.resize(300, 300);
    auto* view = new CStaticBmpView(&window);
    RecordingHost host;
    view->SetHost(&host);
    view->Create(kCanvasW, kCanvasH, 0);
    FillDistinct(view->Image());
    view->displayCropX = view->displayCropY = kMargin;
    // Half of the visible 256 x 336 in each direction, so the view has to shrink the image and
    // CanZoom() holds.
    view->setGeometry(10, 10, 128, 168);
    view->zoomOnClick = true;
    window.show();
    ASSERT_TRUE(view->CanZoom());
    QTest::mouseMove(view, QPoint(30, 30));
    EXPECT_EQ(view->cursor().shape(), Qt::BitmapCursor);  // the magnifier

    QImage popupShot;
    int mappedDuringPopup = -1;
    // Queued before the press because the press returns only once the popup has closed; the timer
    // fires while the popup is up, and the release it sends ends the popup.
    QTimer::singleShot(0, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        // Drops the calls made for earlier paints, so that the last entry belongs to this grab.
        host.overlayMappedX.clear();
        popupShot = popup->grab().toImage();
        if (!host.overlayMappedX.empty())
            mappedDuringPopup = host.overlayMappedX.back();
        QTest::mouseRelease(popup, Qt::LeftButton, {}, QPoint(5, 5));
    });
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 20));

    EXPECT_TRUE(host.leftClicks.empty());
    // One border pixel on each side adds 2 to both dimensions, and the pixel checks below shift by
    // (1, 1) to skip it.
    ASSERT_EQ(popupShot.size(), QSize(256 + 2, 336 + 2));
    EXPECT_EQ(qGray(popupShot.pixel(0, 0)), 0);  // the border
    for (QPoint p : {QPoint(0, 0), QPoint(100, 7), QPoint(255, 335)}) {
        const int grey = view->GetPixel(p.y() + kMargin, p.x() + kMargin);
        EXPECT_EQ(qGray(popupShot.pixel(p + QPoint(1, 1))), grey) << p.x() << "," << p.y();
    }
    // 300 - 128 at the popup's scale; the view's own scale comes back afterwards.
    EXPECT_EQ(mappedDuringPopup, 172);
    EXPECT_EQ(view->ClientWidth(), 128);
    // The view is half as large as the visible part: (300 - 128) * 128 / 256 = 86.
    EXPECT_EQ(view->ImageToViewX(300), 86);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(ViewTest, ClipboardCarriesTheExactGreysWithOverlayWhite) {
    CStaticBmpView view;
    EXPECT_FALSE(view.CopyToClipboard());
    view.Create(16, 8, 0);
    FillDistinct(view.Image());
    CBmpImage mask;
    mask.Create(16, 8, 0);
    mask.SetPixel(2, 3, 1);
    view.overlay = &mask;
    ASSERT_TRUE(view.CopyToClipboard());

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    ASSERT_EQ(image.size(), QSize(16, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int expected = (x == 3 && y == 2) ? 255 : view.GetPixel(y, x);
            EXPECT_EQ(qGray(image.pixel(x, y)), expected) << x << "," << y;
        }
    }
    const QByteArray bmp = mime->data("image/bmp");
    // A 14-byte file header, then 40 bytes of info header plus 256 palette entries of 4 bytes,
    // 1064 in all, then the pixels. A width of 16 is a multiple of 4, so the rows need no padding.
    // The size is asserted first because the next lines index into the array.
    ASSERT_EQ(bmp.size(), 14 + 1064 + 16 * 8);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    // Rows are stored top down, so row 2, column 3 is pixel byte 2 * 16 + 3 = 35.
    EXPECT_EQ(static_cast<uint8_t>(bmp[14 + 1064 + 2 * 16 + 3]), 255);
    EXPECT_EQ(static_cast<uint8_t>(bmp[14 + 1064 + 16 + 5]), view.GetPixel(1, 5));
}

TEST_F(ViewTest, CopyDataOfAnotherSizeTakesThatSize) {
    CStaticBmpView view;
    view.Create(8, 8, 0);
    CBmpImage big;
    big.Create(32, 16, 77);
    view.CopyData(big);
    EXPECT_EQ(view.Image().width, 32);
    EXPECT_EQ(view.GetPixel(15, 31), 77);
}

TEST_F(ViewTest, ResizeControlAndParentWithinTheLimit) {
    // The last two members are the sizes expected after the call. A difference below the limit of
    // 5 is corrected and passed on to the parent: 253 becomes 256 and the parent grows from 400 to
    // 403. A difference of exactly 5 leaves both alone, and a fixed-size parent is resized as
    // well.
    struct Row {
        const char* name;
        int width, height;
        bool fixedParent;
        QSize control, parent;
    } rows[] = {
        {"three narrower", 253, 336, false, {256, 336}, {403, 400}},
        {"five narrower", 251, 336, false, {251, 336}, {400, 400}},
        {"two larger both ways", 258, 338, false, {256, 336}, {398, 398}},
        {"a fixed-size dialog", 253, 334, true, {256, 336}, {403, 402}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget parent;
        if (r.fixedParent)
            parent.setFixedSize(400, 400);
        else
            parent.resize(400, 400);
        // Declared after its parent, so it is destroyed first and detaches itself; in the other
        // order the parent would try to delete an object on the stack.
        QWidget control(&parent);
        control.setGeometry(10, 20, r.width, r.height);
        ResizeControlAndParent(&control, 256, 336, 5);
        EXPECT_EQ(control.size(), r.control);
        EXPECT_EQ(control.pos(), QPoint(10, 20));
        EXPECT_EQ(parent.size(), r.parent);
    }
}

}  // namespace
