/*
 * Shows the progress of a database run and puts its questions to the user. The run announces its
 * first finger and each new one, then reports steps through StepProgress, which refreshes the
 * window from those numbers and from the parameter block it shares with the run. StepProgress also
 * pumps the waiting messages, so a button handler can run in the middle of a step. Until the
 * window is created, steps go to the console and the other updates do nothing. A confirmed Abort
 * closes the logs and ends the process instead of returning to the run.
 */
#include "batch/progressdlg/CBatchProgressDlg.h"

#include <cstdio>
#include <optional>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/progressdlg/ProgressTexts.h"
#include "batch/serverlog/CServerConnectionLog.h"
#include "platform/system/SystemServices.h"

namespace {

enum : int {
    // The ids tie the entries of kItems to the handlers and updates below.
    kIdAbort = 1001,
    kIdLowPriority = 1020,
    kIdClients = 1032,
    kIdStep = 1045,
    kIdTimeLeft = 1061,
    kIdFingerCount = 1065,
    kIdFingerBar = 1066,
    kIdFreeSpace = 1068,
    kIdImpressionCount = 1080,
    kIdImpressionBar = 1081,
    kIdMinimize = 1094,
    kIdOutputDir = 1102,
    kIdTimeElapsed = 1168,
};

// The texts here stay until an update replaces them; the client line keeps its own unless the run
// is in client mode or SetClientsText is called. The id -1 marks the lines that are not addressed
// later.
constexpr DlgItem kItems[] = {
    {kIdFingerBar, CtlKind::Progress, "", 7, 7, 158, 14, PBS_SMOOTH | WS_BORDER},
    {kIdFingerCount, CtlKind::Static, "...", 168, 10, 96, 8},
    {kIdImpressionBar, CtlKind::Progress, "", 7, 26, 158, 14, PBS_SMOOTH | WS_BORDER},
    {kIdImpressionCount, CtlKind::Static, "...", 168, 29, 96, 8},
    {kIdStep, CtlKind::Static, "...", 7, 46, 256, 8},
    {-1, CtlKind::EtchedLine, "", 7, 60, 256, 1},
    {kIdOutputDir, CtlKind::Static, "Output directory:", 7, 66, 256, 8},
    {kIdFreeSpace, CtlKind::Static, "Free disk space:", 7, 79, 256, 8},
    {kIdTimeElapsed, CtlKind::Static, "Time elapsed:", 7, 92, 256, 8},
    {kIdTimeLeft, CtlKind::Static, "Estimated time left:", 7, 105, 256, 8},
    {kIdClients, CtlKind::Static, "Clients: <Not running in server mode>", 7, 118, 256, 8},
    {-1, CtlKind::EtchedLine, "", 7, 133, 256, 1},
    {kIdLowPriority, CtlKind::CheckBox, "Low process priority", 7, 140, 132, 10},
    {kIdMinimize, CtlKind::PushButton, "Minimize", 147, 137, 53, 14},
    {kIdAbort, CtlKind::PushButton, "Abort", 210, 137, 53, 14},
};
// The size repeats the left margin of 7 at the right and the bottom: 210 + 53 + 7 = 270 and 137 +
// 14 + 7 = 158.
constexpr DialogTemplate kTemplate{202, "Batch fingerprint generation", 270, 158, kItems};

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Keeps only a pointer to the parameters, which must stay valid as long as the dialog uses them.
CBatchProgressDlg::CBatchProgressDlg(CBatchFingGenParams* params_, QWidget* parent, bool lowPriority_)
    : CDialog(kTemplate, parent), params(params_), lowPriority(lowPriority_) {
    OnClicked(kIdAbort, [this] { OnBnClickedAbort(); });
    OnClicked(kIdMinimize, [this] { OnBnClickedMinimize(); });
    OnClicked(kIdLowPriority, [this] { OnBnClickedLowPriority(); });
}

bool CBatchProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The bar ranges are taken once, here, so the finger and impression counts must be set before
    // the window is created.
    Item<CProgressCtrl>(kIdFingerBar)->SetRange32(0, params->block.numFingers);
    Item<CProgressCtrl>(kIdImpressionBar)->SetRange32(0, params->block.numImpressions);
    SetDlgItemText(kIdOutputDir, Q("Output directory: " + params->GetOutputDirectory()));
    startTime = std::chrono::system_clock::now();
    UpdateFreeDiskSpace();
    // With the initial counters, 0 - 1 is below 1, so this shows the "please wait" texts.
    UpdateTimes();
    if (params->IsClientMode())
        SetDlgItemText(kIdClients, "Running in Client Mode");
    // The box is ticked first and the priority then set from it, so that both agree. Without the
    // option the priority is left alone.
    if (lowPriority) {
        CheckDlgButton(kIdLowPriority, BST_CHECKED);
        (void)SetLowProcessPriority(IsDlgButtonChecked(kIdLowPriority) == BST_CHECKED);
    }
    return true;
}

