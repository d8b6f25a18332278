// The engine's ridge step (pores and extracted template) and steps 4 to 6 on a grown
// fingerprint and on numbered fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/image/BinaryImageTools.h"
#include "foundation/image/CBmpImage.h"
#include "foundation/image/ImageLines.h"
#include "foundation/random/Random.h"
#include "foundation/random/RoundHalfAway.h"
#include "tests/engine/ridge/RidgeTestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::OutputPath;

// The template stores minutia angles in degrees while the orientation field gives radians, so the
// checks below convert in both directions with this.
constexpr double kPi = 3.14159265358979323846;

// Steps 1 to 3 of a left loop on the smallest sensor at 500 dpi, with every chain on.
void GrowLeftLoop(GenerationEngine& e, bool pores) {
    // The canvas size and resolution are globals such as g_CanvasWidth, read by the engine and by
    // the checks, so the geometry is chosen before any engine work.
    SetImageGeometry(0, 1);
    e.Prepare();
    e.classParams = SDirMapParams{};
    e.classParams.fClass = 1;
    e.classParams.nc = 1;
    e.classParams.nd = 1;
    // Core and delta are given in grid cells of 4 x 4 pixels. The same two positions go into the
    // direction field below; if they differed, the reported singularities would not lie where the
    // ridges really turn.
    e.classParams.cx1 = 62, e.classParams.cy1 = 62;
    e.classParams.dx1 = 82, e.classParams.dy1 = 92;
    ridge_test::FillZeroPoleField(&e.dirMap, {{62, 62}}, {{82, 92}});
    e.generatePores = pores;
    e.saveIsoTemplate = true;
    e.saveSingularities = true;
    e.saveRidgePattern = true;
    e.saveFrequencyImage = true;
    // Both engines are grown from this one seed, which is what lets the pore test compare their
    // images pixel by pixel.
    RandSeed(2026);
    e.avgPeriod = 9.0f;
    e.GenerateFrequencyImage(nullptr);
    e.seedProb = 0.0008f;
    e.SetPoreParameters();
    e.InitRidgeSeeds(nullptr);
    // A fatal assertion needs a void function, so the engine is filled through a reference instead
    // of being returned.
    ASSERT_TRUE(e.GenerateRidgePattern(nullptr, nullptr, 12, nullptr));
}

// Grown once for every test of the suite: with pores, and the same growth without.
class GrownFingerprintTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        withPores = std::make_unique<GenerationEngine>();
        GrowLeftLoop(*withPores, true);
        withoutPores = std::make_unique<GenerationEngine>();
        GrowLeftLoop(*withoutPores, false);
    }
    // Frees both engines when the suite ends instead of leaving them to the destruction of static
    // objects at program exit.
    static void TearDownTestSuite() {
        withPores.reset();
        withoutPores.reset();
    }
    // Other tests in this program switch the global geometry, so it is set back before each test
    // to the one the shared engines were grown with.
    void SetUp() override { SetImageGeometry(0, 1); }
    // Shared and not const: a test that runs later steps on an engine changes what the following
    // tests see. Tests that need the state left by growth therefore stand before the pressure
    // test.
    static std::unique_ptr<GenerationEngine> withPores;
    static std::unique_ptr<GenerationEngine> withoutPores;
};
std::unique_ptr<GenerationEngine> GrownFingerprintTest::withPores;
std::unique_ptr<GenerationEngine> GrownFingerprintTest::withoutPores;

// A square of the image around (cx, cy), each pixel as a 4 x 4 block, to be looked at.
bool SaveZoom(const CBmpImage& image, int cx, int cy, int side, const std::string& name) {
    // Dividing the target position by 4 repeats each source pixel four times both ways. A side of
    // 150 around (256, 300) covers columns 181 to 330 and rows 225 to 374 and gives 600 x 600
    // pixels. The square must lie inside the image.
    CBmpImage zoom;
    zoom.Create(4 * side, 4 * side, 255);
    for (int y = 0; y < 4 * side; ++y)
        for (int x = 0; x < 4 * side; ++x)
            zoom.SetPixel(y, x,
                          static_cast<uint8_t>(image.GetPixel(cy - side / 2 + y / 4, cx - side / 2 + x / 4)));
    return zoom.SavePng(OutputPath(name).c_str());
}

