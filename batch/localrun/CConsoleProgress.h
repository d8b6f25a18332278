#pragma once

#include <cstdio>
#include <string>

#include "batch/params/IBatchProgress.h"

class CBatchFingGenParams;

// The progress of a run without a window: one line "Impression %d/%d : %s" per step on a stream;
// questions take the answers given at construction.
class CConsoleProgress : public IBatchProgress {
  public:
    explicit CConsoleProgress(const CBatchFingGenParams& params, std::FILE* out = stdout,
                              bool overwrite = false,
                              ESaveFailureAnswer onSaveFailure = ESaveFailureAnswer::kIgnore);

    void SetParams(const CBatchFingGenParams& params_) { params = &params_; }
    void StepProgress(const std::string& text, bool refreshFreeSpace) override;
    bool AskYesNo(const std::string& text) override;
    ESaveFailureAnswer AskAbortRetryIgnore(const std::string& text) override;

  private:
    const CBatchFingGenParams* params;
    std::FILE* out;
    bool overwrite;
    ESaveFailureAnswer onSaveFailure;
};
