// An orientation field moved with its image stays registered with it, in position and angle.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "tests/support/TestPaths.h"

namespace {

// Must agree with the geometry set in the tests. The field is then 160 / 4 = 40 by 128 / 4 = 32
// cells.
constexpr int kCell = 4;  // 500 dpi
constexpr int kWidthPx = 160;
constexpr int kHeightPx = 128;

struct Point {
    double x, y;
};

// The centre is rounded to a whole pixel and the disc is symmetric about it, so its centroid is
// that pixel. Radius 2 covers 13 pixels.
void DarkDisc(CBmpImage& image, double cx, double cy, int radius) {
    const int x0 = static_cast<int>(std::lround(cx));
    const int y0 = static_cast<int>(std::lround(cy));
    for (int y = y0 - radius; y <= y0 + radius; ++y)
        for (int x = x0 - radius; x <= x0 + radius; ++x)
            if ((x - x0) * (x - x0) + (y - y0) * (y - y0) <= radius * radius)
                image.SetPixel(y, x, 0);
}

// Averages positions in a square window around the expected point, weighted by darkness: 255
// counts nothing and 0 counts 255.
Point DarkCentroid(const CBmpImage& image, double ex, double ey, int radius) {
    double sx = 0, sy = 0, sw = 0;
    for (int y = static_cast<int>(ey) - radius; y <= static_cast<int>(ey) + radius; ++y) {
        for (int x = static_cast<int>(ex) - radius; x <= static_cast<int>(ex) + radius; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            const double w = 255 - image.GetPixel(y, x);
            sx += w * x;
            sy += w * y;
            sw += w;
        }
    }
    // About four black pixels are needed. Without any weight the far-off point returned below
    // makes the caller's comparison fail and avoids a division by zero.
    EXPECT_GT(sw, 1000.0) << "no mark near (" << ex << ", " << ey << ")";
    return sw > 0 ? Point{sx / sw, sy / sw} : Point{-1e9, -1e9};
}

// A shift by whole cells (16 and -8 pixels), a turn about the middle, and both together about
// another centre. The scales stay 1, as the forward map further down has no scaling.
const SAffineParams kCases[] = {
    {0.1f, -0.0625f, 0, 0.5f, 0.5f, 1, 1},
    {0, 0, 35, 0.5f, 0.5f, 1, 1},
    {-0.05f, 0.08f, -20, 0.4f, 0.6f, 1, 1},
};

TEST(DirMatImageRegistration, AMarkedCellFollowsItsPixel) {
    SetImageGeometry(0, 1);
    for (const SAffineParams& p : kCases) {
        SCOPED_TRACE(testing::Message() << "angle " << p.angle);
        // Cell value v stands for canvas pixel (v x cell); a small mark keeps the doubled-angle
        // average nearly linear.
        CDirMat field;
        field.Alloc(kWidthPx / kCell, kHeightPx / kCell);
        // The background must be exactly 0, so that only the marked cell has weight in the
        // centroid.
        field.Clear();
        *field.At(10, 24) = 0.1;
        CBmpImage image(kWidthPx, kHeightPx);
        DarkDisc(image, 24 * kCell, 10 * kCell, 2);

        field.Transform(p);
        // Areas uncovered by the move are filled with 255, which has no weight in DarkCentroid.
        image.RotateTranslateScale(p, 255);
        const double a = static_cast<float>(p.angle * 0.0174532925);
        double sx = 0, sy = 0, sw = 0;
        for (int r = 0; r < field.GetHeight(); ++r) {
            for (int c = 0; c < field.GetWidth(); ++c) {
                if (field.GetAt(c, r) == kUndefinedAngle)
                    continue;  // moved in from outside the field
                // Transform added the turn to every defined cell. Taking it off again brings the
                // background back to about 0 and leaves the mark's share as weight.
                const double w = field.GetAt(c, r) - a;
                sx += w * c;
                sy += w * r;
                sw += w;
            }
        }
        ASSERT_GT(sw, 0.05);
        const Point mark = DarkCentroid(image, kCell * sx / sw, kCell * sy / sw, 6);
        // One pixel is a quarter of a cell. Cell centroids are multiplied by the cell size to
        // compare them in pixels.
        EXPECT_NEAR(kCell * sx / sw, mark.x, 1.0);
        EXPECT_NEAR(kCell * sy / sw, mark.y, 1.0);
    }
}

TEST(DirMatImageRegistration, OrientationsTurnWithThePicture) {
    SetImageGeometry(0, 1);
    const double t0 = 0.35;
    int caseIndex = 0;
    for (const SAffineParams& p : kCases) {
        SCOPED_TRACE(testing::Message() << "angle " << p.angle);
        CDirMat field;
        field.Alloc(kWidthPx / kCell, kHeightPx / kCell);
        for (int r = 0; r < field.GetHeight(); ++r)
            for (int c = 0; c < field.GetWidth(); ++c)
                *field.At(r, c) = t0;
        // Two marks along the direction (cos t0, -sin t0).
        CBmpImage image(kWidthPx, kHeightPx);
        const Point from{70, 70};
        // Rows grow downwards while angles turn counter-clockwise, hence the minus. The second
        // mark falls at about (98.2, 59.7).
        const Point to{from.x + 30 * std::cos(t0), from.y - 30 * std::sin(t0)};
        DarkDisc(image, from.x, from.y, 3);
        DarkDisc(image, to.x, to.y, 2);

        field.Transform(p);
        image.RotateTranslateScale(p, 255);
        image.SavePng(
            corvel::test::OutputPath("dirmat/orientation-" + std::to_string(caseIndex++) + ".png").c_str());

        // Where the marks went, by the same forward map the template uses.
        const double a = p.angle * 0.017453292519943295;
        const double cx = p.rcX * kWidthPx, cy = p.rcY * kHeightPx;
        // Turns about the centre first and shifts afterwards. It only tells where to search; the
        // positions compared are measured in the picture.
        auto forward = [&](Point q) {
            const double dx = q.x - cx, dy = q.y - cy;
            return Point{dx * std::cos(a) + dy * std::sin(a) + cx + p.trX * kWidthPx,
                         dy * std::cos(a) - dx * std::sin(a) + cy + p.trY * kHeightPx};
        };
        const Point f = forward(from), g = forward(to);
        const Point m0 = DarkCentroid(image, f.x, f.y, 5);
        const Point m1 = DarkCentroid(image, g.x, g.y, 5);
        const double seen = std::atan2(-(m1.y - m0.y), m1.x - m0.x);
        const double stored = field.InterpolateAtPixel(static_cast<int>(m0.x), static_cast<int>(m0.y));
        // An orientation has no sense of direction, so the difference is taken modulo pi. The
        // tolerance of 0.03 leaves room for the marks being drawn at whole pixels.
        EXPECT_NEAR(std::remainder(seen - stored, std::numbers::pi), 0.0, 0.03);
    }
}

}  // namespace
