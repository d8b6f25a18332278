/*
 * Runs the server side of a batch: one thread accepts clients, and a thread per client runs Serve,
 * which sends the settings, then takes a finger from the queue, receives its files and log, and
 * asks for the next. A finger moves from pending to being out (outCount) in AcquireJob, and from
 * there either to stored in CompleteJob or, through ReleaseJob, back to pending or to failed. The
 * run is finished when pending is empty and outCount is 0. The queue, counters, connection list
 * and run log are shared under mutex, and changed is notified when a job comes back or is stored.
 */
#include "batch/server/CJobServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <stdexcept>

#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/archive/CFileException.h"
#include "platform/io/CByteSink.h"
#include "platform/net/CSocketFile.h"

namespace {

constexpr int kAcceptPollMs = 100;
constexpr int kHoldCheckMs = 250;
constexpr size_t kCopyChunk = 64 * 1024;

// Prefers the message a CException builds and falls back to what() when there is none or it is
// empty.
std::string ExceptionText(const std::exception& e) {
    if (const auto* c = dynamic_cast<const CException*>(&e)) {
        std::string message;
        if (c->GetErrorMessage(message) && !message.empty())
            return message;
    }
    return e.what();
}

// Copies length bytes of the stream into a new file that must not exist yet.
void ReceiveFileTo(CArchive& in, const std::string& path, uint32_t length) {
    // O_EXCL makes the open fail if the name exists, and O_NOFOLLOW if it is a symbolic link, so
    // nothing already there is overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
    std::vector<uint8_t> chunk(kCopyChunk);
    uint32_t left = length;
    int err = 0;
    try {
        while (left > 0) {
            // The file passes through one 64 KiB buffer: 150000 bytes arrive as pieces of 65536,
            // 65536 and 18928.
            const size_t piece = std::min<size_t>(left, chunk.size());
            in.ReadExact(chunk.data(), piece);
            size_t done = 0;
            while (done < piece && err == 0) {
                // write may take less than asked: if 40000 of 65536 bytes go out, the next call
                // starts at 40000 with 25536 left. An interrupted call is simply repeated.
                const ssize_t wrote = ::write(fd, chunk.data() + done, piece - done);
                if (wrote < 0 && errno != EINTR)
                    err = errno;
                else if (wrote > 0)
                    done += static_cast<size_t>(wrote);
            }
            if (err != 0)
                break;
            left -= static_cast<uint32_t>(piece);
        }
    } catch (...) {
        ::close(fd);
        // The descriptor is closed here, but the partial file stays; Serve has its path in
        // temporaryPaths and unlinks it.
        throw;
    }
    // Some file systems report a write error only at close, so a failure here counts as well; an
    // earlier error is kept, being the first cause.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0)
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
}

}  // namespace

// Held by unique_ptr in the list, so its address stays valid for the thread that works on it. done
// and working are changed under the server's mutex; done tells AcceptLoop that the thread can be
// joined.
struct CJobServer::SConnection {
    int id = 0;
    std::string peer;
    CSocket socket;
    std::thread thread;
    bool done = false;
    bool working = false;
};

CJobServer::CJobServer(SJobServerSettings runSettings, LogFunction log)
    : settings(std::move(runSettings)), connectionLog(std::move(log)) {}

CJobServer::~CJobServer() {
    Stop();
}

// connectionLog must not call Status, ClientsText or anything else that locks mutex: AcceptLoop
// logs a refused client while holding it, and locking it again on the same thread would deadlock.
// The lock order is mutex, then logMutex.
void CJobServer::Log(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (connectionLog)
        connectionLog(text);
}

