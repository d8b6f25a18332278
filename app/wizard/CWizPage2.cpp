/*
 * Sets the ridge period and the seeds, then grows the ridge pattern from them. Growth runs inside
 * the Start handler, and after each pass a callback shows the image and handles waiting messages,
 * which is how a click on Stop gets through. The ridgesGenerated flag links the parts:
 * GenerateSeeds clears it, a finished run sets it, and EnableControls offers Next only while it is
 * set.
 */
#include "app/wizard/CWizPage2.h"

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

#include <cmath>

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "S&eeds", 7, 7, 89, 37},
    {CWizPage2::kIdSeeds, CtlKind::Slider, "", 14, 19, 79, 23, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Ridge density", 7, 50, 89, 101},
    {CWizPage2::kIdPreview, CtlKind::Custom, "CStaticBmpView", 14, 65, 76, 59},
    {CWizPage2::kIdDensity, CtlKind::Slider, "", 11, 127, 79, 23, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "Pores", 7, 155, 89, 37},
    {CWizPage2::kIdPores, CtlKind::CheckBox, "Add pores", 16, 172, 48, 10},
    {CWizPage2::kIdCopyAndPause, CtlKind::CheckBox, "!!Copy and Pause!!", 7, 201, 83, 10, WS_HIDDEN},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 217, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 231, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage2::kIdStart, CtlKind::PushButton, "&Start ridge generation", 113, 231, 96, 14},
    {CWizPage2::kIdStop, CtlKind::PushButton, "S&top", 226, 231, 66, 14},
    {kIdInstruction, CtlKind::Static,
     "Select the amount of seeds and the ridge density, then press 'Start ridge generation'. The generation "
     "process can be interrupted by pressing 'Stop'.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{
    302, "Step 3 - Density map and ridge pattern generation", kPageWidth, kPageHeight, kItems, true};

}  // namespace

CWizPage2::CWizPage2() : CWizardPage(kTemplate, {.step = 3, .maskOverlay = true, .zoom = true}) {
    // The real period comes from the density slider in UpdateDensity, which runs whenever the page
    // is activated.
    Engine().avgPeriod = 0;
    OnClicked(kIdStart, [this] { OnBnClickedStartRidgeGeneration(); });
    OnClicked(kIdStop, [this] { OnBnClickedStop(); });
    OnClicked(kIdPores, [this] { OnBnClickedAddPores(); });
}

QWidget* CWizPage2::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    // Only the stripe preview is built here; the main view is left to the base class.
    if (item.id != kIdPreview)
        return CWizardPage::CreateCustomControl(item, parent);
    preview = new CStaticBmpView(parent, this);
    preview->notifyParent = false;
    return preview;
}

// Minutiae come from the extracted template here, while steps 6, 8, 9 and 10 read theirs from a
// chain.
CMinutiaeTemplate* CWizPage2::EngineTemplate() {
    return &Engine().extractedTemplate;
}

bool CWizPage2::OnInitDialog() {
    CWizardPage::OnInitDialog();
    // The qualified call asks for the widget's own height in pixels, so one row of the stripe
    // image matches one row of the preview. CreateCustomControl must have set the pointer by now.
    previewHeight = preview->QWidget::height();
    preview->Create(4, previewHeight, 255);
    auto* seeds = Item<CSliderCtrl>(kIdSeeds);
    seeds->SetRange(0, 100, true);
    seeds->SetTicFreq(10);
    seeds->SetPos(10);
    auto* density = Item<CSliderCtrl>(kIdDensity);
    density->SetRange(0, 100, true);
    density->SetTicFreq(10);
    const float res = static_cast<float>(g_Resolution);
    // Inverts the mapping in UpdateDensity to find the slider position for the default period. At
    // a resolution of 500 the default is 8 and the limits are 5 and 15, so (8 - 5) * 100 / 10
    // gives position 30.
    const float initial =
        (static_cast<float>(8 * g_Resolution / 500) - 0.01f * res) * 100.0f / (0.03f * res - 0.01f * res);
    density->SetPos(static_cast<int>(std::lround(initial)));
    ShowItem(kIdCopyAndPause, false);
    return true;
}

void CWizPage2::GenerateSeeds() {
    UpdateData(true);
    GenerationEngine& e = Engine();
    // The positions 0 to 100 become probabilities from 0 to about 0.001; the starting position 10
    // gives about 0.0001.
    e.seedProb = static_cast<float>(Item<CSliderCtrl>(kIdSeeds)->GetPos()) * 1.0000001e-05f;
    // New seeds make an earlier ridge pattern obsolete, so it no longer counts as generated.
    ridgesGenerated = false;
    e.InitRidgeSeeds(nullptr);
    e.generatePores = IsDlgButtonChecked(kIdPores) == BST_CHECKED;
    if (e.generatePores)
        e.SetPoreParameters();
    view->CopyData(e.seedImage);
}

