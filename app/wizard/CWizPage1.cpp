/*
 * Lets the user choose a fingerprint class, move its singularities and tune the corrections, and
 * shows the resulting orientation field. Nearly every handler ends in GenerateDirectionalMap,
 * which gathers the sliders, the view's singularities and correctionLevels into the engine's
 * classParams, runs the engine and hands the field back to the view. The view in turn calls the
 * page as its host, for block brushes while painting and after a singularity was dragged. The
 * edited state thus lives in the controls, the view and correctionLevels, and values put into
 * classParams alone are overwritten by the next run.
 */
#include "app/wizard/CWizPage1.h"

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/OrientationField.h"
#include "engine/models/SingularityModels.h"
#include "platform/ui/DataExchange.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "Fingerprint &class", 7, 7, 93, 35},
    {CWizPage1::kIdClass, CtlKind::ComboBox, "", 14, 19, 79, 80},
    {CWizPage1::kIdCorrectionGroup, CtlKind::GroupBox, "&Orientation correction", 7, 46, 93, 83},
    {CWizPage1::kIdViewCorrection, CtlKind::CheckBox, "V&iew correction", 13, 57, 80, 10},
    {CWizPage1::kIdSingularity, CtlKind::ComboBox, "", 14, 72, 79, 60},
    {CWizPage1::kIdLevel1Label, CtlKind::Static, "Level &1", 13, 95, 25, 8},
    {CWizPage1::kIdLevel1, CtlKind::Slider, "", 39, 91, 53, 17, TBS_AUTOTICKS},
    {CWizPage1::kIdLevel2Label, CtlKind::Static, "Level &2", 13, 112, 25, 8},
    {CWizPage1::kIdLevel2, CtlKind::Slider, "", 39, 108, 53, 17, TBS_AUTOTICKS},
    {CWizPage1::kIdCurvatureGroup, CtlKind::GroupBox, "C&urvature", 7, 67, 93, 32},
    {CWizPage1::kIdCurvature, CtlKind::Slider, "", 13, 76, 80, 19, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Direction perturbation", 7, 133, 93, 32},
    {CWizPage1::kIdPerturbation, CtlKind::Slider, "", 13, 144, 80, 19, TBS_AUTOTICKS},
    {CWizPage1::kIdCopyDirMat, CtlKind::PushButton, "Copy DirMat", 38, 169, 46, 8, WS_HIDDEN},
    {CWizPage1::kIdGenerate, CtlKind::PushButton, "Generate", 7, 187, 60, 15},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 216, 91, 10},
    {CWizPage1::kIdDirView, CtlKind::Custom, "CStaticDirView", 113, 7, 180, 220, SS_NOTIFY},
    {kIdInstruction, CtlKind::Static,
     "Select the fingerprint class, then drag the singularities to change their positions (or set the "
     "curvature "
     "level if the class is Arch); the orientation correction can also be tuned. Finally, set the amount of "
     "perturbation and press 'Next'.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{
    300, "Step 2 - Directional map generation", kPageWidth, kPageHeight, kItems, true};

// Class numbers are positions in the class list: 0 Arch, 1 Left loop, 2 Right loop, 3 Whorl, 4
// Tented arch. Reordering the list would break the tests on them.
constexpr int kArch = 0;
constexpr int kWhorl = 3;

int RoundHalfAway(float v) {
    return static_cast<int>(std::lround(v));
}

}  // namespace

CWizPage1::CWizPage1() : CWizardPage(kTemplate, {.step = 2, .maskOverlay = false, .zoom = false}) {
    Engine().classParams.fClass = 1;
    CreateCorrectionBrushes();
    OnClicked(kIdGenerate, [this] { OnBnClickedGenerate(); });
    OnClicked(kIdViewCorrection, [this] { OnBnClickedViewCorrection(); });
    OnClicked(kIdCopyDirMat, [this] { OnBnClickedCopyDirMat(); });
    OnSelChange(kIdClass, [this] { OnCbnSelchangeClass(); });
    OnSelChange(kIdSingularity, [this] { OnCbnSelchangeSingularity(); });
}

CWizPage1::~CWizPage1() {
    ReleaseCorrectionBrushes();
}

// Both ramps start at white for index 0 and grow stronger: index 127 is yellow (255, 255, 1) for
// positive and red (255, 1, 1) for negative corrections.
void CWizPage1::CreateCorrectionBrushes() {
    for (int i = 0; i < 128; ++i) {
        positiveCorrectionBrushes[i] = QBrush(QColor(255, 255, 255 - 2 * i, 255));
        negativeCorrectionBrushes[i] = QBrush(QColor(255, 255 - 2 * i, 255 - 2 * i, 255));
    }
}

