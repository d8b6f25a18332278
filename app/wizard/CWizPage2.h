#pragma once

#include <functional>

#include "app/wizard/CWizardPage.h"

class RidgePatternGenerator;

// Step 3: the ridge period (with a stripe preview), the seeds and pores, and the ridge pattern
// grown with a live image and a Stop button; the sheet is locked while it grows.
class CWizPage2 : public CWizardPage {
  public:
    CWizPage2();

    void GenerateSeeds();
    void RegenerateSeeds() {
        GenerateSeeds();
        EnableControls();
    }
    void EnableControls();
    void UpdateDensity(bool regenerate);
    static bool RidgeProgressCallback(RidgePatternGenerator* generator, void* page);
    bool OnRidgeProgress(RidgePatternGenerator* generator);
    void OnBnClickedStartRidgeGeneration();
    void OnBnClickedStop() { stopRequested = true; }
    void OnBnClickedAddPores();
    void OnBnClickedViewFullSize() override;
    bool OnSetActive() override;

    CStaticBmpView* Preview() const { return preview; }
    bool Growing() const { return growing; }

    // Called after each growth pass, after the waiting messages were handled (tests).
    std::function<void(int pass)> progressHook;

    static constexpr int kIdCopyAndPause = 1036;
    static constexpr int kIdSeeds = 1100;
    static constexpr int kIdStop = 1167;
    static constexpr int kIdStart = 1161;
    static constexpr int kIdDensity = 1112;
    static constexpr int kIdPreview = 1111;
    static constexpr int kIdPores = 1018;

    int previewHeight = 0;
    bool stopRequested = false;
    bool ridgesGenerated = false;

  protected:
    bool OnInitDialog() override;
    void OnHScroll(CSliderCtrl* slider, int code) override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;
    CMinutiaeTemplate* EngineTemplate() override;

  private:
    CStaticBmpView* preview = nullptr;
    bool growing = false;
    int passes = 0;
};
