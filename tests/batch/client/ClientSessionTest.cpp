/*
 * Runs the client side of the batch protocol against a scripted server on the loopback and checks
 * what goes over the wire, what the user is told and what remains on disk. A session sends its
 * version, receives geometry and parameter block, then repeats: ready byte, job, file count,
 * files, log, until a job without a positive finger number ends it. CFakeHost replaces the window,
 * writes predictable files and records the calls. Some tests call RunClientSession directly; those
 * on retries, exit codes and guards go through CClientModeController. The fixture redirects
 * TMPDIR, so leftover files are noticed.
 */
#include "batch/client/ClientSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/protocol/JobProtocol.h"
#include "platform/archive/CArchiveException.h"
#include "tests/batch/client/ScriptedPeer.h"

namespace {

using corvel::test::CScratchFolder;
using corvel::test::CScriptedServer;

constexpr const char* kVersion = "1.2.3.4";
// The caption and the exception's own text joined by a line break; shared by the cases where the
// server closes before a value is complete.
constexpr const char* kConnectionErrorEof =
    "Client connection error:\nAttempted to access an unnamed file past its end.";

// A block for the smallest geometry (area 0 at 250 dpi): 2 impressions, BMP and ISO record.
SBatchParameterBlock SmallBlock() {
    // Has to be acceptable as it stands: the refusal cases change one aspect of it, and their
    // result means something only if the rest passes.
    SBatchParameterBlock b;
    b.numFingers = 10;
    b.numImpressions = 2;
    b.saveIsoTemplate = 1;
    EXPECT_TRUE(b.SetFilePrefix("fp"));
    return b;
}

// Content depends on name, seed and position, so the server side can compute it again and a
// swapped, shifted or cut file does not match. A size shorter than the leading text simply trims
// it.
std::string FileContent(const std::string& name, int32_t seed, size_t size) {
    std::string content = name + "/" + std::to_string(seed) + "/";
    while (content.size() < size)
        content += static_cast<char>('a' + content.size() % 26);
    content.resize(size);
    return content;
}

// A log line as long as the engine's (well past the one-byte string form for two lines).
std::string LogLine(int32_t finger, int32_t seed, int k) {
    // The seed is printed unsigned, so -2 appears as 4294967294. The 180 filler characters push a
    // log of two lines past the length that fits in one byte.
    return std::to_string(finger) + "\t" + std::to_string(static_cast<uint32_t>(seed)) + "\t" +
           std::to_string(k) + "\t" + std::string(180, '7') + "\t\n";
}

// Must number the impressions from 1, as GenerateFinger does, or the logs cannot match.
std::string ExpectedLog(const SBatchParameterBlock& block, SJob job) {
    std::string log;
    for (int k = 1; k <= block.numImpressions; ++k)
        log += LogLine(job.finger, job.seed, k);
    return log;
}

// The window side of the client, recording what it is told; its generator writes the files
// a job of the block makes.
class CFakeHost : public IClientModeHost {
  public:
    SClientSessionSettings settings;
    // False stands for controls that do not validate; the settings are filled in all the same, and
    // the caller has to go by the return value.
    bool settingsValid = true;
    size_t fileSize = 100;
    bool failSave = false;
    bool listMissingFile = false;
    bool throwPlainException = false;
    // Runs in the middle of a job, while the session is still on the call stack, which is how a
    // test can act during a running connection.
    std::function<void()> duringGeneration;

