/*
 * Builds the fingerprint mask from four slider values and shows it in the view. The paths meet in
 * GenerateMask, which copies the sliders into the engine, builds the shape and shows it. Generate
 * first samples new slider values for the chosen finger, while a slider move or entering the page
 * uses the positions as they stand. The result stays in the engine's maskImage, which pages with
 * the mask overlay point to.
 */
#include "app/wizard/CWizPage8.h"

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "&Fingerprint mask", 7, 19, 91, 113},
    {-1, CtlKind::Static, "&Left", 12, 36, 28, 8},
    {CWizPage8::kIdLeft, CtlKind::Slider, "", 41, 30, 53, 20, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "&Right", 12, 61, 28, 8},
    {CWizPage8::kIdRight, CtlKind::Slider, "", 41, 55, 53, 20, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "&Top", 12, 85, 28, 8},
    {CWizPage8::kIdTop, CtlKind::Slider, "", 41, 79, 53, 21, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "&Bottom", 12, 110, 28, 8},
    {CWizPage8::kIdBottom, CtlKind::Slider, "", 41, 104, 53, 21, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Finger", 7, 152, 24, 8},
    {CWizPage8::kIdFinger, CtlKind::ComboBox, "", 32, 150, 60, 80},
    {CWizPage8::kIdGenerate, CtlKind::PushButton, "Generate", 7, 169, 60, 15},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 214, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {kIdInstruction, CtlKind::Static, "Select the shape of the fingerprint mask and press 'Next' button.", 7,
     250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{
    308, "Step 1 - Fingerprint mask generation", kPageWidth, kPageHeight, kItems, true};

// Ticks are an eleventh of the range apart, rounded down: 70 to 280 gives 210 / 11 = 19.
void SetSliderRange(CSliderCtrl* slider, int lo, int hi) {
    slider->SetRange(lo, hi, true);
    slider->SetTicFreq((hi - lo) / 11);
}

}  // namespace

CWizPage8::CWizPage8() : CWizardPage(kTemplate, {.step = 1, .maskOverlay = false, .zoom = true}) {
    OnClicked(kIdGenerate, [this] { OnBnClickedGenerate(); });
}

bool CWizPage8::OnInitDialog() {
    auto* finger = Item<CComboBox>(kIdFinger);
    for (const char* name : {"Thumb", "Index", "Medium", "Ring", "Little"})
        finger->AddString(QString::fromUtf8(name));
    CWizardPage::OnInitDialog();
    // Entry 1 is Index, as the list counts from zero. The selection and the slider ranges must be
    // set before OnBnClickedGenerate, which reads the one and places positions within the others.
    finger->SetCurSel(1);
    const int res = g_Resolution;
    SetSliderRange(Item<CSliderCtrl>(kIdLeft), 70 * res / 500, 280 * res / 500);
    SetSliderRange(Item<CSliderCtrl>(kIdRight), 70 * res / 500, 280 * res / 500);
    SetSliderRange(Item<CSliderCtrl>(kIdTop), 90 * res / 500, 340 * res / 500);
    SetSliderRange(Item<CSliderCtrl>(kIdBottom), 80 * res / 500, 120 * res / 500);
    OnBnClickedGenerate();
    view->zoomOnClick = true;
    // Ticking the box from code runs no handler, so the call that follows is what sets the crop to
    // zero and shows the whole canvas.
    CheckDlgButton(kIdViewFullSize, BST_CHECKED);
    OnBnClickedViewFullSize();
    return true;
}

void CWizPage8::GenerateMask() {
    CWaitCursor wait;
    GenerationEngine& e = Engine();
    e.a1 = Item<CSliderCtrl>(kIdRight)->GetPos();
    e.a2 = Item<CSliderCtrl>(kIdLeft)->GetPos();
    e.b1 = Item<CSliderCtrl>(kIdTop)->GetPos();
    e.b2 = Item<CSliderCtrl>(kIdBottom)->GetPos();
    e.GenerateShape();
    view->CopyData(e.maskImage);
}

// SampleShapeParameters gets the list index plus one, so Thumb is 1 and Little is 5. Setting the
// sliders from code does not lead to OnHScroll, hence the explicit GenerateMask at the end.
void CWizPage8::OnBnClickedGenerate() {
    const int finger = Item<CComboBox>(kIdFinger)->GetCurSel() + 1;
    int right = 0, left = 0, top = 0, bottom = 0;
    SampleShapeParameters(finger, &right, &left, &top, &bottom, false);
    Item<CSliderCtrl>(kIdRight)->SetPos(right);
    Item<CSliderCtrl>(kIdLeft)->SetPos(left);
    Item<CSliderCtrl>(kIdTop)->SetPos(top);
    Item<CSliderCtrl>(kIdBottom)->SetPos(bottom);
    GenerateMask();
}

void CWizPage8::OnHScroll(CSliderCtrl* slider, int code) {
    CWizardPage::OnHScroll(slider, code);
    GenerateMask();
}

// Rebuilding the mask on each entry brings the engine's mask and the view back in line with the
// sliders.
bool CWizPage8::OnSetActive() {
    SetWizardButtons(PSWIZB_NEXT);
    const bool result = CWizardPage::OnSetActive();
    GenerateMask();
    return result;
}
