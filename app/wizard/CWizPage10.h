#pragma once

#include "app/wizard/CWizardPage.h"

// Step 10: background, contrast and gamma, computed on every activation and change.
class CWizPage10 : public CWizardPage {
  public:
    // Clears the crop and resampling a database run may have left in the engine: the wizard
    // always finishes at the output size.
    CWizPage10();

    bool OnSetActive() override;
    void ApplyBackground();

    static constexpr int kIdBackgroundNoise = 1146;
    static constexpr int kIdBackground = 1010;
    static constexpr int kIdContrast = 1035;
    static constexpr int kIdGamma = 1036;
    static constexpr int kIdGenerate = 1069;

  protected:
    bool OnInitDialog() override;
    void OnHScroll(CSliderCtrl* slider, int code) override;
    CMinutiaeTemplate* EngineTemplate() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;
};
