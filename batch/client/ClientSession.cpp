/*
 * Runs the client's side of a batch connection, from connecting to the last job. After the
 * version, geometry and parameter block are exchanged, the client repeats one cycle: announce
 * ready, read a job, generate the finger, send its files and log. RunConnection lets failures
 * escape as exceptions, and RunClientSession reports the CException ones through the host.
 * CClientModeController keeps connections from overlapping and decides what follows each one:
 * process end, a timed retry or nothing.
 */
#include "batch/client/ClientSession.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <vector>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/protocol/JobProtocol.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CFileException.h"
#include "platform/net/CSocket.h"
#include "platform/net/CSocketFile.h"

namespace {

constexpr size_t kMaxErrorMessage = 1023;
constexpr size_t kFileChunk = 64 * 1024;
const char* const kConnectionErrorCaption = "Client connection error";

// Checks what the engine needs beyond the block's own rules.
void CheckBlockForThisClient(const SBatchParameterBlock& block) {
    // A well-formed block can still name a generator this client lacks. Throwing here ends the
    // connection before a temporary folder is set up.
    if (block.backgroundType > g_BackgroundGenerators.GetSize())
        throw CProtocolException("The server asks for background generator " +
                                 std::to_string(block.backgroundType) + ", but this client has " +
                                 std::to_string(g_BackgroundGenerators.GetSize()) + ".");
}

// Bytes the server sent before the client asked for them.
void CheckNothingUnasked(const CArchive& in, const CSocketFile& file) {
    // Early bytes may already sit in the archive's buffer or still wait in the socket file, so
    // both places are checked.
    if (in.BufferedBytes() > 0 || file.PendingBytes() > 0)
        throw CProtocolException("The server sent data that the client did not ask for.");
}

// Sends one written file and deletes it. The file must lie directly in the folder.
void SendFile(CArchive& out, const std::string& folder, const std::string& path) {
    // The part before the last slash must equal the folder. For folder /tmp/a, /tmp/a/x.bmp
    // passes, while /tmp/a/b/x.bmp fails. The folder must have no trailing slash, or /tmp/a/x.bmp
    // would not match.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || path.compare(0, slash, folder) != 0 || slash != folder.size())
        throw CProtocolException("A written file lies outside the temporary folder: " + path);
    CFileSource file;
    file.OpenOrThrow(path.c_str());
    const uint64_t size = file.Remaining().value_or(0);
    WriteFileHeader(out, path.substr(slash + 1), static_cast<uint32_t>(size));
    std::vector<uint8_t> chunk(kFileChunk);
    uint64_t sent = 0;
    // The header has already announced the size, so exactly that many bytes must follow or the
    // receiver would lose its place in the stream. With full reads, 150000 bytes go as 65536,
    // 65536 and 18928. A file that ends early throws, and bytes beyond the announced size are not
    // sent.
    while (sent < static_cast<uint32_t>(size)) {
        const size_t got = file.ReadSome(chunk.data(), chunk.size());
        if (got == 0)
            throw CFileException(CFileException::endOfFile, 0, path);
        const size_t take = static_cast<size_t>(std::min<uint64_t>(got, static_cast<uint32_t>(size) - sent));
        out.Write(chunk.data(), take);
        sent += take;
    }
    file.Close();
    if (::unlink(path.c_str()) != 0) {
        // Copied at once, because later calls may overwrite errno.
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
}

// Removes the files left in the connection's private folder (a failed job, an upload cut
// short); the folder itself goes with the parameter set.
class CTemporaryFolderCleaner {
  public:
    explicit CTemporaryFolderCleaner(const CBatchFingGenParams& parameterSet) : params(parameterSet) {}
    ~CTemporaryFolderCleaner() {
        // Outside client mode nothing is deleted from the output directory.
        if (!params.IsClientMode())
            return;
        DIR* folder = opendir(params.GetOutputDirectory().c_str());
        if (folder == nullptr)
            return;
        while (const dirent* entry = readdir(folder)) {
            // Some file systems report no entry type, so unknown entries are tried too. Without
            // AT_REMOVEDIR, unlinkat does not remove directories, so "." and ".." stay.
            if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)
                unlinkat(dirfd(folder), entry->d_name, 0);
        }
        closedir(folder);
    }
    CTemporaryFolderCleaner(const CTemporaryFolderCleaner&) = delete;
    CTemporaryFolderCleaner& operator=(const CTemporaryFolderCleaner&) = delete;

  private:
    const CBatchFingGenParams& params;
};

// The connection itself; any failure leaves as an exception.
EClientSessionEnd RunConnection(const SClientSessionSettings& settings, IClientModeHost& host,
                                CSocket& socket) {
    // Declared before the two archives that read and write through it, so it is destroyed after
    // them.
    CSocketFile file(socket, settings.receiveTimeoutMs, settings.receiveTimeoutMs);
    CArchive in(static_cast<CByteSource&>(file), CArchive::kDefaultBufferSize);
    CArchive out(static_cast<CByteSink&>(file), CArchive::kDefaultBufferSize);
    host.SetStatusText("Connected to " + settings.serverAddress);

    WriteVersion(out, settings.productVersion);
    // Output is buffered. Without this flush the version could stay here while the client waits
    // for the geometry.
    out.Flush();

    const SGeometryIndices geometry = ReadGeometry(in);
    SetImageGeometry(geometry.areaIndex, geometry.resolutionIndex);

    auto params = std::make_unique<CBatchFingGenParams>();
    params->block = ReadParameterBlock(in, geometry);
    CheckBlockForThisClient(params->block);
    if (!params->SetupClientMode())
        throw CProtocolException("The client cannot create its temporary folder.");
    // Declared after params, so its destructor runs while the parameter set still exists. From
    // here on, a return or an exception empties the folder.
    const CTemporaryFolderCleaner cleaner(*params);
    // One engine serves all jobs of the connection. The parameters are applied once; between jobs
    // only the seed and finger passed in change.
    auto engine = std::make_unique<GenerationEngine>();
    params->ApplyToEngine(*engine);

    for (;;) {
        // Checked before each ready message, the point at which the server has nothing left to
        // answer.
        CheckNothingUnasked(in, file);
        WriteReady(out);
        out.Flush();
        const SJob job = ReadJob(in);
        if (job.IsEnd()) {
            host.SetStatusText("Job terminated");
            host.EndJobs();
            return EClientSessionEnd::jobsEnded;
        }
        host.BeginJob(*params, job.finger);
        host.GenerateFinger(*params, *engine, job.seed, job.finger);
        std::string errorText;
        // A cancelled finger ends the connection without a reply: neither its file count nor its
        // log is written.
        if (params->GetCancelInfo(errorText)) {
            ReportClientError(host, settings.autoConnect, nullptr, errorText.c_str());
            host.EndJobs();
            return EClientSessionEnd::failed;
        }
        const std::vector<std::string>& files = params->GetWrittenFiles();
        // The count goes first so the receiver knows how many files precede the log. With no
        // files, a zero and the log are still sent.
        WriteFileCount(out, static_cast<int32_t>(files.size()));
        for (const std::string& path : files)
            SendFile(out, params->GetOutputDirectory(), path);
        WriteJobLog(out, params->GetLog());
        out.Flush();
    }
}

}  // namespace

