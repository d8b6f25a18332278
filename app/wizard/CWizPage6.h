/*
 * Declares the page that turns two sliders into a shift and gives the base class the hooks it
 * calls for Apply and View original.
 */
#pragma once

#include "app/wizard/CWizardPage.h"

// Step 5: the finger's contact region moved on the sensor.
class CWizPage6 : public CWizardPage {
  public:
    CWizPage6();

    bool OnSetActive() override;

    static constexpr int kIdShiftX = 1170;
    static constexpr int kIdShiftY = 1171;
    static constexpr int kIdApply = 1003;

  protected:
    bool OnInitDialog() override;
    CMinutiaeTemplate* EngineTemplate() override;
    void WriteControls() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;
};
