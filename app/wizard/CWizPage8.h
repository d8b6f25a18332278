#pragma once

#include "app/wizard/CWizardPage.h"

// Step 1: the fingerprint mask from four semi-axes, or a random shape for a finger.
class CWizPage8 : public CWizardPage {
  public:
    CWizPage8();

    void GenerateMask();
    void OnBnClickedGenerate();
    bool OnSetActive() override;

    static constexpr int kIdBottom = 1144;
    static constexpr int kIdTop = 1143;
    static constexpr int kIdLeft = 1142;
    static constexpr int kIdRight = 1141;
    static constexpr int kIdFinger = 1024;
    static constexpr int kIdGenerate = 1106;

  protected:
    bool OnInitDialog() override;
    void OnHScroll(CSliderCtrl* slider, int code) override;
};