void CWizPage1::ReleaseCorrectionBrushes() {
    for (int i = 0; i < 128; ++i) {
        positiveCorrectionBrushes[i] = QBrush();
        negativeCorrectionBrushes[i] = QBrush();
    }
}

QWidget* CWizPage1::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kIdDirView)
        return CWizardPage::CreateCustomControl(item, parent);
    dirView = new CStaticDirView(parent, this);
    return dirView;
}

void CWizPage1::DoDataExchange(CDataExchange& dx) {
    CWizardPage::DoDataExchange(dx);
    DDX_CBIndex(dx, kIdClass, Engine().classParams.fClass);
    DDX_Check(dx, kIdViewCorrection, viewCorrection);
}

void CWizPage1::SetMargins() {
    // The border is 128 image pixels at resolution 500 and grows in proportion, then is scaled to
    // the view. At 500, a view half as wide as the output image gets marginX 64.
    const int border = g_Resolution * 128 / 500;
    dirView->marginX = border * dirView->width() / g_OutputWidth;
    dirView->marginY = border * dirView->height() / g_OutputHeight;
}

bool CWizPage1::OnInitDialog() {
    // The class list is filled before the base set-up, whose exchange selects the entry for
    // fClass.
    auto* cls = Item<CComboBox>(kIdClass);
    for (const char* name : {"Arch", "Left loop", "Right loop", "Whorl", "Tented arch"})
        cls->AddString(QString::fromUtf8(name));
    CWizardPage::OnInitDialog();
    ResizeControlAndParent(dirView, g_CanvasWidth, g_CanvasHeight, 5);
    // The margins depend on the view's size, so they are computed after the resize.
    SetMargins();
    auto* curv = Item<CSliderCtrl>(kIdCurvature);
    curv->SetRange(18, 38);
    curv->SetTicFreq(3);
    curv->SetPos(20);
    for (int id : {kIdLevel1, kIdLevel2}) {
        auto* level = Item<CSliderCtrl>(id);
        level->SetRange(0, 10);
        level->SetTicFreq(2);
    }
    auto* pert = Item<CSliderCtrl>(kIdPerturbation);
    pert->SetRange(0, 100, true);
    pert->SetTicFreq(10);
    const int cells = g_GridWidth * g_GridHeight;
    // The cell count cancels out, which leaves a start value of 5 percent; rounding absorbs any
    // floating-point error.
    pert->SetPos(RoundHalfAway(static_cast<float>(cells * 0.05 * 100 / cells)));
    ShowItem(kIdCopyDirMat, false);
    return true;
}

void CWizPage1::GenerateDirectionalMap() {
    CWaitCursor wait;
    SDirMapParams& p = Engine().classParams;
    p.curv = Item<CSliderCtrl>(kIdCurvature)->GetPos();
    p.nc = dirView->coreCount;
    // Only the singularities that count are copied; the coordinates of the others keep their
    // earlier values in classParams.
    if (p.nc > 0) {
        p.cx1 = dirView->cores[0].x;
        p.cy1 = dirView->cores[0].y;
    }
    if (p.nc > 1) {
        p.cx2 = dirView->cores[1].x;
        p.cy2 = dirView->cores[1].y;
    }
    p.nd = dirView->deltaCount;
    if (p.nd > 0) {
        p.dx1 = dirView->deltas[0].x;
        p.dy1 = dirView->deltas[0].y;
    }
    if (p.nd > 1) {
        p.dx2 = dirView->deltas[1].x;
        p.dy2 = dirView->deltas[1].y;
    }
    // The first four entries are level 1 of core 1, core 2, delta 1 and delta 2; the last four are
    // level 2 in the same order.
    p.lc1_0 = correctionLevels[0];
    p.lc1_1 = correctionLevels[1];
    p.lc1_2 = correctionLevels[2];
    p.lc1_3 = correctionLevels[3];
    p.lc2_0 = correctionLevels[4];
    p.lc2_1 = correctionLevels[5];
    p.lc2_2 = correctionLevels[6];
    p.lc2_3 = correctionLevels[7];
    const int position = Item<CSliderCtrl>(kIdPerturbation)->GetPos();
    // Turns the slider's percentage into a number of cells, cut to an integer: position 5 on 2000
    // cells gives 100.
    Engine().pert = static_cast<int>(static_cast<float>(position * g_GridWidth * g_GridHeight) * 0.01f);
    Engine().GenerateOrientationField();
    dirView->dirMat = Engine().dirMap;
    // The view keeps only a pointer to the engine's mask, so that image must stay alive as long as
    // the view may paint.
    dirView->mask = &Engine().maskImage;
    dirView->update();
}