    std::vector<std::string> statuses, errorBoxes, plainBoxes, consoleLines;
    std::vector<int32_t> jobFingers;
    int endJobsCalls = 0;
    std::vector<int> timerStarts;
    int timerStops = 0, postedConnects = 0;
    std::vector<int> exitCodes;
    std::vector<std::string> writtenPaths;
    std::string temporaryFolder;

    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void ShowErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
    void ShowPlainBox(const std::string& text) override { plainBoxes.push_back(text); }
    void WriteConsoleLine(const std::string& text) override { consoleLines.push_back(text); }
    void BeginJob(CBatchFingGenParams&, int32_t finger) override { jobFingers.push_back(finger); }
    // Plays the generator: it writes the block's files into the output folder, registers them with
    // params and logs one line per impression. The failure switches act at the end, when files and
    // log already exist, so the tests also cover cleaning up after a job that was nearly complete.
    void GenerateFinger(CBatchFingGenParams& params, GenerationEngine&, int32_t seed,
                        int32_t finger) override {
        // Kept for the check that the session's folder lies below TMPDIR.
        temporaryFolder = params.GetOutputDirectory();
        params.BeginFingerOutputs(finger);
        if (duringGeneration)
            duringGeneration();
        for (const std::string& name : JobFileNames(params.block, finger)) {
            const std::string path = params.GetOutputDirectory() + "/" + name;
            std::ofstream(path, std::ios::binary) << FileContent(name, seed, fileSize);
            // Registration is what puts a file on the list to be sent; a path listed but never
            // written makes the session fail when it opens it.
            params.AddWrittenFile(path);
            writtenPaths.push_back(path);
        }
        for (int k = 1; k <= params.block.numImpressions; ++k)
            params.WriteLog(LogLine(finger, seed, k));
        // Set after the files have been written, so the test shows that files present on disk are
        // still not sent.
        if (failSave)
            params.SetError("Error saving temporary file(s) on disk");
        // The name ends in _9, beyond the two impressions, so no such file exists.
        if (listMissingFile)
            params.AddWrittenFile(params.GetOutputDirectory() + "/fp" + std::to_string(finger) + "_9.bmp");
        // Not derived from CException, so it takes the session's other error path.
        if (throwPlainException)
            throw std::runtime_error("not a class-library exception");
    }
    void EndJobs() override { ++endJobsCalls; }
    void StartReconnectTimer(int periodMs) override { timerStarts.push_back(periodMs); }
    void StopReconnectTimer() override { ++timerStops; }
    void PostConnect() override { ++postedConnects; }
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    bool ReadSettings(SClientSessionSettings& out) override {
        out = settings;
        return settingsValid;
    }
};

// The opening of every session: the version, then the geometry and the block.
void Greet(CArchive& in, CArchive& out, const SBatchParameterBlock& block, SGeometryIndices geometry = {}) {
    // The version is read first because the client speaks first; the server's answer follows in
    // one piece. Without the Flush the answer would stay in the archive's buffer while the client
    // waits for it.
    EXPECT_EQ(ReadVersion(in), kVersion);
    WriteGeometry(out, geometry);
    WriteParameterBlock(out, block);
    out.Flush();
}

class ClientSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path means that no scratch folder could be made, and TMPDIR must not be pointed
        // at nothing.
        ASSERT_FALSE(temporaryRoot.Path().empty());
        const char* previous = std::getenv("TMPDIR");
        // Copied to a string before setenv, which may invalidate the pointer that getenv returned.
        previousTmp = previous != nullptr ? previous : "";
        setenv("TMPDIR", temporaryRoot.Path().c_str(), 1);
        // The server has chosen its port by now, since the settings take it from there.
        host.settings.port = server.Port();
        host.settings.productVersion = kVersion;
        host.settings.receiveTimeoutMs = 5000;
    }
    void TearDown() override {
        // The server thread must be finished before the folder is inspected and the environment
        // changed.
        server.Join();
        // Whatever happened, the client left nothing in the temporary folder.
        EXPECT_TRUE(temporaryRoot.Entries().empty()) << temporaryRoot.Entries().front();
        // An earlier value that was absent or empty ends up as unset.
        if (previousTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", previousTmp.c_str(), 1);
    }

    // The session alone, without the controller, so nothing retries or ends the process.
    EClientSessionEnd Run() { return RunClientSession(host.settings, host); }

    // Declared first and so destroyed last, after the host and the server.
    CScratchFolder temporaryRoot;
    std::string previousTmp;
    CScriptedServer server;
    CFakeHost host;
};

