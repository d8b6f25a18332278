// The finger driver: draws, files, folders, log and save failures on a small geometry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "batch/params/BmpReaders.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "batch/params/SCustomFingerInput.h"
#include "engine/core/GenerationEngine.h"
#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/models/FingerShape.h"
#include "engine/models/SingularityModels.h"
#include "foundation/random/Random.h"
#include "platform/archive/CFileException.h"
#include "tests/support/BatchFixtures.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::CScriptedProgress;
using corvel::test::ReadWholeFile;

using Answer = IBatchProgress::ESaveFailureAnswer;

// This and the next constant are choice numbers handed to SetImageGeometry and PrepareBatchEngine,
// not measurements.
constexpr int kArea0 = 0;
constexpr int kRes250 = 0;

// Tests pass different names so that they do not see each other's files. Several of them count
// files or check that one is absent, which needs a folder without leftovers.
std::string FreshFolder(const std::string& name) {
    return corvel::test::FreshOutputFolder("fingergen/" + name);
}

// A small finger: uniform distributions (one output per draw), no background, BMP images only.
void SetUpSmallBlock(CBatchFingGenParams& params, const std::string& folder) {
    // Call this helper before changing single fields, because SetQuickBlock fills in the block and
    // may overwrite them. An ASSERT in here ends only the helper and not the calling test.
    SBatchParameterBlock& b = params.block;
    corvel::test::SetQuickBlock(b, 20);
    ASSERT_TRUE(b.SetFilePrefix("fp"));
    ASSERT_TRUE(params.SetOutputDirectory(folder));
}

// One run of the draw table. The name also becomes part of the output folder, so names have to
// differ.
struct SDrawCase {
    const char* name;
    int tenFingersMode;
    int area;
};

