/*
 * Runs a real job server on the loopback address and plays its clients by hand, so that
 * well-behaved and broken peers go through the same sockets. A client sends its version and reads
 * the geometry and the block; then it repeats ready byte, job, files and log until the end marker
 * comes. File contents and log lines are computed from the finger and its seed, so what the server
 * stored can be worked out again and compared after Stop. The server works on threads of its own,
 * which is why tests poll its status before they rely on a client having gone.
 */
#include "batch/server/CJobServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/localrun/LocalRun.h"
#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "batch/server/ServerRun.h"
#include "platform/archive/CArchive.h"
#include "platform/archive/CByteSource.h"
#include "platform/io/CByteSink.h"
#include "platform/net/CSocket.h"
#include "platform/net/CSocketFile.h"
#include "tests/batch/client/ScriptedPeer.h"
#include "tests/support/TestPaths.h"

namespace {

using corvel::test::CScratchFolder;

constexpr const char* kVersion = "9.8.7.6";

// Gives seeds that are easy to read in a log: run seed 3 and finger 1 make 3001.
int32_t TestSeed(int32_t runSeed, int32_t finger) {
    return runSeed * 1000 + finger;
}

SBatchParameterBlock ServerBlock(int fingers) {
    SBatchParameterBlock b;
    b.numFingers = fingers;
    b.numImpressions = 2;
    b.saveIsoTemplate = 1;
    b.seed = 3;
    EXPECT_TRUE(b.SetFilePrefix("db"));
    return b;
}

// Name and seed are both part of the content, so a file stored under a wrong name or taken from
// another finger's job does not compare equal.
std::string Content(const std::string& name, int32_t seed) {
    return "content of " + name + " for seed " + std::to_string(seed);
}

// One line per impression, with the seed printed as unsigned: finger 2 with seed 3002 starts with
// "2\t3002\t1\t1.5\t2\t\n". A seed of -1 would appear as 4294967295.
std::string GoodLog(const SBatchParameterBlock& block, SJob job) {
    std::string log;
    for (int k = 1; k <= block.numImpressions; ++k)
        log += std::to_string(job.finger) + "\t" + std::to_string(static_cast<uint32_t>(job.seed)) + "\t" +
               std::to_string(k) + "\t1.5\t2\t\n";
    return log;
}

// One scripted client connection to the server.
class CScriptedClient {
  public:
    // A failed connection is just recorded in connected. The timeout also goes to the socket file,
    // so that a server that never answers does not hang the test.
    explicit CScriptedClient(uint16_t port, int timeoutMs = 5000) {
        connected = socket.Connect("127.0.0.1", port, timeoutMs);
        // The socket file is a source and a sink at once; the casts below choose which kind of
        // archive is built on it, one for each direction.
        file = std::make_unique<CSocketFile>(socket, timeoutMs, timeoutMs);
        in = std::make_unique<CArchive>(static_cast<CByteSource&>(*file));
        out = std::make_unique<CArchive>(static_cast<CByteSink&>(*file));
    }
    // The version, then the geometry and the block.
    SBatchParameterBlock Hello(const std::string& version = kVersion) {
        WriteVersion(*out, version);
        // Without the flush the version could stay in the archive's buffer, and client and server
        // would wait for each other.
        out->Flush();
        const SGeometryIndices geometry = ReadGeometry(*in);
        return ReadParameterBlock(*in, geometry);
    }
    // Blocks until the server answers, which it may put off while the last fingers are out with
    // other clients. A test that wants to see that delay writes the byte itself.
    SJob Ready(uint8_t byte = kReadyByte) {
        *out << byte;
        out->Flush();
        return ReadJob(*in);
    }
    // Every file of the job, then its log; change may spoil the results on the way.
    void SendResults(const SBatchParameterBlock& block, SJob job) {
        const std::vector<std::string> names = JobFileNames(block, job.finger);
        // The count goes first, then a header and the raw bytes for each file. The length in the
        // header must equal the bytes sent, or the server would look for the next header in the
        // wrong place.
        WriteFileCount(*out, static_cast<int32_t>(names.size()));
        for (const std::string& name : names) {
            const std::string content = Content(name, job.seed);
            WriteFileHeader(*out, name, static_cast<uint32_t>(content.size()));
            out->Write(content.data(), content.size());
        }
        WriteJobLog(*out, GoodLog(block, job));
        out->Flush();
    }
    // Jobs until the end marker; the fingers it did.
    std::vector<int32_t> WorkUntilEnd() {
        std::vector<int32_t> done;
        const SBatchParameterBlock block = Hello();
        for (;;) {
            // Each ready byte asks for one job, so the next request goes out after the results of
            // the last job are complete.
            const SJob job = Ready();
            if (job.IsEnd())
                break;
            SendResults(block, job);
            done.push_back(job.finger);
        }
        // The server half-closes after the end marker.
        uint8_t byte = 0;
        // Zero bytes read means an orderly end of the stream; a broken connection would raise an
        // exception instead.
        EXPECT_EQ(in->Read(&byte, 1), 0u);
        return done;
    }
    // A reset connection counts as an end just like an orderly close. The answer is false when a
    // byte did arrive.
    bool StreamEnded() {
        uint8_t byte = 0;
        try {
            return in->Read(&byte, 1) == 0;
        } catch (const CException&) {
            return true;
        }
    }

