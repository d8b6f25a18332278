// The local database run and the console progress.
#include "batch/localrun/LocalRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/localrun/CConsoleProgress.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "engine/core/GenerationEngine.h"
#include "tests/support/BatchFixtures.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::CScriptedProgress;
using corvel::test::ReadWholeFile;

std::string FreshFolder(const std::string& name) {
    return corvel::test::FreshOutputFolder("localrun/" + name);
}

// Every file of folder but the log, by name.
std::map<std::string, std::string> Files(const std::string& folder) {
    // The log is left out because its header and line order depend on how the run was split; the
    // test compares it separately. Subfolders are not searched.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "dblog.txt")
            files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    return files;
}

// Every run in this file starts from this block, so differences between runs come only from what a
// test changes afterwards.
void SetUpRun(CBatchFingGenParams& params, const std::string& folder) {
    SBatchParameterBlock& b = params.block;
    corvel::test::SetQuickBlock(b, 4);
    b.seed = 99;
    b.saveIsoTemplate = 1;
    ASSERT_TRUE(b.SetFilePrefix("db"));
    ASSERT_TRUE(params.SetOutputDirectory(folder));
}

SLocalRunOptions Options(int startFinger) {
    SLocalRunOptions o;
    o.areaIndex = 0;
    o.resolutionIndex = 0;
    // Fingers are numbered from 1; the refusal test passes 0 to be turned down.
    o.startFinger = startFinger;
    // Ends up in the log header, so the tests must pass the same text to GetLogHeader.
    o.productVersion = "9.9";
    return o;
}

TEST(LocalRun, LocalResumedAndClientRunsGiveTheSameFiles) {
    GenerationEngine engine;
    CScriptedProgress progress;
    std::string error;

    const std::string whole = FreshFolder("whole");
    CBatchFingGenParams run;
    SetUpRun(run, whole);
    ASSERT_TRUE(RunLocalDatabase(run, engine, Options(1), progress, error)) << error;
    const std::map<std::string, std::string> expected = Files(whole);
    // 4 * 2 * 2 = 16 files, the first factor being the fingers; the log is not counted.
    EXPECT_EQ(expected.size(), 4u * 2u * 2u);
    const std::string log = ReadWholeFile(whole + "/dblog.txt");
    // rfind with position 0 only tries a match at the very start, so this checks that the log
    // begins with the header.
    ASSERT_EQ(log.rfind(run.GetLogHeader("9.9"), 0), 0u) << log;

    // Fingers 1 and 2, then the run resumed at finger 3: one log with one header.
    const std::string resumed = FreshFolder("resumed");
    CBatchFingGenParams first;
    SetUpRun(first, resumed);
    // Only the number of fingers is cut; the seed stays the same, so fingers 1 and 2 must match
    // those of the whole run.
    first.block.numFingers = 2;
    ASSERT_TRUE(RunLocalDatabase(first, engine, Options(1), progress, error)) << error;
    CBatchFingGenParams rest;
    SetUpRun(rest, resumed);
    // The recorder is shared with the earlier runs. Without clearing it, the first step would
    // still be theirs and not "run 3".
    progress.steps.clear();
    ASSERT_TRUE(RunLocalDatabase(rest, engine, Options(3), progress, error)) << error;
    EXPECT_EQ(progress.steps.at(0), "run 3");
    EXPECT_EQ(progress.steps.at(1), "finger 3");
    EXPECT_EQ(std::count(progress.steps.begin(), progress.steps.end(), "finger 4"), 1);
    EXPECT_EQ(Files(resumed), expected);
    // The finger lines alone, so that they can be compared behind another header and with the
    // client's log.
    const std::string lines = log.substr(run.GetLogHeader("9.9").size());
    EXPECT_EQ(ReadWholeFile(resumed + "/dblog.txt"), first.GetLogHeader("9.9") + lines)
        << "the first run's header only";

    // A client given the fingers in reverse order, on an engine that made other fingers.
    const std::string client = FreshFolder("client");
    CBatchFingGenParams job;
    SetUpRun(job, client);
    ASSERT_TRUE(job.SetupClientMode(client));
    job.ApplyToEngine(engine);
    std::string jobLines;
    for (int fid = 4; fid >= 1; --fid) {
        // The seed of a finger is worked out from the block seed and its number, so the order in
        // which fingers are made does not matter.
        job.GenerateFinger(engine, FingerSeed(job.block.seed, fid), fid, progress);
        // Put in front, because the fingers arrive as 4, 3, 2, 1: after two rounds the text holds
        // the lines of 3 and then 4, and at the end it reads 1 to 4 like the local log.
        jobLines = job.GetLog() + jobLines;
    }
    EXPECT_EQ(Files(client), expected);
    EXPECT_EQ(jobLines, lines);
}

TEST(LocalRun, RefusedBlockOrLogMakesNothing) {
    GenerationEngine engine;
    CScriptedProgress progress;
    std::string error;
    const std::string folder = FreshFolder("refused");
    CBatchFingGenParams params;
    SetUpRun(params, folder);
    params.block.fileType = 4;
    EXPECT_FALSE(RunLocalDatabase(params, engine, Options(1), progress, error));
    EXPECT_FALSE(error.empty());
    // Back to an accepted type, so the next refusal can only come from start finger 0.
    params.block.fileType = 0;
    EXPECT_FALSE(RunLocalDatabase(params, engine, Options(0), progress, error));
    // An empty folder shows that not even the log was created by the two refused runs.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Setting a missing folder succeeds; the run fails only when it tries to create the log there.
    ASSERT_TRUE(params.SetOutputDirectory(folder + "/missing"));
    EXPECT_FALSE(RunLocalDatabase(params, engine, Options(1), progress, error));
    EXPECT_EQ(error, "Cannot create the log file " + folder + "/missing/dblog.txt");
    // Covers all three attempts, since they share this recorder: none got as far as reporting a
    // step.
    EXPECT_TRUE(progress.steps.empty());
}

TEST(ConsoleProgress, PrintsOneImpressionLinePerStep) {
    CBatchFingGenParams params;
    params.block.numImpressions = 3;
    params.block.currentImpression = 2;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The answers expected below, true and kRetry, are the ones passed in here.
    CConsoleProgress progress(params, out, true, IBatchProgress::ESaveFailureAnswer::kRetry);
    progress.StepProgress("Skin distortion", false);
    progress.StepProgress("Saving file(s)", true);
    EXPECT_TRUE(progress.AskYesNo("Overwrite a.bmp ?"));
    EXPECT_EQ(progress.AskAbortRetryIgnore("Error saving a.bmp\nIs the disk full?"),
              IBatchProgress::ESaveFailureAnswer::kRetry);
    // Switching from writing to reading on the same stream needs a repositioning call, and the
    // text has to be read from its beginning.
    std::rewind(out);
    std::string text;
    // c is an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(out);
    // The impression number is printed as stored, without adding one, and the flag passed to
    // StepProgress does not change the line. The yes or no answer follows its question on the same
    // line; the save failure answer gets a line of its own.
    EXPECT_EQ(text,
              "Impression 2/3 : Skin distortion\nImpression 2/3 : Saving file(s)\nOverwrite a.bmp ? Yes\n"
              "Error saving a.bmp\nIs the disk full?\nRetry\n");
}

}  // namespace