// Share of pixels darker than 128 inside the canvas margin. The margin comes from the global
// resolution, so the image must belong to the current geometry and be larger than two margins, or
// there is nothing to divide by.
double DarkFraction(const CBmpImage& image) {
    const int m = CanvasMargin(g_Resolution);
    int dark = 0, all = 0;
    for (int y = m; y < image.height - m; ++y)
        for (int x = m; x < image.width - m; ++x) {
            dark += image.GetPixel(y, x) < 128;
            ++all;
        }
    return static_cast<double>(dark) / all;
}

// The skeleton of the pattern as the extraction sees it, with the number of skeleton
// neighbours of every pixel.
struct SSkeletonFeatures {
    // Value 0 marks a skeleton pixel, anything else is background.
    CBmpImage skeleton;
    // Counts the black pixels among the eight around (x, y), leaving out the centre. One neighbour
    // means the end of a line, two a point along it, three or more a branch.
    int Neighbours(int x, int y) const {
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                n += (dx != 0 || dy != 0) && skeleton.GetPixel(y + dy, x + dx) == 0;
        return n;
    }
    // Distance from (x, y) to the nearest skeleton pixel with the wanted neighbour count.
    double Nearest(int x, int y, bool branch, int radius) const {
        // If the window holds no matching pixel this huge value is returned, so a check against an
        // upper limit fails instead of passing unnoticed.
        double best = 1e9;
        for (int yy = y - radius; yy <= y + radius; ++yy)
            for (int xx = x - radius; xx <= x + radius; ++xx) {
                // Background pixels beside a line also have black neighbours and would be taken
                // for endings or branches.
                if (skeleton.GetPixel(yy, xx) != 0)
                    continue;
                const int n = Neighbours(xx, yy);
                // The window is a square, so distances up to 1.41 times the radius can come back:
                // about 12.7 for radius 9. Callers therefore set their own, tighter limit.
                if (branch ? n >= 3 : n == 1)
                    best = std::min(best, std::hypot(xx - x, yy - y));
            }
        return best;
    }
};

// Works on a copy: makes it pure black and white, clears small components and thins what remains
// to lines. The order matters, because thinning turns a tiny hole in a ridge into a loop and a
// speck into a stub, both of which would count as false features.
SSkeletonFeatures RidgeSkeleton(const CBmpImage& pattern) {
    CBmpImage binary(pattern);
    for (int i = 0; i < binary.pixelCount; ++i)
        binary.pixels[i] = binary.pixels[i] < 128 ? 0 : 255;
    FillSmallComponents(binary, 255, 0, 10);
    FillSmallComponents(binary, 0, 255, 10);
    SSkeletonFeatures f;
    ThinImage(binary, &f.skeleton, 0);
    return f;
}

