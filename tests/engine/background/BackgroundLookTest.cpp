// The models the build trains: each loads, and its backgrounds are written as images to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/background/BackgroundContrast.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/background/ImageFinishing.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/support/TestPaths.h"

namespace {

// Concentric ridges of a period of 9 pixels inside an ellipse, white outside.
CBmpImage FakeFingerprint(int w, int h) {
    // The image starts all white, so the pixels skipped outside the ellipse need no write of their
    // own.
    CBmpImage image;
    image.Create(w, h, 255);
    // a and b are half axes, so the ellipse covers 60 % of the width and 70 % of the height around
    // the centre.
    const double cx = w / 2.0, cy = h / 2.0, a = w * 0.3, b = h * 0.35;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / a, dy = (y - cy) / b;
            if (dx * dx + dy * dy > 1)
                continue;
            // The factor 0.8 stretches the rings vertically: the period is 9 pixels along a row
            // through the centre but 9 / 0.8 = 11.25 pixels along a column.
            const double r = std::hypot(x - cx, (y - cy) * 0.8);
            // The cosine is mapped onto 0 to 255, so the value fits a byte: 255 at r = 0, 0 at r =
            // 4.5 and 255 again at r = 9.
            image.SetPixel(y, x, static_cast<uint8_t>(127.5 + 127.5 * std::cos(r * 2 * 3.14159265 / 9)));
        }
    return image;
}

}  // namespace

TEST(BackgroundLook, TrainedModelsLoadAndLookLikeSensorSurfaces) {
#ifndef CORVEL_PROGRAM_DIR
    GTEST_SKIP() << "the background models are not built";
#else
    CCorvelBackgroundGeneratorArray models;
    // Loading must print nothing to stderr. The capture is ended before the count is asserted, so
    // a wrong count cannot leave stderr redirected.
    testing::internal::CaptureStderr();
    const int loaded = models.LoadFolder(CORVEL_PROGRAM_DIR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // An assertion, because GetAt(0) to GetAt(2) below need all three models.
    ASSERT_EQ(loaded, 3);
    EXPECT_EQ(models.GetAt(0)->GetName(), "Dusty");
    EXPECT_EQ(models.GetAt(1)->GetName(), "Film");
    EXPECT_EQ(models.GetAt(2)->GetName(), "Glass");

    SetImageGeometry(0, 1);
    const CBmpImage finger = FakeFingerprint(g_CanvasWidth, g_CanvasHeight);
    for (int i = 0; i < models.GetSize(); ++i) {
        CCorvelBackgroundGenerator& g = *models.GetAt(i);
        const std::string name = g.GetName();
        EXPECT_GT(g.model.GetK(), 1);
        for (int level : {1, 3, 5}) {
            // Each level has its own fixed seed (101, 103, 105), so the images repeat from run to
            // run.
            RandSeed(100 + level);
            CBmpImage bg;
            g.Generate(static_cast<float>(level), &bg);
            // A light surface: dark enough to see, never black on average.
            double sum = 0;
            for (int p = 0; p < bg.pixelCount; ++p)
                sum += bg.pixels[p];
            // The upper bound of 252 also rejects a blank white image, whose mean would be 255.
            const double mean = sum / bg.pixelCount;
            EXPECT_GT(mean, 180.0) << name << " " << level;
            EXPECT_LT(mean, 252.0) << name << " " << level;
            bg.SavePng(corvel::test::OutputPath("background/look/" + name + "-level" + std::to_string(level) +
                                                ".png")
                           .c_str());
        }
        SBackgroundStepParams params;
        params.ctrLev = 20;
        params.gamma = 4;
        // bkType counts the models from 1 while GetAt counts from 0.
        params.bkType = i + 1;
        params.bkN = 3;
        params.outputWidth = g_OutputWidth;
        params.outputHeight = g_OutputHeight;
        params.canvasWidth = g_CanvasWidth;
        params.canvasHeight = g_CanvasHeight;
        RandSeed(7);
        CBmpImage out;
        ApplyBackgroundAndContrastStep(finger, out, params, models);
        const int m = CanvasMargin(g_Resolution);
        // The bounds are inclusive, hence the - 1: a margin m leaves g_CanvasWidth - 2m columns
        // and g_CanvasHeight - 2m rows.
        CropImage(&out, m, g_CanvasWidth - m - 1, m, g_CanvasHeight - m - 1);
        out.SavePng(corvel::test::OutputPath("background/look/" + name + "-step10.png").c_str());
    }
#endif
}
