/*
 * Lets the user shift the contact region with two sliders and runs the engine's contact step with
 * that shift. Moving a slider changes nothing by itself: when Apply is pressed, the base class
 * calls WriteControls, RunStep and StepImage in that order. Entering the page runs the step as a
 * pass-through, without reading the sliders.
 */
#include "app/wizard/CWizPage6.h"

#include "app/wizardlogic/StepFields.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "&Displacement", 7, 18, 89, 105},
    {CWizPage6::kIdShiftY, CtlKind::Slider, "", 32, 27, 20, 59, TBS_VERT | TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Up", 56, 30, 30, 8},
    {-1, CtlKind::Static, "0", 56, 53, 30, 8},
    {-1, CtlKind::Static, "Down", 56, 76, 30, 8},
    {CWizPage6::kIdShiftX, CtlKind::Slider, "", 10, 87, 79, 22, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Left", 10, 110, 20, 8},
    {-1, CtlKind::Static, "0", 47, 110, 8, 8},
    {-1, CtlKind::Static, "Right", 70, 110, 20, 8, SS_RIGHT},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 174, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 189, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage6::kIdApply, CtlKind::PushButton, "&Apply", 112, 232, 75, 14},
    {kIdViewOriginal, CtlKind::PushButton, "View &original", 218, 232, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "Move the sliders to change the finger contact region and press 'Apply'.\nPress 'Next' to continue.", 7,
     250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{306, "Step 5 - Finger contact region", kPageWidth, kPageHeight, kItems,
                                   true};

// Makes a slider symmetric about zero with ticks a quarter of the limit apart: a limit of 40 gives
// -40 to 40 and a tick every 10. A limit of zero skips the tick setting and leaves 0 as the one
// position.
void SetUpShift(CSliderCtrl* slider, int limit) {
    slider->SetRange(-limit, limit, true);
    if (limit > 0)
        slider->SetTicFreq(2 * limit / 8);
    slider->SetPos(0);
}

}  // namespace

CWizPage6::CWizPage6() : CWizardPage(kTemplate, {.step = 5, .maskOverlay = true, .zoom = true}) {
    BindAction(kIdApply, kIdViewOriginal);
}

bool CWizPage6::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetUpShift(Item<CSliderCtrl>(kIdShiftX), ContactShiftLimit(g_CanvasWidth, g_Resolution, 280));
    SetUpShift(Item<CSliderCtrl>(kIdShiftY), ContactShiftLimit(g_CanvasHeight, g_Resolution, 340));
    return true;
}

// The sliders keep their positions when the page is entered again, but the view shows the
// pass-through image until Apply is pressed.
bool CWizPage6::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    RunPassThrough();
    return CWizardPage::OnSetActive();
}

CMinutiaeTemplate* CWizPage6::EngineTemplate() {
    return &Engine().chains[kChainContact].minutiae;
}

// Each position is converted with the same canvas size that set its limit in OnInitDialog, so the
// two places must change together.
void CWizPage6::WriteControls() {
    Engine().sktx = ContactShift(Item<CSliderCtrl>(kIdShiftX)->GetPos(), g_CanvasWidth);
    Engine().skty = ContactShift(Item<CSliderCtrl>(kIdShiftY)->GetPos(), g_CanvasHeight);
}

void CWizPage6::RunStep(bool skip) {
    Engine().ApplyContactRegion(skip);
}

const CBmpImage* CWizPage6::StepImage() {
    return &Engine().contactImage;
}
