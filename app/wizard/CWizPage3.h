#pragma once

#include "app/wizard/CWizardPage.h"

// Step 8: noise and rendering of the grey-level ridges, rendered by itself with auto render.
class CWizPage3 : public CWizardPage {
  public:
    CWizPage3();

    bool OnSetActive() override;
    void OnBnClickedCopy();

    static constexpr int kIdCopy = 1038;
    static constexpr int kIdRender = 1108;
    static constexpr int kIdScratches = 1096;
    static constexpr int kIdProminence = 1098;
    static constexpr int kIdValleyNoise = 1100;
    static constexpr int kIdRidgeNoise = 1095;

  protected:
    bool OnInitDialog() override;
    CMinutiaeTemplate* EngineTemplate() override;
    void WriteControls() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;
};
