#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/maindlg/CMainButtonState.h"
#include "batch/dbdialog/DatabaseRun.h"
#include "platform/ui/Dialog.h"

class CBmpImage;
class CMinutiaeTemplate;
class CStaticBmpView;
class CCorvelDlg;

// How client mode is started: from the button (no automatic connection) or the command line.
struct SClientModeStart {
    bool autoConnect = false;
    std::string server;
    int port = 0;
    bool lowPriority = false;
};

// What the main dialog starts but does not own. Each hook may be left empty (the button then
// does nothing).
struct SCorvelDlgHooks {
    // "&Generate...": the sensor-area dialog and the wizard; the result goes back through
    // ShowFingerprint or ClearFingerprint.
    std::function<void(CCorvelDlg&)> generate;
    // "Create &database...": the database dialog, which runs one of the runners after Start
    // (RunCreateFingerprintDatabase unless replaced). The main dialog hands it the runners
    // wrapped so that Generate, Create database and Client mode stay disabled while they run.
    std::function<int(QWidget* parent, const SDatabaseRunners& runners)> databaseDialog;
    SDatabaseRunners databaseRunners = DefaultDatabaseRunners();
    // The client-mode dialog for a start; the main dialog shows it modeless, with every
    // button disabled, until it finishes (QDialog::finished) or is destroyed.
    std::function<std::unique_ptr<QDialog>(const SClientModeStart&)> makeClientDialog;
    // Runs once after the dialog has opened (posted from its initialisation): the command line.
    std::function<void(CCorvelDlg&)> startFromCommandLine;
};

// The main dialog: starts the wizard, the database dialog and client mode, shows the last
// fingerprint finished in the wizard with its minutiae and copies or saves it and its
// template. Exit, Escape and the close box end it with IDOK (closing a running client-mode
// dialog too).
//
//   CCorvelDlg dlg(ProductVersion(), hooks);
//   dlg.DoModal();
class CCorvelDlg : public CDialog {
  public:
    explicit CCorvelDlg(std::string productVersion, SCorvelDlgHooks hooks = {}, QWidget* parent = nullptr);
    ~CCorvelDlg() override;

    // The fingerprint view (null until the dialog has been created).
    CStaticBmpView* ImageView() const;
    bool ImageValid() const { return buttons.ImageValid(); }
    void SetImageValid(bool valid);
    // The finished fingerprint with tpl drawn over it (and saved by Save template); the image
    // and template buttons become usable.
    void ShowFingerprint(const CBmpImage& image, CMinutiaeTemplate* tpl);
    // A white image of width x height with tpl (usually emptied) over it; the image and
    // template buttons are disabled.
    void ClearFingerprint(int width, int height, CMinutiaeTemplate* tpl);

    // Runs the client-mode dialog until it ends, every button disabled meanwhile.
    void StartClientMode(bool autoConnect, const std::string& server, int port, bool lowPriority);
    QDialog* ClientDialog() const { return clientDialog; }

    // Generate, Create database and Client mode stay disabled while one lives.
    class CDatabaseRunScope {
      public:
        explicit CDatabaseRunScope(CCorvelDlg& dlg);
        ~CDatabaseRunScope();
        CDatabaseRunScope(const CDatabaseRunScope&) = delete;
        CDatabaseRunScope& operator=(const CDatabaseRunScope&) = delete;

      private:
        CCorvelDlg& dlg;
    };

    const CMainButtonState& ButtonState() const { return buttons; }
    void ShowAboutBox();
    const std::string& ProductVersionText() const { return productVersion; }

    // The runners with the run guard around each.
    SDatabaseRunners GuardedDatabaseRunners(const SDatabaseRunners& runners);

  protected:
    bool OnInitDialog() override;
    void OnOK() override { OnClose(); }
    void OnCancel() override { OnClose(); }
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;
    virtual void RunCreateDatabaseDialog();

  private:
    void OnClose();
    void OnBnClickedGenerate();
    void OnBnClickedCopyImage();
    void OnBnClickedSaveImage();
    void OnBnClickedSaveTemplate();
    void OnBnClickedClientMode();
    void OnStartFromCommandLine();
    void UpdateButtons();

    std::string productVersion;
    SCorvelDlgHooks hooks;
    CMainButtonState buttons;
    QDialog* clientDialog = nullptr;
};