bool CJobServer::Start(std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (!settings.fingerSeed)
        throw std::logic_error("a job server needs a finger-seed function");
    const std::string blockError = BatchParameterBlockError(settings.block, settings.geometry.areaIndex,
                                                            settings.geometry.resolutionIndex);
    if (!blockError.empty())
        return fail(blockError);
    if (settings.startFinger < 1 || settings.startFinger > settings.block.numFingers)
        return fail("The start finger must be between 1 and the number of fingers.");
    logFile = std::fopen(settings.logPath.c_str(), "a");
    if (logFile == nullptr)
        return fail("Cannot open the log file " + settings.logPath);
    std::string listenError;
    if (!listener.Listen(settings.port, settings.loopbackOnly, &listenError)) {
        // A failed Start must not leave the log open: Stop returns early when no accept thread was
        // started and would not close it.
        std::fclose(logFile);
        logFile = nullptr;
        return fail("Cannot listen on port " + std::to_string(settings.port) + ": " + listenError);
    }
    // No lock is needed yet, as the accept thread starts only below. Starting at finger 11 of 100
    // queues 90 fingers.
    for (int32_t finger = settings.startFinger; finger <= settings.block.numFingers; ++finger)
        pending.push_back(finger);
    fingersTotal = static_cast<int>(pending.size());
    Log("Server started on port " + std::to_string(Port()) + " for fingers " +
        std::to_string(settings.startFinger) + " to " + std::to_string(settings.block.numFingers));
    acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void CJobServer::AcceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            // Let the threads of finished connections go.
            for (auto it = connections.begin(); it != connections.end();) {
                if ((*it)->done) {
                    (*it)->thread.join();
                    it = connections.erase(it);
                } else {
                    ++it;
                }
            }
        }
        std::string peer;
        // Waits without mutex, so clients are served meanwhile, and for a short time only, so that
        // the loop soon sees stopping.
        CSocket socket = listener.Accept(kAcceptPollMs, &peer);
        if (!socket.IsOpen())
            continue;
        std::lock_guard<std::mutex> lock(mutex);
        // Stop may have run during Accept. A connection added now would miss its shutdown pass,
        // and Stop could then wait long for that thread.
        if (stopping)
            return;
        // Connections whose thread has ended but is not joined yet do not use up a place.
        const auto active = std::count_if(connections.begin(), connections.end(),
                                          [](const std::unique_ptr<SConnection>& c) { return !c->done; });
        if (active >= settings.maxClients) {
            Log("Client " + peer + " refused: " + std::to_string(settings.maxClients) +
                " clients are connected");
            continue;
        }
        auto connection = std::make_unique<SConnection>();
        connection->id = nextConnectionId++;
        connection->peer = peer;
        connection->socket = std::move(socket);
        SConnection* raw = connection.get();
        connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] {
            Serve(*raw);
            // The socket is closed under mutex together with setting done, so Stop, which tests
            // done under the same lock, does not shut down a handle that is already closed and
            // perhaps reused.
            std::lock_guard<std::mutex> doneLock(mutex);
            raw->socket.Close();
            raw->done = true;
        });
    }
}

// Blocks until there is a finger to give, the run is finished or the server stops. On
// EAcquire::job the caller owes exactly one CompleteJob or ReleaseJob, as outCount would otherwise
// stay above 0 and the run would not finish.
CJobServer::EAcquire CJobServer::AcquireJob(SConnection& connection, SJob& job) {
    std::unique_lock<std::mutex> lock(mutex);
    // While fingers are out with other clients the ready byte is held: a finger given
    // again later still finds a client.
    // A client that leaves while it waits is let go here, so that no job is given to it.
    const auto ready = [&] { return stopping || !pending.empty() || outCount == 0; };
    // A client that disconnects notifies nobody, so the wait wakes every 250 ms to look at the
    // socket.
    while (!changed.wait_for(lock, std::chrono::milliseconds(kHoldCheckMs), ready)) {
        if (connection.socket.PeerClosed())
            return EAcquire::stop;
    }
    if (stopping || connection.socket.PeerClosed())
        return EAcquire::stop;
    // The wait ended without stopping, so an empty queue here means outCount is 0 too: no finger
    // can come back and the client may get its end marker.
    if (pending.empty())
        return EAcquire::end;
    job.finger = pending.front();
    pending.pop_front();
    job.seed = settings.fingerSeed(settings.block.seed, job.finger);
    ++outCount;
    connection.working = true;
    return EAcquire::job;
}

void CJobServer::ReleaseJob(SConnection& connection, const SJob& job, const std::string& reason) {
    std::string failedLines;
    {
        std::lock_guard<std::mutex> lock(mutex);
        --outCount;
        connection.working = false;
        const int count = ++failures[job.finger];
        // With the default of 5, the first four failures put the finger back at the front of the
        // queue, to be the next one given; the fifth gives it up and writes a failure line per
        // impression. A given-up finger leaves outCount without returning to pending, so it does
        // not hold up the end of the run.
        if (count >= settings.maxFailuresPerFinger) {
            ++failed;
            for (int k = 1; k <= settings.block.numImpressions; ++k)
                failedLines += std::to_string(job.finger) + "\t" + std::to_string(job.seed) + "\t" +
                               std::to_string(k) + "\t--SAVE FILE(S) FAILED!\n";
            if (logFile != nullptr) {
                std::fputs(failedLines.c_str(), logFile);
                std::fflush(logFile);
            }
        } else {
            pending.push_front(job.finger);
        }
    }
    // All waiters are woken because AcquireJob and WaitUntilFinished share the condition variable;
    // waking one could reach a thread that has no use for the change.
    changed.notify_all();
    Log("Client " + connection.peer + ": finger " + std::to_string(job.finger) + " given back (" + reason +
        ")");
    if (!failedLines.empty())
        Log("Finger " + std::to_string(job.finger) + " failed on " +
            std::to_string(settings.maxFailuresPerFinger) + " clients in a row; it is logged as failed");
}

