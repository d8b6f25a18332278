// Step 8 through the engine: speckle shapes, the rendering with its draws, the chains masked by
// the border distance, and rendered fingerprints to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "engine/render/NoiseRendering.h"
#include "foundation/random/Random.h"
#include "tests/support/TestPaths.h"

namespace {

// Compares the read position and the flags as well as the words, so a draw that only moves the
// index still counts as a change of the stream.
bool SameStream(const SSfmtState& a, const SSfmtState& b) {
    return std::memcmp(a.word, b.word, sizeof a.word) == 0 && a.index == b.index &&
           a.initialised == b.initialised && a.countBase == b.countBase;
}

TEST(EngineSpeckles, ShapesComeFromAFixedSeedAndLeaveTheStreamAlone) {
    for (int res = 0; res < kResolutionCount; ++res) {
        SCOPED_TRACE(res);
        SetImageGeometry(1, res);
        // The stream is moved 100 draws past its seed before the snapshot, so a reseed or a single
        // draw inside Prepare would show in the comparison.
        RandSeed(777);
        for (int k = 0; k < 100; ++k)
            RandUniform();
        const SSfmtState before = g_SfmtState;
        GenerationEngine a;
        a.Prepare();
        EXPECT_TRUE(SameStream(before, g_SfmtState));

        RandSeed(1);  // another stream position: the same shapes
        GenerationEngine b;
        b.CreateSpeckleShapes();
        ASSERT_EQ(a.speckleShapeCount, 16);
        ASSERT_EQ(b.speckleShapeCount, 16);
        EXPECT_EQ(a.speckleTotalWeight, b.speckleTotalWeight);
        EXPECT_EQ(a.speckleCumulativeWeights, b.speckleCumulativeWeights);
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(a.speckleShapes[j].offsets, b.speckleShapes[j].offsets) << j;
        // Offsets are for rows of the canvas: the largest blob reaches a neighbouring row.
        const std::vector<int>& last = a.speckleShapes[15].offsets;
        // The reach is a whole division: 250 dpi gives 0 and a side of 1, 500 dpi gives 1 and a
        // side of 3, 1000 dpi gives 2 and a side of 5.
        const int reach = ResolutionTable[res] / 500;
        EXPECT_EQ(a.speckleShapes[15].side, 2 * reach + 1);
        // An offset is rows times the canvas width plus columns, so the farthest corner of the
        // square lies at reach * width + reach. The offsets are therefore tied to the canvas width
        // in force when the shapes were made.
        for (int offset : last)
            EXPECT_LE(std::abs(offset), reach * g_CanvasWidth + reach);

        // One draw picks a shape; its cells around the pixel take the value.
        CBmpImage image;
        image.Create(g_CanvasWidth, g_CanvasHeight, 100);
        // For an even canvas height this is the middle column of the middle row, far enough from
        // the edges that no offset leaves the pixel array.
        const int centre = g_CanvasArea / 2 + g_CanvasWidth / 2;
        ResetRandOutputCount();
        a.PaintRandomSpeckle(&image, centre, 7);
        EXPECT_EQ(RandOutputCount(), 1u);
        // Which shape comes up depends on the stream, so only bounds can be checked: at least the
        // centre, at most the cells of the last shape.
        int painted = 0;
        for (int i = 0; i < image.pixelCount; ++i)
            painted += image.pixels[i] == 7;
        EXPECT_GE(painted, 1);
        EXPECT_EQ(image.pixels[centre], 7);  // every blob holds its centre
        EXPECT_LE(painted, a.speckleShapes[15].count);
        a.BlendRandomSpeckle(&image, centre, 255, &image, 0);  // weight 0: the value itself
        EXPECT_EQ(image.pixels[centre], 255);
        EXPECT_EQ(RandOutputCount(), 2u);

        a.ReleaseBuffers();
        EXPECT_TRUE(a.speckleShapes.empty());
        EXPECT_TRUE(a.speckleCumulativeWeights.empty());
        EXPECT_EQ(a.speckleShapeCount, 0);
        EXPECT_EQ(a.speckleTotalWeight, 0);
    }
}

// A rectangular fingerprint with numbered pixels, and the distortion stage of every chain.
void FakeDistortionStage(GenerationEngine& e) {
    // Builds by hand what the steps up to the distortion leave. It needs a prepared engine,
    // because borderDistance is written without being allocated here.
    const int w = g_CanvasWidth, h = g_CanvasHeight;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= w / 4 && x < 3 * w / 4 && y >= h / 4 && y < 3 * h / 4;
            // Counts from 1 on the left, top and right edges: x = w / 4 gives 1 + 0 = 1. So inside
            // pixels hold at least 1 and outside ones 0, which is the split that the masking test
            // reads as "< 1".
            e.borderDistance[y * w + x] =
                inside ? 1 + std::min({x - w / 4, y - h / 4, 3 * w / 4 - 1 - x}) : 0;
        }
    e.distortionImage.Create(w, h, 255);
    // The remainder by 251 keeps the values in 0 to 250, so 255 in a result can only come from
    // masking.
    for (int i = 0; i < e.distortionImage.pixelCount; ++i)
        e.distortionImage.pixels[i] = static_cast<uint8_t>(i * 13 % 251);
    e.chains[kChainDistortion].minutiae.SetImageInfo(w, h, g_Resolution);
    e.chains[kChainDistortion].minutiae.AddMinutia(w / 2, h / 2, 45.0f, 1, 1001);
    e.chains[kChainDistortion].minutiae.AddMinutia(10, 10, 90.0f, 2, 1002);  // outside the fingerprint
    e.chains[kChainDistortion].dirMap.Alloc(g_GridWidth, g_GridHeight);
    for (int r = 0; r < g_GridHeight; ++r)
        for (int c = 0; c < g_GridWidth; ++c)
            *e.chains[kChainDistortion].dirMap.At(r, c) = 0.3;
    e.chains[kChainDistortion].cleanRidge = e.distortionImage;
    e.chains[kChainDistortion].frequency.Create(w, h, 90);
    // With the four switches on, the template, the map, the clean ridges and the frequency image
    // are carried into the render chain.
    e.saveIsoTemplate = e.saveDirMap = e.saveRidgePattern = e.saveFrequencyImage = true;
}

