#pragma once

#include <cstdint>
#include <string>

// What the finger driver shows its user and asks of them: the progress window, or a console or
// a test answering by script.
class IBatchProgress {
  public:
    enum class ESaveFailureAnswer { kAbort, kRetry, kIgnore };

    virtual ~IBatchProgress() = default;
    // A run of fingers from startFinger on begins; then each finger.
    virtual void BeginRun(int32_t startFinger) { (void)startFinger; }
    virtual void BeginFinger(int32_t fid) { (void)fid; }
    // A generation step begins; refreshFreeSpace at the saving step.
    virtual void StepProgress(const std::string& text, bool refreshFreeSpace) = 0;
    // A question with Yes and No and the question icon; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // An error with Abort, Retry and Ignore and the error icon.
    virtual ESaveFailureAnswer AskAbortRetryIgnore(const std::string& text) = 0;
};
