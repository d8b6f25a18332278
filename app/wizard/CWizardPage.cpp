/*
 * Holds what the wizard's pages share: the set-up of the view, its crop and overlays, the step
 * action and timed rendering. A page can supply WriteControls, RunStep and StepImage; data then
 * goes from the controls into the global engine, through the step and back into the view. With
 * auto render, slider moves set renderPending, and Render clears it when the timer or the user
 * runs it. The timer lives from OnSetActive to OnKillActive.
 */
#include "app/wizard/CWizardPage.h"

#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "platform/ui/DataExchange.h"

int CanvasBorder() {
    return CanvasMargin(g_Resolution);
}

CWizardPage::CWizardPage(const DialogTemplate& tpl, SWizardPageOptions opts)
    : CPropertyPage(tpl), options(opts) {
    setWindowTitle(QString::fromUtf8(tpl.caption));
    OnClicked(kIdViewFullSize, [this] { OnBnClickedViewFullSize(); });
    OnClicked(kIdViewMinutiae, [this] { OnBnClickedViewMinutiae(); });
}

CWizardPage::~CWizardPage() = default;

GenerationEngine& CWizardPage::Engine() {
    return g_Engine;
}

void CWizardPage::SetWizardButtons(unsigned flags) {
    if (CCorvelPropertySheet* sheet = Sheet())
        sheet->SetWizardButtons(flags);
}

QWidget* CWizardPage::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kIdView)
        return nullptr;
    view = new CStaticBmpView(parent, this);
    return view;
}

bool CWizardPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    if (view != nullptr) {
        view->Create(g_CanvasWidth, g_CanvasHeight, 255);
        // The view receives pointers into the global engine, here and for the template below, so
        // both objects must stay at their addresses while the view is in use.
        if (options.maskOverlay)
            view->overlay = &Engine().maskImage;
        ResizeControlAndParent(view, g_CanvasWidth, g_CanvasHeight, 5);
        if (CMinutiaeTemplate* tpl = EngineTemplate()) {
            CheckDlgButton(kIdViewMinutiae, BST_CHECKED);
            view->overlayTemplate = tpl;
        }
        view->zoomOnClick = options.zoom;
        view->displayCropX = CanvasBorder();
        view->displayCropY = CanvasBorder();
        view->update();
    }
    return true;
}

void CWizardPage::DoDataExchange(CDataExchange& dx) {
    if (autoRenderCheckId != 0)
        DDX_Check(dx, autoRenderCheckId, autoRender);
}

void CWizardPage::OnBnClickedViewFullSize() {
    if (view == nullptr)
        return;
    const int crop = IsDlgButtonChecked(kIdViewFullSize) == BST_CHECKED ? 0 : CanvasBorder();
    view->displayCropX = crop;
    view->displayCropY = crop;
    view->update();
}

void CWizardPage::OnBnClickedViewMinutiae() {
    if (view == nullptr)
        return;
    view->overlayTemplate = IsDlgButtonChecked(kIdViewMinutiae) == BST_CHECKED ? EngineTemplate() : nullptr;
    view->update();
}

// An id of 0 leaves that button unbound, for a page that handles it itself.
void CWizardPage::BindAction(int action, int original, bool waitCursor) {
    actionId = action;
    originalId = original;
    actionWaitCursor = waitCursor;
    if (action != 0)
        OnClicked(action, [this] { OnBnClickedAction(); });
    if (original != 0)
        OnClicked(original, [this] { OnBnClickedViewOriginal(); });
}

void CWizardPage::ShowStepImage() {
    if (const CBmpImage* image = StepImage(); image != nullptr && view != nullptr)
        view->CopyData(*image);
}

void CWizardPage::OnBnClickedAction() {
    auto run = [this] {
        WriteControls();
        RunStep(false);
        ShowStepImage();
    };
    // The cursor object lives only inside this branch, so the wait cursor ends with the run. Auto
    // render pages take the other branch and show none.
    if (actionWaitCursor) {
        CWaitCursor wait;
        run();
    } else {
        run();
    }
}

// WriteControls is left out, so slider changes not yet applied stay out of the engine.
void CWizardPage::RunPassThrough() {
    RunStep(true);
    ShowStepImage();
}

// This marks no render as pending, and it enables Render again so that the user can return from
// the original to the rendered image.
void CWizardPage::OnBnClickedViewOriginal() {
    RunPassThrough();
    if (renderId != 0)
        EnableItem(renderId, true);
}

void CWizardPage::EnableAutoRender(int checkId, int render, int original) {
    autoRenderCheckId = checkId;
    renderId = render;
    autoRender = 1;
    // BindAction also stores originalId, which Render needs as its focus target.
    BindAction(render, original, false);
    OnClicked(render, [this] { Render(); });
    OnClicked(checkId, [this] { OnBnClickedAutoRender(); });
}

// Clearing renderPending keeps the next timer tick from repeating the work. Focus moves to View
// original before Render is disabled, so that it does not stay on a disabled button.
void CWizardPage::Render() {
    OnBnClickedAction();
    renderPending = 0;
    if (autoRender != 0) {
        GotoDlgCtrl(originalId);
        EnableItem(renderId, false);
    }
}

void CWizardPage::OnBnClickedAutoRender() {
    autoRender = IsDlgButtonChecked(autoRenderCheckId) == BST_CHECKED ? 1 : 0;
    if (autoRender != 0) {
        Render();
        EnableItem(renderId, false);
    } else {
        EnableItem(renderId, true);
    }
}

void CWizardPage::AutoRenderAtSetUp() {
    autoRender = IsDlgButtonChecked(autoRenderCheckId) == BST_CHECKED ? 1 : 0;
    if (autoRender != 0)
        Render();
}

// The timer repeats every half second until it is stopped, so several slider moves between two
// ticks cost one render.
void CWizardPage::StartAutoRender() {
    renderPending = 1;
    SetTimer(1, 500);
}

void CWizardPage::StopAutoRender() {
    KillTimer(1);
}

void CWizardPage::OnTimer(int id) {
    if (id == 1 && autoRender != 0 && renderPending != 0)
        Render();
}

bool CWizardPage::OnSetActive() {
    if (autoRenderCheckId != 0)
        EnableItem(renderId, true);
    const bool result = CPropertyPage::OnSetActive();
    // The timer starts even with auto render off; its ticks then do nothing, and ticking the box
    // later needs no new start.
    if (autoRenderCheckId != 0)
        StartAutoRender();
    return result;
}

bool CWizardPage::OnKillActive() {
    if (autoRenderCheckId != 0) {
        // A render pending under auto render is done before the page is left.
        if (autoRender != 0 && renderPending != 0)
            Render();
        // Without this, ticks could go on rendering for a page that is no longer shown.
        StopAutoRender();
    }
    return CPropertyPage::OnKillActive();
}

void CWizardPage::OnHScroll(CSliderCtrl* slider, int code) {
    CPropertyPage::OnHScroll(slider, code);
    if (autoRenderCheckId != 0)
        MarkRenderPending();
}
