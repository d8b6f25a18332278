/*
 * Writes progress to a stream and answers questions from fixed choices, so a run never waits for
 * input. The parameter set is borrowed and read at each step, so it must stay alive and the line
 * shows its current impression.
 */
#include "batch/localrun/CConsoleProgress.h"

#include "batch/params/CBatchFingGenParams.h"

CConsoleProgress::CConsoleProgress(const CBatchFingGenParams& params_, std::FILE* out_, bool overwrite_,
                                   ESaveFailureAnswer onSaveFailure_)
    : params(&params_), out(out_), overwrite(overwrite_), onSaveFailure(onSaveFailure_) {}

void CConsoleProgress::StepProgress(const std::string& text, bool) {
    std::fprintf(out, "Impression %d/%d : %s\n", params->block.currentImpression,
                 params->block.numImpressions, text.c_str());
}

bool CConsoleProgress::AskYesNo(const std::string& text) {
    std::fprintf(out, "%s %s\n", text.c_str(), overwrite ? "Yes" : "No");
    return overwrite;
}

IBatchProgress::ESaveFailureAnswer CConsoleProgress::AskAbortRetryIgnore(const std::string& text) {
    static const char* const kNames[] = {"Abort", "Retry", "Ignore"};
    // The enum value is the index, so the names must keep the order of its values.
    std::fprintf(out, "%s\n%s\n", text.c_str(), kNames[static_cast<int>(onSaveFailure)]);
    return onSaveFailure;
}
