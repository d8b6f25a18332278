#pragma once

#include <QPointer>
#include <QString>

#include <optional>
#include <string>

#include "batch/dbdialog/CDistributionParametersDlg.h"
#include "batch/paramfiles/SDatabaseSettings.h"
#include "platform/ui/Dialog.h"

// Where the dialog finds its files: the per-user data folder (default parameter file) and the
// program folder (fallback default file, distribution configurations).
struct SDatabaseDialogFolders {
    std::string userDataFolder;
    std::string programFolder;
};
SDatabaseDialogFolders SystemDatabaseDialogFolders();

// Where a user sets up a fingerprint database: sensor and output, generation, distributions,
// advanced options, server mode, and the parameter files that keep them. Start validates
// everything and closes with OK; the caller then runs the database.
class CCreateFingerprintDbDlg : public CDialog {
  public:
    explicit CCreateFingerprintDbDlg(QWidget* parent = nullptr,
                                     SDatabaseDialogFolders folders = SystemDatabaseDialogFolders());

    SDatabaseSettings settings;

    // Validates the controls first; false only when a valid set could not be written.
    bool SaveParameters(const std::string& path);
    // False, changing nothing, when the file cannot be read whole; the controls show the result.
    bool LoadParameters(const std::string& path);
    std::string GetDefaultParametersPath() const;
    std::string GetFallbackParametersPath() const;

    void UpdateControls();
    CDistributionParametersDlg* Panel() const { return panel; }

    void OnBnClickedOk();
    void OnBnClickedBrowse();
    void OnBnClickedAdvanced();
    void OnBnClickedLoad();
    void OnBnClickedSaveAs();
    void OnBnClickedSaveAsDefault();
    void OnBnClickedServerMode();
    void OnBnClickedResample();
    void OnBnClickedFingersPerSubdir();
    void OnBnClickedSaveIso();
    void OnSettingChanged();
    void OnCbnSelchangeDistribution();
    void OnBnClickedSetAllDistributions();
    void OnBnClickedSaveDistConfig();

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnHScroll(CSliderCtrl* slider, int code) override;

  private:
    void FillCombos();
    void SetRanges();
    void ValidateRead(CDataExchange& dx);
    bool ReadAndValidate();
    int Message(const std::string& text, unsigned flags);
    // A parameter or configuration file from an open or save-as dialog; none when cancelled.
    std::optional<QString> AskFile(bool open, const char* defaultExt, const char* filter);
    void BindPanel();
    void UpdateServerModeStates();

    SDatabaseDialogFolders folders;
    QPointer<CDistributionParametersDlg> panel;
    int busy = 0;  // validation or a message box running: focus changes are not the user's
};
