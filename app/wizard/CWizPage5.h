#pragma once

#include <QPoint>

#include "app/wizard/CWizardPage.h"

// Step 9: a global rotation and translation about a centre set by a click in the view.
class CWizPage5 : public CWizardPage {
  public:
    CWizPage5();

    bool OnSetActive() override;
    void OnSetRotationCenter(int x, int y);

    static constexpr int kIdTranslationY = 1171;
    static constexpr int kIdTranslationX = 1170;
    static constexpr int kIdRotation = 1113;
    static constexpr int kIdApply = 1003;

    // Image pixels; kept across activations.
    QPoint rotationCenter;

  protected:
    bool OnInitDialog() override;
    void OnHScroll(CSliderCtrl* slider, int code) override;
    void OnVScroll(CSliderCtrl* slider, int code) override;
    void OnViewLeftClick(CStaticBmpView& view, int x, int y) override;
    void DrawOverlay(CStaticBmpView& view, QPainter& painter, const RECT& paint) override;
    CMinutiaeTemplate* EngineTemplate() override;
    void WriteControls() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;

  private:
    void UpdateMarker();
};
