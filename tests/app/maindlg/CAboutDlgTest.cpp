/*
 * Drives the About box with cursor positions and mouse clicks, and watches the logo's picture, the
 * logo state and the addresses opened. The logo state is read through the class rather than a
 * dialog, so it can outlast one dialog and is reset before the hover test.
 */
#include "app/maindlg/CAboutDlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/maindlg/CorvelLinks.h"
#include "tests/app/maindlg/UrlRecorder.h"

namespace {

// Identity of the logo's picture, to tell the two forms apart.
qint64 LogoKey(const CAboutDlg& dlg) {
    return dlg.Item<QLabel>(1091)->pixmap().cacheKey();
}

TEST(CAboutDlg, LogoFollowsTheCursorOnlyWhenItMoves) {
    CAboutDlg::ResetLogoState();
    CAboutDlg dlg("1.2.3");
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    const QLabel* logo = dlg.Item<QLabel>(1091);
    const QPoint topLeft = logo->mapToGlobal(QPoint(0, 0));
    // Taken before the first CheckCursor, as the reference for the picture without hover.
    const qint64 normal = LogoKey(dlg);

    // State 1 means over the logo and 2 means it was left. The right edge is exclusive:
    // topLeft.x() + width() is already outside, and one pixel less is the last column inside.
    struct Step {
        const char* name;
        QPoint point;
        int state;
        bool hover;
    } steps[] = {
        {"onto the logo's corner", topLeft, 1, true},
        {"still there", topLeft, 1, true},
        {"inside", topLeft + QPoint(10, 10), 1, true},
        {"just past the right edge", topLeft + QPoint(logo->width(), 10), 2, false},
        {"back in at the last column", topLeft + QPoint(logo->width() - 1, 10), 1, true},
        {"away", QPoint(-500, -500), 2, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        dlg.CheckCursor(s.point);
        EXPECT_EQ(CAboutDlg::LogoState(), s.state);
        EXPECT_EQ(LogoKey(dlg) != normal, s.hover);
    }
}

TEST(CAboutDlg, LinksAndLogoOpenTheAddresses) {
    UrlRecorder urls;
    CAboutDlg dlg("1.2.3");
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    QTest::mouseClick(dlg.GetDlgItem(1089), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(dlg.GetDlgItem(1091), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened[0], QString::fromUtf8(kProductPageAddress));
    EXPECT_EQ(urls.opened[1], QString::fromUtf8(kMakerSiteAddress));
    EXPECT_EQ(dlg.Item<QLabel>(1086)->text(), QString());
}

}  // namespace
