/*
 * Declares the page that offers one signed level for pressure and dryness.
 */
#pragma once

#include "app/wizard/CWizardPage.h"

// Step 6: pressure and dryness, thicker or thinner ridges.
class CWizPage4 : public CWizardPage {
  public:
    CWizPage4();

    bool OnSetActive() override;

    // Control ids need to be unique only within a page: steps 3 and 8 both use 1100.
    static constexpr int kIdLevel = 1104;
    static constexpr int kIdApply = 1004;

  protected:
    bool OnInitDialog() override;
    CMinutiaeTemplate* EngineTemplate() override;
    void WriteControls() override;
    void RunStep(bool skip) override;
    const CBmpImage* StepImage() override;
};
