/*
 * Prepares parameter blocks and the engine for batch tests, and plays the user's part in a run
 * through a scripted progress. The two block setters change just the fields they name, so the
 * caller's other settings stay. The progress stores each text first, then calls the test's hook,
 * and reads its answer last, so a hook can still change the answer to the question it is handling.
 */
#include "tests/support/BatchFixtures.h"

#include "batch/params/CBatchFingGenParams.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

namespace corvel::test {

void SetQuickBlock(SBatchParameterBlock& block, int numFingers) {
    // Skin translation and elasticity are the two laws set here; the other distributions keep what
    // the block already held.
    block.numFingers = numFingers;
    block.numImpressions = 2;
    block.overwrite = 1;
    block.distributions[kDistMaxSkinTranslation] = SDistribution(kDistUniform, 0, 50, 1);
    block.distributions[kDistElasticity] = SDistribution(kDistUniform, 0.8, 1.6, 1);
}

void SetRealisticBlock(SBatchParameterBlock& block) {
    const auto uniform = [](double lo, double hi) { return SDistribution(kDistUniform, lo, hi, 1.0); };
    // Gaussian: shape standard deviations in the half range.
    const auto gaussian = [](double lo, double hi, double shape) {
        // A shape of 2 puts two standard deviations in the half range: -20 to 20 degrees of
        // rotation has a deviation of 10.
        return SDistribution(kDistGaussian, lo, hi, shape);
    };
    auto& d = block.distributions;
    d[kDistTranslationX] = gaussian(-5, 5, 2);  // per cent of the canvas
    d[kDistTranslationY] = gaussian(-5, 5, 2);
    d[kDistRotation] = gaussian(-20, 20, 2);  // degrees
    d[kDistDistortionX] = gaussian(-100, 100, 2);
    d[kDistDistortionY] = gaussian(-100, 100, 2);
    d[kDistDistortionAngle] = gaussian(-6, 6, 2);
    d[kDistElasticity] = uniform(0.8, 1.6);
    d[kDistPermanentScratches] = uniform(0, 5);
    d[kDistRidgeLineNoise] = uniform(10, 40);  // per cent
    d[kDistRidgeProminence] = uniform(0, 50);
    d[kDistValleyNoise] = uniform(0, 40);
    d[kDistNoiseScratches] = uniform(0, 4);
    d[kDistMaxSkinTranslation] = uniform(0, 50);
    d[kDistPressureDryness] = gaussian(-60, 60, 2);
    d[kDistPressureIntraclass] = uniform(-100, 100);
    d[kDistContrast] = uniform(0, 30);
    d[kDistGamma] = uniform(-40, 0);
    block.backgroundType = 1;
    block.backgroundNoise = 2;
    block.generatePores = 1;
    block.saveIsoTemplate = 1;
    block.saveSingularities = 1;
    block.saveDirMap = 1;
    block.saveFrequencyImage = 1;
    block.saveRidgePattern = 1;
    block.overwrite = 1;
}

int LoadBackgroundModelsOnce(const char* folder) {
    CCorvelBackgroundGeneratorArray& models = *GetBackgroundGenerators();
    // The array is global, so once it holds models a later call loads nothing, even for another
    // folder. If it is still empty, the next call tries again.
    if (models.GetSize() == 0)
        models.LoadFolder(folder);
    return models.GetSize();
}

void PrepareBatchEngine(const CBatchFingGenParams& params, GenerationEngine& engine, int areaIndex,
                        int resolutionIndex) {
    // The geometry goes first, so that it is in place when the block is applied to the engine.
    SetImageGeometry(areaIndex, resolutionIndex);
    params.ApplyToEngine(engine);
}

void CScriptedProgress::StepProgress(const std::string& text, bool refreshFreeSpace) {
    // The star goes into the record alone; the hook gets the plain text and already finds its own
    // step in the list.
    steps.push_back(refreshFreeSpace ? text + "*" : text);
    if (onStep)
        onStep(text);
}

bool CScriptedProgress::AskYesNo(const std::string& text) {
    questions.push_back(text);
    // Runs before the answer is read, so the hook may set overwriteAnswer for this very question.
    if (onQuestion)
        onQuestion(text);
    return overwriteAnswer;
}

IBatchProgress::ESaveFailureAnswer CScriptedProgress::AskAbortRetryIgnore(const std::string& text) {
    questions.push_back(text);
    if (onQuestion)
        onQuestion(text);
    // Answers are used from the front, one per question, so with two in the script the third
    // question gets Ignore. The test comes after the hook, which may therefore still add one.
    if (saveFailureAnswers.empty())
        return ESaveFailureAnswer::kIgnore;
    const ESaveFailureAnswer answer = saveFailureAnswers.front();
    saveFailureAnswers.pop_front();
    return answer;
}

}  // namespace corvel::test
