/*
 * Implements the client-mode window and acts as the host of its own connection controller.
 * Connect, whether clicked or posted, goes to the controller, which calls back for settings,
 * status, reports, jobs and the timer. Job calls pass on to the runner. Connections run on the
 * window's own thread, so the Connect handler returns only when the connection is over.
 */
#include "batch/clientdlg/CClientModeDialog.h"

#include <cstdio>

#include "platform/system/SystemServices.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/MessageBox.h"

namespace {

// Items with id -1 are labels and a frame that the code does not look up. ES_NUMBER limits typing
// in the port field to digits; the range is checked separately.
constexpr DlgItem kClientModeItems[] = {
    {-1, CtlKind::Static, "Server address", 7, 9, 50, 8},
    {IDC_SERVER_ADDRESS, CtlKind::Edit, "", 59, 7, 141, 14},
    {-1, CtlKind::Static, "Port", 210, 9, 14, 8},
    {IDC_SERVER_PORT, CtlKind::Edit, "", 228, 7, 47, 14, ES_NUMBER},
    {-1, CtlKind::GroupBox, "Current status", 7, 30, 268, 42},
    {IDC_CLIENT_STATUS, CtlKind::Static, "", 14, 42, 255, 21, SS_SUNKEN},
    {IDC_CLIENT_CONNECT, CtlKind::DefPushButton, "Connect", 169, 76, 50, 14},
    {IDCANCEL, CtlKind::PushButton, "Cancel", 225, 76, 50, 14},
};

}  // namespace

const DialogTemplate kClientModeDialogTemplate{203, "Client mode", 282, 97, kClientModeItems};

CClientModeDialog::CClientModeDialog(QWidget* parent, bool lowPriorityFlag, IClientJobRunner& jobRunner)
    : CDialog(kClientModeDialogTemplate, parent),
      lowPriority(lowPriorityFlag),
      runner(jobRunner),
      controller(*this),
      endProcessFn([](int code) { ExitProcessNow(code); }) {
    OnClicked(IDC_CLIENT_CONNECT, [this] { OnBnClickedConnect(); });
}

CClientModeDialog::CClientModeDialog(QWidget* parent, bool lowPriorityFlag,
                                     std::unique_ptr<IClientJobRunner> jobRunner)
    : CClientModeDialog(parent, lowPriorityFlag, *jobRunner) {
    // Moving the pointer leaves the runner object where it is, so the reference bound by the other
    // constructor stays valid. That constructor call dereferences the argument, which must not be
    // null.
    ownedRunner = std::move(jobRunner);
}

CClientModeDialog::~CClientModeDialog() = default;

bool CClientModeDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // Fetched before any connection can start, as status texts are dropped while this pointer is
    // null.
    statusCtrl = Item<CStatic>(IDC_CLIENT_STATUS);
    // The command is posted, not called, so initialisation finishes before the connection takes
    // over the thread.
    if (autoConnect)
        PostConnect();
    return true;
}

void CClientModeDialog::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, IDC_SERVER_PORT, port);
    // Follows the port's transfer directly, because it tests the value just read.
    DDV_MinMaxInt(dx, port, kMinPort, kMaxPort);
    DDX_Text(dx, IDC_SERVER_ADDRESS, serverAddress);
}

void CClientModeDialog::OnTimer(int id) {
    // Other timer ids are ignored.
    if (id == CClientModeController::kReconnectTimerId)
        controller.OnTimer();
}

void CClientModeDialog::OnCancel() {
    // A running connection ends through its progress window, never under its own feet.
    if (!controller.IsBusy())
        CDialog::OnCancel();
}

void CClientModeDialog::OnBnClickedConnect() {
    // The wait cursor lasts until this handler returns, thus for the whole connection.
    CWaitCursor wait;
    controller.OnConnect();
}

void CClientModeDialog::SetStatusText(const std::string& text) {
    if (statusCtrl == nullptr)
        return;
    statusCtrl->SetWindowText(QString::fromStdString(text));
    // Draws immediately. The running connection holds the thread, so an ordinary repaint request
    // would wait for the event loop.
    statusCtrl->repaint();
}

void CClientModeDialog::ShowErrorBox(const std::string& text) {
    AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

void CClientModeDialog::ShowPlainBox(const std::string& text) {
    AfxMessageBox(text, MB_OK);
}

void CClientModeDialog::WriteConsoleLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
    // When the output goes to a pipe or file it is normally buffered, and the line would otherwise
    // appear late.
    std::fflush(stdout);
}

void CClientModeDialog::BeginJob(CBatchFingGenParams& params, int32_t finger) {
    runner.BeginJob(this, lowPriority, params, finger);
}

void CClientModeDialog::GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine, int32_t seed,
                                       int32_t finger) {
    runner.GenerateFinger(params, engine, seed, finger);
}

void CClientModeDialog::EndJobs() {
    runner.EndJobs();
}

void CClientModeDialog::StartReconnectTimer(int periodMs) {
    SetTimer(CClientModeController::kReconnectTimerId, periodMs);
}

void CClientModeDialog::StopReconnectTimer() {
    KillTimer(CClientModeController::kReconnectTimerId);
}

void CClientModeDialog::PostConnect() {
    // Sends the same command as the button, so automatic and manual connections share one path.
    Post([this] { SendCommand(IDC_CLIENT_CONNECT); });
}

void CClientModeDialog::EndProcess(int exitCode) {
    endProcessFn(exitCode);
}

bool CClientModeDialog::ReadSettings(SClientSessionSettings& settings) {
    // Automatic mode takes the members as the source and copies them to the controls; manual mode
    // reads the controls into the members through UpdateData.
    if (autoConnect) {
        // No box in automatic mode: the values came from the command line.
        SetDlgItemText(IDC_SERVER_ADDRESS, QString::fromStdString(serverAddress));
        SetDlgItemInt(IDC_SERVER_PORT, port);
        // Repeats the range check of DoDataExchange, which this branch does not run. Port 0 or
        // 65536 is reported as status and console text, and the false result means no retry is
        // scheduled.
        if (port < kMinPort || port > kMaxPort) {
            const std::string text = "Enter an integer between 1 and 65535.";
            SetStatusText(text);
            WriteConsoleLine(text);
            return false;
        }
    } else if (!UpdateData(true)) {
        return false;
    }
    settings.serverAddress = serverAddress;
    // The value fits 16 bits, since both branches have checked it against 1 to 65535.
    settings.port = static_cast<uint16_t>(port);
    settings.autoConnect = autoConnect;
    settings.productVersion = ProductVersion();
    settings.receiveTimeoutMs = receiveTimeoutMs;
    return true;
}
