/*
 * Exercises one label control in its two roles, as a clickable link and as flashing text or
 * background. Clicks are sent as mouse events and the opened addresses are recorded. Flashing is
 * stepped by calling OnTimer directly, so the results do not depend on real time.
 */
#include "app/maindlg/CLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/app/maindlg/UrlRecorder.h"

namespace {

TEST(CLabel, ClickOpensItsOwnTextOnlyAsALink) {
    UrlRecorder urls;
    CLabel label;
    label.resize(200, 20);
    label.SetText(QStringLiteral("https://corvel.example.org/"));
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(urls.opened.isEmpty());  // a plain label takes no clicks

    // The setters return the label, so they can be chained; SetLink is what makes the same click
    // open the text.
    label.SetLink(true).SetTextColor(QColor(0, 0, 255)).SetFontUnderline(true);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(urls.opened.size(), 1);
    EXPECT_EQ(urls.opened[0], QStringLiteral("https://corvel.example.org/"));
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // A bare host name is opened as a web address.
    label.SetText(QStringLiteral("www.vantel.example.org"));
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened[1], QStringLiteral("http://www.vantel.example.org"));
}

TEST(CLabel, FlashingTextAlternatesAndRestores) {
    CLabel label;
    label.SetText(QStringLiteral("Busy"));
    // Starts the timer but leaves the text in place; the first tick hides it.
    label.FlashText(true);
    EXPECT_TRUE(label.TimerRunning());
    label.OnTimer();
    EXPECT_EQ(label.text(), QString());
    label.OnTimer();
    EXPECT_EQ(label.text(), QStringLiteral("Busy"));
    // A third tick hides the text again, so stopping happens in the blank phase and has to bring
    // "Busy" back.
    label.OnTimer();
    label.FlashText(false);
    EXPECT_FALSE(label.TimerRunning());
    EXPECT_EQ(label.text(), QStringLiteral("Busy"));
}

TEST(CLabel, FlashingBackgroundAlternatesTheBrush) {
    CLabel label;
    label.resize(40, 20);
    label.SetBkColor(QColor(255, 0, 0));
    // The colour is read from a rendered picture of the label, so it is the brush really painted
    // that counts.
    EXPECT_EQ(label.grab().toImage().pixel(2, 2), qRgb(255, 0, 0));
    label.FlashBackground(true);
    const QRgb flashed = label.grab().toImage().pixel(2, 2);
    EXPECT_NE(flashed, qRgb(255, 0, 0));  // the flash brush first
    label.OnTimer();
    EXPECT_EQ(label.grab().toImage().pixel(2, 2), qRgb(255, 0, 0));
    label.FlashBackground(false);
    EXPECT_FALSE(label.TimerRunning());
}

}  // namespace
