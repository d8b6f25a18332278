// The program as a user starts it: exit codes and messages of the command line, the offscreen
// fallback of the console road, and the crash guard of the real program.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commandline/CommandLine.h"
#include "app/startup/ConsoleClient.h"
#include "platform/crash/CrashReport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

struct Outcome : corvel::test::SChildEnd {
    std::string errors;
};

// Starts the program without a display; stderr goes to a file.
pid_t Start(const std::string& program, const std::vector<std::string>& arguments, const fs::path& errors,
            bool offscreen) {
    // The program path goes in first, so it serves both as argv[0] and as the file that execv
    // runs.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = corvel::test::ExecArguments(all);
    const pid_t child = fork();
    if (child == 0) {
        // These calls run in the child after the fork, so the test process keeps its own
        // environment. Clearing the three variables keeps the tester's desktop out of the run: the
        // platform then depends on the offscreen argument alone.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        if (offscreen)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The redirected stream survives execv, so it has to be set up before it. Mode "w" empties
        // the file, which lets several runs in one test share the same path without reading each
        // other's messages.
        freopen(errors.c_str(), "w", stderr);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit ends the forked copy of the test at once, without
        // running its exit handlers or flushing the stream buffers it inherited.
        _exit(126);
    }
    return child;
}

Outcome Wait(pid_t child, const fs::path& errors) {
    // Braced initialisers are evaluated from left to right, so the file is read after the child
    // has ended and holds its complete output. The first value fills the base part of Outcome, the
    // second its errors.
    return {corvel::test::WaitForChild(child), corvel::test::ReadWholeFile(errors)};
}

// The program's own lines on the standard error stream (Qt may add warnings of its own).
std::vector<std::string> ProgramLines(const std::string& errors) {
    std::vector<std::string> lines;
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 can match at the start of the line and nowhere else, which makes
        // this a prefix test.
        if (line.rfind("Corvel: ", 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

// Gives a test its own temporary folder, which TearDown removes with whatever the test or the
// started program left in it.
class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/corvel-start-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }
    // Blocks until the program ends, so it suits command lines that make it stop by itself. The
    // fault test needs a program that keeps running and calls Start and Wait separately.
    Outcome RunProgram(const std::vector<std::string>& arguments) {
        const fs::path errors = root / "errors.txt";
        return Wait(Start(CORVEL_PROGRAM, arguments, errors, false), errors);
    }
    fs::path root;
};

TEST_F(Program, ACommandLineThatStartsNothingEndsWithOneLineAndCode2) {
    // The field says is a part of the expected line, not the whole. The row with "  /C" and "x  "
    // shows that arguments are joined by one space and trimmed at the outer ends, giving "/C x".
    // In "/C:myhost:lp" the lower-case lp is not taken as the LP flag but read as a port, which
    // yields 0.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{"/c:myhost"}, "unknown command line \"/c:myhost\""},
        {{"/C:"}, "unknown command line"},
        {{"/C"}, "unknown command line"},
        {{"1/C:myhost"}, "unknown command line"},
        {{"  /C", "x  "}, "unknown command line \"/C x\""},
        {{"/C:myhost:70000"}, "the port 70000 is outside 1..65535"},
        {{"/C:myhost:lp"}, "the port 0 is outside 1..65535"},
        {{"-platform", "offscreen", "/C:myhost:0"}, "the port 0 is outside 1..65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Outcome run = RunProgram(c.arguments);
        EXPECT_EQ(run.exitCode, kBadCommandLineExitCode);
        const std::vector<std::string> lines = ProgramLines(run.errors);
        // Fatal on purpose: the checks after it read lines[0].
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("/C:<server>[:<port>][:LP]"), std::string::npos) << lines[0];
    }
}

TEST_F(Program, WithoutADisplayOnlyTheConsoleRoadRuns) {
    // Qt's own options do not make a command line.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"x"}, {"-reverse"}, {"-style", "fusion"}}) {
        const Outcome run = RunProgram(arguments);
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<std::string> lines = ProgramLines(run.errors);
        ASSERT_EQ(lines.size(), 1u) << run.errors;
        EXPECT_NE(lines[0].find("no display"), std::string::npos);
    }
}

