#pragma once

// The common base of the wizard pages.
//
// Writing a page:
//   constexpr DlgItem kItems[] = {
//       {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},  // the view
//       {kIdInstruction, CtlKind::Static, "Press 'Next'.", 7, 250, 286, 29, SS_SUNKEN},
//       {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 200, 91, 10},
//       {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 214, 91, 10},
//       {kIdApply, CtlKind::PushButton, "&Apply", 113, 232, 75, 14},
//       {kIdViewOriginal, CtlKind::PushButton, "View &original", 218, 232, 75, 14}, ...};
//   constexpr DialogTemplate kPage{306, "Step 5 - Finger contact region", 300, 286, kItems, true};
//
//   class CWizPage6 : public CWizardPage {
//     public:
//       CWizPage6() : CWizardPage(kPage, {.step = 5, .maskOverlay = true, .zoom = true}) {
//           BindAction(kIdApply, kIdViewOriginal);   // Apply: WriteControls, RunStep(false), show
//       }
//       bool OnSetActive() override {
//           SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);   // posted to the current sheet
//           RunPassThrough();                             // RunStep(true), then the step image shown
//           return CWizardPage::OnSetActive();            // the page data towards the controls
//       }
//     protected:
//       CMinutiaeTemplate* EngineTemplate() override { return &Engine().chains[kChainContact].minutiae; }
//       void WriteControls() override { Engine().sktx = ...; }
//       void RunStep(bool skip) override { Engine().ApplyContactRegion(skip); }
//       const CBmpImage* StepImage() override { return &Engine().contactImage; }
//       bool OnInitDialog() override { CWizardPage::OnInitDialog(); ...; return true; }
//       void OnHScroll(CSliderCtrl* s, int code) override;      // user moves only
//   };
//
// OnInitDialog of the base runs the common set-up once, on the first activation: the page
// data towards the controls, the view image (canvas size, white), the mask overlay, the 1:1
// fit, "View minutiae" ticked with EngineTemplate(), the zoom flag and the display crop.
// Handlers of 1173 and 1175 are bound by the base (virtual, so a page may extend them).
// Setting a control from code never runs a handler. Engine() is the global engine; Sheet() the
// sheet running the page (null outside a run).
//
// Auto render (steps 4 and 8): EnableAutoRender(kIdAutoRender, kIdRender, kIdViewOriginal) in
// the constructor binds 1007 to autoRender (on), Render to Render(), and the box's clicks.
// The base's DoDataExchange exchanges the box (call it from the page's). The base's OnSetActive
// enables Render and starts the auto render (pending render, timer 1 at 500 ms); its OnKillActive
// does a pending render and stops the timer; its OnHScroll marks a render pending (a page's
// override calls it); the end of OnInitDialog calls AutoRenderAtSetUp(). Render() writes the
// controls, runs the step and shows it.

#include "app/views/CStaticBmpView.h"
#include "app/views/IViewHost.h"
#include "app/wizard/CCorvelPropertySheet.h"

class CBmpImage;
class CMinutiaeTemplate;
class GenerationEngine;

// Control ids shared by the pages.
inline constexpr int kIdView = 1064;
inline constexpr int kIdInstruction = 1074;
inline constexpr int kIdViewFullSize = 1173;
inline constexpr int kIdViewMinutiae = 1175;
inline constexpr int kIdAutoRender = 1007;
inline constexpr int kIdViewOriginal = 1176;
inline constexpr int kIdViewOriginalRender = 1110;  // "View &original" of steps 4 and 8

// Dialog-unit size of every page.
inline constexpr int kPageWidth = 300;
inline constexpr int kPageHeight = 286;

struct SWizardPageOptions {
    int step = 0;              // 1 .. 10
    bool maskOverlay = false;  // the view's overlay is the engine's mask
    bool zoom = false;         // a click opens the full-size popup
};

// The canvas border in pixels: the display crop that shows the output area.
int CanvasBorder();

class CWizardPage : public CPropertyPage, public IBmpViewHost {
  public:
    CWizardPage(const DialogTemplate& tpl, SWizardPageOptions options);
    ~CWizardPage() override;

    int Step() const { return options.step; }
    CStaticBmpView* View() const { return view; }
    static GenerationEngine& Engine();
    static CCorvelPropertySheet* Sheet() { return GetCurrentPropertySheet(); }
    // Posted to the current sheet (nothing outside a run).
    static void SetWizardButtons(unsigned flags);

    // Handlers of the view options.
    virtual void OnBnClickedViewFullSize();
    virtual void OnBnClickedViewMinutiae();
    // The step action and the pass-through (pages that bound them with BindAction).
    void OnBnClickedAction();
    void OnBnClickedViewOriginal();
    // The step's pass-through run and its image shown.
    void RunPassThrough();
    // The step image copied into the view (which repaints).
    void ShowStepImage();

    // Auto render.
    void Render();
    void OnBnClickedAutoRender();
    void StartAutoRender();
    void StopAutoRender();
    void MarkRenderPending() { renderPending = 1; }
    void AutoRenderAtSetUp();
    int autoRender = 1;
    int renderPending = 0;

    bool OnSetActive() override;
    bool OnKillActive() override;

  protected:
    void OnHScroll(CSliderCtrl* slider, int code) override;
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnTimer(int id) override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;

    // The engine template "View minutiae" shows; null when the page has no such box.
    virtual CMinutiaeTemplate* EngineTemplate() { return nullptr; }
    // The controls into the engine fields, the step's operation, and its output image.
    virtual void WriteControls() {}
    virtual void RunStep(bool skip) { (void)skip; }
    virtual const CBmpImage* StepImage() { return nullptr; }

    // Binds the action button (Apply, Generate; waitCursor off for Render) and "View &original".
    void BindAction(int actionId, int originalId, bool waitCursor = true);
    void EnableAutoRender(int checkId, int renderId, int originalId);

    SWizardPageOptions options;
    CStaticBmpView* view = nullptr;

  private:
    int actionId = 0;
    int originalId = 0;
    bool actionWaitCursor = true;
    int autoRenderCheckId = 0;
    int renderId = 0;
};
