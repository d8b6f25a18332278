/*
 * Applies skin distortion around a contact ellipse and draws the affected ring over the view. The
 * engine's fields are the shared state: the constructor fills them, OnInitDialog places the
 * sliders and the ellipse from them, and later input is written back to them. DrawOverlay takes
 * the ellipse and the elasticity from the engine, not from the controls, so the fields must be
 * written before a repaint is asked for. The distortion itself runs on Apply; entering the page or
 * pressing View original runs the step as a pass-through.
 */
#include "app/wizard/CWizPage7.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/views/CStaticBmpViewEllipse.h"
#include "app/wizardlogic/StepFields.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::GroupBox, "&Rotation", 7, 7, 89, 40},
    {-1, CtlKind::Static, "-10\xC2\xB0", 13, 17, 20, 8},
    {-1, CtlKind::Static, "0\xC2\xB0", 48, 17, 10, 8},
    {-1, CtlKind::Static, "+10\xC2\xB0", 72, 17, 20, 8, SS_RIGHT},
    {CWizPage7::kIdRotation, CtlKind::Slider, "", 13, 25, 79, 20, TBS_AUTOTICKS},
    {-1, CtlKind::GroupBox, "&Translation", 7, 49, 89, 84},
    {CWizPage7::kIdTranslationY, CtlKind::Slider, "", 32, 57, 20, 48, TBS_VERT | TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Up", 56, 59, 30, 8},
    {-1, CtlKind::Static, "0", 56, 77, 30, 8},
    {-1, CtlKind::Static, "Down", 56, 95, 30, 8},
    {CWizPage7::kIdTranslationX, CtlKind::Slider, "", 10, 105, 79, 16, TBS_AUTOTICKS},
    {-1, CtlKind::Static, "Left", 10, 122, 20, 8},
    {-1, CtlKind::Static, "0", 47, 122, 8, 8},
    {-1, CtlKind::Static, "Right", 70, 122, 20, 8, SS_RIGHT},
    {-1, CtlKind::GroupBox, "&Skin Elasticity", 7, 138, 89, 31},
    {CWizPage7::kIdElasticity, CtlKind::Slider, "", 13, 147, 79, 19, TBS_AUTOTICKS},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 176, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 189, 91, 10},
    {CWizPage7::kIdShowRegion, CtlKind::CheckBox, "Show distortion region", 7, 202, 89, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpViewEllipse", 113, 7, 180, 220, SS_NOTIFY},
    {CWizPage7::kIdApply, CtlKind::PushButton, "&Apply", 113, 231, 75, 14},
    {kIdViewOriginal, CtlKind::PushButton, "View &original", 218, 231, 75, 14},
    {kIdInstruction, CtlKind::Static,
     "The ellipse indicates the contact surface between the finger and the sensor. Move the sliders to set "
     "the amount and the direction of the distorsion and press 'Apply'.",
     7, 250, 286, 29, SS_SUNKEN},
};

constexpr DialogTemplate kTemplate{307, "Step 7 - Fingerprint distorsion", kPageWidth, kPageHeight, kItems,
                                   true};

void SetUpSlider(CSliderCtrl* slider, int lo, int hi, int tick, int pos) {
    slider->SetRange(lo, hi, true);
    slider->SetTicFreq(tick);
    slider->SetPos(pos);
}

SWizardEllipse EngineEllipse(const GenerationEngine& e) {
    return {e.fxX, e.fxY, e.fxA, e.fxB};
}

QRect ToViewBox(const CStaticBmpView& view, const SBox& box) {
    QRect r(box.x, box.y, box.width, box.height);
    view.ImageToViewRect(r);
    return r;
}

}  // namespace

// Action id 0 makes BindAction bind View original alone; Apply gets its own handler because it
// also unticks the region box. The defaults must be in the engine before OnInitDialog, which reads
// them to place the sliders.
CWizPage7::CWizPage7() : CWizardPage(kTemplate, {.step = 7, .maskOverlay = true, .zoom = false}) {
    BindAction(0, kIdViewOriginal);
    OnClicked(kIdApply, [this] { OnBnClickedApply(); });
    OnClicked(kIdShowRegion, [this] { view->update(); });
    GenerationEngine& e = Engine();
    e.elast = 1.6f;
    e.distAngle = e.distTrX = e.distTrY = e.distRcX = e.distRcY = 0;
    const SWizardEllipse ellipse = DefaultContactEllipse(g_CanvasWidth, g_CanvasHeight);
    e.fxX = ellipse.fxX;
    e.fxY = ellipse.fxY;
    e.fxA = ellipse.fxA;
    e.fxB = ellipse.fxB;
}

// Builds the ellipse view in place of the base's plain one. Both pointers name the same widget:
// view serves the base class and ellipseView gives access to ellipseRect. OnInitDialog relies on
// both being set, so the template must keep its kIdView item.
QWidget* CWizPage7::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kIdView)
        return nullptr;
    ellipseView = new CStaticBmpViewEllipse(parent, this);
    view = ellipseView;
    return view;
}

