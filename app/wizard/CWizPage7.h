#pragma once

#include "app/wizard/CWizardPage.h"

class CStaticBmpViewEllipse;

// Step 7: skin distortion about the contact ellipse, which the user drags in the view; the
// ring around it shows how far the distortion reaches.
class CWizPage7 : public CWizardPage {
  public:
    // Writes the distortion defaults into the engine: the contact ellipse centred on the canvas.
    CWizPage7();

    bool OnSetActive() override;
    // The sliders into the engine's distortion fields, about the ellipse's centre.
    void ReadParameters();
    void OnBnClickedApply();
    CStaticBmpViewEllipse* EllipseView() const { return ellipseView; }

    static constexpr int kIdShowRegion = 1126;
    static constexpr int kIdTranslationY = 1171;
    static constexpr int kIdTranslationX = 1170;
    static constexpr int kIdElasticity = 1128;
    static constexpr int kIdRotation = 1113;
    static constexpr int kIdApply = 1003;

  protected:
    bool OnInitDialog() override;
    void OnHScroll(CSliderCtrl* slider, int code) override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;
    void OnEllipseChanged(CStaticBmpViewEllipse& view) override;
    void DrawOverlay(CStaticBmpView& view, QPainter& painter, const RECT& paint) override;
    CMinutiaeTemplate* EngineTemplate() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;

  private:
    void ShowRegion();
    CStaticBmpViewEllipse* ellipseView = nullptr;
};
