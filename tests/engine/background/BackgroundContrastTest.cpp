/*
 * Checks how a fingerprint canvas gets its contrast, gamma and background, from single lookup
 * entries up to the engine's own step. The lower tests call the lookup functions, the contrast
 * stretch and the darkening directly; the fixture tests then run the combined step with one
 * background model loaded from a file written in SetUp. Backgrounds use eigenvalue 0, so the
 * expected pixels can be computed exactly despite the random generator. The engine test works on
 * the global generator array and the global geometry, which it sets up first.
 */
#include "engine/background/BackgroundContrast.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/random/Random.h"
#include "tests/engine/background/BackgroundTestModels.h"

namespace {

// Distinct values per pixel, with 0 and 255 present.
CBmpImage Numbered(int w, int h) {
    // 37 is odd, so i * 37 runs through all 256 levels before it repeats. Pixel 0 gets 0, but 255
    // would first turn up at pixel 83, so pixel 1 is set to it and small images contain white too.
    CBmpImage image(w, h);
    for (int i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = static_cast<uint8_t>((i * 37) % 256);
    image.pixels[1] = 255;
    return image;
}

CBmpImage Flat(int w, int h, uint8_t value) {
    CBmpImage image;
    image.Create(w, h, value);
    return image;
}

}  // namespace

TEST(BackgroundContrastLut, TableEntries) {
    struct Case {
        int v, min, low;
        double scale;
        int expected;
    };
    // The expected values follow (v - min) * scale + low, rounded and held to 0..255, with 255
    // exempt. The third row gives 244 * 15 / 245 + 120 = 134.9, so 135. In the first row the
    // formula alone would give 247.5, which shows the exemption at work.
    const Case cases[] = {
        {255, 0, 120, 0.5, 255},   // white stays white
        {10, 10, 120, 0.06, 120},  // the darkest goes to low
        {254, 10, 120, 15.0 / 245, 135},
        {20, 10, 0, 0.25, 3},     // 2.5 rounds away from zero
        {30, 10, 250, 1.0, 255},  // held to 255
        {0, 10, 0, 1.0, 0},       // held to 0
        {100, 0, 0, 1e300, 255},  // no overflow into the integer
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContrastLut(c.v, c.min, c.low, c.scale), c.expected) << c.v << " " << c.scale;
}

TEST(BackgroundGammaLut, LevelsAndEntries) {
    EXPECT_DOUBLE_EQ(GammaFromLevel(0), 0.2);
    EXPECT_DOUBLE_EQ(GammaFromLevel(4), 1.0);
    EXPECT_DOUBLE_EQ(GammaFromLevel(5), 2.0);
    EXPECT_DOUBLE_EQ(GammaFromLevel(10), 7.0);
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(GammaLut(v, 0, 0, 1.0), v);
        // The exponent is 1 / gamma, so gamma 2 brightens: level 64 becomes 255 * sqrt(64 / 255) =
        // 127.7, rounded to 128.
        EXPECT_EQ(GammaLut(v, 0, 0, 2.0), static_cast<int>(std::trunc(255 * std::sqrt(v / 255.0) + 0.5)));
    }
    EXPECT_EQ(GammaLut(128, 0, 0, 0.2), 8);  // 255 * (128/255)^5 = 7.9
    // Exponents a caller could pass by mistake give grey values, never undefined ones.
    for (double g : {0.0, -1.0, -0.2}) {
        // With g = 0 the exponent 1 / g has no finite value, and with a negative g level 0 would
        // become infinite, so both ends of the range are tried.
        for (int v : {0, 1, 128, 255}) {
            const int e = GammaLut(v, 0, 0, g);
            EXPECT_GE(e, 0);
            EXPECT_LE(e, 255);
        }
    }
}

