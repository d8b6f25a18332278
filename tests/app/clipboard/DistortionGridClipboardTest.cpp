/*
 * Copies a distortion grid to the clipboard and checks that the data held there as image/svg+xml
 * equals, byte for byte, the string DistortionGridSvg gives for the same parameters and the same
 * 300 by 360 size.
 */
#include "app/clipboard/DistortionGridClipboard.h"

#include "engine/distortion/DistortionGrid.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>
#include <QClipboard>
#include <QMimeData>

namespace {

TEST(DistortionGridClipboard, TheGridGoesOnTheClipboardAsSvg) {
    QtTestApp();
    const SContactEllipse ellipse = MakeContactEllipse(150, 180, 60, 80);
    const SDistortionParams params = MakeDistortionParams(&ellipse, 1.6f, 12, -5, 150, 180, 8, nullptr);
    ASSERT_TRUE(CopyDistortionGridToClipboard(params, 300, 360));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data("image/svg+xml").toStdString(), DistortionGridSvg(params, 300, 360));
}

}  // namespace
