/*
 * Checks the engine's contract around the image steps: what Prepare and ReleaseBuffers do to the
 * buffers, in which order values are asked for, and that images, maps and templates stay aligned
 * through rotation, cropping and resampling. Several tests prepare an engine, fill in a synthetic
 * master fingerprint and run the impression steps passed through, so the expected pixels can be
 * worked out by hand. The value sources return fixed answers, and the recording ones also note
 * what the engine held when asked. Canvas, grid and output sizes are global, so the geometry has
 * to be set before an engine is prepared.
 */
#include "engine/core/GenerationEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "foundation/random/Random.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Fills the inputs that steps 1 to 3 would make: a mask with a rectangular fingerprint, border
// distances, a numbered ridge image, the first member of every chain.
void FakeMasterFingerprint(GenerationEngine& e) {
    // The fingerprint is the middle half of the canvas in both directions. Mask pixels are 0
    // inside and 255 outside, which is how the rotation step reads them.
    const int w = g_CanvasWidth, h = g_CanvasHeight;
    e.maskImage.Create(w, h, 255);
    for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x)
            e.maskImage.SetPixel(y, x, 0);
    for (int i = 0; i < g_CanvasArea; ++i)
        e.borderDistance[i] = e.maskImage.pixels[i] == 0 ? 50 : 0;
    e.ridgeImage.Create(w, h, 255);
    // Values stay in 0 to 250, so a 255 in an output comes from whitening and not from this image.
    for (int i = 0; i < e.ridgeImage.pixelCount; ++i)
        e.ridgeImage.pixels[i] = static_cast<uint8_t>(i * 13 % 251);

    e.dirMap.Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < g_GridHeight; ++r)
        for (int c = 0; c < g_GridWidth; ++c)
            *e.dirMap.At(r, c) = 0.3;
    // The map, the clean ridges, the frequency and the template are the inputs of the four chains.
    // They are filled whatever the switches say, so a missing output can only come from a switch.
    e.chains[kChainStart].frequency.Create(w, h, 40);
    e.chains[kChainStart].cleanRidge = e.ridgeImage;
    e.extractedTemplate.SetImageInfo(w, h, g_Resolution);
    e.extractedTemplate.AddMinutia(w / 2, h / 2, 45.0f, 1, 1001);
    // Passing through makes scratchImage equal to the ridge image. It comes last because it hands
    // on the image numbered above.
    e.AddPermanentScratches(true);
}

// Values given in advance.
struct SFixedValues : IImpressionValues {
    SContactValues contact;
    int pressure = 0;
    SDistortionValues distortion;
    SNoiseValues noise;
    SRotationValues rotation;
    SBackgroundValues background;
    SContactValues Contact() override { return contact; }
    int PressureLevel() override { return pressure; }
    SDistortionValues Distortion(const GenerationEngine&) override { return distortion; }
    SNoiseValues Noise() override { return noise; }
    SRotationValues Rotation() override { return rotation; }
    SBackgroundValues Background() override { return background; }
};

// One flag passes all six steps through or runs them all. The values are asked for in either case,
// so the source must be complete even when nothing is applied.
void RunImpression(GenerationEngine& e, bool skip, const SCropValues& crop = {}) {
    SFixedValues values;
    const SImpressionInputs inputs{.skipContactRegion = skip,
                                   .skipPressureDryness = skip,
                                   .skipSkinDistortion = skip,
                                   .skipNoising = skip,
                                   .skipRotTransl = skip,
                                   .skipBackground = skip,
                                   .crop = crop};
    e.GenerateImpression(values, inputs);
}

TEST(GenerationEngine, ConstructsWithDefaults) {
    GenerationEngine e;
    EXPECT_EQ(e.gamma, 50);
    EXPECT_EQ(e.a1, 0);
    EXPECT_FALSE(e.saveIsoTemplate);
    EXPECT_FALSE(e.noExternalMinutiaeRemoval);
    // A new engine owns no buffers; Prepare allocates them. These two null pointers and the
    // missing image header are the unprepared state.
    EXPECT_EQ(e.borderDistance, nullptr);
    EXPECT_EQ(e.ridgeGenerator, nullptr);
    EXPECT_EQ(e.maskImage.GetHeader(), nullptr);
}

