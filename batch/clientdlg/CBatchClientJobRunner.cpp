/*
 * Keeps one progress window across the jobs of a connection and passes each finger to the
 * parameter set, which reports to that window.
 */
#include "batch/clientdlg/CBatchClientJobRunner.h"

#include "batch/params/CBatchFingGenParams.h"
#include "batch/progressdlg/CBatchProgressDlg.h"

// Constructor and destructor are defined here because the unique_ptr needs the complete
// CBatchProgressDlg to delete it.
CBatchClientJobRunner::CBatchClientJobRunner() = default;
CBatchClientJobRunner::~CBatchClientJobRunner() = default;

void CBatchClientJobRunner::BeginJob(QWidget* owner, bool lowPriority, CBatchFingGenParams& params,
                                     int32_t finger) {
    if (!progress) {
        progress = std::make_unique<CBatchProgressDlg>(&params, nullptr, lowPriority);
        progress->Create(owner);
        progress->adjustSize();
        if (owner != nullptr && owner->isVisible())
            progress->move(owner->frameGeometry().center() -
                           QPoint(progress->width() / 2, progress->height() / 2));
        progress->ShowWindow(true);
    } else {
        // The existing window is reused, so it keeps its place on the screen between jobs.
        progress->SetParams(&params);
    }
    progress->BeginFinger(finger);
}

void CBatchClientJobRunner::GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine,
                                           int32_t seed, int32_t finger) {
    // Without a preceding BeginJob, the window is made here with no owner and at normal priority.
    if (!progress)
        BeginJob(nullptr, false, params, finger);
    params.GenerateFinger(engine, seed, finger, *progress);
}

void CBatchClientJobRunner::EndJobs() {
    progress.reset();
}