void CJobServer::CompleteJob(SConnection& connection, const SJob& job,
                             const std::vector<std::string>& temporaryPaths,
                             const std::vector<std::string>& finalPaths, const std::string& log) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The counters change only after all renames. If one fails, the exception releases the
        // lock and Serve hands the finger back through ReleaseJob; files already renamed are
        // replaced when the finger is made again.
        for (size_t i = 0; i < temporaryPaths.size(); ++i) {
            if (std::rename(temporaryPaths[i].c_str(), finalPaths[i].c_str()) != 0) {
                const int err = errno;
                throw CFileException(CFileException::CauseFromErrno(err), err, finalPaths[i]);
            }
        }
        // Written under mutex, so the lines of two jobs do not mix in the log.
        if (logFile != nullptr) {
            std::fwrite(log.data(), 1, log.size(), logFile);
            std::fflush(logFile);
        }
        --outCount;
        ++stored;
        failures.erase(job.finger);
        connection.working = false;
    }
    changed.notify_all();
}

std::string CJobServer::FingerFolder(int32_t finger) const {
    const SBatchParameterBlock& b = settings.block;
    if (b.useSubfolders == 0 || b.fingersPerSubfolder <= 0)
        return settings.outputDirectory;
    const int g = b.fingersPerSubfolder;
    // Subtracting 1 first keeps the last finger of a group in its folder. With 100 per folder,
    // finger 100 gives first = 1, and finger 250 gives 100 * (249 / 100) + 1 = 201, hence the
    // folder 0000000201-0000000300.
    const int first = g * ((finger - 1) / g) + 1;
    char name[32];
    std::snprintf(name, sizeof name, "%010d-%010d", first, first + g - 1);
    const std::string folder = settings.outputDirectory + "/" + name;
    ::mkdir(folder.c_str(), 0755);  // an existing folder is fine; a failure shows at the first file
    return folder;
}

// Runs the whole dialogue with one client on its own thread. Failures arrive as exceptions in the
// handler at the end, where jobOut decides whether a finger has to be given back.
void CJobServer::Serve(SConnection& connection) {
    const std::string& peer = connection.peer;
    Log("Client " + peer + " connected");
    CSocketFile file(connection.socket, settings.clientTimeoutMs, settings.clientTimeoutMs);
    CArchive in(static_cast<CByteSource&>(file));
    CArchive out(static_cast<CByteSink&>(file));
    SJob job;
    bool jobOut = false;
    std::vector<std::string> temporaryPaths;
    auto removeTemporaries = [&] {
        for (const std::string& path : temporaryPaths)
            ::unlink(path.c_str());
        temporaryPaths.clear();
    };
    try {
        const std::string version = ReadVersion(in);
        if (version != settings.productVersion) {
            Log("Client " + peer + " refused: its product version \"" + version +
                "\" differs from the server's \"" + settings.productVersion + "\"");
            return;
        }
        WriteGeometry(out, settings.geometry);
        WriteParameterBlock(out, settings.block);
        out.Flush();
        for (;;) {
            uint8_t probe = 0;
            // Read is used instead of ReadReady because a client may leave between jobs: zero
            // bytes are then a normal disconnect and not an error.
            if (in.Read(&probe, 1) == 0) {
                Log("Client " + peer + " disconnected");
                return;
            }
            if (probe != kReadyByte)
                throw CProtocolException("ready byte " + std::to_string(probe) + " instead of 1");
            // The client has nothing to send before it knows its job; early bytes would be taken
            // for the file count.
            if (in.BufferedBytes() > 0 || file.PendingBytes() > 0)
                throw CProtocolException("data after the ready byte");
            const EAcquire acquired = AcquireJob(connection, job);
            if (acquired == EAcquire::stop)
                return;
            if (acquired == EAcquire::end) {
                WriteJob(out, SJob{0, 0});
                out.Flush();
                // Sending is shut down to mark the end, and what still arrives is read and dropped
                // until the client closes. Closing at once with unread data could reset the
                // connection and lose the end marker.
                connection.socket.ShutdownSend();
                file.SetReceiveTimeout(settings.closeWaitMs);
                uint8_t rest[256];
                while (file.ReadSome(rest, sizeof rest) > 0) {
                }
                Log("Client " + peer + ": end of the jobs");
                return;
            }
            // Set before the job is sent, so that a failed send also gives the finger back.
            jobOut = true;
            WriteJob(out, job);
            out.Flush();

            const std::vector<std::string> names = JobFileNames(settings.block, job.finger);
            ReadFileCount(in, static_cast<int32_t>(names.size()));
            const std::string folder = FingerFolder(job.finger);
            std::vector<std::string> finalPaths;
            for (const std::string& expected : names) {
                const SJobFileHeader header = ReadFileHeader(in);
                if (header.name != expected)
                    throw CProtocolException("file \"" + header.name + "\" where \"" + expected +
                                             "\" was due");
                // The connection id keeps two clients from sharing a temporary name: A12_1.png on
                // connection 7 becomes .A12_1.png.7.part. It lies in the target folder, so the
                // later rename stays within one directory.
                const std::string temporary =
                    folder + "/." + expected + "." + std::to_string(connection.id) + ".part";
                ::unlink(temporary.c_str());  // a leftover of an earlier server run
                // Noted before receiving starts, so that a partly received file is removed too.
                temporaryPaths.push_back(temporary);
                ReceiveFileTo(in, temporary, header.length);
                finalPaths.push_back(folder + "/" + expected);
            }
            const std::string log = ReadJobLog(in);
            const std::string logError = JobLogError(log, settings.block, job);
            if (!logError.empty())
                throw CProtocolException(logError);
            CompleteJob(connection, job, temporaryPaths, finalPaths, log);
            temporaryPaths.clear();
            jobOut = false;
            Log("Client " + peer + ": finger " + std::to_string(job.finger) + " stored");
        }
    } catch (const std::exception& e) {
        // Paths that CompleteJob has already renamed no longer exist under these names, so their
        // unlink does nothing.
        removeTemporaries();
        const std::string reason = ExceptionText(e);
        if (jobOut)
            ReleaseJob(connection, job, reason);
        else
            Log("Client " + peer + " dropped: " + reason);
    }
}