TEST(GenerationEngine, PrepareAtEveryGeometryClearsButKeepsSizes) {
    GenerationEngine e;
    for (int area = 0; area < kSensorAreaCount; ++area) {
        for (int res = 0; res < kResolutionCount; ++res) {
            SCOPED_TRACE(testing::Message() << "area " << area << " res " << res);
            SetImageGeometry(area, res);
            // 10 x 6 matches no canvas, so a Prepare that resized the image to the canvas would be
            // seen. It must clear the pixels and empty the template but keep both sizes.
            e.ridgeImage.Create(10, 6, 200);
            e.extractedTemplate.SetImageInfo(10, 6, 500);
            e.extractedTemplate.AddMinutia(1, 2, 3.0f, 1, 1001);
            e.maskImage.Create(4, 4, 9);
            e.Prepare();
            ASSERT_NE(e.borderDistance, nullptr);
            ASSERT_NE(e.ridgeGenerator, nullptr);
            EXPECT_EQ(e.ridgeImage.width, 10);
            for (int i = 0; i < e.ridgeImage.pixelCount; ++i)
                ASSERT_EQ(e.ridgeImage.pixels[i], 0);
            EXPECT_EQ(e.extractedTemplate.GetMinutiaCount(), 0);
            EXPECT_EQ(e.extractedTemplate.width, 10);
            EXPECT_EQ(e.maskImage.pixels[0], 9);  // the mask keeps its values
        }
    }
    e.ReleaseBuffers();
    EXPECT_EQ(e.borderDistance, nullptr);
    EXPECT_EQ(e.ridgeGenerator, nullptr);
}

TEST(GenerationEngine, PassedThroughImpressionIsTheMaskedOutputArea) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    FakeMasterFingerprint(e);
    RunImpression(e, true);

    // The canvas is wider than the output by this margin on each side, so output pixel (y, x) is
    // canvas pixel (y + m, x + m).
    const int m = CanvasMargin(g_Resolution);
    ASSERT_EQ(e.finalImage.width, g_OutputWidth);
    ASSERT_EQ(e.finalImage.height, g_OutputHeight);
    for (int y = 0; y < e.finalImage.height; ++y)
        for (int x = 0; x < e.finalImage.width; ++x) {
            // Outside the mask white is expected, although the numbered ridge image has other
            // values there; the rotation step whitens even when it is passed through.
            const bool inside = e.maskImage.GetPixel(y + m, x + m) == 0;
            ASSERT_EQ(e.finalImage.GetPixel(y, x), inside ? e.ridgeImage.GetPixel(y + m, x + m) : 255)
                << x << "," << y;
        }
}

struct ChainCase {
    const char* name;
    bool dirMap, frequency, ridge, iso;
};

TEST(GenerationEngine, ChainsFollowTheirSwitches) {
    const ChainCase cases[] = {
        {"none", false, false, false, false},     {"dirmap", true, false, false, false},
        {"frequency", false, true, false, false}, {"ridge", false, false, true, false},
        {"iso", false, false, false, true},       {"all", true, true, true, true},
    };
    SetImageGeometry(1, 0);
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        GenerationEngine e;
        e.Prepare();
        FakeMasterFingerprint(e);
        e.saveDirMap = c.dirMap;
        e.saveFrequencyImage = c.frequency;
        e.saveRidgePattern = c.ridge;
        e.saveIsoTemplate = c.iso;
        RunImpression(e, true);

        // The frequency switch alone also brings the final map, so the map's presence does not
        // show that its own switch is on.
        EXPECT_EQ(e.dirMapFinal.GetWidth() > 0, c.dirMap || c.frequency);
        EXPECT_EQ(e.chains[kChainFinal].frequency.GetHeader() != nullptr, c.frequency);
        EXPECT_EQ(e.chains[kChainFinal].cleanRidge.GetHeader() != nullptr, c.ridge);
        EXPECT_EQ(e.finalTemplate.GetMinutiaCount(), c.iso ? 1 : 0);
        if (c.frequency) {
            EXPECT_EQ(e.chains[kChainFinal].frequency.width, g_OutputWidth);
            EXPECT_EQ(e.chains[kChainFinal].frequency.GetPixel(g_OutputHeight / 2, g_OutputWidth / 2), 40);
            EXPECT_EQ(e.chains[kChainFinal].frequency.GetPixel(0, 0), 0);  // outside the mask
        }
        if (c.ridge) {
            EXPECT_EQ(e.chains[kChainFinal].cleanRidge.GetPixel(0, 0), 255);
        }
        if (c.iso) {
            const int m = CanvasMargin(g_Resolution);
            EXPECT_EQ(e.finalTemplate.minutiae[0].x, g_CanvasWidth / 2 - m);
            EXPECT_EQ(e.finalTemplate.width, g_OutputWidth);
        }
    }
}