// Outputs drawn in each step by the driver when the steps that draw themselves are passed
// through: contact x and y, the intraclass pressure, the four distortion values, the three
// rotation values, contrast and gamma; the scratch count in the master.
TEST(FingerGeneration, DrawsOfEachStepFollowTheTable) {
    // A lookup by step name and not the order of the steps, since std::map sorts its keys.
    // Contrast and gamma are drawn in the Background step, which is why it takes 2 outputs even
    // though the background itself is skipped.
    const std::map<std::string, uint64_t> kImpressionDraws = {
        {"Skin contact region", 2},   {"Pressure/dryness", 1},     {"Skin distortion", 4},
        {"Noising and rendering", 0}, {"Rotation/translation", 3}, {"Background", 2},
        {"Saving file(s)", 0}};
    const SDrawCase cases[] = {{"Normal", 0, kArea0}, {"NormalLargestArea", 0, 2}, {"TenFingers", 1, kArea0}};
    for (const SDrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        CBatchFingGenParams params;
        SetUpSmallBlock(params, FreshFolder(std::string("draws") + c.name));
        params.block.tenFingersMode = c.tenFingersMode;
        params.block.skipPressureDryness = 1;
        params.block.skipNoising = 1;
        params.block.skipBackground = 1;
        params.block.skipPermanentScratches = 1;
        // Perturbations of the orientation field would add outputs that the replay below does not
        // make, as it draws only the class and its singularities.
        params.block.noDirMapPerturbations = 1;
        GenerationEngine e;
        corvel::test::PrepareBatchEngine(params, e, c.area, kRes250);
        CScriptedProgress progress;
        std::vector<std::pair<std::string, uint64_t>> marks;
        // The callback comes as a step begins, so a mark holds the outputs used before that step,
        // and the difference of two neighbouring marks is what the first of them drew.
        progress.onStep = [&](const std::string& step) { marks.emplace_back(step, RandOutputCount()); };
        // Reset after the engine is prepared, so that outputs used by the preparation cannot enter
        // the count.
        ResetRandOutputCount();
        params.GenerateFinger(e, 1234, 3, progress);
        // This closing mark gives the last step an end to be measured against.
        marks.emplace_back("end", RandOutputCount());

        const std::vector<std::string> kSteps = {"Fingerprint shape", "Orientation field", "Frequency image",
                                                 "Ridge-line pattern", "Permanent scratches"};
        // 5 master steps, 7 steps for each of 2 impressions and the end mark make 20. It is an
        // ASSERT because fixed positions are read below.
        ASSERT_EQ(marks.size(), kSteps.size() + 2 * kImpressionDraws.size() + 1);
        for (size_t i = 0; i < kSteps.size(); ++i)
            EXPECT_EQ(marks[i].first, kSteps[i]);
        // Rendering values (9 outputs) and the maximum shift before the shape; in ten-fingers
        // mode the rendering values come before the finger's seed with the person's size.
        // The first steps replayed on the stream as the finger's road draws them: the person's
        // size and ridge period (ten-fingers mode), the rendering values and the maximum shift,
        // the shape, the class and its singularities.
        const bool ten = c.tenFingersMode != 0;
        // In ten-fingers mode finger 3 is the third of its person; otherwise the shape and class
        // functions are given 2.
        const int finger = ten ? 3 : 2;
        // Measures by difference, so it does not matter how far the counter had got during the
        // real run.
        const auto count = [](const std::function<void()>& draw) {
            const uint64_t before = RandOutputCount();
            draw();
            return RandOutputCount() - before;
        };
        SRenderingParams r;
        int w = 0, h = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        uint64_t before = 0;
        if (ten) {
            // The person's values come from a stream seeded apart from the finger's seed 1234, so
            // that the fingers of one person can share them.
            RandSeed(1);  // the person of finger 3
            before += count([&] {
                SampleFingerSize(2, &w, &h);
                (void)AverageRidgePeriodFromRollWidth(ComputeRollWidth(w));  // the person's period
                params.SampleRenderParams(r);
            });
        }
        // From here both modes follow the finger's own stream. The draws below have to stay in
        // this order, since each starts where the one before stopped.
        RandSeed(1234);
        before += count([&] {
            if (!ten)
                params.SampleRenderParams(r);
            (void)params.block.distributions[kDistMaxSkinTranslation].Sample();
        });
        // Ten-fingers mode derives the shape from the person's width and height, so w and h have
        // to be drawn before this.
        const uint64_t shape = count([&] {
            if (ten)
                SampleShapeParametersTenFingers(finger, w, h, &a1, &a2, &b1, &b2, true);
            else
                SampleShapeParameters(finger, &a1, &a2, &b1, &b2, true);
        });
        SDirMapParams classParams;
        // The roll width and centre are read from the engine after its run, so this replays the
        // random part and takes the geometry as given.
        const uint64_t orientation = count([&] {
            classParams.fClass = DrawFingerClass(0, ten, finger);
            SetClassParameters(&classParams, false, e.rollWidth, e.centerX, e.centerY);
        });
        EXPECT_EQ(marks[0].second, before);
        if (!ten) {
            EXPECT_EQ(before, 10u) << "nine rendering outputs and the shift";
        }
        EXPECT_EQ(marks[1].second - marks[0].second, shape);
        EXPECT_EQ(marks[2].second - marks[1].second, orientation);
        // Equal counts alone would not show that two draws were swapped, so some of the drawn
        // values are compared as well.
        EXPECT_EQ(e.a1, a1);
        EXPECT_EQ(e.b2, b2);
        EXPECT_EQ(e.classParams.fClass, classParams.fClass);
        EXPECT_EQ(e.classParams.cx1, classParams.cx1);
        EXPECT_EQ(e.classParams.dy1, classParams.dy1);
        // The one output is the scratch count, which is drawn even though skipPermanentScratches
        // is set.
        EXPECT_EQ(marks[5].second - marks[4].second, 1u) << "permanent scratches";
        // Position 5 is the first step of impression 1 and position 12 that of impression 2: (12 -
        // 5) / 7 + 1 = 2. The loop stops before the end mark, which has no successor.
        for (size_t i = 5; i + 1 < marks.size(); ++i) {
            SCOPED_TRACE(marks[i].first + " of impression " +
                         std::to_string((i - 5) / kImpressionDraws.size() + 1));
            // Checked first because at() would throw for an unknown step name.
            ASSERT_TRUE(kImpressionDraws.count(marks[i].first));
            EXPECT_EQ(marks[i + 1].second - marks[i].second, kImpressionDraws.at(marks[i].first));
        }
    }
}

