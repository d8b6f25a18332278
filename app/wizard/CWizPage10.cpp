/*
 * Runs the wizard's last step, which puts a background behind the fingerprint and adjusts contrast
 * and gamma. Slider moves, a new background choice and the Generate button all lead to
 * ApplyBackground, which copies the controls into the shared engine, runs the step and shows the
 * result. The engine step takes no settings as arguments, so its fields must be written before it
 * runs.
 */
#include "app/wizard/CWizPage10.h"

#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"

namespace {

// Rows hold id, kind, text, position, size and an optional style. Items with id -1 are frames and
// labels that the page code does not look up.
constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "&Background", 7, 7, 90, 61},
    {CWizPage10::kIdBackground, CtlKind::ComboBox, "", 13, 23, 77, 61},
    {-1, CtlKind::Static, "Noise", 14, 48, 18, 8},
    {CWizPage10::kIdBackgroundNoise, CtlKind::Slider, "", 32, 41, 64, 22, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Contrast", 7, 78, 89, 38},
    {CWizPage10::kIdContrast, CtlKind::Slider, "", 13, 91, 79, 23, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Gamma", 7, 125, 89, 38},
    {CWizPage10::kIdGamma, CtlKind::Slider, "", 13, 138, 79, 23, TBS_AUTOTICKS},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 181, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 196, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage10::kIdGenerate, CtlKind::PushButton, "&Generate", 112, 230, 75, 14},
    {kIdViewOriginal, CtlKind::PushButton, "View &original", 218, 230, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "Select the desired background type and move the slider to change the fingerprint contrast, then press "
     "'Finish'.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{301, "Step 10 - Background and contrast", kPageWidth, kPageHeight, kItems,
                                   true};

}  // namespace

CWizPage10::CWizPage10() : CWizardPage(kTemplate, {.step = 10, .maskOverlay = false, .zoom = true}) {
    // Zero stands in the place where steps 6 and 9 pass their Apply button, because Generate is
    // connected to ApplyBackground on the next line.
    BindAction(0, kIdViewOriginal);
    OnClicked(kIdGenerate, [this] { ApplyBackground(); });
    OnSelChange(kIdBackground, [this] { ApplyBackground(); });
    GenerationEngine& e = Engine();
    e.cropX = 0;
    e.cropY = 0;
    e.resample = false;
    e.resampleDpi = 0;
}

bool CWizPage10::OnInitDialog() {
    CWizardPage::OnInitDialog();
    auto* contrast = Item<CSliderCtrl>(kIdContrast);
    contrast->SetRange(0, 120, true);
    contrast->SetTicFreq(20);
    contrast->SetPos(0);
    auto* gamma = Item<CSliderCtrl>(kIdGamma);
    // ApplyBackground hands the raw position, 0 to 10, to the engine; the page starts in the
    // middle.
    gamma->SetRange(0, 10, true);
    gamma->SetTicFreq(1);
    gamma->SetPos(5);
    auto* background = Item<CComboBox>(kIdBackground);
    // This entry takes index 0, so generator i is found at combo index i + 1. ApplyBackground
    // stores the combo index unchanged: the first generator gives bkType 1, and "(none)" gives 0.
    background->AddString(QStringLiteral("(none)"));
    const int count = g_BackgroundGenerators.GetSize();
    for (int i = 0; i < count; ++i)
        background->AddString(QString::fromStdString(g_BackgroundGenerators.GetAt(i)->GetName()));
    // Without generators index 1 does not exist, so "(none)" is selected and the combo box is
    // locked.
    if (count == 0) {
        background->SetCurSel(0);
        EnableItem(kIdBackground, false);
    } else {
        background->SetCurSel(1);
    }
    auto* noise = Item<CSliderCtrl>(kIdBackgroundNoise);
    noise->SetRange(1, 5, true);
    noise->SetPos(3);
    return true;
}

bool CWizPage10::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    RunPassThrough();
    // Computes the step with the current control values, so the page has a result without Generate
    // being pressed first.
    ApplyBackground();
    return CWizardPage::OnSetActive();
}

void CWizPage10::ApplyBackground() {
    CWaitCursor wait;
    GenerationEngine& e = Engine();
    // All four values are written on each call, whichever control changed, so the engine cannot
    // keep a stale mix of settings.
    e.ctrLev = Item<CSliderCtrl>(kIdContrast)->GetPos();
    e.gamma = Item<CSliderCtrl>(kIdGamma)->GetPos();
    e.bkType = Item<CComboBox>(kIdBackground)->GetCurSel();
    e.bkN = Item<CSliderCtrl>(kIdBackgroundNoise)->GetPos();
    RunStep(false);
    ShowStepImage();
}

// The step is computed in full before the base class sees the scroll event, so a slow step delays
// the slider's response.
void CWizPage10::OnHScroll(CSliderCtrl* slider, int code) {
    ApplyBackground();
    CWizardPage::OnHScroll(slider, code);
}

CMinutiaeTemplate* CWizPage10::EngineTemplate() {
    // The same minutiae as on step 9: this step only changes the picture around the ridges and has
    // no template of its own.
    return &Engine().chains[kChainRotation].minutiae;
}

void CWizPage10::RunStep(bool skip) {
    Engine().ApplyBackgroundAndContrast(skip);
}

// The engine owns the image; the pointer is only borrowed.
const CBmpImage* CWizPage10::StepImage() {
    return &Engine().backgroundImage;
}
