#pragma once

#include "app/wizard/CWizardPage.h"

// Step 4: permanent scratches on the ridge pattern, rendered by itself with auto render.
class CWizPage9 : public CWizardPage {
  public:
    CWizPage9();

    bool OnSetActive() override;

    static constexpr int kIdNoise = 1095;  // hidden, never read
    static constexpr int kIdScratches = 1096;
    static constexpr int kIdRender = 1108;

  protected:
    bool OnInitDialog() override;
    CMinutiaeTemplate* EngineTemplate() override;
    void WriteControls() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;
};
