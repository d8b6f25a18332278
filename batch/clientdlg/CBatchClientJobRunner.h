#pragma once

#include <memory>

#include "batch/clientdlg/CClientModeDialog.h"

class CBatchProgressDlg;

// The jobs of a client connection run by the finger driver, with the batch progress window
// from the first job to the end of the connection.
class CBatchClientJobRunner : public IClientJobRunner {
  public:
    CBatchClientJobRunner();
    ~CBatchClientJobRunner() override;

    void BeginJob(QWidget* owner, bool lowPriority, CBatchFingGenParams& params, int32_t finger) override;
    void GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine, int32_t seed,
                        int32_t finger) override;
    void EndJobs() override;

    CBatchProgressDlg* ProgressWindow() const { return progress.get(); }

  private:
    std::unique_ptr<CBatchProgressDlg> progress;
};