TEST(EngineRender, ChainsAreMaskedByTheBorderDistanceWhateverTheFlag) {
    SetImageGeometry(0, 1);
    // The mask belongs to the chains and not to the rendering, so both values of skip must give
    // the same masked chains.
    for (bool skip : {true, false}) {
        for (bool keepSlots : {false, true}) {
            SCOPED_TRACE(testing::Message() << "skip " << skip << " keep " << keepSlots);
            GenerationEngine e;
            e.Prepare();
            FakeDistortionStage(e);
            e.noExternalMinutiaeRemoval = keepSlots;
            RandSeed(21);
            e.ApplyNoiseAndRendering(skip);

            EXPECT_EQ(e.renderImage == e.distortionImage, skip);
            // Without slots the outer minutia is dropped and one remains. With them it stays as a
            // second entry, marked by x = -1 and type 0, so the indices of the others do not
            // shift.
            ASSERT_EQ(e.chains[kChainRender].minutiae.GetMinutiaCount(), keepSlots ? 2 : 1);
            EXPECT_EQ(e.chains[kChainRender].minutiae.minutiae[0].id, 1001);
            if (keepSlots) {
                EXPECT_EQ(e.chains[kChainRender].minutiae.minutiae[1].x, -1);
                EXPECT_EQ(e.chains[kChainRender].minutiae.minutiae[1].type, 0);
            }
            EXPECT_EQ(*e.chains[kChainRender].dirMap.At(g_GridHeight / 2, g_GridWidth / 2), 0.3);
            EXPECT_EQ(*e.chains[kChainRender].dirMap.At(1, 1), kUndefinedAngle);
            for (int i = 0; i < g_CanvasArea; i += 7) {
                const bool outside = e.borderDistance[i] < 1;
                ASSERT_EQ(e.chains[kChainRender].cleanRidge.pixels[i],
                          outside ? 255 : e.distortionImage.pixels[i])
                    << i;
                ASSERT_EQ(e.chains[kChainRender].frequency.pixels[i], outside ? 0 : 90) << i;
            }
        }
    }
}