TEST(GenerationEngine, RotationMovesImageMapAndTemplateTogether) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    const int w = g_CanvasWidth, h = g_CanvasHeight;
    const int px = 300, py = 200;
    e.maskImage.Create(w, h, 0);
    e.renderImage.Create(w, h, 255);
    // A 3 x 3 black dot sits around the minutia, so the dot can be found again in the rotated
    // image and compared with the rotated coordinates.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            e.renderImage.SetPixel(py + dy, px + dx, 0);
    e.chains[kChainRender].minutiae.SetImageInfo(w, h, g_Resolution);
    e.chains[kChainRender].minutiae.AddMinutia(px, py, 10.0f, 2, 1001);
    e.chains[kChainRender].dirMap.Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < g_GridHeight; ++r)
        for (int c = 0; c < g_GridWidth; ++c)
            *e.chains[kChainRender].dirMap.At(r, c) = 0.3;
    e.saveIsoTemplate = true;
    e.saveDirMap = true;
    e.rotAngle = 20.0f;
    e.rotRcX = 0.5f;
    e.rotRcY = 0.5f;
    e.rotTrX = 0.05f;
    e.rotTrY = -0.03f;
    e.ApplyRotationTranslation(false);

    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Weighted by darkness, white background counts 0 and the interpolated greys at the
            // dot's edge count in part, so the quotient is the dot's centre to a fraction of a
            // pixel.
            const double darkness = 255 - e.rotationImage.GetPixel(y, x);
            sx += darkness * x;
            sy += darkness * y;
            n += darkness;
        }
    ASSERT_GT(n, 0);
    const SMinutia& mv = e.chains[kChainRotation].minutiae.minutiae[0];
    EXPECT_NEAR(mv.x, sx / n, 1.5);
    EXPECT_NEAR(mv.y, sy / n, 1.5);
    EXPECT_NEAR(mv.angle, 30.0f, 0.01f);
    const double cell = *e.chains[kChainRotation].dirMap.At(g_GridHeight / 2, g_GridWidth / 2);
    // Ridge directions repeat after half a turn, so the difference is taken modulo pi: 0.3 +
    // 0.3491 = 0.6491 is as good as that value less pi.
    EXPECT_NEAR(std::remainder(cell - (0.3 + 20.0 * kPi / 180.0), kPi), 0.0, 1e-4);
}

TEST(GenerationEngine, RotationWhitensOutsideTheMaskEvenWhenPassedThrough) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    e.maskImage.Create(g_CanvasWidth, g_CanvasHeight, 255);
    // A single open pixel shows that the mask is applied pixel by pixel: its neighbour at x = 6
    // must turn white.
    e.maskImage.SetPixel(5, 5, 0);
    e.renderImage.Create(g_CanvasWidth, g_CanvasHeight, 7);
    e.ApplyRotationTranslation(true);
    EXPECT_EQ(e.rotationImage.GetPixel(5, 5), 7);
    EXPECT_EQ(e.rotationImage.GetPixel(5, 6), 255);
}

TEST(GenerationEngine, RegressionRotationOfAnEmptyInputIsEmpty) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    e.maskImage.Create(g_CanvasWidth, g_CanvasHeight, 255);
    // The mask still has the canvas size. Rotation must take its size from the empty image, or it
    // would read pixels that do not exist.
    e.renderImage.Create(0, 0, 255);
    e.ApplyRotationTranslation(false);
    EXPECT_EQ(e.rotationImage.pixelCount, 0);
}

