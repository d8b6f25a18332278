#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "batch/client/ClientSession.h"
#include "platform/ui/Dialog.h"

class CStatic;

// What the dialog's connections use to run their jobs: the progress window and the
// generation of one finger.
class IClientJobRunner {
  public:
    virtual ~IClientJobRunner() = default;
    // Before each job: the first creates the progress window (owned by owner, centred on it),
    // later ones give it params again; its finger in progress becomes finger.
    virtual void BeginJob(QWidget* owner, bool lowPriority, CBatchFingGenParams& params, int32_t finger) = 0;
    virtual void GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine, int32_t seed,
                                int32_t finger) = 0;
    // Destroys the progress window, if there is one.
    virtual void EndJobs() = 0;
};

enum ClientModeDialogId : int {
    IDC_SERVER_ADDRESS = 1055,
    IDC_SERVER_PORT = 1056,
    IDC_CLIENT_STATUS = 1166,
    IDC_CLIENT_CONNECT = 1016,
};

extern const DialogTemplate kClientModeDialogTemplate;

// The client-mode dialog: the server address and port, the state of the connection, and the
// Connect command that runs one connection (automatic mode: at once, and again 5 s after
// every connection that did not end the jobs).
class CClientModeDialog : public CDialog, private IClientModeHost {
  public:
    CClientModeDialog(QWidget* parent, bool lowPriority, IClientJobRunner& jobRunner);
    // The same with a runner the dialog owns.
    CClientModeDialog(QWidget* parent, bool lowPriority, std::unique_ptr<IClientJobRunner> jobRunner);
    ~CClientModeDialog() override;

    bool lowPriority = false;
    int port = kDefaultClientPort;
    std::string serverAddress = "127.0.0.1";
    CStatic* statusCtrl = nullptr;
    bool autoConnect = false;

    static constexpr int kDefaultClientPort = 27987;
    static constexpr int kMinPort = 1;
    static constexpr int kMaxPort = 65535;

    void OnBnClickedConnect();
    void SetStatusText(const std::string& text) override;
    bool IsBusy() const { return controller.IsBusy(); }
    // Stands in for the process end (tests); the default ends the process at once.
    void SetEndProcess(std::function<void(int)> endProcess) { endProcessFn = std::move(endProcess); }
    // The receive timeout of the connections (tests shorten it).
    void SetReceiveTimeout(int milliseconds) { receiveTimeoutMs = milliseconds; }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;
    void OnTimer(int id) override;
    void OnCancel() override;

  private:
    void ShowErrorBox(const std::string& text) override;
    void ShowPlainBox(const std::string& text) override;
    void WriteConsoleLine(const std::string& text) override;
    void BeginJob(CBatchFingGenParams& params, int32_t finger) override;
    void GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine, int32_t seed,
                        int32_t finger) override;
    void EndJobs() override;
    void StartReconnectTimer(int periodMs) override;
    void StopReconnectTimer() override;
    void PostConnect() override;
    void EndProcess(int exitCode) override;
    bool ReadSettings(SClientSessionSettings& settings) override;

    std::unique_ptr<IClientJobRunner> ownedRunner;
    IClientJobRunner& runner;
    CClientModeController controller;
    std::function<void(int)> endProcessFn;
    int receiveTimeoutMs = SClientSessionSettings().receiveTimeoutMs;
};
