#include "batch/clientdlg/CBatchClientJobRunner.h"

#include "batch/localrun/CConsoleProgress.h"
#include "batch/params/CBatchFingGenParams.h"
#include "platform/system/SystemServices.h"

CBatchClientJobRunner::CBatchClientJobRunner() = default;
CBatchClientJobRunner::~CBatchClientJobRunner() = default;

void CBatchClientJobRunner::BeginJob(QWidget*, bool lowPriority, CBatchFingGenParams& params, int32_t) {
    if (!progress) {
        progress = std::make_unique<CConsoleProgress>(params);
        if (lowPriority)
            SetLowProcessPriority(true);
    } else {
        progress->SetParams(params);
    }
}

void CBatchClientJobRunner::GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine,
                                           int32_t seed, int32_t finger) {
    if (!progress)
        progress = std::make_unique<CConsoleProgress>(params);
    params.GenerateFinger(engine, seed, finger, *progress);
}

void CBatchClientJobRunner::EndJobs() {
    progress.reset();
}