TEST(FingerGeneration, TenFingersPersonsShareTheirRenderingValues) {
    CBatchFingGenParams params;
    SetUpSmallBlock(params, FreshFolder("person"));
    params.block.tenFingersMode = 1;
    params.block.numImpressions = 1;
    // The wide range makes it unlikely that two persons get the same noise by chance, which the
    // last check relies on.
    params.block.distributions[kDistRidgeLineNoise] = SDistribution(kDistUniform, 0, 100, 1);
    params.block.distributions[kDistRidgeProminence] = SDistribution(kDistUniform, 0, 100, 1);
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    CScriptedProgress progress;
    struct SFinger {
        double probN, ridgeProm;
        int a1;
    };
    // Runs one finger and copies the engine's values at once, as the next run uses the same
    // engine.
    const auto run = [&](int fid, int32_t seed) {
        params.GenerateFinger(e, seed, fid, progress);
        return SFinger{e.probN, e.ridgeProm, e.a1};
    };
    // Finger 11 repeats the seed of finger 1 on purpose: its different probN then has to come from
    // the person and not from the seed.
    const SFinger f1 = run(1, 11), f3 = run(3, 99), f4 = run(4, 5), f11 = run(11, 11);
    EXPECT_EQ(f3.probN, f1.probN) << "one person, whatever the finger's seed";
    EXPECT_EQ(f3.ridgeProm, f1.ridgeProm);
    // The ring finger: more noise (by 1.2f, at most 2/7) and less prominent ridges (by 0.8333333f, at least
    // 1).
    EXPECT_EQ(f4.probN, std::min(f1.probN * static_cast<double>(1.2f), 0.2857142857142857));
    // For example, 3.0 becomes about 2.5, while 1.0 would fall to 0.83 and is raised to 1. The
    // factor is a float widened to double, because a double literal could differ in the last
    // digits and the comparison is exact.
    EXPECT_EQ(f4.ridgeProm, std::max(f1.ridgeProm * static_cast<double>(0.8333333f), 1.0));
    EXPECT_NE(f11.probN, f1.probN) << "the next person";
}

TEST(FingerGeneration, NoImpressionsMakesTheMasterAndNoFile) {
    const std::string folder = FreshFolder("none");
    CBatchFingGenParams params;
    SetUpSmallBlock(params, folder);
    // Zero impressions is a valid setting: the master is still made and fills ridgeImage, but no
    // image and no log line follows.
    params.block.numImpressions = 0;
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    const std::string log = folder + "/fplog.txt";
    ASSERT_TRUE(params.OpenLog(log, "2.0"));
    CScriptedProgress progress;
    params.GenerateFinger(e, 5, 9, progress);
    // The log is closed before it is read back below, so that buffered text has reached the file.
    params.CloseLog();
    EXPECT_EQ(params.GetBasePath(), folder + "/fp9_");
    EXPECT_GT(e.ridgeImage.pixelCount, 0);
    // The log lies in the output folder too, hence one entry and not zero.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "only the log";
    EXPECT_EQ(ReadWholeFile(log), params.GetLogHeader("2.0"));
}

TEST(FingerGeneration, SubfoldersAreMadeAtTheFirstFingerOfTheirGroup) {
    const std::string folder = FreshFolder("groups");
    CBatchFingGenParams params;
    SetUpSmallBlock(params, folder);
    params.block.useSubfolders = 1;
    params.block.fingersPerSubfolder = 10;
    // With 10 fingers per folder, finger 25 belongs to group (25 - 1) / 10 = 2, which runs from 21
    // to 30. For it only the name is formed; finger 21, the first of the group, also creates the
    // folder.
    EXPECT_EQ(params.GetFingerFolder(25), folder + "/0000000021-0000000030");
    EXPECT_FALSE(std::filesystem::exists(folder + "/0000000021-0000000030")) << "finger 25 makes nothing";
    EXPECT_EQ(params.GetFingerFolder(21), folder + "/0000000021-0000000030");
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/0000000021-0000000030"));
    EXPECT_EQ(params.GetFingerFolder(1), folder + "/0000000001-0000000010");
    // Without subfolders the output folder itself is returned, even for a finger that would open a
    // group.
    params.block.useSubfolders = 0;
    EXPECT_EQ(params.GetFingerFolder(21), folder);

    // A finger of a group writes into the group's folder.
    params.block.useSubfolders = 1;
    params.block.numImpressions = 1;
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    CScriptedProgress progress;
    // Finger 11 opens the group 11 to 20, so this run creates the folder it then writes into.
    params.GenerateFinger(e, 5, 11, progress);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/0000000011-0000000020/fp11_1.bmp"));
}

// Every save failure and what each answer leaves: files, log line, questions.
struct SFailureCase {
    const char* name;
    // With the value 4 no image is written, and the save fails before a question arises.
    int fileType;
    bool existing;  // an image of the same name is there, overwrite off
    bool overwriteAnswer;
    // Used up in order, one for each save-failure question; the overwrite question has its own
    // answer above.
    std::vector<Answer> answers;
    bool folderAppearsOnRetry;  // the folder is made before the first answer
    bool logged;                // the success line
    // Counts overwrite questions and save-failure questions together.
    size_t questions;
};