TEST(EngineRender, PassedThroughDrawsNothing) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    FakeDistortionStage(e);
    e.probN = 0.1;
    e.numScr = 10;
    RandSeed(3);
    ResetRandOutputCount();
    e.ApplyNoiseAndRendering(true);
    EXPECT_EQ(RandOutputCount(), 0u);
}

// White input: no ridge anywhere, so every swept pixel draws twice; each scratch draws five.
TEST(EngineRender, DrawsTheTextureTheScratchesAndTwoPerSweptPixel) {
    for (int res = 0; res < kResolutionCount; ++res) {
        SetImageGeometry(0, res);
        GenerationEngine e;
        e.Prepare();
        for (int i = 0; i < g_CanvasArea; ++i)
            e.borderDistance[i] = 1000;
        e.distortionImage.Create(g_CanvasWidth, g_CanvasHeight, 255);
        for (int scratches : {0, 4}) {
            SCOPED_TRACE(testing::Message() << "res " << g_Resolution << " scratches " << scratches);
            e.numScr = scratches;
            RandSeed(11);
            ResetRandOutputCount();
            e.ApplyNoiseAndRendering(false);
            // The margin left unswept on each side is 1 pixel at 250 dpi, 2 at 500 and 3 at 1000.
            // The sum is 767 draws that depend on neither resolution nor scratches, 20 more for
            // four scratches, and two for each pixel within the margin.
            const uint64_t b = g_Resolution / 500 + 1;
            EXPECT_EQ(RandOutputCount(),
                      767u + 5u * scratches + 2u * (g_CanvasWidth - 2 * b) * (g_CanvasHeight - 2 * b));
        }
    }
}

// The probabilities reach the rendering converted for the resolution, the cap from
// min(3 probN, 0.9).
TEST(EngineRender, ConvertsTheProbabilitiesForTheResolution) {
    SetImageGeometry(0, 0);  // 250 dpi
    GenerationEngine e;
    e.Prepare();
    for (int i = 0; i < g_CanvasArea; ++i)
        e.borderDistance[i] = 40 + i % 3;
    e.distortionImage.Create(g_CanvasWidth, g_CanvasHeight, 255);
    for (int i = 0; i < e.distortionImage.pixelCount; ++i)
        e.distortionImage.pixels[i] = (i / 3) % 4 == 0 ? 0 : 255;
    // 3 * 0.4 = 1.2 is above 0.9, so this value makes the limit of the cap take effect.
    e.probN = 0.4;
    e.vNoise = 0.02;
    e.numScr = 3;
    e.ridgeProm = 2;
    RandSeed(9);
    e.ApplyNoiseAndRendering(false);

    // One pixel at 250 dpi covers four at 500 dpi, so a probability p becomes 1 - (1 - p)^4: 0.4
    // gives 1 - 0.1296 = 0.8704, and the cap of 0.9 gives 0.9999. The conversion is written out
    // here so that the engine's own is not checked against itself.
    SNoiseRenderParams params;
    params.resolution = 250;
    params.speckleProbability = 1 - std::pow(0.6, 4);  // 0.8704
    params.valleyProbability = 1 - std::pow(0.98, 4);
    params.speckleCap = 1 - std::pow(0.1, 4);  // from 0.9, not 1.2
    params.scratchCount = 3;
    params.ridgeProminence = 2;
    CBmpImage expected;
    // The same seed and the engine's own speckle table make the direct call take the same draws,
    // so the images must match pixel for pixel.
    RandSeed(9);
    RenderNoise(e.distortionImage, expected, params, e.borderDistance.get(),
                SSpeckleTable{e.speckleShapes, e.speckleCumulativeWeights, e.speckleTotalWeight});
    EXPECT_EQ(e.renderImage, expected);
}

