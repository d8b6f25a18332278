/*
 * Lets the user shape the orientation field through a page that is also the host of its direction
 * view. The view calls back through IDirViewHost when a singularity has moved and when it needs a
 * brush for a block. The selected singularity, the correction levels and two brush tables are page
 * state shared by those callbacks and the control handlers.
 */
#pragma once

#include <QBrush>

#include <array>

#include "app/views/CStaticDirView.h"
#include "app/wizard/CWizardPage.h"

// Step 2: the orientation field from the class, its singularities (dragged in the view), their
// correction levels, the arch curvature and a random perturbation.
class CWizPage1 : public CWizardPage, public IDirViewHost {
  public:
    CWizPage1();
    ~CWizPage1() override;

    void GenerateDirectionalMap();
    void OnCbnSelchangeClass();
    void OnCbnSelchangeSingularity();
    void OnBnClickedGenerate();
    void OnBnClickedViewCorrection();
    void OnBnClickedCopyDirMat() {}
    void OnBnClickedViewFullSize() override;
    void SetClassDefaults(int fClass);
    void ShowClassControls();
    void StoreCorrectionLevels();
    void LoadCorrectionLevels();
    const QBrush* OnGetCorrectionBrush(int row, int column);
    bool OnSetActive() override;

    // The pointer starts out null, so a caller must not rely on it before the view exists.
    CStaticDirView* DirView() const { return dirView; }

    static constexpr int kIdGenerate = 1106;
    static constexpr int kIdClass = 1024;
    static constexpr int kIdViewCorrection = 1023;
    static constexpr int kIdSingularity = 1127;
    static constexpr int kIdLevel1 = 1082;
    static constexpr int kIdLevel2 = 1083;
    static constexpr int kIdLevel1Label = 1084;
    static constexpr int kIdLevel2Label = 1085;
    static constexpr int kIdCorrectionGroup = 1101;
    static constexpr int kIdCopyDirMat = 1037;
    static constexpr int kIdPerturbation = 1053;
    static constexpr int kIdCurvatureGroup = 1006;
    static constexpr int kIdCurvature = 1005;
    static constexpr int kIdDirView = 1052;

    int viewCorrection = 0;
    int selectedSingularity = 0;
    // Eight slots, zeroed on construction; an index has to stay within 0 to 7.
    int correctionLevels[8] = {};
    // One table per sign, each with valid indices 0 to 127, so a correction value must be brought
    // into that range before it picks a brush. Default-constructed QBrush objects paint nothing
    // until they are given a colour.
    std::array<QBrush, 128> positiveCorrectionBrushes;
    std::array<QBrush, 128> negativeCorrectionBrushes;

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnHScroll(CSliderCtrl* slider, int code) override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;
    void OnSingularityMoved(CStaticDirView& view) override;
    const QBrush* GetBlockBrush(CStaticDirView& view, int row, int column) override;

  private:
    void CreateCorrectionBrushes();
    void ReleaseCorrectionBrushes();
    void SetMargins();

    CStaticDirView* dirView = nullptr;
};
