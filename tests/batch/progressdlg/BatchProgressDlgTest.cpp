/*
 * Drives the progress dialog through its real widgets and reads the controls back by their
 * numbers, while scripted answers stand in for a user at the message boxes. The dialog is given a
 * pointer to the parameters and shows later changes to them at the next StepProgress, so each test
 * declares the parameters first and lets them outlive the dialog. QtTestApp comes before any
 * dialog is built, because Qt widgets need an application object. Without Create there is no
 * window, and the steps are expected on the console instead.
 */
#include "batch/progressdlg/CBatchProgressDlg.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QKeyEvent>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <string>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/progressdlg/ProgressTexts.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/ScriptedDialogs.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestPaths.h"

namespace {

TEST(ProgressTexts, DurationsAndFreeSpace) {
    struct SDuration {
        int seconds;
        const char* text;
    };
    // The rows cover zero, singular and plural of each unit. Left-over seconds are dropped: the 59
    // in the third row do not round up to a third minute.
    const SDuration durations[] = {
        {0, "T: 0 days, 0 hours and 0 minutes"},
        {86400 + 3600 + 60 + 1, "T: 1 day, 1 hour and 1 minute"},
        {2 * 86400 + 2 * 3600 + 2 * 60 + 59, "T: 2 days, 2 hours and 2 minutes"},
        {5340, "T: 0 days, 1 hour and 29 minutes"},
    };
    for (const SDuration& d : durations)
        EXPECT_EQ(DurationText("T: ", d.seconds), d.text) << d.seconds;
    // 600 seconds for 10 finished fingers is 60 each, and 100 - 11 = 89 fingers remain, which
    // gives 5340.
    EXPECT_EQ(RemainingSeconds(600, 100, 11, 10), 5340);

    constexpr uint64_t kMB = 1048576;
    // Sizes are cut down to whole megabytes, and gigabytes begin just above 1024 MB: 1025 / 1024
    // is shown as 1.0 with its single decimal.
    const std::pair<uint64_t, const char*> spaces[] = {{0, "0 MB"},
                                                       {kMB - 1, "0 MB"},
                                                       {1024 * kMB, "1024 MB"},
                                                       {1025 * kMB, "1.0 GB"},
                                                       {1536 * kMB, "1.5 GB"}};
    for (const auto& [bytes, text] : spaces)
        EXPECT_EQ(FreeSpaceText(bytes), text) << bytes;
}

// A window whose Abort records the end instead of ending the test program.
class CTestProgressDlg : public CBatchProgressDlg {
  public:
    using CBatchProgressDlg::CBatchProgressDlg;
    // Stays -1 until EndProcess is called, which keeps "not ended" apart from the exit code 0 of
    // an abort.
    int endCode = -1;

