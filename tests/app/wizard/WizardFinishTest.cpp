/*
 * Drives the whole wizard through scripted modal dialogs and checks what it leaves in the global
 * engine and in the main dialog. The first test finishes the wizard with default values, keeps
 * copies of the image and template, then runs the engine's own impression code with the recorded
 * values and random states and expects the same pixels. That replay depends on the stream being
 * saved just before each step computes, and on the values being read before the engine runs again.
 * The same test then cancels a second run and expects a white image, and the other test checks
 * that crop and resampling settings do not survive into a new wizard.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "app/maindlg/CCorvelDlg.h"
#include "app/wizard/CSelImgSizeDlg.h"
#include "app/wizard/CWizPage10.h"
#include "app/wizard/CWizPage2.h"
#include "app/wizard/CWizPage4.h"
#include "app/wizard/CWizPage6.h"
#include "tests/app/wizard/WizardRoad.h"
#include "tests/support/ModalScript.h"

namespace {

// The values the wizard left in the engine for steps 5 to 10, handed back to the engine's own
// impression road; before each step the random stream is put back where the wizard's last run
// of that step found it.
class CRecordedImpression : public IImpressionValues {
  public:
    // The engine is held by reference and must outlive this object; the states are copied. Nothing
    // is read from the engine here, so Record has to run before the values are asked for.
    CRecordedImpression(const GenerationEngine& e, const std::array<SSfmtState, 11>& states)
        : engine(e), stateAt(states) {}
    SContactValues Contact() override { return At(5, contact); }
    int PressureLevel() override { return At(6, pressure); }
    SDistortionValues Distortion(const GenerationEngine&) override { return At(7, distortion); }
    SNoiseValues Noise() override { return At(8, noise); }
    SRotationValues Rotation() override { return At(9, rotation); }
    SBackgroundValues Background() override { return At(10, background); }
    // Reads the fields before the engine's road overwrites them.
    void Record() {
        const GenerationEngine& e = engine;
        contact = {e.sktx, e.skty};
        pressure = e.pdLev;
        distortion = {e.fxX,     e.fxY,     e.fxA,     e.fxB,     e.elast,
                      e.distTrX, e.distTrY, e.distRcX, e.distRcY, e.distAngle};
        noise = {e.probN, e.numScr, e.ridgeProm, e.vNoise};
        rotation = {e.rotRcX, e.rotRcY, e.rotTrX, e.rotTrY, e.rotAngle};
        background = {e.ctrLev, e.gamma, e.bkType, e.bkN};
    }

  private:
    // The stream is set back before the value is returned, so whatever the engine draws after
    // asking for a step's values starts where the wizard's run of that step started. The return by
    // value copies the recorded struct.
    template <class T>
    T At(int step, const T& value) {
        g_SfmtState = stateAt[static_cast<size_t>(step)];
        return value;
    }
    const GenerationEngine& engine;
    // Eleven slots let the step number be the index; the calls above use 5 to 10.
    std::array<SSfmtState, 11> stateAt;
    SContactValues contact;
    int pressure = 0;
    SDistortionValues distortion;
    SNoiseValues noise;
    SRotationValues rotation;
    SBackgroundValues background;
};

void Pump() {
    CWizardRoad::Pump();
}

// Pumping after the press lets queued events run before the caller looks at the active page.
void Press(CCorvelPropertySheet& sheet, int button) {
    sheet.PressButton(button);
    Pump();
}

// The cast is to a reference, so a page of another type throws instead of giving null.
CWizardPage& Active(CCorvelPropertySheet& sheet) {
    return dynamic_cast<CWizardPage&>(*sheet.GetActivePage());
}

// The sensor dialog at the first area, then OK.
void ChooseFirstArea(QWidget* w) {
    auto* d = dynamic_cast<CSelImgSizeDlg*>(w);
    ASSERT_NE(d, nullptr);
    auto* area = d->Item<CComboBox>(CSelImgSizeDlg::kIdArea);
    // Setting the index in code does not emit activated in Qt, so the signal is emitted by hand to
    // look like a user's choice.
    area->setCurrentIndex(0);
    emit area->activated(0);
    d->SendCommand(IDOK);
}

// An empty image counts as not white; without the count check all_of would return true for an
// empty range.
bool AllWhite(const CBmpImage& image) {
    return image.pixelCount > 0 && std::all_of(image.pixels, image.pixels + image.pixelCount,
                                               [](unsigned char p) { return p == 255; });
}

TEST(WizardFinish, FinishShowsTheEngineImpressionAndCancelLeavesWhite) {
    CWizardRoad::LoadBackgrounds();
    CCorvelDlg main("1.0");
    ASSERT_TRUE(main.Create());
    std::array<SSfmtState, 11> before{};  // the stream before each step's last run
    int stepsSeen = 0;

    // Every page with its defaults: grow in full, render and apply each step once, Finish.
    CModalScript script;
    // The two handlers run in the order the dialogs open: sensor area first, then the sheet.
    script.Then(ChooseFirstArea).Then([&](QWidget* w) {
        auto* sheet = dynamic_cast<CCorvelPropertySheet*>(w);
        ASSERT_NE(sheet, nullptr);
        Pump();
        for (int step = 1; step <= 10; ++step) {
            ASSERT_EQ(sheet->GetActiveIndex(), step - 1);
            ++stepsSeen;
            CWizardPage& page = Active(*sheet);
            // Taken before the step's command or render, so the saved state is the one its
            // computation starts from. Anything drawn on activation has already happened.
            if (step >= 5 && step <= 9)
                before[static_cast<size_t>(step)] = g_SfmtState;
            // Steps 4 and 8 are rendered directly, so their computation happens at a known point
            // of the stream and does not wait for the timer. Steps 1, 2 and 10 need no command
            // here.
            switch (step) {
                case 3:
                    page.SendCommand(CWizPage2::kIdStart);
                    Pump();
                    break;
                case 4:
                case 8:
                    page.Render();  // what the timer does within half a second
                    break;
                case 5:
                case 7:
                case 9:
                    page.SendCommand(CWizPage6::kIdApply);
                    break;
                case 6:
                    page.SendCommand(CWizPage4::kIdApply);
                    break;
                default:
                    break;
            }
            CWizardRoad::Shot(*sheet, "step" + std::to_string(step));
            // The Next press below activates step 10, so its state must be saved between step 9's
            // Apply and that press. Saving it at the top of the next pass would be too late.
            if (step == 9)
                before[10] = g_SfmtState;  // step 10 computes on activation
            Press(*sheet, step == 10 ? PSBTN_FINISH : PSBTN_NEXT);
        }
    });
    // Seeded before the modal run, so the whole walk repeats from run to run.
    RandSeed(5);
    OnBnClickedGenerate(main);
    ASSERT_TRUE(script.Done());
    EXPECT_EQ(stepsSeen, 10);
    CWizardRoad::Shot(main, "main");

    // A copy, because the cancelled run further down replaces what the view shows.
    const CBmpImage shown = main.ImageView()->Image();
    // Also a copy: the overlay points at the engine's own template, which the replay below
    // generates again.
    const CMinutiaeTemplate shownTemplate = g_Engine.finalTemplate;
    EXPECT_EQ(shown.width, 256);
    EXPECT_EQ(shown.height, 336);
    EXPECT_EQ(main.ImageView()->overlayTemplate, &g_Engine.finalTemplate);
    EXPECT_GT(shownTemplate.GetMinutiaCount(), 0);
    EXPECT_FALSE(AllWhite(shown));
    for (auto b : {CMainButtonState::CopyImage, CMainButtonState::SaveImage, CMainButtonState::SaveTemplate,
                   CMainButtonState::Generate})
        EXPECT_TRUE(main.ButtonState().IsEnabled(b)) << b;

    // The engine's own road from the same step-4 fingerprint, values and random stream.
    CRecordedImpression values(g_Engine, before);
    values.Record();
    g_Engine.GenerateImpression(values, SImpressionInputs{});
    EXPECT_EQ(g_Engine.finalImage.width, shown.width);
    EXPECT_TRUE(std::equal(shown.pixels, shown.pixels + shown.pixelCount, g_Engine.finalImage.pixels));
    EXPECT_TRUE(g_Engine.finalTemplate == shownTemplate);

    // A second run, cancelled on step 5: white, without minutiae, nothing to copy or save.
    CModalScript cancel;
    cancel.Then(ChooseFirstArea).Then([&](QWidget* w) {
        auto* sheet = dynamic_cast<CCorvelPropertySheet*>(w);
        ASSERT_NE(sheet, nullptr);
        Pump();
        Press(*sheet, PSBTN_NEXT);
        Press(*sheet, PSBTN_NEXT);
        auto& ridges = dynamic_cast<CWizPage2&>(Active(*sheet));
        // The flag is false on pass 1 and true from pass 2 on, which keeps the growth short. This
        // run is cancelled, so a full pattern is not needed.
        ridges.progressHook = [&ridges](int pass) { ridges.stopRequested = pass >= 2; };
        ridges.SendCommand(CWizPage2::kIdStart);
        Pump();
        Press(*sheet, PSBTN_NEXT);
        Press(*sheet, PSBTN_NEXT);
        // Index 4 is step 5: two presses reach step 3, two more follow the growth.
        EXPECT_EQ(sheet->GetActiveIndex(), 4);
        Press(*sheet, PSBTN_CANCEL);
    });
    OnBnClickedGenerate(main);
    ASSERT_TRUE(cancel.Done());
    const CBmpImage& white = main.ImageView()->Image();
    EXPECT_EQ(white.width, 256);
    EXPECT_EQ(white.height, 336);
    EXPECT_TRUE(AllWhite(white));
    EXPECT_EQ(g_Engine.finalTemplate.GetMinutiaCount(), 0);
    for (auto b : {CMainButtonState::CopyImage, CMainButtonState::SaveImage, CMainButtonState::SaveTemplate})
        EXPECT_FALSE(main.ButtonState().IsEnabled(b)) << b;
    // Generate stays enabled after a cancel, so the user can start again.
    EXPECT_TRUE(main.ButtonState().IsEnabled(CMainButtonState::Generate));
}

// A database run's crop and resampling never reach the wizard's Finish.
TEST(WizardFinish, BatchCropAndResamplingDoNotLeakIntoTheWizard) {
    // Non-default values are put in the engine before the wizard is built; by the time its sheet
    // is open, crop and resampling must be back at their defaults.
    g_Engine.cropX = 40;
    g_Engine.cropY = 30;
    g_Engine.resample = true;
    g_Engine.resampleDpi = 250;
    CWizardRoad road(0);
    EXPECT_EQ(g_Engine.cropX, 0);
    EXPECT_EQ(g_Engine.cropY, 0);
    EXPECT_FALSE(g_Engine.resample);
}

}  // namespace