TEST(GenerationEngine, CropAndResampleKeepChainsAligned) {
    SetImageGeometry(2, 1);
    GenerationEngine e;
    e.Prepare();
    FakeMasterFingerprint(e);
    e.saveIsoTemplate = true;
    e.saveFrequencyImage = true;
    e.saveRidgePattern = true;
    // The same halving gives 4 / 2 = 2 rows above and below, so the height loses the full 4 while
    // the width loses only 2 of 3.
    RunImpression(e, true, {.cropX = 3, .cropY = 4});  // cropX 3: one pixel on each side
    EXPECT_EQ(e.finalImage.width, g_OutputWidth - 2);
    EXPECT_EQ(e.finalImage.height, g_OutputHeight - 4);
    EXPECT_EQ(e.chains[kChainFinal].frequency.width, e.finalImage.width);
    EXPECT_EQ(e.chains[kChainFinal].cleanRidge.height, e.finalImage.height);
    const SMinutia before = e.finalTemplate.minutiae[0];

    e.cropX = 0;
    e.cropY = 0;
    e.resample = true;
    e.resampleDpi = 1000;
    // Called a second time on the same engine, it must start from the uncropped image: 416 x 560
    // at 500 dpi becomes 832 x 1120 at 1000. Working on the cropped result would give a smaller
    // image.
    e.CropToOutput();
    EXPECT_EQ(e.finalImage.width, 832);
    EXPECT_EQ(e.finalImage.height, 1120);
    EXPECT_EQ(e.chains[kChainFinal].frequency.width, 832);
    EXPECT_EQ(e.chains[kChainFinal].cleanRidge.height, 1120);
    EXPECT_EQ(e.finalTemplate.dpi, 1000);
    EXPECT_EQ(e.finalTemplate.width, 832);
    // Adding the 1 and 2 pixels of the earlier crop gives the position in the uncropped output,
    // and the change from 500 to 1000 dpi doubles it.
    EXPECT_NEAR(e.finalTemplate.minutiae[0].x, 2 * (before.x + 1), 1);
    EXPECT_NEAR(e.finalTemplate.minutiae[0].y, 2 * (before.y + 2), 1);
    EXPECT_GT(e.dirMapFinal.GetWidth(), 0);
}

TEST(GenerationEngine, EveryStepBeforePrepareThrowsOneError) {
    struct SCase {
        const char* step;
        std::function<void(GenerationEngine&)> run;
    };
    // The lambdas capture these two by reference. The map is empty and some other calls pass null,
    // so the check for Prepare must come before a step looks at its arguments.
    CDirMat map;
    SFixedValues values;
    const SCase cases[] = {
        {"GenerateShape", [](GenerationEngine& e) { e.GenerateShape(); }},
        {"GenerateShapeFromDirectionalMap",
         [&](GenerationEngine& e) { e.GenerateShapeFromDirectionalMap(map); }},
        {"GenerateOrientationField", [](GenerationEngine& e) { e.GenerateOrientationField(); }},
        {"SetOrientationField", [&](GenerationEngine& e) { e.SetOrientationField(map); }},
        {"GenerateFrequencyImage", [](GenerationEngine& e) { e.GenerateFrequencyImage(nullptr); }},
        {"InitRidgeSeeds", [](GenerationEngine& e) { e.InitRidgeSeeds(nullptr); }},
        {"SetPoreParameters", [](GenerationEngine& e) { e.SetPoreParameters(); }},
        {"GenerateRidgePattern",
         [](GenerationEngine& e) { e.GenerateRidgePattern(nullptr, nullptr, 12, nullptr); }},
        {"AddPermanentScratches", [](GenerationEngine& e) { e.AddPermanentScratches(false); }},
        {"ApplyContactRegion", [](GenerationEngine& e) { e.ApplyContactRegion(false); }},
        {"ApplyPressureDryness", [](GenerationEngine& e) { e.ApplyPressureDryness(true); }},
        {"ApplySkinDistortion", [](GenerationEngine& e) { e.ApplySkinDistortion(true); }},
        {"ApplyNoiseAndRendering", [](GenerationEngine& e) { e.ApplyNoiseAndRendering(true); }},
        {"ApplyRotationTranslation", [](GenerationEngine& e) { e.ApplyRotationTranslation(true); }},
        {"ApplyBackgroundAndContrast", [](GenerationEngine& e) { e.ApplyBackgroundAndContrast(true); }},
        {"CropToOutput", [](GenerationEngine& e) { e.CropToOutput(); }},
        {"GenerateImpression", [&](GenerationEngine& e) { e.GenerateImpression(values, {}); }},
    };
    SetImageGeometry(0, 1);
    for (const SCase& c : cases) {
        for (const bool released : {false, true}) {
            SCOPED_TRACE(std::string(c.step) + (released ? " after ReleaseBuffers" : " on a new engine"));
            GenerationEngine e;
            if (released) {
                e.Prepare();
                e.ReleaseBuffers();
            }
            try {
                // The next line is reached only when the step returned. An exception of another
                // type is not caught here and fails the test as well.
                c.run(e);
                ADD_FAILURE() << "no exception";
            } catch (const std::logic_error& error) {
                // The message names the method that was called. GenerateImpression must therefore
                // check for itself, before its first step would throw under the name
                // ApplyContactRegion.
                EXPECT_STREQ(
                    error.what(),
                    ("GenerationEngine::" + std::string(c.step) + ": called before Prepare").c_str());
            }
        }
    }
}

