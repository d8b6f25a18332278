#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "batch/params/IBatchProgress.h"

class CBatchFingGenParams;
class GenerationEngine;
struct SBatchParameterBlock;

namespace corvel::test {

// A block for realistic fingers: every distribution a plausible law inside its parameter's
// range (moderate translation and rotation, some distortion, noise and scratches), pores,
// background generator 1 at noise level 2, every output file on, overwriting.
void SetRealisticBlock(SBatchParameterBlock& block);

// A block for small quick fingers writing into the default geometry: two impressions, the
// translation and elasticity laws uniform (one output per draw), overwriting.
void SetQuickBlock(SBatchParameterBlock& block, int numFingers);

// Loads the models of folder into the global background array unless it holds some already;
// the number of models it holds.
int LoadBackgroundModelsOnce(const char* folder);

// Sets the image geometry (sensor-area and resolution indices) and prepares the engine with
// the block's output switches.
void PrepareBatchEngine(const CBatchFingGenParams& params, GenerationEngine& engine, int areaIndex,
                        int resolutionIndex);

// A progress that records every step and question and answers by script.
class CScriptedProgress : public IBatchProgress {
  public:
    void BeginRun(int32_t startFinger) override { steps.push_back("run " + std::to_string(startFinger)); }
    void BeginFinger(int32_t fid) override { steps.push_back("finger " + std::to_string(fid)); }
    void StepProgress(const std::string& text, bool refreshFreeSpace) override;
    bool AskYesNo(const std::string& text) override;
    // The next scripted answer, Ignore when the script has run out.
    ESaveFailureAnswer AskAbortRetryIgnore(const std::string& text) override;

    std::function<void(const std::string&)> onStep;      // called at every step
    std::function<void(const std::string&)> onQuestion;  // called before every answer
    bool overwriteAnswer = false;
    std::deque<ESaveFailureAnswer> saveFailureAnswers;

    std::vector<std::string> steps;  // the texts, a saving step marked by a trailing '*'
    std::vector<std::string> questions;
};

}  // namespace corvel::test