void CWizPage1::SetClassDefaults(int fClass) {
    std::fill(std::begin(correctionLevels), std::end(correctionLevels), 0);
    int cores[4] = {};
    int deltas[4] = {};
    if (fClass != kArch) {
        const GenerationEngine& e = Engine();
        SampleSingularityPositions(fClass, cores, deltas, e.rollWidth, e.centerX, e.centerY);
    }
    dirView->cores[0] = {cores[0], cores[1]};
    dirView->cores[1] = {cores[2], cores[3]};
    dirView->deltas[0] = {deltas[0], deltas[1]};
    dirView->deltas[1] = {deltas[2], deltas[3]};
    // Level 1 of core 1 and core 2, then level 2 of the same.
    switch (fClass) {
        case 1:
            correctionLevels[0] = 5;
            correctionLevels[4] = 8;
            break;
        case 2:
            correctionLevels[0] = 8;
            correctionLevels[4] = 5;
            break;
        case kWhorl:
            correctionLevels[0] = 5;
            correctionLevels[1] = 2;
            correctionLevels[4] = 5;
            correctionLevels[5] = 2;
            break;
        case 4:
            correctionLevels[0] = 6;
            correctionLevels[4] = 6;
            break;
        default:
            break;
    }
}

void CWizPage1::OnCbnSelchangeClass() {
    UpdateData(true);
    const int fClass = Engine().classParams.fClass;
    SetClassDefaults(fClass);
    const int count = fClass == kArch ? 0 : (fClass == kWhorl ? 2 : 1);
    dirView->coreCount = count;
    dirView->deltaCount = count;
    auto* singularity = Item<CComboBox>(kIdSingularity);
    singularity->ResetContent();
    if (fClass == kWhorl) {
        for (const char* name : {"Core1", "Core2", "Delta1", "Delta2"})
            singularity->AddString(QString::fromUtf8(name));
    } else if (fClass != kArch) {
        singularity->AddString(QStringLiteral("Core"));
        singularity->AddString(QStringLiteral("Delta"));
    }
    // For Arch the list stays empty and selectedSingularity keeps its old value, which is why
    // StoreCorrectionLevels and OnGetCorrectionBrush test the class as well.
    if (fClass != kArch) {
        singularity->SetCurSel(0);
        OnCbnSelchangeSingularity();
    }
    GenerateDirectionalMap();
    ShowClassControls();
}

void CWizPage1::OnCbnSelchangeSingularity() {
    const int index = Item<CComboBox>(kIdSingularity)->GetCurSel();
    if (index < 0) {
        selectedSingularity = -1;
    } else {
        // Gives the index into correctionLevels. The whorl list matches it one to one; the other
        // classes list only Core and Delta, so Delta at position 1 becomes 2, the first delta.
        selectedSingularity = Engine().classParams.fClass == kWhorl ? index : 2 * index;
        LoadCorrectionLevels();
    }
    GenerateDirectionalMap();
}

void CWizPage1::LoadCorrectionLevels() {
    if (selectedSingularity < 0)
        return;
    Item<CSliderCtrl>(kIdLevel1)->SetPos(correctionLevels[selectedSingularity]);
    Item<CSliderCtrl>(kIdLevel2)->SetPos(correctionLevels[selectedSingularity + 4]);
}

void CWizPage1::StoreCorrectionLevels() {
    if (Engine().classParams.fClass == kArch || selectedSingularity < 0)
        return;
    correctionLevels[selectedSingularity] = Item<CSliderCtrl>(kIdLevel1)->GetPos();
    correctionLevels[selectedSingularity + 4] = Item<CSliderCtrl>(kIdLevel2)->GetPos();
}

void CWizPage1::OnHScroll(CSliderCtrl* slider, int code) {
    CWizardPage::OnHScroll(slider, code);
    // Runs for every slider of the page. The levels are stored before the map is built, because
    // GenerateDirectionalMap takes them from correctionLevels and not from the sliders.
    StoreCorrectionLevels();
    GenerateDirectionalMap();
}