// Compares the template with a skeleton computed here from the same ridge image, so position, type
// and angle of each minutia are checked against the picture and the orientation field, not against
// stored results.
TEST_F(GrownFingerprintTest, MinutiaeLieOnEndingsAndBifurcationsAlongTheRidgeFlow) {
    // The engine without pores is used because pores open holes in the ridges, and the skeleton
    // would then branch around them.
    const GenerationEngine& e = *withoutPores;
    const CMinutiaeTemplate& t = e.extractedTemplate;
    ASSERT_GT(t.GetMinutiaCount(), 20);
    EXPECT_EQ(t.width, g_CanvasWidth);
    EXPECT_EQ(t.dpi, 500);
    const SSkeletonFeatures features = RidgeSkeleton(e.ridgeImage);
    double worstEnding = 0;
    int endings = 0, bifurcations = 0;
    for (size_t i = 0; i < t.minutiae.size(); ++i) {
        const SMinutia& m = t.minutiae[i];
        SCOPED_TRACE(testing::Message() << "minutia " << m.id << " at " << m.x << "," << m.y);
        // Ids run without gaps from 1001 in the final order of the list, so the third entry must
        // carry 1003.
        EXPECT_EQ(m.id, static_cast<int>(1001 + i));
        ASSERT_TRUE(m.type == kMinutiaBifurcation || m.type == kMinutiaRidgeEnding);
        // Besides checking the border rule, a distance of 32 keeps the search window of radius 9
        // and its neighbour counts inside the image horizontally.
        ASSERT_GE(m.x, 32);
        ASSERT_LT(m.x, g_CanvasWidth - 32);
        if (m.type == kMinutiaBifurcation) {
            ++bifurcations;
            EXPECT_EQ(e.ridgeImage.GetPixel(m.y, m.x), 0);
            // A limit of 1.5 accepts the branch pixel itself or one of its eight neighbours, the
            // diagonal ones being 1.41 away.
            EXPECT_LE(features.Nearest(m.x, m.y, true, 2), 1.5);
        } else {
            ++endings;
            // Ridge endings stand at the fork of the valley in front of the ridge end, a few
            // pixels beyond its tip.
            const double d = features.Nearest(m.x, m.y, false, 9);
            EXPECT_LE(d, 8.0);
            worstEnding = std::max(worstEnding, d);
        }
        // Along the ridges: the angle agrees with the orientation field (modulo 180 degrees),
        // away from the core and the delta where the field turns fast.
        if (std::hypot(m.x - 248, m.y - 248) < 24 || std::hypot(m.x - 328, m.y - 368) < 24)
            continue;
        // Reached only away from the core and the delta. A check that should hold for all minutiae
        // belongs above the skip, not below this line.
        const double theta = e.dirMap.InterpolateAtPixel(m.x, m.y) * 180.0 / kPi;
        // Orientation has no direction, so the difference is folded into 0 to 90 degrees. An angle
        // of 350 against an orientation of 5 differs by 345, leaves 165 modulo 180, and folds to
        // 15.
        double diff = std::fmod(std::fabs(m.angle - theta), 180.0);
        diff = std::min(diff, 180.0 - diff);
        EXPECT_LT(diff, 35.0) << "angle " << m.angle << " orientation " << theta;
    }
    EXPECT_GT(endings, 5);
    EXPECT_GT(bifurcations, 5);
    // Goes into the test report only, to show how much room is left below the limit of 8 pixels.
    RecordProperty("worstEndingDistance", std::to_string(worstEnding));
    // Bifurcations come first.
    for (size_t i = 1; i < t.minutiae.size(); ++i)
        EXPECT_LE(t.minutiae[i - 1].type, t.minutiae[i].type);

    // Singularities at the top-left pixel of their cells.
    ASSERT_EQ(t.singularities.size(), 2u);
    // The cells given at growth times 4: core cell (62, 62) becomes pixel (248, 248), delta cell
    // (82, 92) becomes (328, 368). The core is listed first.
    EXPECT_EQ(t.singularities[0], (SSingularity{248, 248, kSingularityCore}));
    EXPECT_EQ(t.singularities[1], (SSingularity{328, 368, kSingularityDelta}));

    // To be looked at: bifurcations in mid grey, endings light, each with its direction.
    CBmpImage look(e.ridgeImage);
    // The grey pattern is reduced to 0 and 255 so that the marks drawn in 100 and 180 cannot be
    // mistaken for ridge edges.
    for (int i = 0; i < look.pixelCount; ++i)
        look.pixels[i] = look.pixels[i] < 128 ? 0 : 255;
    for (const SMinutia& m : t.minutiae) {
        const uint8_t value = m.type == kMinutiaBifurcation ? 100 : 180;
        const double a = m.angle * kPi / 180.0;
        // The sine is subtracted because rows count downwards while the angles turn
        // counter-clockwise. The line is 10 pixels long and starts at the minutia.
        DrawThickLine8(m.x, m.y, m.x + RoundHalfAway(10 * std::cos(a)), m.y - RoundHalfAway(10 * std::sin(a)),
                       2, value, look.pixels, look.width);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                look.SetPixel(m.y + dy, m.x + dx, value);
    }
    EXPECT_TRUE(look.SavePng(OutputPath("skin/minutiae-left-loop.png").c_str()));
    EXPECT_TRUE(SaveZoom(look, 256, 300, 150, "skin/minutiae-left-loop-zoom.png"));
}