TEST_F(ClientSessionTest, EndMarkerAsFirstJobEndsTheJobsWithoutWork) {
    // The outcome is the same in both modes but for the last act: the automatic client ends its
    // process with code 0, the manual one stays open.
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        CScriptedServer endServer;
        endServer.Run([](CSocket&, CArchive& in, CArchive& out) {
            Greet(in, out, SmallBlock());
            ReadReady(in);
            // Finger number 0 is the end marker; the seed beside it has no meaning.
            WriteJob(out, SJob{0, 0});
            out.Flush();
        });
        // A new host clears the recorded calls of the previous round, and with them the settings,
        // which is why they are set again.
        host = CFakeHost();
        host.settings.port = endServer.Port();
        host.settings.productVersion = kVersion;
        host.settings.autoConnect = automatic;
        CClientModeController controller(host);
        controller.OnConnect();
        endServer.Join();
        EXPECT_EQ(endServer.ScriptError(), "");
        EXPECT_EQ(host.statuses, (std::vector<std::string>{"Connecting to 127.0.0.1...",
                                                           "Connected to 127.0.0.1", "Job terminated"}));
        EXPECT_TRUE(host.jobFingers.empty());
        // Called even though no job was begun.
        EXPECT_EQ(host.endJobsCalls, 1);
        EXPECT_TRUE(host.errorBoxes.empty());
        EXPECT_EQ(host.exitCodes, automatic ? std::vector<int>{0} : std::vector<int>{});
        EXPECT_TRUE(host.timerStarts.empty());
    }
}