    // The declaration order matters: members are destroyed from the last to the first, so the
    // archives go before the file they use, and the file before its socket.
    CSocket socket;
    bool connected = false;
    std::unique_ptr<CSocketFile> file;
    std::unique_ptr<CArchive> in, out;
};

class CJobServerTest : public ::testing::Test {
  protected:
    SJobServerSettings Settings(int fingers) {
        SJobServerSettings s;
        // Port 0 lets the system pick a free port, so tests do not collide; clients ask the server
        // for it through Port().
        s.port = 0;
        s.loopbackOnly = true;
        s.productVersion = kVersion;
        s.block = ServerBlock(fingers);
        s.outputDirectory = output.Path();
        s.logPath = output.Path() + "/dblog.txt";
        s.fingerSeed = TestSeed;
        s.closeWaitMs = 300;
        return s;
    }
    void StartServer(SJobServerSettings s) {
        // Copied before the settings are moved away. SendResults and the checks need the block to
        // work out names and log lines.
        block = s.block;
        server = std::make_unique<CJobServer>(std::move(s), [this](const std::string& text) {
            // The callback comes from the server's threads while the test reads the same list,
            // hence the lock here and in LogHas.
            std::lock_guard<std::mutex> lock(logMutex);
            connectionLog.push_back(text);
        });
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
    }
    bool LogHas(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        return std::any_of(connectionLog.begin(), connectionLog.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    // Every finger's files hold their content exactly once, the log one line per impression,
    // and no temporary file is left.
    void ExpectStoredExactlyOnce(const std::vector<int32_t>& fingers, const std::string& folderOf = {}) {
        // Collects what the output folder should hold. The tests call this after Stop, when no
        // client's results are still being written.
        std::vector<std::string> expected = {"dblog.txt"};
        std::string expectedLog;
        for (const int32_t finger : fingers) {
            const SJob job{finger, TestSeed(block.seed, finger)};
            for (const std::string& name : JobFileNames(block, finger)) {
                EXPECT_EQ(corvel::test::ReadWholeFile(output.Path() + "/" + folderOf + name),
                          Content(name, job.seed))
                    << name;
                expected.push_back(name);
            }
            expectedLog += GoodLog(block, job);
        }
        std::string log = corvel::test::ReadWholeFile(output.Path() + "/dblog.txt");
        std::vector<std::string> lines, expectedLines;
        // The stream has its own copy of the text, so log can serve as the line buffer.
        for (std::istringstream s(log); std::getline(s, log);)
            lines.push_back(log);
        for (std::istringstream s(expectedLog); std::getline(s, log);)
            expectedLines.push_back(log);
        // Clients finish in no fixed order, so both sides are sorted. Duplicates survive sorting,
        // so a line written twice still makes the comparison fail.
        std::sort(lines.begin(), lines.end());
        std::sort(expectedLines.begin(), expectedLines.end());
        EXPECT_EQ(lines, expectedLines);
        // The folder listing is compared for the flat layout alone, where its entries are the
        // expected names themselves.
        if (folderOf.empty()) {
            std::vector<std::string> entries = output.Entries();
            std::sort(entries.begin(), entries.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(entries, expected);
        }
    }

    CScratchFolder output;
    SBatchParameterBlock block;
    std::mutex logMutex;
    std::vector<std::string> connectionLog;
    std::unique_ptr<CJobServer> server;  // goes first: it logs while it stops
};

TEST_F(CJobServerTest, ThreeClientsAtOnceStoreEveryFingerExactlyOnce) {
    SJobServerSettings s = Settings(9);
    // Fingers 2 to 9 remain, which is where the total of 8 below comes from.
    s.startFinger = 2;  // a resumed run
    StartServer(std::move(s));
    // Sized before the threads start, so the references they hold stay valid. Each thread writes
    // its own vector and needs no lock.
    std::vector<std::vector<int32_t>> done(3);
    std::vector<std::thread> clients;
    for (auto& fingers : done)
        clients.emplace_back([&, port = server->Port()] { fingers = CScriptedClient(port).WorkUntilEnd(); });
    for (std::thread& t : clients)
        t.join();
    // No waiting time is needed: the joined clients have all seen the end marker, so the run must
    // be finished already.
    EXPECT_TRUE(server->WaitUntilFinished(0));
    const SJobServerStatus status = server->Status();
    EXPECT_EQ(status.fingersTotal, 8);
    EXPECT_EQ(status.fingersStored, 8);
    server->Stop();
    std::vector<int32_t> all;
    for (const auto& fingers : done)
        all.insert(all.end(), fingers.begin(), fingers.end());
    std::sort(all.begin(), all.end());
    // Equality of the sorted union shows two things: no finger was given out twice and none was
    // left over.
    EXPECT_EQ(all, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8, 9}));
    ExpectStoredExactlyOnce(all);
}

TEST_F(CJobServerTest, SubfoldersAreMadeForTheFingerGroups) {
    SJobServerSettings s = Settings(3);
    s.block.useSubfolders = 1;
    // With groups of ten, fingers 1 to 3 all fall into the first folder, named after fingers 1 and
    // 10.
    s.block.fingersPerSubfolder = 10;
    StartServer(std::move(s));
    EXPECT_EQ(CScriptedClient(server->Port()).WorkUntilEnd(), (std::vector<int32_t>{1, 2, 3}));
    server->Stop();
    ExpectStoredExactlyOnce({1, 2, 3}, "0000000001-0000000010/");
}

// A client that takes a job (or tries to) and then breaks the protocol.
struct SHostileCase {
    const char* name;
    std::function<void(CScriptedClient& client, const SBatchParameterBlock& block, SJob job)> misbehave;
    // When false, the client sends no regular ready byte, and misbehave gets an empty job.
    bool takesJob = true;
};

// Announces count files but sends just one header. The flush makes sure the server sees it before
// the client closes.
void SendFileStart(CScriptedClient& c, int32_t count, const std::string& name, uint32_t length) {
    WriteFileCount(*c.out, count);
    WriteFileHeader(*c.out, name, length);
    c.out->Flush();
}

const SHostileCase kHostileClients[] = {
    {"DisconnectsMidUpload",
     [](CScriptedClient& c, const SBatchParameterBlock& b, SJob job) {
         const std::vector<std::string> names = JobFileNames(b, job.finger);
         // Announces 1000 bytes and sends 400, so the connection ends in the middle of a file.
         SendFileStart(c, 4, names[0], 1000);
         c.out->Write(std::string(400, 'x').data(), 400);
         c.out->Flush();
     }},
    {"TraversalName",
     [](CScriptedClient& c, const SBatchParameterBlock&, SJob) { SendFileStart(c, 4, "../escaped.bmp", 4); }},
    {"AbsoluteName", [](CScriptedClient& c, const SBatchParameterBlock&,
                        SJob) { SendFileStart(c, 4, "/tmp/escaped.bmp", 4); }},
    {"NameOfAnotherFinger", [](CScriptedClient& c, const SBatchParameterBlock& b,
                               SJob job) { SendFileStart(c, 4, JobFileNames(b, job.finger + 1)[0], 4); }},
    {"OversizedFileLength",
     [](CScriptedClient& c, const SBatchParameterBlock& b, SJob job) {
         // The name is correct and the length is just under 4 GiB, so the length alone has to get
         // the client dropped.
         SendFileStart(c, 4, JobFileNames(b, job.finger)[0], 0xFFFFFFF0u);
     }},
    {"OversizedName", [](CScriptedClient& c, const SBatchParameterBlock&,
                         SJob) { SendFileStart(c, 4, std::string(5000, 'n'), 4); }},
    {"NegativeFileCount",
     [](CScriptedClient& c, const SBatchParameterBlock&, SJob) {
         WriteFileCount(*c.out, -1);
         c.out->Flush();
     }},
    {"HugeFileCount",
     [](CScriptedClient& c, const SBatchParameterBlock&, SJob) {
         WriteFileCount(*c.out, 1000000);
         c.out->Flush();
     }},
    {"OversizedLog",
     [](CScriptedClient& c, const SBatchParameterBlock& b, SJob job) {
         // Every file is announced under its right name with zero bytes, which brings the server
         // past the files and on to the log.
         const std::vector<std::string> names = JobFileNames(b, job.finger);
         WriteFileCount(*c.out, static_cast<int32_t>(names.size()));
         for (const std::string& name : names)
             WriteFileHeader(*c.out, name, 0);
         // The length grows in steps: FF moves on to a two-byte length, FF FF to a four-byte one,
         // and 00 00 00 40 is 0x40000000 with the lowest byte first.
         const uint8_t hugeLog[] = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40};  // 1 GiB announced
         c.out->Write(hugeLog, sizeof hugeLog);
         c.out->Flush();
     }},
    {"LogLineOfAnotherFinger",
     [](CScriptedClient& c, const SBatchParameterBlock& b, SJob job) {
         const std::vector<std::string> names = JobFileNames(b, job.finger);
         WriteFileCount(*c.out, static_cast<int32_t>(names.size()));
         for (const std::string& name : names)
             WriteFileHeader(*c.out, name, 0);
         // The seed is right and the finger is one too high, so the finger number alone gives the
         // log away.
         WriteJobLog(*c.out, GoodLog(b, SJob{job.finger + 1, job.seed}));
         c.out->Flush();
         // Waiting for the end here shows that the server hung up, and not the client's own Close
         // that follows.
         EXPECT_TRUE(c.StreamEnded());
     }},
    {"InjectedLogLine",
     [](CScriptedClient& c, const SBatchParameterBlock& b, SJob job) {
         const std::vector<std::string> names = JobFileNames(b, job.finger);
         WriteFileCount(*c.out, static_cast<int32_t>(names.size()));
         for (const std::string& name : names)
             WriteFileHeader(*c.out, name, 0);
         // The job's own lines are all correct; one line more than the impressions call for must
         // still be enough to reject the log.
         WriteJobLog(*c.out, GoodLog(b, job) + "1\t1\t1\tforged\n");
         c.out->Flush();
         EXPECT_TRUE(c.StreamEnded());
     }},
    {"Silent", [](CScriptedClient& c, const SBatchParameterBlock&, SJob) { EXPECT_TRUE(c.StreamEnded()); }},
    {"WrongReadyByte",
     [](CScriptedClient& c, const SBatchParameterBlock&, SJob) {
         *c.out << uint8_t{2};
         c.out->Flush();
         EXPECT_TRUE(c.StreamEnded());
     },
     false},
};

TEST_F(CJobServerTest, HostileClientsAreDroppedAndTheirJobsGivenAgain) {
    SJobServerSettings s = Settings(3);
    // Short, because the silent client is dropped by this timeout and nothing else.
    s.clientTimeoutMs = 300;
    // Finger 1 fails with twelve clients in a row here. A low limit would write it off, and the
    // good client at the end could not store it.
    s.maxFailuresPerFinger = 100;
    StartServer(std::move(s));
    for (const SHostileCase& c : kHostileClients) {
        SCOPED_TRACE(c.name);
        CScriptedClient client(server->Port());
        ASSERT_TRUE(client.connected);
        const SBatchParameterBlock received = client.Hello();
        if (c.takesJob) {
            const SJob job = client.Ready();
            // ASSERT, since an end marker carries no finger to misbehave with.
            ASSERT_FALSE(job.IsEnd());
            EXPECT_EQ(job.finger, 1);  // the job given back comes first
            try {
                c.misbehave(client, received, job);
            } catch (const CException&) {
                // the server may cut the client off before it has said everything
            }
        } else {
            // This client never held a job, so there is none to give back.
            c.misbehave(client, received, SJob{});
        }
        client.socket.Close();
        // The job is back before the next client asks.
        for (int i = 0; i < 200 && server->Status().workingClients > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(LogHas("given back"));
    // None of the broken uploads may count as stored, not even those whose files were complete and
    // whose log was wrong.
    EXPECT_EQ(server->Status().fingersStored, 0);
    // An honest client then gets all three fingers, which shows that the failed attempts left
    // nothing behind.
    EXPECT_EQ(CScriptedClient(server->Port()).WorkUntilEnd(), (std::vector<int32_t>{1, 2, 3}));
    server->Stop();
    ExpectStoredExactlyOnce({1, 2, 3});
    struct stat info {};
    // stat fails when the file does not exist, so a nonzero result means nothing was written
    // outside the output folder.
    EXPECT_NE(stat((output.Path() + "/../escaped.bmp").c_str(), &info), 0);
}

TEST_F(CJobServerTest, AnotherVersionAndClientsBeyondTheLimitAreRefused) {
    SJobServerSettings s = Settings(1);
    s.maxClients = 1;
    StartServer(std::move(s));
    {
        CScriptedClient other(server->Port());
        WriteVersion(*other.out, "0.0.0.1");
        other.out->Flush();
        EXPECT_TRUE(other.StreamEnded());  // nothing but the end of the stream
    }
    // The log line comes from a server thread and may arrive after the client has seen the end, so
    // it is polled for up to a second.
    for (int i = 0; i < 100 && !LogHas("differs from the server's"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(LogHas("refused: its product version \"0.0.0.1\" differs from the server's \"9.8.7.6\""));
    // The limit is one client. Unless the refused one is gone from the count, the next connection
    // would be refused too.
    for (int i = 0; i < 100 && server->Status().connectedClients > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    CScriptedClient first(server->Port());
    // Once the block has been answered the server has surely accepted this client, so the second
    // connection is the one over the limit.
    first.Hello();
    CScriptedClient second(server->Port());
    EXPECT_TRUE(second.StreamEnded());
    // Looked up without waiting, so the server has to log the refusal before it closes the
    // connection.
    EXPECT_TRUE(LogHas("refused: 1 clients are connected"));
    const SJob job = first.Ready();
    first.SendResults(block, job);
    EXPECT_TRUE(first.Ready().IsEnd());
    server->Stop();
}

TEST_F(CJobServerTest, TheReadyByteIsHeldWhileAFingerIsOutAndItsJobMayComeBack) {
    SJobServerSettings s = Settings(1);
    // The first client's departure is failure one. If the job had also gone to the client that
    // left, finger 1 would be written off instead of reaching the second client.
    s.maxFailuresPerFinger = 2;  // a job given to a client that left would use up the second
    StartServer(std::move(s));
    CScriptedClient first(server->Port());
    CScriptedClient second(server->Port());
    first.Hello();
    second.Hello();
    const SJob job = first.Ready();
    ASSERT_EQ(job.finger, 1);
    {
        // A client that leaves while its ready byte is held is let go without a job.
        CScriptedClient gone(server->Port());
        gone.Hello();
        *gone.out << kReadyByte;
        // Sends the byte without reading an answer, since Ready would block while the job is out.
        // Leaving the scope closes the connection.
        gone.out->Flush();
    }
    // Waits until the server has noticed the departure even though it was holding that client's
    // request.
    for (int i = 0; i < 200 && server->Status().connectedClients > 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->Status().connectedClients, 2);
    *second.out << kReadyByte;
    second.out->Flush();
    // No answer while finger 1 is out.
    EXPECT_EQ(second.socket.PendingBytes(), 0u);
    // Gives a wrong early answer time to arrive; the check right after the flush could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(second.socket.PendingBytes(), 0u);
    first.socket.Close();  // the first client leaves with the job
    // The held byte is answered now, without the client asking again.
    const SJob again = ReadJob(*second.in);
    EXPECT_EQ(again.finger, 1);
    // The job comes back unchanged. A new seed would make the stored finger depend on which
    // clients failed.
    EXPECT_EQ(again.seed, job.seed);
    second.SendResults(block, again);
    EXPECT_TRUE(second.Ready().IsEnd());
    EXPECT_TRUE(second.StreamEnded());  // half-closed after the end marker
    server->Stop();
    ExpectStoredExactlyOnce({1});
}

TEST_F(CJobServerTest, AFingerFailingOnFiveClientsInARowIsLoggedAsFailed) {
    StartServer(Settings(2));
    // The settings leave the failure limit alone, so this also fixes its default at five.
    for (int i = 0; i < 5; ++i) {
        CScriptedClient quitter(server->Port());
        quitter.Hello();
        EXPECT_EQ(quitter.Ready().finger, 1);
        quitter.socket.Close();
        // The failure is counted once no client is working. Without the wait the next client could
        // ask before the job is back.
        for (int w = 0; w < 200 && server->Status().workingClients > 0; ++w)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server->Status().fingersFailed, 1);
    EXPECT_TRUE(LogHas("Finger 1 failed on 5 clients in a row"));
    // Finger 1 is no longer offered, so the run can still end with finger 2 alone.
    EXPECT_EQ(CScriptedClient(server->Port()).WorkUntilEnd(), std::vector<int32_t>{2});
    for (int w = 0; w < 200 && server->Status().connectedClients > 0; ++w)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The failed part appears when there are failures; a run without any ends its text after
    // "stored".
    EXPECT_EQ(server->ClientsText(), "Clients: 0 connected, 0 working; 1 of 2 fingers stored, 1 failed");
    server->Stop();
    const std::string log = corvel::test::ReadWholeFile(output.Path() + "/dblog.txt");
    // A failed finger still gets one line per impression, with its seed 3 * 1000 + 1 = 3001, so
    // the log accounts for every finger.
    EXPECT_NE(log.find("1\t3001\t1\t--SAVE FILE(S) FAILED!\n1\t3001\t2\t--SAVE FILE(S) FAILED!\n"),
              std::string::npos);
    EXPECT_NE(log.find("2\t3002\t1\t1.5\t2\t\n"), std::string::npos);
}

TEST_F(CJobServerTest, ABadRunIsNotStarted) {
    SJobServerSettings s = Settings(2);
    // The error text has to name the field, so that the user can tell which setting was refused.
    s.block.classDistribution = 9;
    CJobServer bad(s);
    std::string error;
    EXPECT_FALSE(bad.Start(&error));
    EXPECT_NE(error.find("classDistribution"), std::string::npos) << error;
    s = Settings(2);
    // The run has two fingers, so starting at the third would leave nothing to do.
    s.startFinger = 3;
    CJobServer beyond(s);
    EXPECT_FALSE(beyond.Start(&error));
}

}  // namespace

namespace {

TEST(ServerRunTest, ARunWritesItsLogWithTheHeaderAndItsConnectionLogThenAResumedRunAppends) {
    CScratchFolder output;
    CBatchFingGenParams params;
    params.block = ServerBlock(3);
    ASSERT_TRUE(params.SetOutputDirectory(output.Path()));
    SServerRunOptions options;
    options.port = 0;
    options.loopbackOnly = true;
    options.productVersion = kVersion;

    std::vector<std::string> clientLines;
    // The first pass does fingers 1 to 3, the second resumes at 3 and does one finger again in the
    // same folder.
    for (const int32_t start : {1, 3}) {
        options.startFinger = start;
        std::thread client;
        const bool ran =
            RunServerMode(params, options, [&](const SJobServerStatus& status, const std::string& text) {
                clientLines.push_back(text);
                // The callback comes repeatedly, but a thread stays joinable until it is joined,
                // so each pass starts one client. The finished check keeps a late call from
                // starting a client with no server to talk to.
                if (!client.joinable() && !status.finished)
                    client = std::thread([port = status.port] { CScriptedClient(port).WorkUntilEnd(); });
                return true;
            });
        // A thread that is destroyed while still joinable ends the program, so it is joined before
        // the pass is over.
        if (client.joinable())
            client.join();
        EXPECT_TRUE(ran);
    }
    const std::string log = corvel::test::ReadWholeFile(LocalRunLogPath(params));
    // rfind with position 0 matches at the very start or not at all.
    EXPECT_EQ(log.rfind("CORVEL DB Generation -- Engine Version 9.8.7.6\n", 0), 0u);
    // The search starts behind the first header, so a hit would mean that the resumed run wrote a
    // second one.
    EXPECT_EQ(log.find("CORVEL DB Generation", 1), std::string::npos);  // one header
    // The options set no seed function, so the expected seeds come from FingerSeed and not from
    // TestSeed.
    for (const int32_t finger : {1, 2, 3, 3})
        EXPECT_NE(log.find(GoodLog(params.block, SJob{finger, FingerSeed(params.block.seed, finger)})),
                  std::string::npos);
    const std::string connections = corvel::test::ReadWholeFile(ConnectionLogPath(params));
    EXPECT_NE(connections.find(" - Client 127.0.0.1:"), std::string::npos) << connections;
    EXPECT_NE(connections.find(": finger 3 stored"), std::string::npos) << connections;
    // The total counts the fingers from the start finger on: 3 to 3 is one, although the block has
    // three.
    EXPECT_EQ(clientLines.back(), "Clients: 0 connected, 0 working; 1 of 1 fingers stored");
}

}  // namespace