TEST(BackgroundStretch, ContrastLevels) {
    // ctrLev 0 on an image with 0 and white changes nothing.
    CBmpImage image = Numbered(16, 8);
    const CBmpImage original = image;
    StretchContrast(&image, 0, 255);
    EXPECT_EQ(image, original);

    // ctrLev 120: the darkest 120, the brightest non-white toward 135, white 255.
    image = original;
    image.pixels[0] = 40;  // the darkest pixel is no longer 0
    int lo = 255;
    for (int i = 0; i < image.pixelCount; ++i)
        lo = std::min(lo, static_cast<int>(image.pixels[i]));
    CBmpImage stretched = image;
    StretchContrast(&stretched, 120, 135);
    for (int i = 0; i < image.pixelCount; ++i) {
        const int v = image.pixels[i];
        // The range is measured up to 255 because white is present, although white itself is not
        // moved. The darkest level left here is 2, so level 40 becomes 38 * 15 / 253 + 120 =
        // 122.25 and ends at 122.
        const int expected =
            v == 255 ? 255 : static_cast<int>(std::trunc((v - lo) * 15.0 / (255 - lo) + 120 + 0.5));
        ASSERT_EQ(stretched.pixels[i], expected) << i;
        if (v == lo) {
            EXPECT_EQ(stretched.pixels[i], 120);
        }
    }
}

TEST(BackgroundStretch, FlatImagesNeedNoDivision) {
    // Darkest and brightest are equal here, so a scale derived from their difference would divide
    // by zero. Grey goes to the low level, white stays, and the empty image merely has to survive
    // the call.
    CBmpImage grey = Flat(5, 4, 100);
    StretchContrast(&grey, 30, 225);
    EXPECT_EQ(grey, Flat(5, 4, 30));
    CBmpImage white = Flat(5, 4, 255);
    StretchContrast(&white, 30, 225);
    EXPECT_EQ(white, Flat(5, 4, 255));
    CBmpImage empty;
    StretchContrast(&empty, 30, 225);
}

TEST(BackgroundDarken, OnlyTheAreaGetsDarkerAndClipsAtZero) {
    CBmpImage image = Flat(6, 5, 200);
    CBmpImage bg(3, 2);
    // On a grey of 200 these give 200, 195, 45, 0, 0 and 1. The last two lie on either side of the
    // clipping point, as 200 + 54 - 255 is -1 and 200 + 56 - 255 is 1.
    const uint8_t values[6] = {255, 250, 100, 0, 54, 56};
    for (int i = 0; i < 6; ++i)
        bg.pixels[i] = values[i];
    DarkenWithBackground(&image, bg, 2, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            const int expected = inside ? std::max(0, 200 + values[(y - 1) * 3 + (x - 2)] - 255) : 200;
            EXPECT_EQ(image.GetPixel(y, x), expected) << x << "," << y;
        }
    // Partly outside the image: the rest is clipped, nothing written out of bounds.
    CBmpImage small = Flat(2, 2, 255);
    // At (1, -1) the background's first row falls above the image and its columns 1 and 2 fall to
    // the right. What remains is its second row's first value, 0, on row 0, column 1.
    DarkenWithBackground(&small, bg, 1, -1);
    EXPECT_EQ(small.GetPixel(0, 1), 255 + 0 - 255);
    EXPECT_EQ(small.GetPixel(0, 0), 255);
    EXPECT_EQ(small.GetPixel(1, 1), 255);
}

namespace {

// Supplies the combined step with parameters and a single loaded generator. The defaults leave the
// picture's levels alone, so a test changes just the parameters it is about.
struct StepFixture : testing::Test {
    // A canvas of 20 x 16 with an output of 12 x 8 and crops of 2 x 2: the background covers
    // the 10 x 6 pixels from (5, 5).
    SBackgroundStepParams params;
    CCorvelBackgroundGeneratorArray generators;
    std::vector<float> mean;

    void SetUp() override {
        RandSeed(2);
        // Contrast level 0 maps an image that contains 0 and 255 onto itself, and gamma level 4
        // means an exponent of 1. With both neutral, a difference in the output comes from the
        // background.
        params.ctrLev = 0;
        params.gamma = 4;
        params.bkN = 3;
        params.outputWidth = 12;
        params.outputHeight = 8;
        params.canvasWidth = 20;
        params.canvasHeight = 16;
        params.cropX = 2;
        params.cropY = 2;
        // Eigenvalue 0: every background is the mean, a distinct value per pixel.
        for (int i = 0; i < 60; ++i)
            mean.push_back(static_cast<float>(150 + (i * 7) % 100));
        // A folder per test: the tests of this fixture run in parallel processes.
        const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string path = FreshFolder("step/" + test) + "/pattern.cvb";
        // The model size is the output size less the crops: 12 - 2 by 8 - 2, hence the 60 mean
        // values.
        WriteFile(path, MakeCvb(10, 6, {0}, mean).Bytes());
        auto g = std::make_unique<CCorvelBackgroundGenerator>();
        ASSERT_TRUE(g->Load(path.c_str()));
        generators.Add(std::move(g));
    }
};

}  // namespace