void ReportClientError(IClientModeHost& host, bool autoConnect, const CException* exception,
                       const char* caption) {
    std::string text;
    if (exception != nullptr) {
        std::string message;
        // When the exception yields no message, automatic mode returns without a report and the
        // status text stays as it was.
        if (!exception->GetErrorMessage(message)) {
            if (!autoConnect)
                host.ShowPlainBox("Unexpected error during error message creation");
            return;
        }
        // The limit applies to the exception's message alone; the caption and the separator come
        // on top of it.
        if (message.size() > kMaxErrorMessage)
            message.resize(kMaxErrorMessage);
        text = std::string(caption != nullptr ? caption : "Error") + ":\n" + message;
    } else {
        text = caption != nullptr ? caption : "";
    }
    host.SetStatusText(text);
    if (autoConnect)
        host.WriteConsoleLine(text);
    else
        host.ShowErrorBox(text);
}

EClientSessionEnd RunClientSession(const SClientSessionSettings& settings, IClientModeHost& host) {
    host.SetStatusText("Connecting to " + settings.serverAddress + "...");
    CSocket socket;
    std::string reason;
    if (!socket.Connect(settings.serverAddress, settings.port, settings.connectTimeoutMs, &reason)) {
        ReportClientError(host, settings.autoConnect, nullptr,
                          socket.CreationFailed() ? "Cannot creare socket" : "Cannot connect to the server");
        // No job has begun at this point, so there is no progress window to close.
        return EClientSessionEnd::failed;
    }
    socket.SetKeepAlive(true);
    try {
        return RunConnection(settings, host, socket);
    } catch (const CException& e) {
        // The report comes before EndJobs, so in manual mode the progress window stays until the
        // error box is closed.
        ReportClientError(host, settings.autoConnect, &e, kConnectionErrorCaption);
    } catch (...) {
        host.EndJobs();  // the progress window goes whatever ended the connection
        throw;
    }
    host.EndJobs();
    return EClientSessionEnd::failed;
}

void CClientModeController::OnConnect() {
    // The whole connection runs inside this call, and a modal box shown meanwhile still delivers
    // events, so a second Connect can arrive here.
    if (busy)
        return;
    host.StopReconnectTimer();
    busy = true;
    SClientSessionSettings settings;
    // Stays false until the settings have been read. Rejected settings therefore start no timer,
    // even in automatic mode.
    bool autoConnect = false;
    EClientSessionEnd end = EClientSessionEnd::failed;
    try {
        if (host.ReadSettings(settings)) {
            autoConnect = settings.autoConnect;
            end = RunClientSession(settings, host);
        }
    } catch (const std::exception&) {
        host.SetStatusText("Unexpected critical error");
    }
    // Cleared on the failure path too; otherwise OnTimer would post nothing and later Connect
    // commands would be ignored.
    busy = false;
    if (autoConnect && end == EClientSessionEnd::jobsEnded) {
        host.EndProcess(0);
        // Needed when the host's EndProcess comes back, as a substitute may: the timer must not
        // start after the jobs have ended.
        return;
    }
    if (autoConnect)
        host.StartReconnectTimer(kReconnectPeriodMs);
}

void CClientModeController::OnTimer() {
    // Posting lets the timer handler return before the connection, which blocks until its end,
    // starts.
    if (!busy)
        host.PostConnect();
}