void CBatchProgressDlg::StepProgress(const std::string& text, bool refreshFreeSpace) {
    const SBatchParameterBlock& b = params->block;
    if (!IsCreated()) {
        std::printf("Impression %d/%d : %s\n", b.currentImpression, b.numImpressions, text.c_str());
        return;
    }
    SetDlgItemText(kIdStep, Q(text));
    Item<CProgressCtrl>(kIdFingerBar)->SetPos(fingerInProgress);
    SetDlgItemText(kIdFingerCount, QString("Finger %1/%2").arg(fingerInProgress).arg(b.numFingers));
    Item<CProgressCtrl>(kIdImpressionBar)->SetPos(b.currentImpression);
    SetDlgItemText(kIdImpressionCount,
                   QString("Impression %1/%2").arg(b.currentImpression).arg(b.numImpressions));
    UpdateTimes();
    // The caller decides when the disk is queried, so not every step pays for it.
    if (refreshFreeSpace)
        UpdateFreeDiskSpace();
    // Keeps the window drawn and its buttons working while the run is busy. Handlers run inside
    // this call, so an Abort may end the process before it returns.
    PumpWaitingMessages();
}

bool CBatchProgressDlg::AskYesNo(const std::string& text) {
    return AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

IBatchProgress::ESaveFailureAnswer CBatchProgressDlg::AskAbortRetryIgnore(const std::string& text) {
    switch (AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR)) {
        case IDRETRY:
            return ESaveFailureAnswer::kRetry;
        case IDIGNORE:
            return ESaveFailureAnswer::kIgnore;
        // Any answer but Retry or Ignore counts as Abort.
        default:
            return ESaveFailureAnswer::kAbort;
    }
}

void CBatchProgressDlg::UpdateTimes() {
    if (!IsCreated())
        return;
    // The current finger is still being made, so the difference counts the finished ones: first
    // finger 1 and finger 5 in progress make 4.
    const int done = fingerInProgress - firstFinger;
    // Before the first finger is finished there is nothing to estimate from, and RemainingSeconds
    // would divide by zero.
    if (done <= 0) {
        SetDlgItemText(kIdTimeElapsed, "Time elapsed: ...please wait...");
        SetDlgItemText(kIdTimeLeft, "Estimated time left: ...please wait...");
        return;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - startTime);
    const int elapsed = static_cast<int>(seconds.count());
    SetDlgItemText(kIdTimeElapsed, Q(DurationText("Time elapsed: ", elapsed)));
    SetDlgItemText(kIdTimeLeft,
                   Q(DurationText("Estimated time left: ", RemainingSeconds(elapsed, params->block.numFingers,
                                                                            fingerInProgress, done))));
}

void CBatchProgressDlg::UpdateFreeDiskSpace() {
    if (!IsCreated())
        return;
    // An empty output directory stands for the current one, which needs a name for the query.
    const std::string folder = params->GetOutputDirectory().empty() ? "." : params->GetOutputDirectory();
    const std::optional<uint64_t> bytes = FreeDiskSpace(folder);
    if (!bytes) {
        SetDlgItemText(kIdFreeSpace, "Free disk space: unknown");
        return;
    }
    SetDlgItemText(kIdFreeSpace, Q("Free disk space: " + FreeSpaceText(*bytes)));
}

void CBatchProgressDlg::SetClientsText(const std::string& text) {
    if (IsCreated())
        SetDlgItemText(kIdClients, Q(text));
}

// Any answer but Yes goes back to the message pump and the run continues. After Yes the line has
// to reach the log before it is closed, and both logs are closed before the process ends.
void CBatchProgressDlg::OnBnClickedAbort() {
    if (AfxMessageBox("Do you really want to abort the fingerprint database generation?",
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    params->WriteLog("\n***Aborted by user***\n");
    params->CloseLog();
    g_ServerConnectionLog.Close();
    EndProcess(0);
}

// Virtual, so a derived class can replace the exit; OnBnClickedAbort then returns to the run with
// the logs already closed.
void CBatchProgressDlg::EndProcess(int code) {
    ExitProcessNow(code);
}

void CBatchProgressDlg::OnBnClickedMinimize() {
    // With a parent, its top-level window is minimized instead of this dialog; without one the
    // dialog minimizes itself.
    QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (main != nullptr)
        main->showMinimized();
    else
        showMinimized();
}

// Works in both directions, as the priority follows the present state of the box. The result is
// dropped, so a refused change is not shown.
void CBatchProgressDlg::OnBnClickedLowPriority() {
    (void)SetLowProcessPriority(IsDlgButtonChecked(kIdLowPriority) == BST_CHECKED);
}