TEST_F(StepFixture, BackgroundDarkensTheAreaTheCropKeeps) {
    const CBmpImage in = Numbered(20, 16);
    CBmpImage out;
    params.bkType = 1;
    ApplyBackgroundAndContrastStep(in, out, params, generators);
    ASSERT_EQ(out.width, 20);
    ASSERT_EQ(out.height, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const int p = in.GetPixel(y, x);
            const bool inside = x >= 5 && x < 15 && y >= 5 && y < 11;
            // Outside the area 255 stands for no darkening. Inside, the pixel at x 7, y 5 is 119
            // and the mean there is 164, so the output is 119 + 164 - 255 = 28.
            const int bg = inside ? static_cast<int>(mean[(y - 5) * 10 + (x - 5)]) : 255;
            ASSERT_EQ(out.GetPixel(y, x), std::max(0, p + bg - 255)) << x << "," << y;
        }
}

TEST_F(StepFixture, WithoutBackgroundNoRandomValueIsDrawn) {
    const CBmpImage in = Numbered(20, 16);
    CBmpImage out;
    params.bkType = 0;
    params.ctrLev = 100;
    params.gamma = 5;
    RandSeed(1);
    // Reset after seeding, so the count covers nothing but the step.
    ResetRandOutputCount();
    ApplyBackgroundAndContrastStep(in, out, params, generators);
    EXPECT_EQ(RandOutputCount(), 0u);
    // Contrast then gamma, each by its formula.
    for (int i = 0; i < in.pixelCount; ++i) {
        const int v = in.pixels[i];
        // Contrast level 100 maps 0..255 onto 100..155, hence the scale of 55 / 255. Level 51
        // becomes 111, and gamma level 5, an exponent of 2, turns that into 168. The stretch
        // result is rounded to a whole level before gamma is applied.
        const int stretched = ContrastLut(v, 0, 100, 55.0 / 255);
        ASSERT_EQ(out.pixels[i], GammaLut(stretched, 0, 0, 2.0)) << i;
    }
}

TEST_F(StepFixture, ErrorsAndOddParameters) {
    const CBmpImage in = Numbered(20, 16);
    CBmpImage out;
    // bkType counts from 1, with 0 for no background. One generator is loaded, so 2 is past the
    // end.
    params.bkType = 2;
    EXPECT_THROW(ApplyBackgroundAndContrastStep(in, out, params, generators), std::invalid_argument);
    params.bkType = 1;
    for (int level : {0, 6, -3, 100}) {
        params.bkN = level;
        EXPECT_NO_THROW(ApplyBackgroundAndContrastStep(in, out, params, generators)) << level;
    }
    // Crops that leave nothing: no background, no division by zero.
    params.bkN = 3;
    params.cropX = 12;
    EXPECT_NO_THROW(ApplyBackgroundAndContrastStep(in, out, params, generators));
    // A flat image is its own darkest level, so the stretch sends it to the low level, here 0.
    // Pixel (0, 0) lies outside the background, so this result comes from the stretch alone.
    CBmpImage flat = Flat(20, 16, 90);
    params.cropX = 2;
    ApplyBackgroundAndContrastStep(flat, out, params, generators);
    EXPECT_EQ(out.GetPixel(0, 0), 0);
}