// Steps 1 to 8 of one finger, then the rotation step passed through for the white outside.
void GrowAndRender(GenerationEngine& e, uint32_t seed, int fClass) {
    e.Prepare();
    // Growth and rendering draw from the one global stream, so the seed decides the whole finger.
    // Moving or adding a step that draws changes the images after it.
    RandSeed(seed);
    SampleShapeParameters(2, &e.a1, &e.a2, &e.b1, &e.b2, true);
    e.GenerateShape();
    e.classParams = SDirMapParams{};
    e.classParams.fClass = fClass;
    // Needs rollWidth and the centre, which GenerateShape has just set.
    SetClassParameters(&e.classParams, false, e.rollWidth, e.centerX, e.centerY);
    e.GenerateOrientationField();
    e.avgPeriod = 9.0f * g_Resolution / 500;
    e.GenerateFrequencyImage(nullptr);
    e.seedProb = 0.0008f;
    e.InitRidgeSeeds(nullptr);
    e.GenerateRidgePattern(nullptr, nullptr, 12, nullptr);
    e.AddPermanentScratches(true);
    e.ApplyContactRegion(true);
    e.ApplyPressureDryness(true);
    e.ApplySkinDistortion(true);
    // The wizard's defaults.
    e.probN = 0.0712857;
    e.numScr = 10;
    e.ridgeProm = 2.02;
    e.vNoise = 0.0033333;
    e.ApplyNoiseAndRendering(false);
    e.ApplyRotationTranslation(true);
}

TEST(EngineRender, RendersAGreyFingerprintToLookAt) {
    struct SCase {
        const char* name;
        int res;
        int fClass;
        uint32_t seed;
    };
    const SCase cases[] = {
        {"loop-500", 1, 1, 41}, {"whorl-500", 1, 3, 7}, {"arch-250", 0, 0, 5}, {"loop-1000", 2, 2, 12}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetImageGeometry(0, c.res);
        GenerationEngine e;
        GrowAndRender(e, c.seed, c.fClass);
        ASSERT_TRUE(e.rotationImage.SavePng(
            corvel::test::OutputPath(std::string("render/engine-") + c.name + ".png").c_str()));
        // The centre, each pixel as a 3 x 3 block.
        const int side = 120, cx = e.centerX, cy = e.centerY;
        CBmpImage zoom;
        zoom.Create(3 * side, 3 * side, 255);
        for (int y = 0; y < 3 * side; ++y)
            for (int x = 0; x < 3 * side; ++x)
                zoom.SetPixel(y, x,
                              static_cast<uint8_t>(
                                  e.renderImage.GetPixel(cy - side / 2 + y / 3, cx - side / 2 + x / 3)));
        ASSERT_TRUE(zoom.SavePng(
            corvel::test::OutputPath(std::string("render/engine-") + c.name + "-zoom.png").c_str()));

        // Inside the fingerprint the ridges render dark grey and the valleys light.
        double ridge = 0, valley = 0;
        int ridges = 0, valleys = 0;
        for (int i = 0; i < g_CanvasArea; ++i) {
            if (e.borderDistance[i] < 40)
                continue;
            // Only pure black and pure white pixels are sorted; grey transitions would blur both
            // means.
            if (e.distortionImage.pixels[i] == 0)
                ridge += e.renderImage.pixels[i], ++ridges;
            else if (e.distortionImage.pixels[i] == 255)
                valley += e.renderImage.pixels[i], ++valleys;
        }
        // Guards the divisions below and makes sure that the means rest on enough pixels.
        ASSERT_GT(ridges, 1000);
        ASSERT_GT(valleys, 1000);
        EXPECT_LT(ridge / ridges, 140);
        EXPECT_GT(valley / valleys, 170);
    }
}

}  // namespace