bool CWizPage7::OnInitDialog() {
    CWizardPage::OnInitDialog();
    const GenerationEngine& e = Engine();
    const int res = g_Resolution;
    // The limits are stated for a resolution of 500 and scale with it: X runs from -12 to 12 at
    // 500 and from -24 to 24 at 1000. Integer division drops the fraction towards zero, so both
    // ends stay equal in size.
    SetUpSlider(Item<CSliderCtrl>(kIdTranslationX), -12 * res / 500, 12 * res / 500, 5,
                static_cast<int>(e.distTrX));
    SetUpSlider(Item<CSliderCtrl>(kIdTranslationY), -18 * res / 500, 18 * res / 500, 5,
                static_cast<int>(e.distTrY));
    SetUpSlider(Item<CSliderCtrl>(kIdRotation), -10, 10, 5, static_cast<int>(e.distAngle));
    SetUpSlider(Item<CSliderCtrl>(kIdElasticity), 0, 100, 10, ElasticityPosition(e.elast));
    ellipseView->ellipseRect = EllipseRect(EngineEllipse(e));
    CheckDlgButton(kIdShowRegion, BST_CHECKED);
    view->update();
    return true;
}

bool CWizPage7::OnSetActive() {
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    RunPassThrough();
    return CWizardPage::OnSetActive();
}

void CWizPage7::ReadParameters() {
    GenerationEngine& e = Engine();
    e.distTrX = static_cast<float>(Item<CSliderCtrl>(kIdTranslationX)->GetPos());
    e.distTrY = static_cast<float>(Item<CSliderCtrl>(kIdTranslationY)->GetPos());
    e.distAngle = static_cast<float>(Item<CSliderCtrl>(kIdRotation)->GetPos());
    e.elast = ElasticityFromPosition(Item<CSliderCtrl>(kIdElasticity)->GetPos());
    // The centre is copied here and not in OnEllipseChanged, so a drag moves the distortion centre
    // at the next read of the sliders.
    e.distRcX = e.fxX;
    e.distRcY = e.fxY;
}

// Ticking the box from code runs no click handler, so the repaint is asked for here in either
// case.
void CWizPage7::ShowRegion() {
    if (IsDlgButtonChecked(kIdShowRegion) != BST_CHECKED)
        CheckDlgButton(kIdShowRegion, BST_CHECKED);
    view->update();
}

// An empty result from EllipseFromRect leaves the engine's last ellipse in force. The region is
// shown either way, even if Apply had unticked the box.
void CWizPage7::OnEllipseChanged(CStaticBmpViewEllipse& v) {
    if (const std::optional<SWizardEllipse> e = EllipseFromRect(v.ellipseRect)) {
        GenerationEngine& engine = Engine();
        engine.fxX = e->fxX;
        engine.fxY = e->fxY;
        engine.fxA = e->fxA;
        engine.fxB = e->fxB;
    }
    ShowRegion();
}

void CWizPage7::OnHScroll(CSliderCtrl* slider, int code) {
    CWizardPage::OnHScroll(slider, code);
    // Elasticity is the one slider that changes the drawn ring, through OuterDistortionBox, so its
    // moves reach the engine and the view at once. The other sliders wait until Apply or the next
    // elasticity move.
    if (slider != Item<CSliderCtrl>(kIdElasticity))
        return;
    ReadParameters();
    ShowRegion();
}

void CWizPage7::OnBnClickedApply() {
    CWaitCursor wait;
    ReadParameters();
    RunStep(false);
    ShowStepImage();
    // The ring is hidden so that the result is seen without the tint; the next drag or elasticity
    // move brings it back.
    CheckDlgButton(kIdShowRegion, BST_UNCHECKED);
    view->update();
}

void CWizPage7::DrawOverlay(CStaticBmpView& v, QPainter& painter, const RECT& paint) {
    (void)paint;
    if (IsDlgButtonChecked(kIdShowRegion) != BST_CHECKED)
        return;
    const GenerationEngine& e = Engine();
    const SWizardEllipse ellipse = EngineEllipse(e);
    const QRect inner = ToViewBox(v, InnerDistortionBox(ellipse));
    const QRect outer = ToViewBox(v, OuterDistortionBox(ellipse, e.elast));
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Opaque yellow at the contact ellipse's centre fading to alpha 16 at the outer ellipse;
    // the bounding-box mode stretches the circle over the ellipse.
    const QPointF centre(inner.x() + inner.width() / 2, inner.y() + inner.height() / 2);
    // Object mode takes the centre as a fraction of the filled shape's bounding box: an outer box
    // at x 20 with width 100 and a centre at 70 give (70 - 20) / 100 = 0.5. The max prevents a
    // division by zero when the box has no width or height.
    QRadialGradient gradient((centre.x() - outer.x()) / std::max(1, outer.width()),
                             (centre.y() - outer.y()) / std::max(1, outer.height()), 0.5);
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0.0, QColor(255, 255, 0, 255));
    gradient.setColorAt(1.0, QColor(255, 255, 0, 16));

    painter.setPen(QPen(QColor(255, 255, 0, 255), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(inner);

    // Only the ring between the two ellipses is tinted.
    QPainterPath ring;
    // A point inside both ellipses counts twice, which is even, so it stays unpainted; a point
    // inside the outer one alone counts once and is painted.
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(outer);
    ring.addEllipse(inner);
    painter.fillPath(ring, QBrush(gradient));
}

CMinutiaeTemplate* CWizPage7::EngineTemplate() {
    return &Engine().chains[kChainDistortion].minutiae;
}

void CWizPage7::RunStep(bool skip) {
    Engine().ApplySkinDistortion(skip);
}

const CBmpImage* CWizPage7::StepImage() {
    return &Engine().distortionImage;
}
