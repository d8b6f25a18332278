#pragma once

#include <cstdint>
#include <string>

class CBatchFingGenParams;
class CException;
class GenerationEngine;

// What one client connection needs from its window: status and error reports, the progress
// window, the generation of one finger, and (for the Connect command) the reconnection timer.
class IClientModeHost {
  public:
    virtual ~IClientModeHost() = default;

    // The status control shows the text at once.
    virtual void SetStatusText(const std::string& text) = 0;
    // A message box with the error icon (manual mode only).
    virtual void ShowErrorBox(const std::string& text) = 0;
    // A plain message box with the OK button (manual mode only).
    virtual void ShowPlainBox(const std::string& text) = 0;
    // Automatic mode: a report line on the standard output in place of a box.
    virtual void WriteConsoleLine(const std::string& text) = 0;

    // Before each job: the first creates the progress window for params, later ones give it
    // params again; the window's finger in progress becomes finger.
    virtual void BeginJob(CBatchFingGenParams& params, int32_t finger) = 0;
    // Generates and saves one finger into params' output folder.
    virtual void GenerateFinger(CBatchFingGenParams& params, GenerationEngine& engine, int32_t seed,
                                int32_t finger) = 0;
    // Destroys the progress window, if there is one.
    virtual void EndJobs() = 0;

    // The reconnection timer and the Connect command posted to the dialog itself.
    virtual void StartReconnectTimer(int periodMs) = 0;
    virtual void StopReconnectTimer() = 0;
    virtual void PostConnect() = 0;
    // Ends the process (automatic mode, at the end of the jobs).
    virtual void EndProcess(int exitCode) = 0;
    // Reads the controls with validation (the class library's messages); false when they fail.
    virtual bool ReadSettings(struct SClientSessionSettings& settings) = 0;
};

// The settings of one connection.
struct SClientSessionSettings {
    std::string serverAddress = "127.0.0.1";
    uint16_t port = 27987;
    bool autoConnect = false;
    std::string productVersion;
    int connectTimeoutMs = 10 * 1000;
    // How long the client waits for a value the server owes it.
    int receiveTimeoutMs = 120 * 1000;
};

enum class EClientSessionEnd { jobsEnded, failed };

// The report of a failure: "%s:\n%s" with the caption (or "Error") and the exception's
// message, or the caption alone; it becomes the status text and, unless in automatic mode,
// an error box (automatic mode writes it to the standard output instead).
void ReportClientError(IClientModeHost& host, bool autoConnect, const CException* exception,
                       const char* caption);

// One connection from start to end: connect, send the version, receive and check the geometry
// and the parameter block, then run jobs until the end marker or a failure. Every failure is
// reported through the host and ends the connection; the private temporary folder is emptied
// and removed whatever the end.
EClientSessionEnd RunClientSession(const SClientSessionSettings& settings, IClientModeHost& host);

// The Connect command and the reconnection timer of the client-mode dialog.
class CClientModeController {
  public:
    static constexpr int kReconnectTimerId = 12388;
    static constexpr int kReconnectPeriodMs = 5000;

    explicit CClientModeController(IClientModeHost& modeHost) : host(modeHost) {}

    // Ignored while a connection runs. Reads the settings, runs one connection; in automatic
    // mode the end of the jobs ends the process, any other end restarts the timer.
    void OnConnect();
    // Unless a connection runs, posts the Connect command.
    void OnTimer();
    bool IsBusy() const { return busy; }

  private:
    IClientModeHost& host;
    bool busy = false;
};