// A false result means only that the time ran out; the caller can look at Status and wait again.
bool CJobServer::WaitUntilFinished(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex);
    auto finished = [&] { return pending.empty() && outCount == 0; };
    if (timeoutMs < 0) {
        changed.wait(lock, finished);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished);
}

void CJobServer::Stop() {
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Makes a second call, the destructor's call after Stop, and a call without a successful
        // Start do nothing.
        if (!acceptThread.joinable())
            return;
        // Clients that wait for their end marker get it before the connections go.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.closeWaitMs);
        // Only a finished run has end markers to deliver. The lock is dropped during the sleep
        // because the client threads need it to set done.
        if (pending.empty() && outCount == 0) {
            while (std::chrono::steady_clock::now() < deadline) {
                bool allDone = true;
                for (const auto& c : connections)
                    allDone = allDone && c->done;
                if (allDone)
                    break;
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                lock.lock();
            }
        }
        stopping = true;
        // Done under the lock that sets stopping, so a connection is either in the list here or
        // turned away by AcceptLoop.
        for (const auto& c : connections)
            if (!c->done)
                ::shutdown(c->socket.Handle(), SHUT_RDWR);  // wakes a thread blocked on its socket
    }
    changed.notify_all();
    // With the accept thread gone, nobody else changes the list, so it is walked without mutex;
    // holding it would block the client threads that still have to set done.
    acceptThread.join();
    for (const auto& c : connections)
        if (c->thread.joinable())
            c->thread.join();
    connections.clear();
    listener.Close();
    if (logFile != nullptr)
        std::fclose(logFile);
    logFile = nullptr;
    Log("Server stopped: " + std::to_string(stored) + " fingers stored, " + std::to_string(failed) +
        " failed");
}

SJobServerStatus CJobServer::Status() const {
    std::lock_guard<std::mutex> lock(mutex);
    SJobServerStatus status;
    status.port = listener.LocalPort();
    for (const auto& c : connections) {
        if (!c->done) {
            ++status.connectedClients;
            if (c->working)
                ++status.workingClients;
        }
    }
    status.fingersTotal = fingersTotal;
    status.fingersStored = stored;
    status.fingersFailed = failed;
    status.finished = pending.empty() && outCount == 0;
    return status;
}

std::string CJobServer::ClientsText() const {
    const SJobServerStatus status = Status();
    return "Clients: " + std::to_string(status.connectedClients) + " connected, " +
           std::to_string(status.workingClients) + " working; " + std::to_string(status.fingersStored) +
           " of " + std::to_string(status.fingersTotal) + " fingers stored" +
           (status.fingersFailed > 0 ? ", " + std::to_string(status.fingersFailed) + " failed"
                                     : std::string());
}
