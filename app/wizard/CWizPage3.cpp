/*
 * Adds noise and scratches to the ridges and renders them. The page supplies the pieces and the
 * base class decides when to use them: WriteControls turns slider positions into engine fields,
 * RunStep computes from those fields, and StepImage names the result. Settings must therefore
 * reach the engine before the step runs. With auto render on, the Render button is disabled.
 */
#include "app/wizard/CWizPage3.h"

#include "app/wizardlogic/StepFields.h"
#include "engine/core/GenerationEngine.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "Ridges", 7, 7, 99, 58},
    {-1, CtlKind::Static, "Noise", 14, 24, 20, 8},
    {CWizPage3::kIdRidgeNoise, CtlKind::Slider, "", 34, 17, 70, 23, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Prominence", 15, 44, 38, 8},
    {CWizPage3::kIdProminence, CtlKind::Slider, "", 54, 38, 50, 23, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "", 7, 73, 99, 41},
    {-1, CtlKind::Static, "Valleys", 14, 73, 26, 8},
    {-1, CtlKind::Static, "Noise", 16, 90, 18, 8},
    {CWizPage3::kIdValleyNoise, CtlKind::Slider, "", 34, 84, 70, 23, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Scratches", 7, 121, 99, 35},
    {CWizPage3::kIdScratches, CtlKind::Slider, "", 15, 132, 89, 23, TBS_AUTOTICKS},
    {kIdAutoRender, CtlKind::CheckBox, "&Auto render", 7, 177, 88, 10},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 192, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 207, 91, 10},
    {CWizPage3::kIdCopy, CtlKind::PushButton, "Copy", 43, 223, 50, 8},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage3::kIdRender, CtlKind::PushButton, "&Render", 113, 232, 75, 14},
    {kIdViewOriginalRender, CtlKind::PushButton, "View &original", 218, 232, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "Move the sliders for tuning the fingerprint rendering. If the automatic preview is too slow, uncheck "
     "'Auto render' and press 'Render' to view the result.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{303, "Step 8 - Noising and rendering ", kPageWidth, kPageHeight, kItems,
                                   true};

// The range is set first because a slider limits its position to the range it has at that moment.
void SetUpPercent(CSliderCtrl* slider, int pos) {
    slider->SetRange(0, 100, true);
    slider->SetTicFreq(10);
    slider->SetPos(pos);
}

}  // namespace

CWizPage3::CWizPage3() : CWizardPage(kTemplate, {.step = 8, .maskOverlay = true, .zoom = true}) {
    // Takes the place of the BindAction call on steps 6, 9 and 10, adding the check box that
    // decides whether rendering waits for the button.
    EnableAutoRender(kIdAutoRender, kIdRender, kIdViewOriginalRender);
    OnClicked(kIdCopy, [this] { OnBnClickedCopy(); });
}

bool CWizPage3::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // The button stays in the layout and connected to its handler, but the user does not see it.
    ShowItem(kIdCopy, false);
    SetUpPercent(Item<CSliderCtrl>(kIdRidgeNoise), 21);
    SetUpPercent(Item<CSliderCtrl>(kIdScratches), 10);
    SetUpPercent(Item<CSliderCtrl>(kIdProminence), 17);
    SetUpPercent(Item<CSliderCtrl>(kIdValleyNoise), 10);
    // The starting positions have to be in place by now, since WriteControls reads its values
    // straight from the sliders.
    UpdateData(true);
    AutoRenderAtSetUp();
    // Render is only useful while auto render is off.
    EnableItem(kIdRender, autoRender == 0);
    return true;
}

bool CWizPage3::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    RunPassThrough();
    return CWizardPage::OnSetActive();
}

void CWizPage3::OnBnClickedCopy() {
    // Copies from the view, not from the engine's render image.
    view->CopyToClipboard();
}

CMinutiaeTemplate* CWizPage3::EngineTemplate() {
    // Each step has to name the minutiae that belong to its own stage, so that the marks fit the
    // picture on show.
    return &Engine().chains[kChainRender].minutiae;
}

void CWizPage3::WriteControls() {
    GenerationEngine& e = Engine();
    e.probN = RidgeNoise(Item<CSliderCtrl>(kIdRidgeNoise)->GetPos());
    // The scratch position, 0 to 100, is stored as it is; the other three sliders go through a
    // conversion function.
    e.numScr = Item<CSliderCtrl>(kIdScratches)->GetPos();
    e.ridgeProm = RidgeProminence(Item<CSliderCtrl>(kIdProminence)->GetPos());
    e.vNoise = ValleyNoise(Item<CSliderCtrl>(kIdValleyNoise)->GetPos());
}

void CWizPage3::RunStep(bool skip) {
    Engine().ApplyNoiseAndRendering(skip);
}

// The image belongs to the engine and is overwritten by later runs, so callers should not keep a
// copy of the pointer as a snapshot.
const CBmpImage* CWizPage3::StepImage() {
    return &Engine().renderImage;
}
