#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "batch/params/IBatchProgress.h"
#include "platform/ui/Dialog.h"

class CBatchFingGenParams;

// The modeless window of a database run: finger and impression bars and counters, the step,
// the output folder and its free space, elapsed and remaining time, the client line, Low
// priority, Minimize and Abort. Without a window (never created) its progress is a console line.
class CBatchProgressDlg : public CDialog, public IBatchProgress {
  public:
    CBatchProgressDlg(CBatchFingGenParams* params, QWidget* parent, bool lowPriority);

    void SetParams(CBatchFingGenParams* params_) { params = params_; }

    // A local run: the time estimate counts from its first finger.
    void BeginRun(int32_t startFinger) override { firstFinger = startFinger; }
    void BeginFinger(int32_t fid) override { fingerInProgress = fid; }
    void StepProgress(const std::string& text, bool refreshFreeSpace) override;
    bool AskYesNo(const std::string& text) override;
    ESaveFailureAnswer AskAbortRetryIgnore(const std::string& text) override;

    void UpdateTimes();
    void UpdateFreeDiskSpace();
    // The client line (a server shows its clients here).
    void SetClientsText(const std::string& text);

    void OnBnClickedAbort();
    void OnBnClickedMinimize();
    void OnBnClickedLowPriority();

    int fingerInProgress = 0;
    int firstFinger = 1;
    std::chrono::system_clock::time_point startTime;

  protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // Ends the process after a confirmed Abort.
    virtual void EndProcess(int code);

  private:
    CBatchFingGenParams* params;
    bool lowPriority;
};
