// A template moved with its image keeps every minutia on the image feature it marks.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "foundation/image/CBmpImage.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// A long lever keeps the measured direction steady: one pixel of sideways error at 40 pixels turns
// it by only about 1.4 degrees, inside the 3 degrees allowed below.
constexpr int kTipLength = 40;

struct Point {
    double x, y;
};

void DarkDisc(CBmpImage& image, int cx, int cy, int radius) {
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                image.SetPixel(y, x, 0);
}

// Centroid of the darkness (255 - v) inside a window; fails the test when the window is white.
Point DarkCentroid(const CBmpImage& image, double ex, double ey, int radius) {
    double sx = 0, sy = 0, sw = 0;
    for (int y = static_cast<int>(ey) - radius; y <= static_cast<int>(ey) + radius; ++y) {
        for (int x = static_cast<int>(ex) - radius; x <= static_cast<int>(ex) + radius; ++x) {
            // Near the border the window is cut to the image.
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            // White weighs nothing, so pixels blended by the resampling pull the centre only by
            // their darkness and the result is finer than a pixel.
            const double w = 255 - image.GetPixel(y, x);
            sx += w * x;
            sy += w * y;
            sw += w;
        }
    }
    // The limit equals about four black pixels. The smallest disc, radius 2, has 13 pixels and a
    // darkness of 3315, so a mark may lose much of its edge and still count.
    EXPECT_GT(sw, 1000.0) << "no mark near (" << ex << ", " << ey << ")";
    // The far-off point avoids a division by zero and makes the caller's distance checks fail too.
    return sw > 0 ? Point{sx / sw, sy / sw} : Point{-1e9, -1e9};
}

// Marks every minutia with a disc and its direction with a second disc kTipLength away.
CBmpImage MarkedImage(const CMinutiaeTemplate& t) {
    CBmpImage image(t.width, t.height);
    for (const SMinutia& m : t.minutiae) {
        const double a = m.angle * kDegToRad;
        DarkDisc(image, m.x, m.y, 3);
        // Rows grow downwards while angles turn counter-clockwise, hence the minus: at 90 degrees
        // the tip lies above the minutia.
        DarkDisc(image, static_cast<int>(std::lround(m.x + kTipLength * std::cos(a))),
                 static_cast<int>(std::lround(m.y - kTipLength * std::sin(a))), 2);
    }
    for (const SSingularity& s : t.singularities)
        DarkDisc(image, s.x, s.y, 3);
    return image;
}

TEST(TemplateImageRegistration, MinutiaeStayOnTheirMarks) {
    SetImageGeometry(0, 1);
    // Turning and shifting in a different order gives the same result in the first two cases, as
    // each does only one of them; the third does both and exposes a mismatch.
    const SAffineParams cases[] = {
        {0.05f, -0.08f, 0, 0.5f, 0.5f, 1, 1},     // contact-region shift
        {0, 0, 30, 0.5f, 0.5f, 1, 1},             // rotation about the centre
        {0.07f, 0.04f, -25, 0.38f, 0.61f, 1, 1},  // rotation step: off-centre, with a shift
    };
    int caseIndex = 0;
    for (const SAffineParams& p : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << p.angle << " shift " << p.trX << ", " << p.trY);
        CMinutiaeTemplate t;
        t.SetImageInfo(256, 224, 500);
        // The discs and tips drawn from these places lie at least 20 pixels apart in x or y, so a
        // window of radius 4 sees one mark only.
        t.AddMinutia(110, 90, 20.0f, kMinutiaBifurcation, 1001);
        t.AddMinutia(150, 130, 200.0f, kMinutiaRidgeEnding, 1002);
        t.AddMinutia(90, 150, 300.0f, kMinutiaRidgeEnding, 1003);
        t.AddSingularity(130, 110, kSingularityCore);

        CBmpImage image = MarkedImage(t);
        image.SavePng(
            corvel::test::OutputPath("minutiae/registration-" + std::to_string(caseIndex) + "-before.png")
                .c_str());
        // The marks were drawn from the template before its move, so image and template must each
        // get the same p exactly once.
        image.RotateTranslateScale(p, 255);
        t.Transform(p);
        image.SavePng(
            corvel::test::OutputPath("minutiae/registration-" + std::to_string(caseIndex) + "-after.png")
                .c_str());
        ++caseIndex;

        for (const SMinutia& m : t.minutiae) {
            SCOPED_TRACE(m.id);
            const Point mark = DarkCentroid(image, m.x, m.y, 4);
            EXPECT_NEAR(mark.x, m.x, 1.0);
            EXPECT_NEAR(mark.y, m.y, 1.0);
            const double a = m.angle * kDegToRad;
            // The tip is sought where the moved angle says it is; a badly wrong angle finds only
            // white and fails inside DarkCentroid.
            const Point tip =
                DarkCentroid(image, m.x + kTipLength * std::cos(a), m.y - kTipLength * std::sin(a), 4);
            const double seen = std::atan2(-(tip.y - mark.y), tip.x - mark.x) / kDegToRad;
            // atan2 gives -180 to 180, so a direction of 300 is seen as -60; the remainder folds
            // the difference of -360 to 0.
            EXPECT_NEAR(std::remainder(seen - m.angle, 360.0), 0.0, 3.0);
        }
        // Singularities were drawn without a tip, so only the position is compared.
        const Point core = DarkCentroid(image, t.singularities[0].x, t.singularities[0].y, 4);
        EXPECT_NEAR(core.x, t.singularities[0].x, 1.0);
        EXPECT_NEAR(core.y, t.singularities[0].y, 1.0);
    }
}

}  // namespace