TEST_F(GrownFingerprintTest, PoresOnlyLightenTheirMaskAndLeaveTheTemplate) {
    const GenerationEngine& a = *withPores;
    const GenerationEngine& b = *withoutPores;
    // The growth is the same; minutiae come from the pattern without pores.
    EXPECT_EQ(a.extractedTemplate, b.extractedTemplate);
    const CBmpImage& mask = a.ridgeGenerator->poreMask;
    ASSERT_EQ(mask.width, g_CanvasWidth);
    // Holds as long as no contact step has run on this engine, since that step moves the mask and
    // leaves the unmoved copy alone.
    EXPECT_EQ(mask, a.unmovedPoreMask);
    int poreds = 0, changed = 0;
    for (int i = 0; i < mask.pixelCount; ++i) {
        poreds += mask.pixels[i] == 255;
        // Pores may only raise a grey value; one darker pixel anywhere means that the growth
        // itself differed.
        ASSERT_GE(a.ridgeImage.pixels[i], b.ridgeImage.pixels[i]);
        if (a.ridgeImage.pixels[i] != b.ridgeImage.pixels[i]) {
            ++changed;
            ASSERT_EQ(mask.pixels[i], 255) << i;
        }
    }
    // Keeps the loop above from passing on a pattern in which no pore was drawn at all.
    EXPECT_GT(changed, 1000);
    // The mask may be larger than the change, because a mask pixel over an already white pixel
    // alters nothing.
    EXPECT_GE(poreds, changed);
    // Without pores the mask is there, empty.
    const CBmpImage& empty = b.ridgeGenerator->poreMask;
    ASSERT_EQ(empty.width, g_CanvasWidth);
    EXPECT_EQ(std::count(empty.pixels, empty.pixels + empty.pixelCount, 0), empty.pixelCount);
    CBmpImage look(a.ridgeImage);
    EXPECT_TRUE(look.SavePng(OutputPath("skin/pores-left-loop.png").c_str()));
    EXPECT_TRUE(SaveZoom(look, 256, 300, 100, "skin/pores-left-loop-zoom.png"));
}

TEST_F(GrownFingerprintTest, ChainsStartFromThePattern) {
    const GenerationEngine& e = *withPores;
    // The engine with pores is used here, so the chain's ridge image is shown to include them,
    // unlike the template.
    EXPECT_EQ(e.chains[kChainStart].cleanRidge, e.ridgeImage);
    const CBmpImage& freq = e.chains[kChainStart].frequency;
    ASSERT_EQ(freq.width, g_CanvasWidth);
    ASSERT_EQ(freq.height, g_CanvasHeight);
    for (const auto& [x, y] : {std::pair{0, 0}, {255, 300}, {511, 591}, {130, 77}}) {
        const float period = e.ridgeGenerator->Cell(x / 4, y / 4).period;
        // The frequency image stores the cell's ridge period in tenths of a pixel, so a period of
        // 9.0 is written as 90. Pixel (255, 300) reads cell (63, 75).
        EXPECT_EQ(freq.GetPixel(y, x), RoundHalfAway(period * 10.0f)) << x << "," << y;
    }
    EXPECT_EQ(e.seedImage.width, g_CanvasWidth);
}