TEST_F(ClientSessionTest, JobsSendEveryFileByteExactThenDeleteIt) {
    const SBatchParameterBlock block = SmallBlock();
    // Two jobs on one connection, to show that the exchange returns to the ready byte after a log.
    const SJob jobs[] = {{7, 12345}, {8, -2}};  // a negative seed goes out unsigned in the log
    std::vector<std::string> receivedNames;
    std::vector<std::string> receivedContents;
    std::vector<std::string> logs;
    std::vector<uint8_t> firstLogPrefix;
    host.fileSize = 10000;  // past the archive's buffer
    server.Run([&](CSocket&, CArchive& in, CArchive& out) {
        Greet(in, out, block);
        for (const SJob& job : jobs) {
            ReadReady(in);
            WriteJob(out, job);
            out.Flush();
            const std::vector<std::string> names = JobFileNames(block, job.finger);
            // Two impressions with an image and a template each make 4 files per job.
            ReadFileCount(in, static_cast<int32_t>(names.size()));
            for (size_t i = 0; i < names.size(); ++i) {
                const SJobFileHeader header = ReadFileHeader(in);
                // The header announces the length and exactly that many bytes follow, so a wrong
                // length would misread whatever comes next.
                std::string content(header.length, '\0');
                in.ReadExact(content.data(), content.size());
                receivedNames.push_back(header.name);
                receivedContents.push_back(content);
            }
            // The first log is taken apart by hand to see the length form on the wire; the second
            // goes through ReadJobLog.
            if (logs.empty()) {
                firstLogPrefix.resize(3);
                in.ReadExact(firstLogPrefix.data(), 3);
                // The length follows the 0xFF mark, low byte first. A line of job 7 has 192
                // characters, so two make 384, sent as 0x80 0x01.
                const size_t length = firstLogPrefix[1] | (firstLogPrefix[2] << 8);
                std::string log(length, '\0');
                in.ReadExact(log.data(), length);
                logs.push_back(log);
            } else {
                logs.push_back(ReadJobLog(in));
            }
        }
        ReadReady(in);
        // A negative finger number ends the jobs just as 0 does.
        WriteJob(out, SJob{-1, 0});
        out.Flush();
    });
    EXPECT_EQ(Run(), EClientSessionEnd::jobsEnded);
    server.Join();
    EXPECT_EQ(server.ScriptError(), "");
    EXPECT_EQ(host.jobFingers, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(receivedNames, (std::vector<std::string>{"fp7_1.bmp", "fp7_1.ist", "fp7_2.bmp", "fp7_2.ist",
                                                       "fp8_1.bmp", "fp8_1.ist", "fp8_2.bmp", "fp8_2.ist"}));
    for (size_t i = 0; i < receivedNames.size(); ++i)
        EXPECT_EQ(receivedContents[i], FileContent(receivedNames[i], i < 4 ? 12345 : -2, 10000))
            << receivedNames[i];
    // Stops before the indexing below if a log is missing.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(firstLogPrefix[0], 0xFF);  // the word form of the length
    EXPECT_EQ(logs[0], ExpectedLog(block, jobs[0]));
    EXPECT_EQ(logs[1], ExpectedLog(block, jobs[1]));
    EXPECT_NE(logs[1].find("8\t4294967294\t1\t"), std::string::npos);
    // The client must have deleted the files itself, so looking up their paths has to fail.
    for (const std::string& path : host.writtenPaths) {
        struct stat info {};
        EXPECT_NE(stat(path.c_str(), &info), 0) << path << " was not deleted";
    }
    // rfind with position 0 tests for a beginning: the folder must lie inside the scratch folder.
    EXPECT_EQ(host.temporaryFolder.rfind(temporaryRoot.Path() + "/", 0), 0u) << host.temporaryFolder;
    EXPECT_EQ(host.statuses.back(), "Job terminated");
}

// With no impressions the job still runs its full exchange, so the server is not left waiting for
// a count or a log.
TEST_F(ClientSessionTest, NoImpressionsSendsNoFilesAndAnEmptyLog) {
    SBatchParameterBlock block = SmallBlock();
    block.numImpressions = 0;
    // Four bytes hold the file count as a 32-bit number, and the fifth is the one-byte length of
    // the empty log. They are read raw so that the exact encoding is checked.
    std::vector<uint8_t> results(5);
    server.Run([&](CSocket&, CArchive& in, CArchive& out) {
        Greet(in, out, block);
        ReadReady(in);
        WriteJob(out, SJob{3, 99});
        out.Flush();
        in.ReadExact(results.data(), results.size());
        ReadReady(in);
        WriteJob(out, SJob{0, 0});
        out.Flush();
    });
    EXPECT_EQ(Run(), EClientSessionEnd::jobsEnded);
    server.Join();
    EXPECT_EQ(results, (std::vector<uint8_t>{0, 0, 0, 0, 0}));  // n = 0, then the empty string
}

// A server script that breaks the session, and the status it must leave.
struct SBrokenServerCase {
    const char* name;
    CScriptedServer::Script script;
    const char* status;  // exact, or the start when startOnly
    // Set where the text goes on with a reason that the table does not spell out.
    bool startOnly = false;
};

// One change to an otherwise valid block, so a refusal can be put down to that change.
SBatchParameterBlock Changed(std::function<void(SBatchParameterBlock&)> change) {
    SBatchParameterBlock b = SmallBlock();
    change(b);
    return b;
}

// Writes the bytes directly instead of through SetFilePrefix, to produce prefixes that a
// well-behaved sender would not set. A text as long as the array or longer fills it completely and
// leaves no terminating zero.
void SetPrefixBytes(SBatchParameterBlock& b, const std::string& text) {
    b.filePrefix.fill('\0');
    for (size_t i = 0; i < text.size() && i < b.filePrefix.size(); ++i)
        b.filePrefix[i] = text[i];
}

CScriptedServer::Script GreetWith(SBatchParameterBlock block, SGeometryIndices geometry = {}) {
    // Block and geometry are captured by value, because the script runs long after this function
    // has returned.
    return [block, geometry](CSocket&, CArchive& in, CArchive& out) {
        Greet(in, out, block, geometry);
        // A refused block ends the connection before any ready byte.
        uint8_t byte = 0;
        // A read of 0 bytes means that the client closed; a ready byte would make it 1 and show
        // that the block had been accepted.
        EXPECT_EQ(in.Read(&byte, 1), 0u);
    };
}

const char* const kRefusedBlock =
    "Client connection error:\nThe server sent a parameter block that cannot be used: ";

// The cases follow the order of the protocol: the stream ends early, then the server goes silent,
// then geometry and block hold values that must be refused, and last comes data sent too soon.
// They also fix which text the user sees: a missing number reports the end of the file, a block
// cut short the unknown error.
const SBrokenServerCase kBrokenServers[] = {
    {"ClosesAfterTheVersion", [](CSocket&, CArchive& in, CArchive&) { ReadVersion(in); },
     kConnectionErrorEof},
    {"TruncatedGeometry",
     [](CSocket&, CArchive& in, CArchive& out) {
         ReadVersion(in);
         // One of the two geometry indices, after which the stream ends.
         out << int32_t{0};
         out.Flush();
     },
     kConnectionErrorEof},
    {"ShortBlock",
     [](CSocket&, CArchive& in, CArchive& out) {
         ReadVersion(in);
         WriteGeometry(out, {});
         const BatchParameterBytes bytes = EncodeBatchParameterBlock(SmallBlock());
         // The block is cut after 500 bytes and the connection closes with the script.
         out.Write(bytes.data(), 500);
         out.Flush();
     },
     "Client connection error:\nAn unknown error occurred while accessing an unnamed file."},
    {"ClosesAfterTheReadyByte",
     [](CSocket&, CArchive& in, CArchive& out) {
         Greet(in, out, SmallBlock());
         ReadReady(in);
     },
     kConnectionErrorEof},
    {"ClosesAfterTheFingerNumber",
     [](CSocket&, CArchive& in, CArchive& out) {
         Greet(in, out, SmallBlock());
         ReadReady(in);
         // Half a job: the finger number arrives, the seed does not.
         out << int32_t{5};
         out.Flush();
     },
     kConnectionErrorEof},
    {"StallsAfterTheReadyByte",
     [](CSocket& socket, CArchive& in, CArchive& out) {
         Greet(in, out, SmallBlock());
         ReadReady(in);
         uint8_t byte = 0;
         size_t got = 0;
         // Keeps the connection open without sending. The client gives up after its 300 ms, well
         // before the 5000 ms allowed here, and its closing ends the wait.
         socket.ReceiveSome(&byte, 1, 5000, &got);  // until the client gives up
     },
     "Client connection error:\nThe connection timed out: nothing arrived for 300 ms."},
    {"AreaIndexThree", GreetWith(SmallBlock(), {3, 0}),
     "Client connection error:\nThe server sent the sensor-area index 3; it must be between 0 and 2."},
    {"ResolutionIndexNegative", GreetWith(SmallBlock(), {0, -1}),
     "Client connection error:\nThe server sent the resolution index -1; it must be between 0 and 2."},
    {"ParentPrefix", GreetWith(Changed([](SBatchParameterBlock& b) { SetPrefixBytes(b, "../x"); })),
     kRefusedBlock, true},
    {"BackslashPrefix", GreetWith(Changed([](SBatchParameterBlock& b) { SetPrefixBytes(b, "a\\b"); })),
     kRefusedBlock, true},
    {"DrivePrefix", GreetWith(Changed([](SBatchParameterBlock& b) { SetPrefixBytes(b, "C:x"); })),
     kRefusedBlock, true},
    {"AbsolutePrefix", GreetWith(Changed([](SBatchParameterBlock& b) { SetPrefixBytes(b, "/tmp/x"); })),
     kRefusedBlock, true},
    {"UnterminatedPrefix",
     GreetWith(Changed([](SBatchParameterBlock& b) { SetPrefixBytes(b, std::string(264, 'p')); })),
     kRefusedBlock, true},
    {"ControlCharacterPrefix", GreetWith(Changed([](SBatchParameterBlock& b) { SetPrefixBytes(b, "a\rb"); })),
     kRefusedBlock, true},
    {"CropOutsideTheOutput", GreetWith(Changed([](SBatchParameterBlock& b) { b.cropX = -8; })), kRefusedBlock,
     true},
    {"ResampleToZeroDpi", GreetWith(Changed([](SBatchParameterBlock& b) {
         // The zero resolution comes together with resampling switched on, the setting that makes
         // use of it.
         b.resample = 1;
         b.resampleDpi = 0;
     })),
     kRefusedBlock, true},
    {"BackgroundNoiseSix", GreetWith(Changed([](SBatchParameterBlock& b) {
         b.backgroundType = 1;
         // The block check comes before the generator lookup: this client has no generator 1
         // either, but the status names the unusable block.
         b.backgroundNoise = 6;
     })),
     kRefusedBlock, true},
    {"GaussianWithoutShape", GreetWith(Changed([](SBatchParameterBlock& b) {
         b.distributions[3] = SDistribution(kDistGaussian, -1.0, 1.0, 0.0);
     })),
     kRefusedBlock, true},
    {"NegativeClass", GreetWith(Changed([](SBatchParameterBlock& b) { b.classDistribution = -1; })),
     kRefusedBlock, true},
    {"ClassSeven", GreetWith(Changed([](SBatchParameterBlock& b) { b.classDistribution = 7; })),
     kRefusedBlock, true},
    {"HugeImpressionCount", GreetWith(Changed([](SBatchParameterBlock& b) { b.numImpressions = 1000000; })),
     kRefusedBlock, true},
    {"FileTypeFour", GreetWith(Changed([](SBatchParameterBlock& b) { b.fileType = 4; })), kRefusedBlock,
     true},
    {"MissingBackgroundGenerator", GreetWith(Changed([](SBatchParameterBlock& b) {
         // The noise level is acceptable here, so the block passes its own check and the refusal
         // comes from the number of installed generators.
         b.backgroundType = 40;
         b.backgroundNoise = 2;
     })),
     "Client connection error:\nThe server asks for background generator 40, but this client has 0."},
    {"PipelinedJob",
     [](CSocket&, CArchive& in, CArchive& out) {
         EXPECT_EQ(ReadVersion(in), kVersion);
         WriteGeometry(out, {});
         WriteParameterBlock(out, SmallBlock());
         // Sent along with the block, before any ready byte, so the client finds bytes it did not
         // ask for.
         WriteJob(out, SJob{1, 1});  // before the client asked for it
         out.Flush();
         uint8_t byte = 0;
         // Waits for the client to react, so the server is not the one to close first.
         in.Read(&byte, 1);
     },
     "Client connection error:\nThe server sent data that the client did not ask for."},
};

// One session per case, with a server and a host of its own. In all of them the session must fail,
// show one error box with the text of the last status, and leave no file behind.
TEST_F(ClientSessionTest, BrokenOrHostileServersEndTheConnectionWithTheirStatusAndWriteNothing) {
    host.settings.receiveTimeoutMs = 300;
    for (const SBrokenServerCase& c : kBrokenServers) {
        SCOPED_TRACE(c.name);
        CScriptedServer broken;
        broken.Run(c.script);
        host = CFakeHost();
        host.settings.port = broken.Port();
        host.settings.productVersion = kVersion;
        // The new host came with default settings, so the short timeout has to be set again; the
        // stalling case depends on it and on its number in the message.
        host.settings.receiveTimeoutMs = 300;
        EXPECT_EQ(Run(), EClientSessionEnd::failed);
        broken.Join();
        ASSERT_FALSE(host.statuses.empty());
        if (c.startOnly)
            EXPECT_EQ(host.statuses.back().rfind(c.status, 0), 0u) << host.statuses.back();
        else
            EXPECT_EQ(host.statuses.back(), c.status);
        EXPECT_EQ(host.errorBoxes, std::vector<std::string>{host.statuses.back()});
        // The cases whose names start with "Closes" are exempt from the check that no job was
        // begun.
        EXPECT_TRUE(host.jobFingers.empty() || std::string(c.name).rfind("Closes", 0) == 0);
        EXPECT_TRUE(host.writtenPaths.empty());
        EXPECT_TRUE(temporaryRoot.Entries().empty());
    }
}

// The host writes its files and then reports a failed save. The session must end before the file
// count, so the server cannot take a part of the job for the whole.
TEST_F(ClientSessionTest, AFailedSaveSendsNothingOfTheJob) {
    host.failSave = true;
    // Start values that a closed connection does not leave in afterCount: a count of 0 can come
    // only from the read.
    uint8_t after = 0xAA;
    size_t afterCount = 1;
    server.Run([&](CSocket&, CArchive& in, CArchive& out) {
        Greet(in, out, SmallBlock());
        ReadReady(in);
        WriteJob(out, SJob{4, 44});
        out.Flush();
        afterCount = in.Read(&after, 1);
    });
    EXPECT_EQ(Run(), EClientSessionEnd::failed);
    server.Join();
    EXPECT_EQ(afterCount, 0u);  // the connection ended where n was due
    // The text from SetError stands alone, without the connection error caption.
    EXPECT_EQ(host.statuses.back(), "Error saving temporary file(s) on disk");
    EXPECT_EQ(host.errorBoxes, std::vector<std::string>{"Error saving temporary file(s) on disk"});
    // The jobs are ended on failure too.
    EXPECT_EQ(host.endJobsCalls, 1);
}

TEST_F(ClientSessionTest, AFileThatCannotBeOpenedOrAnyOtherExceptionEndsTheConnection) {
    // The missing file name is checked at the end of the text because the folder before it differs
    // from run to run. An empty statusEnd matches whatever the text ends with.
    const struct {
        bool missingFile;
        const char* statusStart;
        const char* statusEnd;
    } cases[] = {
        {true, "Client connection error:\n", "/fp4_9.bmp was not found."},
        {false, "Unexpected critical error", ""},
    };
    for (const auto& c : cases) {
        CScriptedServer jobServer;
        jobServer.Run([](CSocket&, CArchive& in, CArchive& out) {
            Greet(in, out, SmallBlock());
            ReadReady(in);
            WriteJob(out, SJob{4, 44});
            out.Flush();
            uint8_t rest[64];
            // Takes whatever the client sends until it closes, so the error comes from the
            // client's own side and not from a blocked or broken upload.
            while (in.Read(rest, sizeof rest) > 0) {
            }
        });
        host = CFakeHost();
        host.settings.port = jobServer.Port();
        host.settings.productVersion = kVersion;
        // Exactly one of the two switches is on in a round.
        host.listMissingFile = c.missingFile;
        host.throwPlainException = !c.missingFile;
        CClientModeController controller(host);
        controller.OnConnect();
        jobServer.Join();
        ASSERT_FALSE(host.statuses.empty());
        const std::string& status = host.statuses.back();
        EXPECT_EQ(status.rfind(c.statusStart, 0), 0u) << status;
        // The length is compared first; otherwise the subtraction would wrap around for a status
        // shorter than the ending.
        EXPECT_TRUE(
            status.size() >= std::strlen(c.statusEnd) &&
            status.compare(status.size() - std::strlen(c.statusEnd), std::string::npos, c.statusEnd) == 0)
            << status;
        // A controller that stayed busy after an exception would ignore the next connect.
        EXPECT_FALSE(controller.IsBusy());
        EXPECT_EQ(host.endJobsCalls, 1);
    }
}

TEST_F(ClientSessionTest, AServerClosingDuringTheUploadIsSurvivedAndRetriedInAutomaticMode) {
    // Four files of 4 MiB make 16 MiB, while the server reads little more than one header before
    // it closes, so the client is cut off while sending.
    host.fileSize = 4 * 1024 * 1024;
    host.settings.autoConnect = true;
    server.Run([&](CSocket&, CArchive& in, CArchive& out) {
        Greet(in, out, SmallBlock());
        ReadReady(in);
        WriteJob(out, SJob{2, 5});
        out.Flush();
        ReadFileCount(in, 4);
        ReadFileHeader(in);
    });
    CClientModeController controller(host);
    controller.OnConnect();
    server.Join();
    EXPECT_EQ(host.statuses.back().rfind("Client connection error:\n", 0), 0u) << host.statuses.back();
    EXPECT_TRUE(host.errorBoxes.empty());
    // In automatic mode nobody may be there to close a box, so the text goes to the console.
    EXPECT_EQ(host.consoleLines, std::vector<std::string>{host.statuses.back()});
    // The retry is one timer start of 5000 ms, and the process keeps running.
    EXPECT_EQ(host.timerStarts, std::vector<int>{5000});
    EXPECT_TRUE(host.exitCodes.empty());
}

TEST_F(ClientSessionTest, RefusedConnectionAndTheConnectCommandsGuards) {
    // A port on which nothing listens, so the connection is refused at once; 0 would mean that
    // none was found.
    const uint16_t freePort = corvel::test::ClosedLoopbackPort();
    ASSERT_NE(freePort, 0);
    host.settings.port = freePort;
    CClientModeController controller(host);
    controller.OnConnect();
    EXPECT_EQ(host.statuses,
              (std::vector<std::string>{"Connecting to 127.0.0.1...", "Cannot connect to the server"}));
    EXPECT_EQ(host.errorBoxes, std::vector<std::string>{"Cannot connect to the server"});
    EXPECT_TRUE(host.timerStarts.empty());  // manual mode does not retry

    // Automatic mode: no box, a report on the standard output, the timer again.
    host = CFakeHost();
    // The controller is kept while the host is replaced in place, since the controller holds a
    // reference to it.
    host.settings.port = freePort;
    host.settings.autoConnect = true;
    controller.OnConnect();
    EXPECT_TRUE(host.errorBoxes.empty());
    EXPECT_EQ(host.consoleLines, std::vector<std::string>{"Cannot connect to the server"});
    // Connecting stops a running timer before the failure starts it again.
    EXPECT_EQ(host.timerStops, 1);
    EXPECT_EQ(host.timerStarts, std::vector<int>{5000});
    // The timer posts a connect command and does not run the session itself.
    controller.OnTimer();
    EXPECT_EQ(host.postedConnects, 1);

    // Controls that fail validation start nothing.
    host = CFakeHost();
    // Not even the "Connecting" status may appear, because the settings are read before anything
    // else.
    host.settingsValid = false;
    controller.OnConnect();
    EXPECT_TRUE(host.statuses.empty());

    // Connect and the timer during a running connection are ignored.
    host = CFakeHost();
    host.settings.productVersion = kVersion;
    CScriptedServer jobServer;
    host.settings.port = jobServer.Port();
    jobServer.Run([](CSocket&, CArchive& in, CArchive& out) {
        SBatchParameterBlock block = SmallBlock();
        // Without impressions the job sends just a count of 0 and an empty log, which keeps the
        // script short.
        block.numImpressions = 0;
        Greet(in, out, block);
        ReadReady(in);
        WriteJob(out, SJob{1, 1});
        out.Flush();
        ReadFileCount(in, 0);
        ReadJobLog(in);
        ReadReady(in);
        WriteJob(out, SJob{0, 0});
        out.Flush();
    });
    // Set after the host was replaced, since the replacement would have cleared it. The hook runs
    // inside the outer OnConnect, so both calls in it arrive while a session is active.
    host.duringGeneration = [&] {
        EXPECT_TRUE(controller.IsBusy());
        controller.OnConnect();
        controller.OnTimer();
    };
    controller.OnConnect();
    jobServer.Join();
    EXPECT_EQ(jobServer.ScriptError(), "");
    // A count of 0 shows that the timer was ignored, and the single "Connecting" status below
    // shows the same for the second connect.
    EXPECT_EQ(host.postedConnects, 0);
    EXPECT_EQ(std::count(host.statuses.begin(), host.statuses.end(), "Connecting to 127.0.0.1..."), 1);
    EXPECT_FALSE(controller.IsBusy());
}

// An exception that cannot say what happened.
class CSilentException : public CException {
  public:
    CSilentException() : CException("") {}
    // Returning false is what matters: the reporter gets no text and has to fall back.
    bool GetErrorMessage(std::string&) const override { return false; }
};

// Exception and caption may both be null. An exception without a caption is headed "Error:", a
// caption without an exception stands alone, and with neither the text is empty but still shown.
// If the exception gives no text, no status is set: manual mode shows a fixed sentence in the
// plain box, automatic mode reports nothing.
TEST(ReportClientErrorTest, FormsTheTextAndChoosesBoxOrConsole) {
    const CArchiveException eof(CArchiveException::endOfFile, "");
    const CSilentException silent;
    const struct {
        const CException* exception;
        const char* caption;
        bool automatic;
        std::vector<std::string> statuses, errorBoxes, plainBoxes, consoleLines;
    } cases[] = {
        {&eof, "Client connection error", false, {kConnectionErrorEof}, {kConnectionErrorEof}, {}, {}},
        {&eof,
         nullptr,
         true,
         {"Error:\nAttempted to access an unnamed file past its end."},
         {},
         {},
         {"Error:\nAttempted to access an unnamed file past its end."}},
        {nullptr, "Cannot creare socket", false, {"Cannot creare socket"}, {"Cannot creare socket"}, {}, {}},
        {nullptr, nullptr, false, {""}, {""}, {}, {}},
        {&silent,
         "Client connection error",
         false,
         {},
         {},
         {"Unexpected error during error message creation"},
         {}},
        {&silent, "Client connection error", true, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        // A new host per case, because the four lists are compared whole and must hold nothing
        // from an earlier case.
        CFakeHost host;
        ReportClientError(host, c.automatic, c.exception, c.caption);
        EXPECT_EQ(host.statuses, c.statuses);
        EXPECT_EQ(host.errorBoxes, c.errorBoxes);
        EXPECT_EQ(host.plainBoxes, c.plainBoxes);
        EXPECT_EQ(host.consoleLines, c.consoleLines);
    }
}

}  // namespace
