/*
 * Drives the client mode dialog and its job runner, using a scripted server on a loopback port
 * where a test needs one and a scripted answer for message boxes. The dialog takes parameters and
 * jobs from the server and passes them to the runner; the tests then check the status text, the
 * recorded calls and the reconnection timer. The server script runs in a second thread, so a test
 * joins it before reading what that thread wrote. The last test uses the real job runner without a
 * network and follows the life of its progress window.
 */
#include "batch/clientdlg/CClientModeDialog.h"

#include "batch/clientdlg/CBatchClientJobRunner.h"
#include "batch/progressdlg/CBatchProgressDlg.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <string>
#include <vector>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/protocol/JobProtocol.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ScriptedDialogs.h"
#include "tests/batch/client/ScriptedPeer.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::ClosedLoopbackPort;
using corvel::test::CScriptedServer;

// Notes what the dialog asks of its runner and makes no images. The three vectors grow together in
// BeginJob, so the same index in them belongs to the same job.
class CRecordingRunner : public IClientJobRunner {
  public:
    void BeginJob(QWidget* owner, bool lowPriority, CBatchFingGenParams&, int32_t finger) override {
        owners.push_back(owner);
        lowPriorities.push_back(lowPriority);
        fingers.push_back(finger);
    }
    void GenerateFinger(CBatchFingGenParams& params, GenerationEngine&, int32_t, int32_t finger) override {
        // Starts the finger's outputs and produces nothing for them, in step with the file count
        // of 0 that the scripted server reads.
        params.BeginFingerOutputs(finger);
    }
    void EndJobs() override { ++endJobs; }

    std::vector<QWidget*> owners;
    std::vector<bool> lowPriorities;
    std::vector<int32_t> fingers;
    int endJobs = 0;
};

// Five fingers cover the numbers 4 and 5 used by the tests, and zero impressions leave a job
// without images. A refused prefix fails the test, but the block is still returned.
SBatchParameterBlock NoImpressionBlock() {
    SBatchParameterBlock b;
    b.numFingers = 5;
    b.numImpressions = 0;
    EXPECT_TRUE(b.SetFilePrefix("fp"));
    return b;
}

// One job of finger 4, then the end marker.
void OneJobThenEnd(CSocket&, CArchive& in, CArchive& out) {
    // The two sides speak in turn, so this order must match the client's. The Flush before a read
    // matters: data left in the archive's buffer would leave both sides waiting for each other.
    ReadVersion(in);
    WriteGeometry(out, {});
    WriteParameterBlock(out, NoImpressionBlock());
    out.Flush();
    ReadReady(in);
    WriteJob(out, SJob{4, 9});
    out.Flush();
    ReadFileCount(in, 0);
    ReadJobLog(in);
    ReadReady(in);
    // Finger 0 must not reach the runner; the manual mode test shows this by expecting finger 4
    // alone.
    WriteJob(out, SJob{0, 0});
    out.Flush();
}

QString StatusText(const CClientModeDialog& dlg) {
    return dlg.GetDlgItemText(IDC_CLIENT_STATUS);
}

// Runs the event loop until done() or the time is up.
template <class Done>
void PumpUntil(Done done, int milliseconds = 5000) {
    // Running out of time is not reported here, so a caller has to check the awaited state itself.
    // The 20 ms limit on a round lets done() be tested again soon.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(CClientModeDialogTest, TemplateHoldsTheControlsAndDefaults) {
    QtTestApp();
    CRecordingRunner runner;
    CClientModeDialog dlg(nullptr, false, runner);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(dlg.windowTitle(), "Client mode");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_SERVER_ADDRESS), "127.0.0.1");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_SERVER_PORT), "27987");
    EXPECT_EQ(dlg.DefaultButtonId(), IDC_CLIENT_CONNECT);
    EXPECT_EQ(dlg.ItemRect(IDC_CLIENT_STATUS), DluToPixels(14, 42, 255, 21));
    dlg.SetStatusText("Connected to 127.0.0.1");
    EXPECT_EQ(StatusText(dlg), "Connected to 127.0.0.1");
    dlg.ShowWindow(true);
    dlg.grab().toImage().save(QString::fromStdString(corvel::test::OutputPath("clientdlg/client-mode.png")));
    dlg.SetStatusText("Client connection error:\nAttempted to access an unnamed file past its end.");
    dlg.grab().toImage().save(
        QString::fromStdString(corvel::test::OutputPath("clientdlg/client-mode-error.png")));
}

TEST(CClientModeDialogTest, PortsOutsideOneTo65535FailValidationBeforeAnyConnection) {
    QtTestApp();
    CRecordingRunner runner;
    CClientModeDialog dlg(nullptr, false, runner);
    ASSERT_TRUE(dlg.Create());
    // One value lies just below the range and one above it. A new script for each value keeps the
    // message list down to the one expected text.
    for (const char* text : {"0", "70000"}) {
        CScriptedDialogs script;
        dlg.SetDlgItemText(IDC_SERVER_PORT, text);
        dlg.SendCommand(IDC_CLIENT_CONNECT);
        EXPECT_EQ(script.MessageTexts(), QStringList{"Enter an integer between 1 and 65535."}) << text;
        EXPECT_EQ(StatusText(dlg), "");  // nothing was tried
    }
}

