// A run over the loopback with real clients in processes of their own gives the files of a
// local run of the same block and seeds, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/params/CBatchFingGenParams.h"
#include "batch/params/FingerSeed.h"
#include "batch/server/CJobServer.h"
#include "engine/core/GenerationEngine.h"
#include "tests/batch/client/ScriptedPeer.h"
#include "tests/support/BatchFixtures.h"

// POSIX leaves this declaration to the program. StartClient passes it on, so the clients inherit
// the environment of the test.
extern char** environ;

namespace {

using corvel::test::CScratchFolder;

constexpr const char* kVersion = "0.9.0.0";
constexpr int kFingers = 6;
constexpr int kClients = 3;
constexpr int kClientDeadlineMs = 240 * 1000;

// "-" stands for no model folder, both in NetworkBlock and as the last argument of the console
// client.
const char* ModelFolder() {
#ifdef CORVEL_PROGRAM_DIR
    return CORVEL_PROGRAM_DIR;
#else
    return "-";
#endif
}

// Both runs take this one block, so a difference in the files cannot come from the parameters.
SBatchParameterBlock NetworkBlock() {
    SBatchParameterBlock b;
    corvel::test::SetRealisticBlock(b);
    b.numFingers = kFingers;
    b.numImpressions = 2;
    b.seed = 41;
    b.useSubfolders = 0;
    // The test for "-" comes first so the loader is not called without a folder. No folder and a
    // load result of 0 both end in background type 0.
    if (std::string(ModelFolder()) == "-" || corvel::test::LoadBackgroundModelsOnce(ModelFolder()) == 0)
        b.backgroundType = 0;
    EXPECT_TRUE(b.SetFilePrefix("net"));
    return b;
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Clients finish their fingers in no fixed order, so logs are compared as sorted lines. Repeated
// lines stay and still count.
std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Returns without waiting for the client, with -1 when the spawn failed.
pid_t StartClient(uint16_t port) {
    const std::string portText = std::to_string(port);
    std::string program = CORVEL_CONSOLE_CLIENT;
    std::string version = kVersion;
    std::string models = ModelFolder();
    // posix_spawn wants mutable char pointers and a closing null. They point into the local
    // strings, which outlive the call.
    char* argv[] = {program.data(), const_cast<char*>(portText.c_str()), version.data(), models.data(),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // the status lines
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code of the client, or -1 when it had to be killed.
int WaitForClient(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int status = 0;
        // Polls every 20 ms. A client ended by a signal has no exit code and also gives -1.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed client, which would otherwise stay behind as a zombie process.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(NetworkRunTest, ThreeClientProcessesMakeTheFilesOfTheLocalRun) {
    const SBatchParameterBlock block = NetworkBlock();
    CScratchFolder local, served;

    // The local run.
    std::string localLog;
    {
        CBatchFingGenParams params;
        params.block = block;
        ASSERT_TRUE(params.SetupClientMode(local.Path()));  // the log lines without the file
        GenerationEngine engine;
        corvel::test::PrepareBatchEngine(params, engine, 0, 1);
        corvel::test::CScriptedProgress progress;
        for (int32_t finger = 1; finger <= kFingers; ++finger) {
            // The server gets the same FingerSeed function below, so the seed of a finger depends
            // on the block and its number, not on which client makes it.
            params.GenerateFinger(engine, FingerSeed(block.seed, finger), finger, progress);
            localLog += params.GetLog();
        }
    }

    SJobServerSettings settings;
    // Port 0 lets the system choose a free port, so Port() is read only after Start.
    settings.port = 0;
    settings.loopbackOnly = true;
    settings.productVersion = kVersion;
    settings.geometry = {0, 1};
    settings.block = block;
    settings.outputDirectory = served.Path();
    settings.logPath = served.Path() + "/netlog.txt";
    settings.fingerSeed = FingerSeed;
    CJobServer server(settings);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    std::vector<pid_t> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(StartClient(server.Port()));
    // One deadline for all clients together, not 240 seconds for each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientDeadlineMs);
    for (const pid_t pid : clients) {
        // Must come before the wait: with -1, waitpid would take any child and kill would signal
        // every process it may reach.
        ASSERT_GT(pid, 0);
        EXPECT_EQ(WaitForClient(pid, deadline), 0);
    }
    EXPECT_TRUE(server.WaitUntilFinished(0));
    EXPECT_EQ(server.Status().fingersStored, kFingers);
    server.Stop();

    int compared = 0;
    for (int32_t finger = 1; finger <= kFingers; ++finger) {
        for (const std::string& name : JobFileNames(block, finger)) {
            const std::string expected = ReadWhole(local.Path() + "/" + name);
            // Two missing files would compare as equal empty texts, so the local file must have
            // content.
            EXPECT_FALSE(expected.empty()) << name;
            EXPECT_TRUE(ReadWhole(served.Path() + "/" + name) == expected) << name << " differs";
            ++compared;
        }
    }
    // 6 fingers * 2 impressions * 5 files = 60. The count also catches an empty name list, which
    // would skip the loop unnoticed.
    EXPECT_EQ(compared, kFingers * 2 * 5);  // every output file on
    EXPECT_EQ(SortedLines(ReadWhole(served.Path() + "/netlog.txt")), SortedLines(localLog));
    // The 60 files plus netlog.txt make 61 entries.
    EXPECT_EQ(served.Entries().size(), static_cast<size_t>(compared) + 1);  // no temporary file left
}

}  // namespace
