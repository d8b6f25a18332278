/*
 * Rotates and shifts the finished print about a centre the user picks with a click. The centre is
 * kept in image coordinates and converted to view coordinates only for drawing and repainting its
 * marker. Changing a slider or the centre goes back to a pass-through run, while Apply is bound to
 * the base class's action handling. WriteControls puts the centre, shift and angle into the shared
 * engine before RunStep uses them.
 */
#include "app/wizard/CWizPage5.h"

#include <QPainter>

#include "app/wizardlogic/StepFields.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "&Rotation", 7, 7, 89, 49},
    {-1, CtlKind::Static, "-30\xC2\xB0", 13, 22, 20, 8},
    {-1, CtlKind::Static, "0\xC2\xB0", 48, 22, 10, 8},
    {-1, CtlKind::Static, "+30\xC2\xB0", 77, 22, 17, 8},
    {CWizPage5::kIdRotation, CtlKind::Slider, "", 13, 30, 79, 23, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Translation", 7, 64, 89, 97},
    {CWizPage5::kIdTranslationY, CtlKind::Slider, "", 32, 73, 20, 59, TBS_VERT | TBS_AUTOTICKS},
    {-1, CtlKind::Static, "-15%", 56, 77, 20, 8},
    {-1, CtlKind::Static, "0%", 56, 99, 20, 8},
    {-1, CtlKind::Static, "+15%", 56, 121, 20, 8},
    {CWizPage5::kIdTranslationX, CtlKind::Slider, "", 10, 133, 79, 16, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "-15%", 10, 150, 20, 8},
    {-1, CtlKind::Static, "0%", 45, 150, 12, 8},
    {-1, CtlKind::Static, "+15%", 74, 150, 20, 8},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 174, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 189, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage5::kIdApply, CtlKind::PushButton, "&Apply", 113, 232, 75, 14},
    {kIdViewOriginal, CtlKind::PushButton, "View &original", 218, 232, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "Use the sliders to apply a global rotation and/or traslation to the fingerprint. The rotation center "
     "can be set by left-clicking on the image.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{
    305, "Step 9 - Fingerprint rotation and translation", kPageWidth, kPageHeight, kItems, true};

// Ranges are symmetric, so position 0 in the middle means no change.
void SetUpSlider(CSliderCtrl* slider, int lo, int hi, int tick) {
    slider->SetRange(lo, hi, true);
    slider->SetTicFreq(tick);
    slider->SetPos(0);
}

}  // namespace

// The centre starts in the middle of the canvas; integer division drops the half pixel of an odd
// size.
CWizPage5::CWizPage5()
    : CWizardPage(kTemplate, {.step = 9, .maskOverlay = false, .zoom = false}),
      rotationCenter(g_CanvasWidth / 2, g_CanvasHeight / 2) {
    BindAction(kIdApply, kIdViewOriginal);
}

bool CWizPage5::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetUpSlider(Item<CSliderCtrl>(kIdRotation), -45, 45, 10);
    SetUpSlider(Item<CSliderCtrl>(kIdTranslationX), -20, 20, 5);
    SetUpSlider(Item<CSliderCtrl>(kIdTranslationY), -20, 20, 5);
    return true;
}

bool CWizPage5::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    RunPassThrough();
    return CWizardPage::OnSetActive();
}

// Asks for a repaint of just the marker's surroundings at the current centre.
void CWizPage5::UpdateMarker() {
    QPoint p = rotationCenter;
    view->ImageToViewPoint(p);
    const RECT r = CentreMarkerArea(POINT{p.x(), p.y()});
    // A RECT excludes its right and bottom edges, while a QRect built from two points includes the
    // second one. With left 10 and right 20, subtracting 1 gives columns 10 to 19.
    view->update(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
}

void CWizPage5::OnSetRotationCenter(int x, int y) {
    // Called before and after the change: first to clear the marker from its old place, then to
    // draw it at the new one. Without the first call the old circle could remain on screen.
    UpdateMarker();
    rotationCenter = QPoint(x, y);
    UpdateMarker();
    RunPassThrough();
}

void CWizPage5::OnViewLeftClick(CStaticBmpView& v, int x, int y) {
    (void)v;
    // The position must be in image coordinates, since the marker code converts the stored centre
    // to the view later.
    OnSetRotationCenter(x, y);
}

// The displayed result no longer matches the moved slider, so the page returns to the pass-through
// image. Which slider moved makes no difference.
void CWizPage5::OnHScroll(CSliderCtrl* slider, int code) {
    (void)slider, (void)code;
    RunPassThrough();
}

void CWizPage5::OnVScroll(CSliderCtrl* slider, int code) {
    (void)slider, (void)code;
    RunPassThrough();
}

void CWizPage5::DrawOverlay(CStaticBmpView& v, QPainter& painter, const RECT& paint) {
    (void)paint;
    // Works on a copy because the conversion changes the point in place, and the stored centre has
    // to stay in image coordinates.
    QPoint p = rotationCenter;
    v.ImageToViewPoint(p);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0, 0, 255, 255), 2));
    painter.setBrush(QColor(255, 255, 255, 255));
    // The circle is 10 view pixels wide at any image scale. The pen, 2 wide, reaches 6 pixels from
    // the centre, and the area repainted by UpdateMarker has to cover that.
    painter.drawEllipse(QRectF(p.x() - 5, p.y() - 5, 10, 10));
}

CMinutiaeTemplate* CWizPage5::EngineTemplate() {
    return &Engine().chains[kChainRotation].minutiae;
}

void CWizPage5::WriteControls() {
    GenerationEngine& e = Engine();
    // The centre is stored relative to the canvas size, horizontal against width and vertical
    // against height.
    e.rotRcX = RotationCentreFraction(rotationCenter.x(), g_CanvasWidth);
    e.rotRcY = RotationCentreFraction(rotationCenter.y(), g_CanvasHeight);
    e.rotTrX = RotationTranslation(Item<CSliderCtrl>(kIdTranslationX)->GetPos());
    e.rotTrY = RotationTranslation(Item<CSliderCtrl>(kIdTranslationY)->GetPos());
    // The angle is the slider position itself, with no conversion, unlike the two translations
    // above.
    e.rotAngle = static_cast<float>(Item<CSliderCtrl>(kIdRotation)->GetPos());
}

void CWizPage5::RunStep(bool skip) {
    Engine().ApplyRotationTranslation(skip);
}

// Still owned by the engine; a new run changes what the pointer shows.
const CBmpImage* CWizPage5::StepImage() {
    return &Engine().rotationImage;
}