TEST_F(Program, AFaultInTheRunningProgramIsReportedAndEndsWith70) {
    // A copy of the program in a folder of its own, beside a stand-in report program.
    const fs::path folder = root / "with spaces";
    fs::create_directories(folder);
    const fs::path program = folder / "corvel";
    fs::copy_file(CORVEL_PROGRAM, program);
    // The stream is a temporary that closes at the end of this statement. The script is therefore
    // complete, and no longer open for writing, before anything can run it.
    std::ofstream(folder / kCrashReportProgram)
        << "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/started.txt\"\n";
    fs::permissions(folder / kCrashReportProgram, fs::perms::owner_all);

    const fs::path errors = root / "errors.txt";
    // With the offscreen platform the program gets past the missing display and stays alive to
    // receive the signal.
    const pid_t child = Start(program.string(), {}, errors, true);
    // Wait until the program runs and its handler is installed (SIGABRT among the caught
    // signals: the last the handler takes, and one the sanitizers leave alone), then fault it.
    const std::string proc = "/proc/" + std::to_string(child);
    // Polls up to 500 times at 10 ms, about five seconds. If the handler has not shown up by then,
    // the signal is sent anyway and the checks below decide.
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        // Between fork and execv the child is still the test binary, whose own handlers could be
        // mistaken for the program's. The error overload returns an empty path instead of
        // throwing, which counts as not ready.
        if (fs::read_symlink(proc + "/exe", error) != program) {
            usleep(10000);
            continue;
        }
        const std::string text = corvel::test::ReadWholeFile(proc + "/status");
        const std::size_t at = text.find("SigCgt:\t");
        // SigCgt is a mask of 16 hex digits in which signal n has bit n - 1. The label with its
        // tab is 8 characters long, hence at + 8. SIGABRT is 6 on Linux, so a mask of 20 (hex)
        // shifted right by 5 leaves 1.
        if (at != std::string::npos &&
            (std::stoull(text.substr(at + 8, 16), nullptr, 16) >> (SIGABRT - 1) & 1))
            break;
        usleep(10000);
    }
    kill(child, SIGSEGV);
    // Waiting first means that the log and the dump are read after the process that caused them
    // has ended.
    const Outcome run = Wait(child, errors);
    EXPECT_EQ(run.exitCode, kCrashExitCode) << run.errors;
    const std::string log = corvel::test::ReadWholeFile(folder / kCrashLogName);
    EXPECT_EQ(log.rfind("corvel caused an Access Violation (0xc0000005) \r\n", 0), 0u) << log.substr(0, 300);
    EXPECT_NE(log.find("   Product:    Corvel\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / kCrashDumpName));
}

TEST(ConsoleClient, AValidLineStartsTheAutomaticClient) {
    struct Call {
        bool autoConnect;
        std::string server;
        int port;
        bool lowPriority;
    };
    std::vector<Call> calls;
    // Stands in for the real client and notes what it would be started with. The server name is
    // copied into a std::string, so the entry does not depend on how long the caller's pointer
    // stays valid.
    const StartClientFunction record = [&calls](bool a, const char* s, int p, bool lp) {
        calls.push_back({a, s, p, lp});
    };
    EXPECT_EQ(RunConsoleMode(" /C:render-7:30000:LP ", record), 0);
    EXPECT_EQ(OnStartFromCommandLine("/C:myhost", record), 0);
    EXPECT_EQ(OnStartFromCommandLine("/C:myhost:65536", record), kBadCommandLineExitCode);
    EXPECT_EQ(OnStartFromCommandLine("/c:myhost", record), kBadCommandLineExitCode);
    EXPECT_EQ(OnStartFromCommandLine(" x ", record), 0);  // the interactive road finds nothing to do
    // Two of the five lines reach the client; the refused ones and the blank-padded x must leave
    // no entry. Fatal, because both entries are read next.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].autoConnect);
    EXPECT_EQ(calls[0].server, "render-7");
    EXPECT_EQ(calls[0].port, 30000);
    EXPECT_TRUE(calls[0].lowPriority);
    EXPECT_EQ(calls[1].server, "myhost");
    EXPECT_EQ(calls[1].port, kDefaultClientPort);
    EXPECT_FALSE(calls[1].lowPriority);
}

// The options left out before the application object exists are those it takes itself.
TEST(QtOptions, TheSameAsTheApplicationObjectTakes) {
    // No expected results are listed: QApplication itself supplies them. The rows mix options with
    // a separate value, with a value after "=", with one, two or three dashes, and with the value
    // missing at the end.
    const std::vector<std::vector<std::string>> cases = {
        {"/C:myhost", "-reverse"},
        {"-platform", "offscreen", "/C:myhost"},
        {"--platform", "offscreen", "a"},
        {"-platform=offscreen", "a"},
        {"-style", "fusion", "-stylesheet=x.qss", "/C:h"},
        {"-style"},
        {"a", "-plugin"},
        {"-widgetcount", "-testability", "-qwindowtitle", "t", "a"},
        {"---reverse", "/c"},
        {"-session", "s", "-platformtheme", "x", "b"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::vector<std::string> storage = {"corvel"};
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // Pointers are taken once storage has its final size; adding a string later could move the
        // others and leave argv dangling.
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        std::vector<std::string> left;
        {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            // The constructor takes argc by reference and removes the options it knows from argc
            // and argv, so the loop below sees what is left. Both must outlive the object. The
            // inner block destroys it before the next case, since one application object may exist
            // at a time.
            QApplication application(argc, argv.data());
            for (int i = 1; i < argc; ++i)
                left.emplace_back(argv[i]);
        }
        EXPECT_EQ(WithoutQtOptions(arguments), left) << arguments.front();
    }
}

}  // namespace