TEST(CClientModeDialogTest, ManualModeRunsJobsAndReportsFailuresInABox) {
    QtTestApp();
    CRecordingRunner runner;
    // The true given here has to arrive as lowPriority in BeginJob, which is checked below.
    CClientModeDialog dlg(nullptr, true, runner);
    ASSERT_TRUE(dlg.Create());
    CScriptedServer server;
    server.Run(OneJobThenEnd);
    dlg.SetDlgItemText(IDC_SERVER_PORT, QString::number(server.Port()));
    {
        CScriptedDialogs script;
        // The whole session runs inside this call: the final status is read below without running
        // the event loop.
        dlg.SendCommand(IDC_CLIENT_CONNECT);
        EXPECT_TRUE(script.MessageBoxes().empty());
    }
    // The server thread writes the text that ScriptError returns, so it must have ended before
    // that text is read.
    server.Join();
    EXPECT_EQ(server.ScriptError(), "");
    EXPECT_EQ(StatusText(dlg), "Job terminated");
    EXPECT_EQ(runner.fingers, std::vector<int32_t>{4});
    EXPECT_EQ(runner.owners, std::vector<QWidget*>{&dlg});
    EXPECT_EQ(runner.lowPriorities, std::vector<bool>{true});
    EXPECT_EQ(runner.endJobs, 1);
    EXPECT_FALSE(dlg.HasTimer(CClientModeController::kReconnectTimerId));

    CScriptedDialogs script;
    dlg.SetDlgItemText(IDC_SERVER_PORT, QString::number(ClosedLoopbackPort()));
    dlg.SendCommand(IDC_CLIENT_CONNECT);
    ASSERT_EQ(script.MessageBoxes().size(), 1u);
    EXPECT_EQ(script.MessageBoxes()[0].text, "Cannot connect to the server");
    EXPECT_EQ(script.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(StatusText(dlg), "Cannot connect to the server");
}

TEST(CClientModeDialogTest, AutomaticModeConnectsByItselfRetriesAndEndsTheProcessAtTheEnd) {
    QtTestApp();
    CRecordingRunner runner;
    CClientModeDialog dlg(nullptr, false, runner);
    std::vector<int> exitCodes;
    // Records the exit code; really ending the process would take the test run with it.
    dlg.SetEndProcess([&](int code) { exitCodes.push_back(code); });
    // autoConnect and the port have to be in place before Create, which posts the first Connect.
    dlg.autoConnect = true;
    dlg.port = ClosedLoopbackPort();
    CScriptedDialogs script;
    ASSERT_TRUE(dlg.Create());
    // The posted Connect runs from the event loop; the failure arms the reconnection timer.
    PumpUntil([&] { return dlg.HasTimer(CClientModeController::kReconnectTimerId); });
    EXPECT_EQ(StatusText(dlg), "Cannot connect to the server");
    EXPECT_TRUE(script.MessageBoxes().empty());

    CScriptedServer server;
    server.Run(OneJobThenEnd);
    // Automatic mode connects to this member and not to the text in the port edit, so setting it
    // is enough to reach the new server.
    dlg.port = server.Port();
    dlg.SendCommand(IDC_CLIENT_CONNECT);  // as the timer would, without its 5 s
    server.Join();
    EXPECT_EQ(StatusText(dlg), "Job terminated");
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_FALSE(dlg.HasTimer(CClientModeController::kReconnectTimerId));
    EXPECT_TRUE(script.MessageBoxes().empty());
}

}  // namespace

namespace {

TEST(CBatchClientJobRunnerTest, OneProgressWindowFromTheFirstJobToTheEnd) {
    QtTestApp();
    CRecordingRunner unused;
    CClientModeDialog owner(nullptr, false, unused);
    ASSERT_TRUE(owner.Create());
    owner.ShowWindow(true);
    CBatchFingGenParams params;
    params.block = NoImpressionBlock();
    ASSERT_TRUE(params.SetupClientMode());
    CBatchClientJobRunner runner;
    EXPECT_EQ(runner.ProgressWindow(), nullptr);
    runner.BeginJob(&owner, false, params, 4);
    CBatchProgressDlg* window = runner.ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->fingerInProgress, 4);
    EXPECT_EQ(window->GetDlgItemText(1032), "Running in Client Mode");
    window->StepProgress("Fingerprint shape", false);
    window->grab().toImage().save(
        QString::fromStdString(corvel::test::OutputPath("clientdlg/client-progress.png")));
    // A second job must reuse the window: the pointer stays the same while the finger shown moves
    // from 4 to 5.
    runner.BeginJob(&owner, false, params, 5);
    EXPECT_EQ(runner.ProgressWindow(), window);
    EXPECT_EQ(window->fingerInProgress, 5);
    // From here on the old window pointer must not be used; the test asks the runner again.
    runner.EndJobs();
    EXPECT_EQ(runner.ProgressWindow(), nullptr);
}

}  // namespace