TEST(FingerGeneration, SaveFailuresDoWhatTheAnswerSays) {
    // Retry tries the same save again and a new failure asks again, so Retry then Ignore makes two
    // questions. Answering no to overwriting counts as a failed save and is logged as one.
    const SFailureCase cases[] = {
        {"NoFileTypeFailsWithoutAsking", 4, false, false, {}, false, false, 0},
        {"OverwriteNo", 0, true, false, {}, false, false, 1},
        {"OverwriteYes", 0, true, true, {}, false, true, 1},
        {"IgnoreLogsTheFailure", 0, false, false, {Answer::kIgnore}, false, false, 1},
        {"RetryThenIgnore", 0, false, false, {Answer::kRetry, Answer::kIgnore}, false, false, 2},
        {"RetrySucceedsOnceTheFolderIsThere", 3, false, false, {Answer::kRetry}, true, true, 1},
    };
    for (const SFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = FreshFolder(std::string("fail") + c.name);
        // A folder that does not exist makes the save fail. The overwrite cases need a real folder
        // for their existing file, and type 4 fails without such help.
        const bool missing = !c.existing && c.fileType != 4;
        const std::string folder = missing ? root + "/missing" : root;
        CBatchFingGenParams params;
        SetUpSmallBlock(params, folder);
        params.block.numImpressions = 1;
        params.block.fileType = c.fileType;
        params.block.saveIsoTemplate = 1;
        params.block.overwrite = c.existing ? 0 : 1;
        if (c.existing) {
            // An empty file under the name that finger 2, impression 1 is about to use brings up
            // the overwrite question.
            std::FILE* f = std::fopen((folder + "/fp2_1.bmp").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        GenerationEngine e;
        corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
        // The log goes into root, which exists in each case, while the images may be aimed at the
        // missing folder.
        ASSERT_TRUE(params.OpenLog(root + "/log.txt", "1"));
        CScriptedProgress progress;
        progress.overwriteAnswer = c.overwriteAnswer;
        progress.saveFailureAnswers.assign(c.answers.begin(), c.answers.end());
        // The folder is made while the question is being asked, so the retry that follows finds
        // it.
        if (c.folderAppearsOnRetry)
            progress.onQuestion = [&](const std::string&) { std::filesystem::create_directories(folder); };
        params.GenerateFinger(e, 77, 2, progress);
        params.CloseLog();

        // Cutting the header off leaves the lines of the impressions, and a match at position 0
        // means that the first of them starts with the expected text.
        const std::string log = ReadWholeFile(root + "/log.txt").substr(params.GetLogHeader("1").size());
        EXPECT_EQ(log.rfind(c.logged ? "2\t77\t1\t" : "2\t77\t1\t--SAVE FILE(S) FAILED!\n", 0), 0u) << log;
        EXPECT_EQ(progress.questions.size(), c.questions);
        // The template is written after the image, so its presence shows that the save ran to its
        // end.
        const CBatchFingGenParams::SImpressionFileNames n = params.GetImpressionFileNames(1);
        EXPECT_EQ(std::filesystem::exists(n.isoTemplate), c.logged) << "a failed impression keeps no file";
    }
}

TEST(FingerGeneration, IgnoreAfterAPartialSaveLeavesNoFileOfTheImpression) {
    const std::string folder = FreshFolder("partial");
    CBatchFingGenParams params;
    SetUpSmallBlock(params, folder);
    params.block.numImpressions = 2;
    params.block.saveIsoTemplate = 1;
    // A directory under the template's name makes the write fail after the image has been saved,
    // which gives a half-saved impression.
    std::filesystem::create_directory(folder + "/fp2_1.ist");  // the record of impression 1 cannot be written
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    ASSERT_TRUE(params.OpenLog(folder + "/log.txt", "1"));
    CScriptedProgress progress;
    params.GenerateFinger(e, 77, 2, progress);
    params.CloseLog();
    // No answer is scripted here, and the run goes on as after Ignore. The question names the
    // image although it was the template that could not be written.
    EXPECT_EQ(progress.questions,
              (std::vector<std::string>{"Error saving " + folder + "/fp2_1.bmp\nIs the disk full?"}));
    EXPECT_FALSE(std::filesystem::exists(folder + "/fp2_1.bmp"))
        << "the image written before the failure goes";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/fp2_2.bmp")) << "impression 2 as usual";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/fp2_2.ist"));
    // The failure line of impression 1 is followed at once by the line of impression 2, so one
    // failed save does not stop the finger.
    const std::string log = ReadWholeFile(folder + "/log.txt").substr(params.GetLogHeader("1").size());
    EXPECT_EQ(log.rfind("2\t77\t1\t--SAVE FILE(S) FAILED!\n2\t77\t2\t", 0), 0u) << log;
}

