#include "batch/dbdialog/DatabaseRun.h"

#include "batch/localrun/LocalRun.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "batch/params/IBatchProgress.h"
#include "batch/server/CJobServer.h"
#include "engine/core/GenerationEngine.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"

namespace {

// The run's questions as message boxes; every step lets the windows go on.
class CDialogRunProgress : public IBatchProgress {
  public:
    void StepProgress(const std::string&, bool) override { PumpWaitingMessages(); }
    bool AskYesNo(const std::string& text) override {
        return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
    }
    ESaveFailureAnswer AskAbortRetryIgnore(const std::string& text) override {
        switch (AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR)) {
            case IDRETRY:
                return ESaveFailureAnswer::kRetry;
            case IDIGNORE:
                return ESaveFailureAnswer::kIgnore;
            default:
                return ESaveFailureAnswer::kAbort;
        }
    }
};

void RunLocally(CBatchFingGenParams& params, const SDatabaseSettings& settings, QWidget*) {
    SLocalRunOptions options;
    options.areaIndex = settings.sensorArea;
    options.resolutionIndex = settings.resolutionIndex;
    options.startFinger = settings.startFinger;
    options.productVersion = ProductVersion();
    GenerationEngine engine;  // its own, so the run leaves the wizard's engine as it was
    CDialogRunProgress progress;
    std::string error;
    if (!RunLocalDatabase(params, engine, options, progress, error)) {
        AfxMessageBox(error, MB_ICONERROR);
    }
}

constexpr int kServerPollMs = 100;

void RunAsServer(CBatchFingGenParams& params, const SDatabaseSettings& settings, QWidget*) {
    const std::string logPath = LocalRunLogPath(params);
    // The header as a local run writes it; the server appends the jobs' lines.
    if (settings.startFinger == 1) {
        if (!params.OpenLog(logPath, ProductVersion())) {
            AfxMessageBox("Cannot create the log file " + logPath, MB_ICONERROR);
            return;
        }
        params.CloseLog();
    }
    SJobServerSettings server;
    server.port = static_cast<uint16_t>(settings.serverPort);
    server.productVersion = ProductVersion();
    server.geometry = {settings.sensorArea, settings.resolutionIndex};
    server.block = params.block;
    server.outputDirectory = params.GetOutputDirectory();
    server.logPath = logPath;
    server.startFinger = settings.startFinger;
    server.fingerSeed = FingerSeed;
    CJobServer jobs(server);
    std::string error;
    if (!jobs.Start(&error)) {
        AfxMessageBox(error, MB_ICONERROR);
        return;
    }
    while (!jobs.WaitUntilFinished(kServerPollMs)) {
        PumpWaitingMessages();
    }
    jobs.Stop();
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
    if (run) {
        run(params, settings, parent);
    }
}

int RunCreateFingerprintDatabase(QWidget* parent, const SDatabaseRunners& runners,
                                 SDatabaseDialogFolders folders) {
    CCreateFingerprintDbDlg dialog(parent, std::move(folders));
    const int result = dialog.DoModal();
    if (result == IDOK) {
        StartDatabaseRun(dialog.settings, parent, runners);
    }
    return result;
}