TEST(BackgroundEngineStep, UsesTheGlobalGeneratorsAndPassesThrough) {
    const std::string folder = FreshFolder("engine");
    RandSeed(4);
    SetImageGeometry(0, 0);
    // The geometry globals must be set before they are read here. The 4 and 2 match the crops
    // given to the engine below, so the model has the size of the area that the crops keep.
    const int w = g_OutputWidth - 4;
    const int h = g_OutputHeight - 2;
    WriteFile(folder + "/grey.cvb", MakeCvb(w, h, {0}, std::vector<float>(w * h, 155.0f)).Bytes());
    CCorvelBackgroundGeneratorArray& global = *GetBackgroundGenerators();
    // The array is shared by the whole process: models left by another test would change what
    // bkType 1 selects, and the removal at the end spares later tests this one.
    global.RemoveAll();
    ASSERT_EQ(global.LoadFolder(folder.c_str()), 1);

    GenerationEngine e;
    e.Prepare();
    e.rotationImage = Numbered(g_CanvasWidth, g_CanvasHeight);
    e.bkType = 1;
    e.bkN = 3;
    e.gamma = 4;
    e.cropX = 4;
    e.cropY = 2;
    e.ApplyBackgroundAndContrast(true);
    EXPECT_EQ(e.backgroundImage, e.rotationImage);

    e.ApplyBackgroundAndContrast(false);
    // The crop shifts the centred output by half its width. As w is the output width less 4, this
    // equals centring w on the canvas.
    const int x0 = (g_CanvasWidth + 4 - g_OutputWidth) / 2;
    const int y0 = (g_CanvasHeight - h) / 2;
    for (int y = 0; y < g_CanvasHeight; ++y)
        for (int x = 0; x < g_CanvasWidth; ++x) {
            const int p = e.rotationImage.GetPixel(y, x);
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            ASSERT_EQ(e.backgroundImage.GetPixel(y, x), inside ? std::max(0, p - 100) : p) << x << "," << y;
        }
    global.RemoveAll();
}

TEST_F(StepFixture, OnePassEqualsTheStretchAndThenTheGamma) {
    struct Case {
        int ctrLev, gamma;
    };
    for (const CBmpImage& in : {Numbered(20, 16), Flat(20, 16, 77), Flat(20, 16, 255)}) {
        for (const Case& c : {Case{0, 4}, Case{120, 0}, Case{60, 7}, Case{30, 10}, Case{0, 2}}) {
            SCOPED_TRACE(testing::Message() << c.ctrLev << " " << c.gamma);
            params.bkType = 0;
            params.ctrLev = c.ctrLev;
            params.gamma = c.gamma;
            CBmpImage out;
            ApplyBackgroundAndContrastStep(in, out, params, generators);
            CBmpImage expected = in;
            // The reference takes two passes and stores whole grey levels in between. The single
            // pass has to round at the same point, or some levels could come out one off.
            StretchContrast(&expected, c.ctrLev, 255 - c.ctrLev);
            ApplyGammaLevel(&expected, c.gamma);
            EXPECT_EQ(out, expected);
        }
    }
}

TEST(BackgroundDarken, WideRowsMatchAPlainLoop) {
    CBmpImage image(100, 3);
    for (int i = 0; i < image.pixelCount; ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 53 % 256);
    CBmpImage bg(70, 2);
    for (int i = 0; i < bg.pixelCount; ++i)
        bg.pixels[i] = static_cast<uint8_t>(255 - i * 29 % 256);
    // The background is 70 wide on rows of 100. At 45 only its first 55 columns fit, and at -5 its
    // columns 5 to 69 land on 0 to 64, so both edges are cut once.
    for (int x0 : {0, 7, 45, -5}) {
        SCOPED_TRACE(x0);
        CBmpImage out = image;
        DarkenWithBackground(&out, bg, x0, 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 100; ++x) {
                const int j = x - x0;
                const bool inside = y >= 1 && j >= 0 && j < 70;
                const int p = image.GetPixel(y, x);
                const int expected = inside ? std::max(0, p + bg.GetPixel(y - 1, j) - 255) : p;
                ASSERT_EQ(out.GetPixel(y, x), expected) << x << "," << y;
            }
    }
}

TEST(BackgroundStretch, ExtremesAnywhereInTheImage) {
    // Runs of pixels are scanned apart from the rest: extremes in either part count.
    for (int w : {31, 32, 33, 100}) {
        for (int at : {0, w / 2, w - 1}) {
            SCOPED_TRACE(testing::Message() << w << " " << at);
            CBmpImage image = Flat(w, 1, 100);
            image.pixels[at] = 10;
            // The two extremes sit at mirrored positions. For the middle of widths 31 and 33 these
            // are the same pixel, so 200 overwrites 10 and that pixel is just the brightest; the
            // checks below allow for it. There is no white, so 200 is what maps to 205.
            image.pixels[w - 1 - at] = 200;
            StretchContrast(&image, 50, 205);
            EXPECT_EQ(image.pixels[at], at == w - 1 - at ? 205 : 50);
            if (at != w - 1 - at) {
                EXPECT_EQ(image.pixels[w - 1 - at], 205);
            }
        }
    }
}