TEST(FingerGeneration, AbortLogsTheAbortAndEndsTheProcessWithZero) {
    const std::string root = FreshFolder("abort");
    const std::string log = root + "/log.txt";
    // The statement runs in a child process, which Abort is to end with code 0. Codes 3 and 4
    // stand for a log that did not open and a GenerateFinger that returned, so neither passes for
    // an abort.
    EXPECT_EXIT(
        {
            CBatchFingGenParams params;
            SetUpSmallBlock(params, root + "/missing");
            GenerationEngine e;
            corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
            if (!params.OpenLog(log, "1"))
                std::exit(3);
            CScriptedProgress progress;
            progress.saveFailureAnswers = {Answer::kAbort};
            params.GenerateFinger(e, 77, 2, progress);
            std::exit(4);  // not reached
        },
        testing::ExitedWithCode(0), "");
    // Memory changed in the child is lost to this process, so the outcome is read from the log on
    // disk.
    const std::string text = ReadWholeFile(log);
    const std::string tail = "2\t77\t1\t--SAVE FILE(S) FAILED!\n";
    EXPECT_TRUE(text.ends_with("\n***Aborted by user***\n")) << text;
    EXPECT_EQ(text.find(tail), std::string::npos) << "Abort writes no failure line";
}

TEST(FingerGeneration, ClientSaveFailureRecordsTheErrorAndDeletesTheFingersFiles) {
    const std::string root = FreshFolder("client");
    CBatchFingGenParams params;
    SetUpSmallBlock(params, root);
    // In client mode nobody is asked: a failed save is recorded for GetCancelInfo, and the files
    // the finger has written so far are deleted.
    ASSERT_TRUE(params.SetupClientMode(root));
    // Impression 1 is saved normally, so there are files to delete when impression 2 fails.
    // Impression 3 sets off the deletion a second time, when those files are already gone.
    params.block.numImpressions = 3;
    params.block.saveIsoTemplate = 1;
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    // Folders in the place of the images of impressions 2 and 3: their saves fail.
    std::filesystem::create_directory(root + "/fp5_2.bmp");
    std::filesystem::create_directory(root + "/fp5_3.bmp");
    CScriptedProgress progress;
    std::string logAfterSecond;
    progress.onStep = [&](const std::string& step) {
        // This is the first step of impression 3, after the failure of impression 2 and before the
        // exception, so the log and the files can be looked at in between.
        if (step == "Skin contact region" && params.block.currentImpression == 3) {
            logAfterSecond = params.GetLog();
            for (const std::string& f : params.GetWrittenFiles())
                EXPECT_FALSE(std::filesystem::exists(f))
                    << f << ": the first failure deletes the finger's files";
        }
    };
    // The list of written files still names the two deleted ones, and deleting a file that is no
    // longer there raises CFileException.
    EXPECT_THROW(params.GenerateFinger(e, 8, 5, progress), CFileException)
        << "the second failure deletes the deleted files again";
    std::string error;
    EXPECT_TRUE(params.GetCancelInfo(error));
    EXPECT_EQ(error, "Error saving temporary file(s) on disk");
    EXPECT_EQ(params.GetWrittenFiles(), (std::vector<std::string>{root + "/fp5_1.bmp", root + "/fp5_1.ist"}))
        << "the list keeps its entries";
    EXPECT_NE(logAfterSecond.find("5\t8\t2\t--SAVE FILE(S) FAILED!\n"), std::string::npos) << logAfterSecond;
    EXPECT_TRUE(progress.questions.empty());
}

