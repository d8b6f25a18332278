/*
 * Adds permanent scratches, with the amount taken straight from one slider, and shows the result.
 * The page supplies the hooks and leaves the timing to the base class: a slider move marks a
 * render as pending, and the timer or the Render button then runs WriteControls, RunStep and
 * StepImage. Entering the page runs the step as a pass-through first.
 */
#include "app/wizard/CWizPage9.h"

#include "engine/core/GenerationEngine.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "&Noise", 7, 7, 89, 35, WS_HIDDEN},
    {CWizPage9::kIdNoise, CtlKind::Slider, "", 13, 17, 79, 23, TBS_AUTOTICKS | WS_HIDDEN},
    {-1, CtlKind::GroupBox, "&Scratches", 7, 51, 89, 35},
    {CWizPage9::kIdScratches, CtlKind::Slider, "", 13, 62, 79, 23, TBS_AUTOTICKS},
    {kIdAutoRender, CtlKind::CheckBox, "&Auto render", 7, 114, 88, 10},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 174, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 189, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage9::kIdRender, CtlKind::PushButton, "&Render", 113, 232, 75, 14},
    {kIdViewOriginalRender, CtlKind::PushButton, "View &original", 218, 232, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "Move the slider for tuning the amount of permanent scratches. If the automatic preview is too slow, "
     "uncheck 'Auto render' and use 'Render' to view the result.\nPress 'Next' to continue.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{309, "Step 4 - Permanent scratches", kPageWidth, kPageHeight, kItems,
                                   true};

}  // namespace

CWizPage9::CWizPage9() : CWizardPage(kTemplate, {.step = 4, .maskOverlay = true, .zoom = true}) {
    EnableAutoRender(kIdAutoRender, kIdRender, kIdViewOriginalRender);
}

bool CWizPage9::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* scratches = Item<CSliderCtrl>(kIdScratches);
    scratches->SetRange(0, 60, true);
    scratches->SetTicFreq(6);
    // The start value must be in place before AutoRenderAtSetUp, which may render at once and then
    // takes numPermScr from the slider: 10 here, on a scale of 0 to 60.
    scratches->SetPos(10);
    UpdateData(true);
    AutoRenderAtSetUp();
    // Render is left enabled only if auto render is off; the base's OnSetActive enables it again
    // until its first timed render.
    EnableItem(kIdRender, autoRender == 0);
    return true;
}

bool CWizPage9::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    RunPassThrough();
    return CWizardPage::OnSetActive();
}

CMinutiaeTemplate* CWizPage9::EngineTemplate() {
    return &Engine().extractedTemplate;
}

void CWizPage9::WriteControls() {
    Engine().numPermScr = Item<CSliderCtrl>(kIdScratches)->GetPos();
}

void CWizPage9::RunStep(bool skip) {
    Engine().AddPermanentScratches(skip);
}

const CBmpImage* CWizPage9::StepImage() {
    return &Engine().scratchImage;
}
