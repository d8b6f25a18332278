#pragma once

#include "batch/paramfiles/SDatabaseSettings.h"
#include "platform/ui/Dialog.h"

// The advanced options of a database: steps to skip, forced singular points, the seed and
// quality probabilities, the extra outputs and the keeping of external minutiae.
class CAdvancedOptDlg : public CDialog {
  public:
    explicit CAdvancedOptDlg(QWidget* parent = nullptr);

    // The settings; changed only by OK. "Force singularities" is off at every opening and its
    // state at OK is kept in forceSingularities.
    SAdvancedOptions options;

    void OnBnClickedForceSingularities();
    void OnBnClickedHighSeedProb();
    void OnBnClickedVeryLowQuality();

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnOK() override;

  private:
    SAdvancedOptions working;  // what the controls show while the dialog is open
};
