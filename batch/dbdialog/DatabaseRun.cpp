/*
 * Turns the settings confirmed in the database dialog into a generation run. The settings first
 * fill a parameter set, and only if that succeeds does the runner for local or server mode get it.
 * Each default runner does its whole run within one call, with a progress window of its own, and
 * reports a failure in a message box. The runners are passed in as functions, so a caller can put
 * others in their place.
 */
#include "batch/dbdialog/DatabaseRun.h"

#include "batch/localrun/LocalRun.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/IBatchProgress.h"
#include "batch/progressdlg/CBatchProgressDlg.h"
#include "batch/server/ServerRun.h"
#include "engine/core/GenerationEngine.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"

namespace {

// The run's progress in its window, which also shows the finger being made.
class CRunProgress : public IBatchProgress {
  public:
    CRunProgress(CBatchProgressDlg& window_, const CBatchFingGenParams& params_)
        : window(window_), params(params_) {}
    void StepProgress(const std::string& text, bool refreshFreeSpace) override {
        // The finger number is copied before the step is passed on, so the window already has the
        // current finger when it handles the text.
        window.fingerInProgress = params.block.currentFinger;
        window.StepProgress(text, refreshFreeSpace);
    }
    bool AskYesNo(const std::string& text) override { return window.AskYesNo(text); }
    ESaveFailureAnswer AskAbortRetryIgnore(const std::string& text) override {
        return window.AskAbortRetryIgnore(text);
    }

  private:
    CBatchProgressDlg& window;
    const CBatchFingGenParams& params;
};

// Sets both finger numbers before creating the window, so they are in place when it first appears.
void ShowProgressWindow(CBatchProgressDlg& window, int32_t startFinger, QWidget* parent) {
    window.firstFinger = startFinger;
    window.fingerInProgress = startFinger;
    window.Create(parent);
    window.ShowWindow(true);
}

void RunLocally(CBatchFingGenParams& params, const SDatabaseSettings& settings, QWidget* parent) {
    SLocalRunOptions options;
    options.areaIndex = settings.sensorArea;
    options.resolutionIndex = settings.resolutionIndex;
    options.startFinger = settings.startFinger;
    GenerationEngine engine;  // its own, so the run leaves the wizard's engine as it was
    CBatchProgressDlg window(&params, parent, false);
    ShowProgressWindow(window, settings.startFinger, parent);
    CRunProgress progress(window, params);
    std::string error;
    const bool ran = RunLocalDatabase(params, engine, options, progress, error);
    // The progress window goes first, so an error message is not shown beside the progress of a
    // run that has ended.
    window.ShowWindow(false);
    if (!ran) {
        AfxMessageBox(error, MB_ICONERROR);
    }
}

constexpr int kServerPollMs = 100;

void RunAsServer(CBatchFingGenParams& params, const SDatabaseSettings& settings, QWidget* parent) {
    SServerRunOptions options;
    options.geometry = {settings.sensorArea, settings.resolutionIndex};
    options.startFinger = settings.startFinger;
    options.port = static_cast<uint16_t>(settings.serverPort);
    options.productVersion = ProductVersion();
    options.pollMs = kServerPollMs;
    CBatchProgressDlg window(&params, parent, false);
    std::string error;
    const bool ran = RunServerMode(
        params, options,
        [&](const SJobServerStatus& status, const std::string& clientsText) {
            // The window is created on the first status report, so a server that fails before
            // reporting shows just the error message.
            if (!window.IsCreated())
                ShowProgressWindow(window, settings.startFinger, parent);
            // Failed fingers count as passed too: with start finger 101, 40 stored and 2 failed,
            // the window gets finger 143.
            window.fingerInProgress = settings.startFinger + status.fingersStored + status.fingersFailed;
            window.SetClientsText(clientsText);
            window.StepProgress(std::to_string(status.fingersStored) + " of " +
                                    std::to_string(status.fingersTotal) + " fingers stored",
                                false);
            return true;
        },
        &error);
    window.ShowWindow(false);
    if (!ran) {
        AfxMessageBox(error, MB_ICONERROR);
    }
}

}  // namespace

SDatabaseRunners DefaultDatabaseRunners() {
    return {RunLocally, RunAsServer};
}

void StartDatabaseRun(const SDatabaseSettings& settings, QWidget* parent, const SDatabaseRunners& runners) {
    CBatchFingGenParams params;
    if (const std::string error = FillBatchParams(settings, params); !error.empty()) {
        AfxMessageBox(error, MB_ICONEXCLAMATION);
        return;
    }
    const DatabaseRunner& run = settings.serverMode != 0 ? runners.server : runners.local;
    // An empty function in the chosen slot means no run; calling it would throw
    // std::bad_function_call.
    if (run) {
        run(params, settings, parent);
    }
}

// The dialog object outlives DoModal, so its settings can still be read after the window has
// closed. The run does not affect the returned code: a failed run still gives IDOK.
int RunCreateFingerprintDatabase(QWidget* parent, const SDatabaseRunners& runners,
                                 SDatabaseDialogFolders folders) {
    CCreateFingerprintDbDlg dialog(parent, std::move(folders));
    const int result = dialog.DoModal();
    if (result == IDOK) {
        StartDatabaseRun(dialog.settings, parent, runners);
    }
    return result;
}