// Values that record when they are asked for and what the engine holds at that moment.
struct SRecordingValues : SFixedValues {
    std::vector<std::string> asked;
    // Must be set before the run: Background gets no engine as an argument, so it reads the crop
    // through this pointer.
    const GenerationEngine* engine = nullptr;
    int pdLevWhenDistortionAsked = 0;
    int cropXWhenBackgroundAsked = 0;
    SContactValues Contact() override { return asked.push_back("contact"), contact; }
    int PressureLevel() override { return asked.push_back("pressure"), pressure; }
    SDistortionValues Distortion(const GenerationEngine& e) override {
        // Reads the engine at the moment of the question, which shows whether the pressure answer
        // is already stored when the distortion is chosen.
        pdLevWhenDistortionAsked = e.pdLev;
        return asked.push_back("distortion"), distortion;
    }
    SNoiseValues Noise() override { return asked.push_back("noise"), noise; }
    SRotationValues Rotation() override { return asked.push_back("rotation"), rotation; }
    SBackgroundValues Background() override {
        cropXWhenBackgroundAsked = engine->cropX;
        return asked.push_back("background"), background;
    }
};

TEST(GenerationEngine, ImpressionAsksForEachStepsValuesInStepOrderAndKeepsThem) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    FakeMasterFingerprint(e);
    SRecordingValues v;
    v.engine = &e;
    v.contact = {.sktx = 0.01f, .skty = -0.02f};
    v.pressure = 2;
    v.distortion.elast = 1.25f;
    v.noise = {.probN = 0.05, .numScr = 3, .ridgeProm = 2.0, .vNoise = 0.01};
    v.rotation.rotAngle = 7.5f;
    v.background = {.ctrLev = 11, .gamma = 40, .bkType = 0, .bkN = 2};
    // The steps are passed through, yet the six questions must still come, and the answers must
    // still land in the engine's fields.
    SImpressionInputs inputs{.skipContactRegion = true,
                             .skipPressureDryness = true,
                             .skipSkinDistortion = true,
                             .skipNoising = true,
                             .skipRotTransl = true,
                             .skipBackground = true,
                             .crop = {.cropX = 4, .cropY = 2, .resample = false, .resampleDpi = 0}};
    e.GenerateImpression(v, inputs);

    EXPECT_EQ(v.asked, (std::vector<std::string>{"contact", "pressure", "distortion", "noise", "rotation",
                                                 "background"}));
    EXPECT_EQ(v.pdLevWhenDistortionAsked, 2);
    EXPECT_EQ(v.cropXWhenBackgroundAsked, 4) << "the background step reads the crop";
    EXPECT_EQ(e.sktx, 0.01f);
    EXPECT_EQ(e.skty, -0.02f);
    EXPECT_EQ(e.elast, 1.25f);
    EXPECT_EQ(e.numScr, 3);
    EXPECT_EQ(e.rotAngle, 7.5f);
    EXPECT_EQ(e.ctrLev, 11);
    EXPECT_EQ(e.gamma, 40);
    EXPECT_EQ(e.bkN, 2);
    EXPECT_EQ(e.finalImage.width, g_OutputWidth - 4);
    EXPECT_EQ(e.finalImage.height, g_OutputHeight - 2);
}