TEST(FingerGeneration, LogHeaderIsTheHandWrittenOne) {
    // The sizes in the expected header belong to this geometry: with a grid of 4, 544 / 4 = 136
    // and 640 / 4 = 160.
    SetImageGeometry(1, 1);
    CBatchFingGenParams params;
    SBatchParameterBlock& b = params.block;
    b.numFingers = 12;
    b.numImpressions = 3;
    b.seed = -5;
    b.classDistribution = 5;
    b.backgroundType = 2;
    b.backgroundNoise = 1;
    b.generatePores = 1;
    b.skipRotTransl = 1;
    // The header prints this 7 as SkipBackground: 1, so it tells on from off and does not repeat
    // the raw number.
    b.skipBackground = 7;
    b.forceSingularities = 1;
    // Eight different numbers make a swapped coordinate visible. The header lists the first core
    // and the first delta before the second pair.
    b.core1X = 1, b.core1Y = 2, b.core2X = 3, b.core2Y = 4;
    b.delta1X = 5, b.delta1Y = 6, b.delta2X = 7, b.delta2Y = 8;
    b.cropX = 6;
    b.cropY = 2;
    b.useHighSeedProb = 1;
    b.highSeedProb = 3;
    b.noExternalMinutiaeRemoval = 1;
    b.useVeryLowQuality = 1;
    // Printed with two decimals, as 0.30.
    b.veryLowQualityProb = 0.3;
    b.distributions[kDistRotation] = SDistribution(kDistGaussian, -20, 20, 2.5);
    std::string distributions;
    // The names come from g_DistributionInfo, so this pins the order and format of the lines and
    // not the spelling. T is the type, m and M are the ends of the range, and s is the last
    // constructor argument.
    for (int i = 0; i < kDistributionCount; ++i)
        distributions += std::string(g_DistributionInfo[i].name) +
                         (i == kDistRotation ? ": [T=1,s=2.5,m=-20,M=20]\n" : ": [T=0,s=1,m=0,M=1]\n");
    const std::string rule = "--------------------------------------------------------\n";
    const std::string expected =
        "CORVEL DB Generation -- Engine Version 3.2.1\n\tWORK_BMP: 544x640\n\tDIRMAT: 136x160 (grid: 4,4)\n"
        "\tSENSOR: 288x384\n-->Database Generation Parameters<--\n\tNum fingers: 12\n\tNum impressions: 3\n"
        "\tGenerator seed: -5\n\tClass distribution: W only\n" +
        distributions + "\tBackground: type=2, noise=1\n\nGenerate pores: Yes\n\tTen-fingers mode: No\n" +
        rule +
        "SkipNoising: 0\nSkipPressureDryness: 0\nSkipRotTransl: 1\nSkipFingerContactRegion: 0\n"
        "SkipSkinDistortion: 0\nSkipPermanentScratches: 0\nSkipBackground: 1\n"
        "Forced singularities: Core1(1,2)  Delta1(5,6)  Core2(3,4)  Delta2(7,8)\nCrop borders: 6,2\n"
        "HighSeedProb: 3\nNo external minutiae removal.\nVeryLowQualityProb: 0.30\n" +
        rule + "\nfid\tseed\timp\t" + GenerationEngine::GetParameterLogHeader() + "\n";
    EXPECT_EQ(params.GetLogHeader("3.2.1"), expected);

    // The plain options: no optional lines.
    CBatchFingGenParams plain;
    const std::string text = plain.GetLogHeader("1");
    // These lines depend on options that are off in a fresh block, and they must be left out
    // rather than printed with zeros.
    for (const char* absent : {"Forced", "HighSeedProb", "No external", "VeryLowQuality"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_NE(text.find("Class distribution: Natural\n"), std::string::npos);
}

TEST(FingerGeneration, FingerSeedIsAFixedMixInRange) {
    // Fixed results guard the mix itself: changing it would turn the same generator seed into
    // other fingers. The last pair takes extreme input, -1 and the largest signed 32-bit number.
    EXPECT_EQ(FingerSeed(0, 1), 1418978790);
    EXPECT_EQ(FingerSeed(1, 1), 1668011106);
    EXPECT_EQ(FingerSeed(7, 20), 271719506);
    EXPECT_EQ(FingerSeed(-1, 2147483647), 301549963);
    std::map<int32_t, int> seen;
    for (int32_t fid = 1; fid <= 1000; ++fid) {
        const int32_t s = FingerSeed(12345, fid);
        // An ASSERT ends the test at the first seed out of range instead of reporting up to 1000
        // of them.
        ASSERT_GE(s, 1);
        ASSERT_LE(s, kMaxFingerSeed);
        ++seen[s];
    }
    EXPECT_EQ(seen.size(), 1000u) << "neighbouring fingers get unrelated seeds";
}

}  // namespace

namespace {

// An 8-bit BMP written by hand: 14 + 40 header bytes, no colour table, rows bottom-up and padded.
std::vector<uint8_t> Bmp8(int width, int height, const std::vector<uint8_t>& topDown, uint16_t bits = 8,
                          uint32_t compression = 0) {
    // Rows are padded to a multiple of 4 bytes: width 3 gives 4 and width 5 gives 8.
    const int stride = (width + 3) / 4 * 4;
    std::vector<uint8_t> b(54, 0);
    // BMP numbers are stored lowest byte first, so 54 becomes 36 00 00 00 in hexadecimal.
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    // The absolute value lets a caller pass a negative height, the mark of a top-down file, and
    // still get a proper size.
    put32(2, static_cast<uint32_t>(54 + stride * std::abs(height)));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    // Only this header field changes with bits. The pixel data stays at one byte each, which is
    // enough for a file that is to be refused for its header.
    b[28] = static_cast<uint8_t>(bits);
    put32(30, compression);
    // The last row goes out first. Padding bytes are 0xEE and not 0, so a reader that took them
    // for pixels would give itself away.
    for (int row = std::abs(height) - 1; row >= 0; --row) {
        for (int x = 0; x < stride; ++x)
            b.push_back(x < width ? topDown[static_cast<size_t>(row * width + x)] : 0xEE);
    }
    return b;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The file is closed before the function returns, so a reader can open it right away and find
    // the bytes in place.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(BmpReaders, ReadBmp8TakesTheBottomUpRowsAndSkipsThePadding) {
    const std::string folder = FreshFolder("bmp");
    const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};  // 3 x 2, top row first
    WriteBytes(folder + "/good.bmp", Bmp8(3, 2, pixels));
    std::vector<uint8_t> read;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadBmp8(folder + "/good.bmp", read, w, h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(read, pixels);

    std::vector<uint8_t> truncated = Bmp8(3, 2, pixels);
    // The header still announces 2 rows of 4 bytes, but the last 2 bytes are gone.
    truncated.resize(truncated.size() - 2);
    std::vector<uint8_t> notBm = Bmp8(3, 2, pixels);
    notBm[1] = 'A';
    // 16384 x 16384 pixels announced by 60 bytes: refused before 256 MB are allocated for them.
    std::vector<uint8_t> huge = Bmp8(1, 1, {7});
    for (const size_t at : {size_t{18}, size_t{22}}) {
        // The bytes 00 40 read as 0x4000 = 16384. Offset 18 holds the width and offset 22 the
        // height.
        huge[at] = 0;
        huge[at + 1] = 0x40;
    }
    // The first five entries take the good 3 x 2 image and spoil a single property, and the last
    // one is shorter than the 54 header bytes.
    const std::pair<const char*, std::vector<uint8_t>> bad[] = {
        {"notbm", notBm},
        {"24bit", Bmp8(3, 2, pixels, 24)},
        {"compressed", Bmp8(3, 2, pixels, 8, 1)},
        {"topdown", Bmp8(3, -2, pixels)},
        {"truncated", truncated},
        {"larger than the file", huge},
        {"header", std::vector<uint8_t>(20, 'B')},
    };
    for (const auto& [name, bytes] : bad) {
        const std::string path = folder + "/" + name + ".bmp";
        WriteBytes(path, bytes);
        EXPECT_FALSE(ReadBmp8(path, read, w, h)) << name;
    }
    EXPECT_FALSE(ReadBmp8(folder + "/absent.bmp", read, w, h));
}

TEST(BmpReaders, DirectionalMapPixelsSetTwoByTwoCellsFromCell32) {
    // The map is expected to have the size of the global grid, so the geometry has to be set
    // before loading.
    SetImageGeometry(kArea0, kRes250);
    const std::string path = FreshFolder("dirbmp") + "/map.bmp";
    // Two pixels, one on each side of the limit 128. Pixel 64 fills columns 32 and 33 of rows 32
    // and 33, while pixel 200 would own columns 34 and 35 and leaves them undefined.
    WriteBytes(path, Bmp8(2, 1, {64, 200}));
    CDirMat map;
    ASSERT_TRUE(LoadDirectionalMapBmp(map, path));
    ASSERT_EQ(map.GetWidth(), g_GridWidth);
    ASSERT_EQ(map.GetHeight(), g_GridHeight);
    int defined = 0;
    for (int r = 0; r < g_GridHeight; ++r)
        for (int c = 0; c < g_GridWidth; ++c)
            if (map.GetAt(c, r) != kUndefinedAngle) {
                ++defined;
                EXPECT_TRUE(c >= 32 && c <= 33 && r >= 32 && r <= 33) << c << "," << r;
                // 64 steps give about 1.5708 radians, a quarter turn, so 128 steps would make the
                // half turn after which ridge directions repeat.
                EXPECT_DOUBLE_EQ(map.GetAt(c, r), 64 * 0.024543692578125);
            }
    EXPECT_EQ(defined, 4) << "128 and more is undefined";
    EXPECT_FALSE(LoadDirectionalMapBmp(map, path + ".absent"));
}

TEST(FingerGeneration, CustomInputTakesTheMapPeriodAndBasePath) {
    const std::string folder = FreshFolder("custom");
    // A map of 40 x 50 pixels (80 x 100 cells) at about one radian.
    WriteBytes(folder + "/map.bmp", Bmp8(40, 50, std::vector<uint8_t>(2000, 40)));
    // params keeps a pointer to this object, so it must outlive params, and changes made to it
    // later count for the next finger.
    SCustomFingerInput custom;
    custom.dirMapFile = folder + "/map.bmp";
    custom.ridgePeriod = 8.5;
    custom.basePath = folder + "/mine_";
    custom.growthLimit = 6;
    CBatchFingGenParams params(&custom);
    SetUpSmallBlock(params, folder);
    params.block.numImpressions = 1;
    // A perturbation would move the angles, and the exact comparison with the map's value below
    // could not hold.
    params.block.noDirMapPerturbations = 1;
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    CScriptedProgress progress;
    params.GenerateFinger(e, 3, 1, progress);
    EXPECT_EQ(params.GetBasePath(), folder + "/mine_");
    // The name is the custom base path plus the impression number; the prefix fp and the finger
    // number play no part.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/mine_1.bmp"));
    // 8.5 has an exact float form, so no rounding disturbs the equality.
    EXPECT_EQ(e.avgPeriod, 8.5f);
    // The map covers columns 32 to 111 and rows 32 to 131, so cell 50, 50 lies inside it.
    EXPECT_EQ(e.dirMap.GetAt(50, 50), 40 * 0.024543692578125)
        << "the field is the map's (no perturbation drawn)";
    EXPECT_EQ(e.maskImage.GetPixel(10, 10), 255) << "outside the map is outside the finger";

    // A map that cannot be read: nothing is generated, saved or logged.
    custom.dirMapFile = folder + "/absent.dirmap";
    custom.basePath = folder + "/other_";
    ASSERT_TRUE(params.OpenLog(folder + "/log.txt", "1"));
    // A new progress object starts with no steps, so an empty list speaks for the second run
    // alone.
    CScriptedProgress quiet;
    params.GenerateFinger(e, 3, 2, quiet);
    params.CloseLog();
    EXPECT_TRUE(quiet.steps.empty());
    // Unlike a failed save, an unreadable map leaves no failure line in the log.
    EXPECT_EQ(ReadWholeFile(folder + "/log.txt"), params.GetLogHeader("1"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/other_1.bmp"));
}

}  // namespace

namespace {

TEST(FingerGeneration, DebugImagesAreNamedAfterTheBasePath) {
    const std::string folder = FreshFolder("debug");
    CBatchFingGenParams params;
    SetUpSmallBlock(params, folder);
    params.block.numImpressions = 2;
    GenerationEngine e;
    corvel::test::PrepareBatchEngine(params, e, kArea0, kRes250);
    CScriptedProgress progress;
    params.GenerateFinger(e, 4, 6, progress);  // base path fp6_, impression 2 last
    // The flag decides about the impression number: true leaves it out and gives fp6_ridges.bmp,
    // false puts it in and gives fp6_2_ridges.bmp.
    EXPECT_TRUE(params.SaveDebugImage(e.ridgeImage, "ridges", true));
    EXPECT_TRUE(params.SaveDebugImage(e.ridgeImage, "ridges", false));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/fp6_ridges.bmp"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/fp6_2_ridges.bmp"));
    // GenerateFinger forms the base path, so a finger is run again to carry the missing folder
    // into it. Its own saves cannot work there either, yet the run returns.
    ASSERT_TRUE(params.SetOutputDirectory(folder + "/missing"));
    params.GenerateFinger(e, 4, 7, progress);
    EXPECT_FALSE(params.SaveDebugImage(e.ridgeImage, "x", true)) << "the writer's result";
}

}  // namespace
