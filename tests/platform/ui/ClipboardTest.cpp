/*
 * Puts an SVG text on the system clipboard and reads it back under its MIME type, then captures a
 * shown dialog to PNG files and checks their running numbers and picture size.
 */
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialog.h"
#include "tests/platform/ui/SampleDialog.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include <cstdlib>
#include <filesystem>

namespace {

// The private temporary folder of this program lies in the build tree.
const bool kTempInBuildTree = [] {
    const auto folder = std::filesystem::path(corvel::test::OutputPath("tmp/x")).parent_path();
    return setenv("TMPDIR", folder.c_str(), 1) == 0;
}();

TEST(Clipboard, SvgGoesOnTheClipboardAsSvg) {
    QtTestApp();
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"/>";
    ASSERT_TRUE(SetClipboardSvg(svg));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data("image/svg+xml").toStdString(), svg);
}

TEST(Clipboard, CapturesAreNumberedPngFiles) {
    QtTestApp();
    ASSERT_TRUE(kTempInBuildTree);
    CSampleDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    // The capture needs a window that is really on screen, and showing one completes only after
    // events are processed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QString first = CaptureWindowToPng(&dlg);
    const QString second = CaptureWindowToPng(&dlg);
    EXPECT_TRUE(first.endsWith("/capture/frame_0000.png")) << first.toStdString();
    EXPECT_TRUE(second.endsWith("/capture/frame_0001.png")) << second.toStdString();
    EXPECT_EQ(QImage(second).size(), QSize(300, 325));
    // A null window gives an empty name but still uses up a number: after 0000 and 0001 it takes
    // 0002, so the next capture is 0003.
    EXPECT_TRUE(CaptureWindowToPng(nullptr).isEmpty());
    EXPECT_TRUE(CaptureWindowToPng(&dlg).endsWith("frame_0003.png"));
}

}  // namespace
