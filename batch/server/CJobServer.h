#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/params/SBatchParameterBlock.h"
#include "batch/protocol/JobProtocol.h"
#include "platform/net/CSocket.h"

struct SJobServerSettings {
    uint16_t port = kDefaultJobPort;
    bool loopbackOnly = false;
    // Clients of another version are refused: they may make other fingers from one seed.
    std::string productVersion;
    SGeometryIndices geometry;
    SBatchParameterBlock block;
    // The run's output folder (subfolders as the block says) and its log, to which every
    // job's log lines are appended.
    std::string outputDirectory;
    std::string logPath;
    int32_t startFinger = 1;
    // The seed of a finger of the run.
    std::function<int32_t(int32_t runSeed, int32_t finger)> fingerSeed;
    // A client that sends nothing for this long is dropped and its job given again.
    int clientTimeoutMs = 30 * 60 * 1000;
    int maxClients = 256;
    // A finger whose job fails on this many clients in a row is logged as failed.
    int maxFailuresPerFinger = 5;
    // After the end marker, how long a client has to close its side.
    int closeWaitMs = 10 * 1000;
};

struct SJobServerStatus {
    uint16_t port = 0;
    int connectedClients = 0;
    int workingClients = 0;
    int fingersTotal = 0;
    int fingersStored = 0;
    int fingersFailed = 0;
    bool finished = false;
};

// The server side of the job protocol: hands the fingers of a run to any number of clients
// at once, one thread per client, and stores each job's files and log lines. A job whose
// client disconnects, stays silent or sends bad results is given again, so every finger is
// stored exactly once; files are written under temporary names and renamed only when the
// job's log has arrived.
class CJobServer {
  public:
    using LogFunction = std::function<void(const std::string& text)>;

    // connectionLog receives one line per event (called under a lock, from any thread).
    explicit CJobServer(SJobServerSettings settings, LogFunction connectionLog = {});
    ~CJobServer();
    CJobServer(const CJobServer&) = delete;
    CJobServer& operator=(const CJobServer&) = delete;

    // Checks the block, opens the log and listens; false with the reason in *error.
    bool Start(std::string* error = nullptr);
    uint16_t Port() const { return listener.LocalPort(); }
    // Waits until every finger is stored or failed (or timeoutMs passes; negative waits for
    // ever); true when the run is finished.
    bool WaitUntilFinished(int timeoutMs = -1);
    // Gives the connected clients up to closeWaitMs to take their end marker, then ends every
    // connection and stops listening.
    void Stop();

    SJobServerStatus Status() const;
    // The progress window's client line.
    std::string ClientsText() const;

  private:
    struct SConnection;
    enum class EAcquire { job, end, stop };

    void AcceptLoop();
    void Serve(SConnection& connection);
    EAcquire AcquireJob(SConnection& connection, SJob& job);
    void ReleaseJob(SConnection& connection, const SJob& job, const std::string& reason);
    void CompleteJob(SConnection& connection, const SJob& job, const std::vector<std::string>& temporaryPaths,
                     const std::vector<std::string>& finalPaths, const std::string& log);
    std::string FingerFolder(int32_t finger) const;
    void Log(const std::string& text);

    SJobServerSettings settings;
    LogFunction connectionLog;
    CSocket listener;
    std::thread acceptThread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::deque<int32_t> pending;
    std::map<int32_t, int> failures;  // consecutive failures of a finger
    int outCount = 0;
    int stored = 0;
    int failed = 0;
    int fingersTotal = 0;
    std::list<std::unique_ptr<SConnection>> connections;
    int nextConnectionId = 1;
    std::FILE* logFile = nullptr;
    std::mutex logMutex;
};