void CWizPage1::OnBnClickedGenerate() {
    GenerationEngine& e = Engine();
    SDirMapParams& p = e.classParams;
    // The new parameters must be copied out to the sliders, the view and correctionLevels below,
    // since GenerateDirectionalMap reads them back from there.
    SetClassParameters(&p, false, e.rollWidth, e.centerX, e.centerY);
    Item<CSliderCtrl>(kIdCurvature)->SetPos(p.curv);
    dirView->coreCount = p.nc;
    dirView->deltaCount = p.nd;
    dirView->cores[0] = {p.cx1, p.cy1};
    dirView->cores[1] = {p.cx2, p.cy2};
    dirView->deltas[0] = {p.dx1, p.dy1};
    dirView->deltas[1] = {p.dx2, p.dy2};
    const int levels[8] = {p.lc1_0, p.lc1_1, p.lc1_2, p.lc1_3, p.lc2_0, p.lc2_1, p.lc2_2, p.lc2_3};
    std::copy(std::begin(levels), std::end(levels), correctionLevels);
    const int cells = g_GridWidth * g_GridHeight;
    // The reverse of the conversion in GenerateDirectionalMap: 100 of 2000 cells sets the slider
    // to 5.
    Item<CSliderCtrl>(kIdPerturbation)
        ->SetPos(RoundHalfAway(static_cast<float>(e.pert) * 100.0f / static_cast<float>(cells)));
    // Without this the level sliders would keep their old positions, and the next scroll of any
    // slider would store those over the new levels.
    LoadCorrectionLevels();
    GenerateDirectionalMap();
}

void CWizPage1::ShowClassControls() {
    UpdateData(true);
    const bool arch = Engine().classParams.fClass == kArch;
    // The curvature group overlaps the correction group in the template, so exactly one of the two
    // is shown.
    ShowItem(kIdCurvatureGroup, arch);
    ShowItem(kIdCurvature, arch);
    for (int id : {kIdLevel1, kIdLevel2, kIdLevel1Label, kIdLevel2Label, kIdCorrectionGroup,
                   kIdViewCorrection, kIdSingularity})
        ShowItem(id, !arch);
}

void CWizPage1::OnBnClickedViewCorrection() {
    UpdateData(true);
    dirView->update();
}

// Colours a cell by how far the selected singularity's correction turns the angle from the
// singularity to that cell. The brushes are members of the page, so the returned pointer stays
// valid through the paint.
const QBrush* CWizPage1::OnGetCorrectionBrush(int row, int column) {
    if (Engine().classParams.fClass == kArch || viewCorrection == 0 || selectedSingularity < 0)
        return nullptr;
    // Indexes 0 and 1 are cores, 2 and 3 deltas; 3 therefore means the second delta.
    const bool isCore = selectedSingularity < 2;
    const int k = selectedSingularity % 2;
    const SGridCell cell = isCore ? dirView->cores[k] : dirView->deltas[k];
    double a = std::atan2(static_cast<double>(row - cell.y), static_cast<double>(column - cell.x));
    const double g = EvalSingularityCorrection(a, k, isCore);
    // atan2 gives +pi for a cell straight to the left; it becomes about -pi before the difference
    // is taken, but only after the correction was evaluated with the original angle.
    if (a >= 3.14159265)
        a -= 6.2831853;
    const double d = g - a;
    if (std::fabs(d) < 0.0001)
        return nullptr;
    // There are 64 brush steps per radian, capped at the last one: a difference of 0.5 picks brush
    // 32, and 2 or more picks 127.
    if (d > 0)
        return &positiveCorrectionBrushes[std::min(static_cast<int>(64 * d), 127)];
    return &negativeCorrectionBrushes[std::min(static_cast<int>(-64 * d), 127)];
}

const QBrush* CWizPage1::GetBlockBrush(CStaticDirView&, int row, int column) {
    return OnGetCorrectionBrush(row, column);
}

void CWizPage1::OnSingularityMoved(CStaticDirView&) {
    // The view has already stored the new cell, so building the map again is enough to pick it up.
    GenerateDirectionalMap();
}

void CWizPage1::OnBnClickedViewFullSize() {
    if (IsDlgButtonChecked(kIdViewFullSize) == BST_CHECKED) {
        dirView->marginX = 0;
        dirView->marginY = 0;
    } else {
        SetMargins();
    }
    dirView->ResetScale();
    dirView->update();
}

bool CWizPage1::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    ShowClassControls();
    // Runs on every activation, so coming back to the page samples the singularities anew and
    // resets the correction levels to the class defaults.
    OnCbnSelchangeClass();
    return CWizardPage::OnSetActive();
}
