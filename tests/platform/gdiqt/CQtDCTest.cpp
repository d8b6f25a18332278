/*
 * Checks the Qt-backed context against the raster one. Most tests send the same calls to both
 * through Pair and then read pixels, comparing the two images directly or the Qt one with known
 * values. Averaging is allowed a small tolerance, while fills, frames and plain copies must agree
 * exactly. The last test drives CQtDC alone to check nested saved states.
 */
#include "platform/gdiqt/CQtDC.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Draws the same calls into a QImage through CQtDC and into a CRasterDC.
struct Pair {
    Pair(int w, int h) : image(w, h, QImage::Format_RGB32), raster(w, h, RGB(255, 255, 255)) {
        // The member function named Qt does not get in the way: lookup of a name before :: ignores
        // functions, so this is the library's namespace.
        image.fill(Qt::white);
    }
    void Draw(const std::function<void(CDeviceContext&)>& calls) {
        {
            // The inner block destroys the context first, then the painter, so painting on the
            // image has ended before any pixel is read.
            QPainter painter(&image);
            CQtDC dc(painter);
            calls(dc);
        }
        calls(raster);
    }
    // QImage::pixel returns 0xAARRGGBB; the mask drops alpha so that the value compares equal to
    // one built by RGB.
    COLORREF Qt(int x, int y) const { return image.pixel(x, y) & 0xFFFFFF; }
    QImage image;
    CRasterDC raster;
};

int Grey(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}

TEST(CQtDC, FillsFramesAndCopiesMatchTheRasterExactly) {
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Pair p(12, 10);
    p.Draw([&](CDeviceContext& dc) {
        dc.FillRect({1, 1, 5, 4}, StockBrush::Gray);
        dc.FrameRect({0, 5, 12, 10}, RGB(200, 10, 30));
        dc.SetStretchMode(StretchMode::Halftone);
        dc.StretchGreyImage(6, 0, 3, 3, 0, 0, 3, 3, src.data(), 3, 3);  // 1:1
        dc.StretchGreyImage(9, 0, 2, 2, 1, 1, 1, 1, src.data(), 3, 3);  // enlarged: the nearest pixel
    });
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(p.Qt(x, y), p.raster.Pixel(x, y)) << x << "," << y;
}

TEST(CQtDC, HalftoneShrinkingAverages) {
    // 4 x 2 halved to 2 x 1: 50 and 60 are the block means (within rounding).
    const std::vector<uint8_t> src = {0, 100, 200, 40, 20, 80, 0, 0};
    Pair p(2, 1);
    p.Draw([&](CDeviceContext& dc) {
        dc.SetStretchMode(StretchMode::Halftone);
        dc.StretchGreyImage(0, 0, 2, 1, 0, 0, 4, 2, src.data(), 4, 2);
    });
    EXPECT_NEAR(Grey(p.Qt(0, 0)), 50, 2);
    EXPECT_NEAR(Grey(p.Qt(1, 0)), 60, 2);
}

TEST(CQtDC, LinesFromTheCurrentPosition) {
    Pair p(8, 4);
    p.Draw([](CDeviceContext& dc) {
        dc.SetPen(RGB(255, 0, 0));
        dc.MoveTo(1, 1);
        dc.LineTo(6, 1);
        dc.LineTo(6, 3);
    });
    for (int x = 1; x < 6; ++x)
        EXPECT_EQ(p.Qt(x, 1), RGB(255, 0, 0)) << x;
    // (6, 2) belongs to the second line, which must start where the first one ended, at (6, 1).
    EXPECT_EQ(p.Qt(6, 2), RGB(255, 0, 0));
    EXPECT_EQ(p.Qt(0, 1), RGB(255, 255, 255));
    EXPECT_EQ(p.Qt(3, 3), RGB(255, 255, 255));
}

TEST(CQtDC, RestoreDCReturnsToTheSavedState) {
    QImage image(4, 4, QImage::Format_RGB32);
    QPainter painter(&image);
    CQtDC dc(painter);
    dc.SetStretchMode(StretchMode::Halftone);
    const int first = dc.SaveDC();
    dc.SetStretchMode(StretchMode::ColorOnColor);
    dc.SaveDC();
    dc.SetStretchMode(StretchMode::BlackOnWhite);
    // Restoring the outer level also drops the inner one, so the mode goes straight back to
    // Halftone and the next RestoreDC finds nothing.
    dc.RestoreDC(first);
    EXPECT_EQ(dc.CurrentStretchMode(), StretchMode::Halftone);
    dc.RestoreDC(-1);  // nothing left to restore
    EXPECT_EQ(dc.CurrentStretchMode(), StretchMode::Halftone);
}

}  // namespace