// The master's values, recorded with what the steps before them left.
struct SRecordingMaster : IMasterValues {
    std::vector<std::string> asked;
    double rollWidthWhenOrientationAsked = 0;
    bool fieldWhenPeriodAsked = false;
    SShapeValues Shape() override { return asked.push_back("shape"), SShapeValues{120, 120, 160, 110}; }
    SOrientationValues Orientation(const GenerationEngine& e) override {
        rollWidthWhenOrientationAsked = e.rollWidth;
        SOrientationValues v;
        v.classParams.fClass = 3;
        // Uses the roll width and centre that the shape step left, so this answer would be wrong
        // if it were asked for before the shape.
        SetClassParameters(&v.classParams, false, e.rollWidth, e.centerX, e.centerY);
        return asked.push_back("orientation"), v;
    }
    float AveragePeriod(const GenerationEngine& e) override {
        fieldWhenPeriodAsked = e.dirMap.GetWidth() == g_GridWidth;
        return asked.push_back("period"), 9.0f;
    }
    float SeedProbability() override { return asked.push_back("seeds"), 0.0002f; }
    int PermanentScratches() override { return asked.push_back("scratches"), 4; }
};

TEST(GenerationEngine, MasterAsksForEachStepsValuesInStepOrder) {
    SetImageGeometry(0, 0);
    GenerationEngine e;
    e.Prepare();
    e.generatePores = true;
    RandSeed(5);
    SRecordingMaster v;
    e.GenerateMaster(v, SMasterInputs{});
    EXPECT_EQ(v.asked, (std::vector<std::string>{"shape", "orientation", "period", "seeds", "scratches"}));
    EXPECT_EQ(v.rollWidthWhenOrientationAsked, ComputeRollWidth(240));
    EXPECT_TRUE(v.fieldWhenPeriodAsked);
    EXPECT_EQ(e.a1, 120);
    EXPECT_EQ(e.b2, 110);
    EXPECT_EQ(e.classParams.fClass, 3);
    EXPECT_EQ(e.avgPeriod, 9.0f);
    EXPECT_EQ(e.seedProb, 0.0002f);
    EXPECT_EQ(e.numPermScr, 4);
    EXPECT_GT(e.poreSpacingDivisor, 0.0) << "pores are set up when they are on";
    EXPECT_FALSE(e.scratchImage == e.ridgeImage) << "four scratches drawn";

    // Step 4 passed through.
    SRecordingMaster again;
    // The second master runs on the same engine without a new Prepare. The source still answers
    // four scratches, so only the flag keeps scratchImage equal to ridgeImage.
    e.GenerateMaster(again, {.skipPermanentScratches = true});
    EXPECT_EQ(e.scratchImage, e.ridgeImage);
}

TEST(GenerationEngine, ProbabilityForResolution) {
    SetImageGeometry(0, 0);
    // A pixel at 250 dpi has the area of four at 500 dpi, so at least one hit among four is
    // wanted: 1 - 0.9^4 = 1 - 0.6561 = 0.3439. At 500 dpi the value stays, and at 1000 dpi the
    // exponent is 1/4, which gives about 0.026.
    EXPECT_NEAR(ProbabilityForResolution(0.1), 0.3439, 1e-12);
    SetImageGeometry(0, 1);
    EXPECT_DOUBLE_EQ(ProbabilityForResolution(0.1), 0.1);
    SetImageGeometry(0, 2);
    EXPECT_NEAR(ProbabilityForResolution(0.1), 1.0 - std::pow(0.9, 0.25), 1e-15);
    EXPECT_NEAR(ProbabilityForResolution(0.1), 0.02600, 1e-5);
}

}  // namespace

namespace {

// The contact step skips the plain resamplings for a zero shift: they must be the identity.
TEST(GenerationEngine, ZeroContactShiftResamplingIsTheIdentity) {
    for (int res = 0; res < kResolutionCount; ++res) {
        SetImageGeometry(2, res);
        CBmpImage image(g_CanvasWidth, g_CanvasHeight);
        // The product wraps modulo 2^32 and its top byte is kept, so neighbours differ strongly: i
        // = 1 gives 158, i = 2 gives 60. On smooth data a shift of one pixel could pass unseen.
        for (int i = 0; i < image.pixelCount; ++i)
            image.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        const SAffineParams zero{.trX = 0.0f,
                                 .trY = 0.0f,
                                 .angle = 0.0f,
                                 .rcX = 0.0f,
                                 .rcY = 0.0f,
                                 .scaleX = 1.0f,
                                 .scaleY = 1.0f};
        // No source point falls outside the image when nothing moves, so the background value, -1
        // included, must not show.
        for (int background : {255, 0, -1}) {
            CBmpImage moved = image;
            moved.RotateTranslateScale(zero, background);
            EXPECT_EQ(moved, image) << "resolution " << res << " background " << background;
        }
    }
}

}  // namespace