TEST_F(GrownFingerprintTest, PressureSparesThePoresOfTheMovedMask) {
    // Changes the shared engine: scratches, contact and pressure run on it, and its pore mask
    // moves. It stands after the tests that read the mask as growth left it.
    GenerationEngine& e = *withPores;
    e.numPermScr = 0;
    // The shift is a fraction of the canvas, here 12 pixels to the right and 8 up.
    e.sktx = 12.0f / g_CanvasWidth;
    e.skty = -8.0f / g_CanvasHeight;
    e.AddPermanentScratches(false);
    e.ApplyContactRegion(false);
    const CBmpImage& mask = e.ridgeGenerator->poreMask;
    for (const int level : {3, -3}) {
        SCOPED_TRACE(level);
        e.pdLev = level;
        // Seeding again inside the loop gives both levels the same random sequence, so the level
        // alone makes the difference.
        RandSeed(8);
        e.ApplyPressureDryness(false);
        if (level > 0) {
            EXPECT_GT(DarkFraction(e.pressureImage), DarkFraction(e.contactImage) + 0.05);
            int open = 0;
            for (int i = 0; i < mask.pixelCount; ++i) {
                if (mask.pixels[i] == 255) {
                    // Pressure thickens the ridges, which would close the pores. The mask has
                    // already moved with the image, so its pixels must line up with the pores and
                    // stay white.
                    ASSERT_EQ(e.pressureImage.pixels[i], 255) << i;
                    ++open;
                }
            }
            EXPECT_GT(open, 1000);
            CBmpImage look(e.pressureImage);
            EXPECT_TRUE(SaveZoom(look, 256, 300, 100, "skin/pressure-3-zoom.png"));
        } else {
            EXPECT_LT(DarkFraction(e.pressureImage), DarkFraction(e.contactImage) - 0.05);
            CBmpImage look(e.pressureImage);
            EXPECT_TRUE(SaveZoom(look, 256, 300, 100, "skin/dryness-3-zoom.png"));
        }
    }
    // Passed through, the step copies its input.
    e.ApplyPressureDryness(true);
    // The level is still -3 here, so it is the flag alone that makes the two images equal.
    EXPECT_EQ(e.pressureImage, e.contactImage);
}

// Numbered fixtures for the contact shift: a distinct value per pixel.
class ContactRegionTest : public testing::Test {
  protected:
    void SetUp() override {
        SetImageGeometry(0, 1);
        e.Prepare();
        const int w = g_CanvasWidth, h = g_CanvasHeight;
        e.ridgeImage.Create(w, h, 255);
        // Values run from 1 to 250 and repeat after 250 pixels. They never reach 0 or 255, so a
        // pixel filled in as background cannot pass for a moved one.
        for (int i = 0; i < e.ridgeImage.pixelCount; ++i)
            e.ridgeImage.pixels[i] = static_cast<uint8_t>(1 + i * 7 % 250);
        e.chains[kChainStart].cleanRidge = e.ridgeImage;
        e.chains[kChainStart].frequency.Create(w, h, 90);
        e.dirMap.Alloc(g_GridWidth, g_GridHeight);
        e.extractedTemplate.SetImageInfo(w, h, 500);
        e.extractedTemplate.AddMinutia(200, 300, 30.0f, kMinutiaBifurcation, 1001);
        // The pore mask as the ridge step leaves it.
        e.unmovedPoreMask.Create(w, h, 0);
        for (int i = 0; i < e.unmovedPoreMask.pixelCount; i += 37)
            e.unmovedPoreMask.pixels[i] = 255;
        e.ridgeGenerator->poreMask = e.unmovedPoreMask;
        e.generatePores = true;
        e.saveIsoTemplate = true;
        e.saveRidgePattern = true;
        e.saveFrequencyImage = true;
        // Passed through, this step copies the ridge image into the scratch image, which the
        // contact step takes as its input.
        e.AddPermanentScratches(true);
    }
    // Pixel (x, y) of the moved image: the source pixel (x - 16, y - 8), or the background.
    static void ExpectShifted(const CBmpImage& moved, const CBmpImage& source, int background) {
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                // Pixel (20, 10) must show source pixel (4, 2), while (15, 50) has no source and
                // must show the background.
                const int expected = x >= 16 && y >= 8 ? source.GetPixel(y - 8, x - 16) : background;
                ASSERT_EQ(moved.GetPixel(y, x), expected) << x << "," << y;
            }
    }
    GenerationEngine e;
};

