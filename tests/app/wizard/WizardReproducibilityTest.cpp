/*
 * Checks that the wizard's first three steps give the same ridge image as direct calls to the
 * engine, and the same image again when the clicks are repeated. The clicks run on the global
 * engine, and its results are copied before a separate engine repeats the work from the values the
 * pages wrote. Both sides seed the stream at the same point, just before the frequency image is
 * made, so they draw the same numbers in the same order.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/app/wizard/WizardFixture.h"

namespace {

// Sizes are compared first, so memcmp does not run on images of different size.
bool SamePixels(const CBmpImage& a, const CBmpImage& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.GetPixelAddress(0), b.GetPixelAddress(0), static_cast<size_t>(a.width) * a.height) ==
               0;
}

// The clicks of one fingerprint's first three steps, up to the grown ridge pattern.
void GrowWithClicks(CWizardFixture& w, uint32_t growthSeed) {
    CWizardFixture::Move(*w.page8, CWizPage8::kIdTop, 180);
    w.Press(PSBTN_NEXT);
    CWizardFixture::Choose(*w.page1, CWizPage1::kIdClass, 3);
    CWizardFixture::Move(*w.page1, CWizPage1::kIdPerturbation, 0);
    w.Press(PSBTN_NEXT);
    CWizPage2& p = *w.page2;
    CWizardFixture::Move(p, CWizPage2::kIdSeeds, 20);
    // Seeded after the seeds slider and before the density slider, because the density change
    // already draws new seeds. What earlier clicks drew then has no effect on the pattern.
    RandSeed(growthSeed);
    CWizardFixture::Move(p, CWizPage2::kIdDensity, 40);
    p.SendCommand(CWizPage2::kIdStart);
    CWizardFixture::Pump();
}

TEST(WizardReproducibility, SameSeedAndClicksGiveTheEngineFunctionsRidgeImage) {
    CWizardFixture w(0, 21);
    GrowWithClicks(w, 77);
    ASSERT_TRUE(w.page2->ridgesGenerated);
    EXPECT_TRUE(SamePixels(w.page2->View()->Image(), g_Engine.ridgeImage));
    // Copies, because the second fixture releases the global engine's buffers and grows into them
    // again.
    const CBmpImage grown = g_Engine.ridgeImage;
    const CDirMat field = g_Engine.dirMap;
    const SDirMapParams params = g_Engine.classParams;
    const int a1 = g_Engine.a1, a2 = g_Engine.a2, b1 = g_Engine.b1, b2 = g_Engine.b2;
    EXPECT_EQ(b1, 180);
    EXPECT_EQ(params.fClass, 3);
    EXPECT_EQ(g_Engine.pert, 0);
    EXPECT_GT(g_Engine.extractedTemplate.GetMinutiaCount(), 0);

    // The engine's own steps with the values the pages wrote.
    GenerationEngine reference;
    reference.Prepare();
    reference.saveIsoTemplate = true;
    reference.saveSingularities = true;
    reference.SetShape({a1, a2, b1, b2});
    reference.GenerateShape();
    reference.SetOrientation({params, 0});
    reference.GenerateOrientationField();
    ASSERT_EQ(reference.dirMap.GetWidth(), field.GetWidth());
    for (int r = 0; r < field.GetHeight(); ++r)
        for (int c = 0; c < field.GetWidth(); ++c)
            ASSERT_EQ(*reference.dirMap.At(r, c), *field.At(r, c)) << r << "," << c;
    // The order from here on must match the page's: frequency image, ridge seeds, growth. Density
    // 40 gives a period of 5 + 4 = 9.
    RandSeed(77);
    reference.avgPeriod = 5.0f + 40.0f * 10.0f * 0.01f;
    reference.GenerateFrequencyImage(nullptr);
    reference.seedProb = 20 * 1.0000001e-05f;
    reference.InitRidgeSeeds(nullptr);
    reference.generatePores = false;
    ASSERT_TRUE(reference.GenerateRidgePattern(nullptr, nullptr, 12, nullptr));
    EXPECT_TRUE(SamePixels(reference.ridgeImage, grown));

    // The same seed and clicks again.
    CWizardFixture again(0, 21);
    GrowWithClicks(again, 77);
    EXPECT_TRUE(SamePixels(g_Engine.ridgeImage, grown));
}

}  // namespace
