/*
 * Makes the ridges thicker or thinner from a single slider level. Activation starts with a
 * pass-through run, and Apply is bound to the base class's action handling, which reaches this
 * page through WriteControls, RunStep and StepImage. The level travels through the shared engine,
 * so it must be written before the step runs.
 */
#include "app/wizard/CWizPage4.h"

#include "engine/core/GenerationEngine.h"

namespace {

// One slider carries two opposite scales: the labels above it run from low to high pressure, those
// below from high to low dryness.
constexpr DlgItem kItems[] = {
    {-1, CtlKind::Static, "Pressure", 39, 47, 30, 8, SS_CENTER},
    {-1, CtlKind::Static, "Low", 8, 52, 20, 8},
    {-1, CtlKind::Static, "High", 82, 52, 17, 8},
    {CWizPage4::kIdLevel, CtlKind::Slider, "", 8, 59, 91, 23, TBS_BOTH | TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Dryness", 39, 86, 30, 8, SS_CENTER},
    {-1, CtlKind::Static, "High", 8, 82, 20, 8},
    {-1, CtlKind::Static, "Low", 86, 82, 13, 8},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 174, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 189, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage4::kIdApply, CtlKind::PushButton, "&Apply", 113, 232, 75, 14},
    {kIdViewOriginal, CtlKind::PushButton, "View &original", 218, 232, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "Move the slider to change the ridge thickness and press 'Apply' to see the result.\nPress 'Next' to "
     "proceed.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{304, "Step 6 - Pressure/Dryness", kPageWidth, kPageHeight, kItems, true};

}  // namespace

CWizPage4::CWizPage4() : CWizardPage(kTemplate, {.step = 6, .maskOverlay = true, .zoom = true}) {
    BindAction(kIdApply, kIdViewOriginal);
}

bool CWizPage4::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* level = Item<CSliderCtrl>(kIdLevel);
    // Zero is the neutral middle, with three levels to each side; the signed position goes to the
    // engine unconverted.
    level->SetRange(-3, 3, true);
    level->SetTicFreq(1);
    level->SetPos(0);
    return true;
}

bool CWizPage4::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    RunPassThrough();
    return CWizardPage::OnSetActive();
}

CMinutiaeTemplate* CWizPage4::EngineTemplate() {
    // Taken from the contact chain, so the marks belong to this stage and not to a later one.
    return &Engine().chains[kChainContact].minutiae;
}

void CWizPage4::WriteControls() {
    Engine().pdLev = Item<CSliderCtrl>(kIdLevel)->GetPos();
}

// The flag is handed on as it is; the engine does the work for both cases.
void CWizPage4::RunStep(bool skip) {
    Engine().ApplyPressureDryness(skip);
}

const CBmpImage* CWizPage4::StepImage() {
    return &Engine().pressureImage;
}