  protected:
    void EndProcess(int code) override { endCode = code; }
};

QString Text(CDialog& dlg, int id) {
    return dlg.GetDlgItemText(id);
}

TEST(BatchProgressDlg, ShowsFingersImpressionsStepAndTimes) {
    QtTestApp();
    CBatchFingGenParams params;
    params.block.numFingers = 100;
    params.block.numImpressions = 4;
    ASSERT_TRUE(params.SetOutputDirectory("/tmp"));
    CTestProgressDlg dlg(&params, nullptr, false);
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    EXPECT_EQ(dlg.windowTitle(), "Batch fingerprint generation");
    EXPECT_EQ(Text(dlg, 1102), "Output directory: /tmp");
    // The amount depends on the machine, so just the fixed start of the text is compared.
    EXPECT_TRUE(Text(dlg, 1068).startsWith("Free disk space: ")) << Text(dlg, 1068).toStdString();
    EXPECT_EQ(Text(dlg, 1032), "Clients: <Not running in server mode>");

    // No generator runs here, so the test sets the finger and impression counters that
    // StepProgress shows.
    dlg.fingerInProgress = 1;
    params.block.currentImpression = 2;
    dlg.StepProgress("Skin distortion", false);
    EXPECT_EQ(Text(dlg, 1045), "Skin distortion");
    EXPECT_EQ(Text(dlg, 1065), "Finger 1/100");
    EXPECT_EQ(Text(dlg, 1080), "Impression 2/4");
    EXPECT_EQ(dlg.Item<CProgressCtrl>(1081)->value(), 2);
    EXPECT_EQ(dlg.Item<CProgressCtrl>(1081)->maximum(), 4);
    // With finger 1 still in progress nothing is finished, so there is no rate to estimate from
    // yet.
    EXPECT_EQ(Text(dlg, 1168), "Time elapsed: ...please wait...");
    EXPECT_EQ(Text(dlg, 1061), "Estimated time left: ...please wait...");

    // Ten fingers done in 600 seconds: 89 to go take 5340 seconds.
    dlg.fingerInProgress = 11;
    // Moving the start back replaces ten minutes of waiting. A slow test run does no harm at once:
    // 601 seconds would give about 5349 left, still 1 hour and 29 minutes.
    dlg.startTime = std::chrono::system_clock::now() - std::chrono::seconds(600);
    dlg.StepProgress("Saving file(s)", true);
    EXPECT_EQ(Text(dlg, 1168), "Time elapsed: 0 days, 0 hours and 10 minutes");
    EXPECT_EQ(Text(dlg, 1061), "Estimated time left: 0 days, 1 hour and 29 minutes");
    // The bar follows the finger in progress, 11, and not the ten that are finished.
    EXPECT_EQ(dlg.Item<CProgressCtrl>(1066)->value(), 11);

    // Escape, Enter and the close box leave it open.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());

    const std::string shot = corvel::test::OutputPath("progressdlg/window.png");
    // Saving an image does not create missing folders, so they are made first.
    std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
    EXPECT_TRUE(dlg.grab().save(QString::fromStdString(shot)));
}

TEST(BatchProgressDlg, AbortAsksThenLogsTheAbortAndEndsWithZero) {
    QtTestApp();
    const std::string folder = corvel::test::OutputPath("progressdlg/abort");
    std::filesystem::create_directories(folder);
    CBatchFingGenParams params;
    params.block.numFingers = 3;
    ASSERT_TRUE(params.SetOutputDirectory(folder));
    // The log has to be open before the abort, since that is where the closing line is expected.
    ASSERT_TRUE(params.OpenLog(folder + "/log.txt", "1"));
    CTestProgressDlg dlg(&params, nullptr, false);
    ASSERT_TRUE(dlg.Create());
    CScriptedDialogs script;
    // The answers are used up in order: the first abort command meets No, the second Yes.
    script.AnswerMessageBoxes({IDNO, IDYES});
    dlg.SendCommand(1001);
    EXPECT_EQ(dlg.endCode, -1) << "No goes on";
    dlg.SendCommand(1001);
    EXPECT_EQ(dlg.endCode, 0);
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.MessageBoxes()[0].text,
              "Do you really want to abort the fingerprint database generation?");
    EXPECT_EQ(script.MessageBoxes()[0].flags, MB_YESNO | MB_ICONQUESTION);
    // The parameters are still alive here, so the abort line has to reach the file without help
    // from their destructor.
    std::FILE* f = std::fopen((folder + "/log.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    // The character is held in an int so that EOF stays distinct from a byte 0xFF.
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(f);
    EXPECT_TRUE(text.ends_with("\n***Aborted by user***\n"));
}

// No Create here: the questions have to work even when the dialog has no window.
TEST(BatchProgressDlg, QuestionsGoThroughTheMessageBoxes) {
    QtTestApp();
    CBatchFingGenParams params;
    CTestProgressDlg dlg(&params, nullptr, false);
    CScriptedDialogs script;
    script.AnswerMessageBoxes({IDYES, IDNO, IDRETRY, IDIGNORE, IDABORT});
    EXPECT_TRUE(dlg.AskYesNo("Overwrite a ?"));
    EXPECT_FALSE(dlg.AskYesNo("Overwrite a ?"));
    EXPECT_EQ(dlg.AskAbortRetryIgnore("e"), IBatchProgress::ESaveFailureAnswer::kRetry);
    EXPECT_EQ(dlg.AskAbortRetryIgnore("e"), IBatchProgress::ESaveFailureAnswer::kIgnore);
    EXPECT_EQ(dlg.AskAbortRetryIgnore("e"), IBatchProgress::ESaveFailureAnswer::kAbort);
    // Boxes 0 and 1 were the yes/no questions, so index 2 is the first of the three-button ones.
    EXPECT_EQ(script.MessageBoxes()[2].flags, MB_ABORTRETRYIGNORE | MB_ICONERROR);
}

TEST(BatchProgressDlg, WithoutAWindowEachStepIsOneConsoleLine) {
    QtTestApp();
    CBatchFingGenParams params;
    params.block.numImpressions = 5;
    params.block.currentImpression = 3;
    CTestProgressDlg dlg(&params, nullptr, false);
    // Capturing starts after the dialog is built, so that the output compared is that of the two
    // steps alone.
    testing::internal::CaptureStdout();
    dlg.StepProgress("Background", false);
    dlg.StepProgress("Saving file(s)", true);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Impression 3/5 : Background\nImpression 3/5 : Saving file(s)\n");
}

TEST(BatchProgressDlg, ClientModeAndLowPriorityAtStart) {
    QtTestApp();
    CBatchFingGenParams params;
    ASSERT_TRUE(params.SetupClientMode("/tmp/corvel-progress-client"));
    // The last argument is true here and false in the other tests. Box 1020 is then expected to be
    // checked and the process to run at nice value 19, the lowest priority on Linux.
    CTestProgressDlg dlg(&params, nullptr, true);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.GetDlgItemText(1032), "Running in Client Mode");
    EXPECT_EQ(dlg.IsDlgButtonChecked(1020), BST_CHECKED);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), 19);
    // Priority belongs to the whole process and would slow the tests that follow, so it is put
    // back. The result is not checked, because an ordinary user may not be allowed to raise the
    // priority again.
    dlg.CheckDlgButton(1020, BST_UNCHECKED);
    dlg.SendCommand(1020);
    (void)SetLowProcessPriority(false);
}

}  // namespace