TEST_F(ContactRegionTest, ZeroShiftLeavesTheImage) {
    // Relies on both shift fractions being zero when a test has not set them.
    e.ApplyContactRegion(false);
    EXPECT_EQ(e.contactImage, e.scratchImage);
    EXPECT_EQ(e.ridgeGenerator->poreMask, e.unmovedPoreMask);
    EXPECT_EQ(e.chains[kChainContact].minutiae, e.extractedTemplate);
}

TEST_F(ContactRegionTest, ShiftMovesImageChainsAndPoreMaskTogether) {
    e.sktx = 16.0f / g_CanvasWidth;
    e.skty = 8.0f / g_CanvasHeight;
    e.ApplyContactRegion(false);
    ExpectShifted(e.contactImage, e.scratchImage, 255);
    ExpectShifted(e.chains[kChainContact].cleanRidge, e.chains[kChainStart].cleanRidge, 255);
    // The uncovered strip of the mask is filled with 0, not with the 255 of the images, because
    // 255 in the mask would mark it as pores.
    ExpectShifted(e.ridgeGenerator->poreMask, e.unmovedPoreMask, 0);
    ASSERT_EQ(e.chains[kChainContact].minutiae.GetMinutiaCount(), 1);
    // The minutia of the fixture sits at (200, 300) and moves by the same 16 and 8 pixels as the
    // image.
    EXPECT_EQ(e.chains[kChainContact].minutiae.minutiae[0].x, 216);
    EXPECT_EQ(e.chains[kChainContact].minutiae.minutiae[0].y, 308);
    EXPECT_EQ(e.chains[kChainContact].frequency.GetPixel(300, 300), 90);
    EXPECT_EQ(e.chains[kChainContact].frequency.GetPixel(2, 2), 0);  // uncovered

    // Applied again, once per impression: the mask does not move further.
    const CBmpImage once = e.ridgeGenerator->poreMask;
    e.ApplyContactRegion(false);
    // The step has to start from the unmoved mask each time. Moving the current mask again would
    // put it 32 and 16 pixels away, while the image stays at 16 and 8.
    EXPECT_EQ(e.ridgeGenerator->poreMask, once);
    EXPECT_EQ(e.contactImage.GetPixel(100, 100), e.scratchImage.GetPixel(92, 84));

    // Passed through, the mask is the ridge step's own again.
    e.ApplyContactRegion(true);
    EXPECT_EQ(e.ridgeGenerator->poreMask, e.unmovedPoreMask);
    EXPECT_EQ(e.contactImage, e.scratchImage);
    EXPECT_EQ(e.chains[kChainContact].minutiae, e.extractedTemplate);
}

TEST(EngineSkinSteps, PermanentScratchesOnlyWhiten) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    e.ridgeImage.Create(g_CanvasWidth, g_CanvasHeight, 0);
    e.numPermScr = 0;
    RandSeed(3);
    ResetRandOutputCount();
    e.AddPermanentScratches(false);
    // With no scratches the step takes nothing from the random generator, so the steps after it
    // see an unchanged sequence.
    EXPECT_EQ(RandOutputCount(), 0u);
    EXPECT_EQ(e.scratchImage, e.ridgeImage);

    e.numPermScr = 6;
    e.AddPermanentScratches(true);
    // Passing through wins over the count: six scratches are asked for and none is drawn.
    EXPECT_EQ(e.scratchImage, e.ridgeImage);
    e.AddPermanentScratches(false);
    const long white =
        std::count(e.scratchImage.pixels, e.scratchImage.pixels + e.scratchImage.pixelCount, 255);
    // Bounds for six scratches at this resolution: at least 50 long and 2 wide, halved to leave
    // room for tapering and crossings, which gives 300 pixels. The upper bound takes 96 by 7 for
    // each, 4032 in all.
    EXPECT_GT(white, 6 * 50 * 2 / 2);
    EXPECT_LT(white, 6 * 96 * 7);
    // No white within the margin less the longest scratch.
    const int inner = 96 - 90 - 6;
    for (int y = 0; y < g_CanvasHeight; ++y)
        for (int x = 0; x < g_CanvasWidth; ++x)
            if (x < inner || y < inner || x >= g_CanvasWidth - inner || y >= g_CanvasHeight - inner) {
                ASSERT_EQ(e.scratchImage.GetPixel(y, x), 0);
            }
    CBmpImage look(e.scratchImage);
    EXPECT_TRUE(look.SavePng(OutputPath("skin/scratches.png").c_str()));
}