// Also undoes the lock that the Start handler puts on the sheet and the controls, so it has to run
// however growth ends.
void CWizPage2::EnableControls() {
    SetWizardButtons(ridgesGenerated ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
    if (CCorvelPropertySheet* sheet = Sheet())
        sheet->EnableCloseAndCancel();
    EnableItem(kIdStart, true);
    EnableItem(kIdStop, false);
    for (int id : {kIdSeeds, kIdDensity, kIdPores})
        EnableItem(id, true);
}

// With regenerate false only the stripes are redrawn, and the seeds and ridges stay as they are.
void CWizPage2::UpdateDensity(bool regenerate) {
    GenerationEngine& e = Engine();
    const float lo = static_cast<float>(g_Resolution) * 0.01f;
    const float hi = static_cast<float>(g_Resolution) * 0.03f;
    // Maps 0 to 100 linearly onto 1 to 3 percent of the resolution. At 500 that is 5 to 15, and
    // position 40 gives 5 + 40 * 10 * 0.01 = 9.
    e.avgPeriod = lo + static_cast<float>(Item<CSliderCtrl>(kIdDensity)->GetPos()) * (hi - lo) * 0.01f;
    // One stripe stands for half a period, a ridge or a valley: a period of 9 gives (9 + 1) * 0.5
    // = 5. The result is then scaled to the view so that the stripes match the displayed ridges.
    const int halfPeriod = static_cast<int>(std::lround((e.avgPeriod + 1) * 0.5));
    const int bandHeight = view->ImageToViewDist(halfPeriod);
    // Starting halfway shortens the first stripe. With a band height of 5 the counter starts at 2,
    // rows 0 and 1 stay white, and rows 2 to 6 form the first full black stripe. A band height of
    // 0 or 1 simply changes colour on each row.
    int counter = bandHeight / 2;
    uint8_t colour = 255;
    for (int row = 0; row < previewHeight; ++row) {
        if (++counter >= bandHeight) {
            counter = 0;
            colour = colour == 255 ? 0 : 255;
        }
        for (int col = 0; col < 4; ++col)
            preview->SetPixel(row, col, colour);
    }
    preview->update();
    if (regenerate) {
        // The frequency image depends on the new period, and ridges grown with the old one no
        // longer fit, so the seeds are started again as well.
        e.GenerateFrequencyImage(nullptr);
        GenerateSeeds();
    }
}

void CWizPage2::OnHScroll(CSliderCtrl* slider, int code) {
    CWizardPage::OnHScroll(slider, code);
    if (slider == Item<CSliderCtrl>(kIdDensity)) {
        UpdateDensity(true);
    } else if (slider == Item<CSliderCtrl>(kIdSeeds)) {
        GenerateSeeds();
        EnableControls();
    }
}

void CWizPage2::OnBnClickedAddPores() {
    GenerateSeeds();
    EnableControls();
}

void CWizPage2::OnBnClickedStartRidgeGeneration() {
    CWaitCursor wait;
    // The first run uses the seeds already on show; a run after that begins with new ones.
    if (ridgesGenerated) {
        GenerateSeeds();
        EnableControls();
    }
    // Back, Next, Close and Cancel are all blocked because messages are handled during growth, and
    // the page must not be left or destroyed while this function is still running.
    SetWizardButtons(0);
    if (CCorvelPropertySheet* sheet = Sheet())
        sheet->DisableCloseAndCancel();
    EnableItem(kIdStop, true);
    // The focus moves to Stop before Start is disabled, so it does not sit on a control that is
    // about to lose it.
    GotoDlgCtrl(kIdStop);
    for (int id : {kIdStart, kIdSeeds, kIdDensity, kIdPores})
        EnableItem(id, false);
    // A Stop left over from an earlier run would otherwise end this one after its first pass.
    stopRequested = false;
    growing = true;
    passes = 0;
    bool ok = false;
    try {
        ok = Engine().GenerateRidgePattern(&CWizPage2::RidgeProgressCallback, this, 12, nullptr);
    } catch (...) {
        // Unlocks the controls before the exception travels on; otherwise the sheet would stay
        // blocked.
        growing = false;
        ridgesGenerated = true;
        EnableControls();
        throw;
    }
    growing = false;
    // Set whatever the result was: a stopped run also opens Next and makes the next Start reseed.
    ridgesGenerated = true;
    EnableControls();
    // Without success the view keeps the last image the progress callback gave it.
    if (ok)
        view->CopyData(Engine().ridgeImage);
}

// The generator takes a plain function pointer, so the page travels through the void pointer and
// must outlive the run.
bool CWizPage2::RidgeProgressCallback(RidgePatternGenerator* generator, void* page) {
    return static_cast<CWizPage2*>(page)->OnRidgeProgress(generator);
}

bool CWizPage2::OnRidgeProgress(RidgePatternGenerator* generator) {
    view->CopyData(generator->ridgeImage);
    // Stop is handled in here, which is why stopRequested is read afterwards. A stop therefore
    // takes effect between passes, not within one.
    PumpWaitingMessages();
    ++passes;
    if (progressHook)
        progressHook(passes);
    return !stopRequested;
}

void CWizPage2::OnBnClickedViewFullSize() {
    CWizardPage::OnBnClickedViewFullSize();
    // The stripe height depends on the view's scale, so it is worked out again after the base
    // class has switched the size; passing false keeps the ridges.
    UpdateDensity(false);
}

// Returning to the page discards the earlier ridge pattern: the seeds are made anew, and Next
// stays off until another run has ended.
bool CWizPage2::OnSetActive() {
    GenerateSeeds();
    EnableControls();
    EnableControls();
    UpdateDensity(true);
    return CWizardPage::OnSetActive();
}