TEST(EngineSkinSteps, StructuringElementsLiveFromPrepareToRelease) {
    SetImageGeometry(1, 2);
    GenerationEngine e;
    e.Prepare();
    for (const std::unique_ptr<SStructElement>& element : e.structElements)
        ASSERT_NE(element, nullptr);
    EXPECT_NE(e.structElementIndex, nullptr);
    e.ReleaseBuffers();
    for (const std::unique_ptr<SStructElement>& element : e.structElements)
        EXPECT_EQ(element, nullptr);
    EXPECT_EQ(e.structElementIndex, nullptr);
}

TEST(EngineSkinSteps, PoreParametersFollowTheRidgePeriod) {
    SetImageGeometry(0, 1);
    GenerationEngine e;
    e.Prepare();
    // The diameter is not simply proportional to the period. From 0.1524 at period 8, proportion
    // would give 0.0762 at 4 and 0.2286 at 12, but 0.088 and 0.22 are expected.
    const std::pair<float, double> cases[] = {{8.0f, 0.1524}, {4.0f, 0.088}, {12.0f, 0.22}};
    for (const auto& [period, diameter] : cases) {
        e.avgPeriod = period;
        RandSeed(6);
        ResetRandOutputCount();
        e.SetPoreParameters();
        // One draw whatever the period, so changing the period does not shift the random sequence
        // of later steps.
        EXPECT_EQ(RandOutputCount(), 1u);
        EXPECT_NEAR(e.poreDiameter, diameter, 1e-6) << period;
        EXPECT_GE(e.poreSpacingDivisor, 52.0);
        EXPECT_LT(e.poreSpacingDivisor, 58.0);
    }
}

// A progress callback that answers false, which makes the growth stop and report failure.
bool StopAtOnce(RidgePatternGenerator*, void*) {
    return false;
}

TEST(EngineSkinSteps, StoppedGrowthLeavesNoTemplateAndPressureRunsWithoutAMask) {
    SetImageGeometryFromBlocks(16, 16, 1);
    GenerationEngine e;
    e.Prepare();
    ridge_test::FillConstantField(&e.dirMap, 0.4);
    e.saveIsoTemplate = true;
    e.generatePores = true;
    RandSeed(10);
    e.avgPeriod = 8.0f;
    e.GenerateFrequencyImage(nullptr);
    e.seedProb = 0.002f;
    e.SetPoreParameters();
    e.InitRidgeSeeds(nullptr);
    EXPECT_FALSE(e.GenerateRidgePattern(StopAtOnce, nullptr, 12, nullptr));
    EXPECT_EQ(e.extractedTemplate.GetMinutiaCount(), 0);
    // The ridge image has its full size even after a stop, so the later steps below have something
    // to work on.
    EXPECT_EQ(e.ridgeImage.width, g_CanvasWidth);
    // After a stop the mask has no pixels at all. That differs from finished growth without pores,
    // where a full-size mask of zeros exists, so the pressure step must cope with both.
    EXPECT_EQ(e.ridgeGenerator->poreMask.pixelCount, 0);

    e.AddPermanentScratches(false);
    e.ApplyContactRegion(false);
    e.pdLev = 2;
    e.ApplyPressureDryness(false);
    EXPECT_EQ(e.pressureImage.width, g_CanvasWidth);
    EXPECT_EQ(e.pressureImage.GetPixel(0, 0), 255);  // the morphology ran
}

}  // namespace
