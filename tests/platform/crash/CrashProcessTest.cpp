// Real faults in child processes: the helper program is copied into a folder whose name has
// spaces, beside a stand-in report program that records its arguments.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crash/CrashReport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestPaths.h"

namespace fs = std::filesystem;

namespace {

// system returns 0 only when the shell found gdb and gdb succeeded, so a missing program and a
// broken one both count as absent.
bool HaveGdb() {
    return std::system("gdb --version > /dev/null 2>&1") == 0;
}

using Outcome = corvel::test::SChildEnd;

Outcome RunProgram(const std::vector<std::string>& arguments, bool closeStreams = false) {
    // The argument array is built before the fork, leaving the child nothing to do but close, exec
    // or exit.
    std::vector<char*> argv = corvel::test::ExecArguments(arguments);
    const pid_t child = fork();
    if (child == 0) {
        if (closeStreams) {
            // Closing happens in the child only, so the test runner keeps its own streams.
            for (int fd = 0; fd <= 2; ++fd)
                close(fd);
        }
        execvp(argv[0], argv.data());
        // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied
        // from the test runner, and 126 differs from both exit codes the tests expect.
        _exit(126);
    }
    return corvel::test::WaitForChild(child);
}

class CrashProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/corvel-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root / "folder with spaces";
        fs::create_directories(folder);
        program = folder / "corvel";
        // The copy is named corvel whatever the helper is called, which is why the expected
        // headers and the report's argument say corvel.
        fs::copy_file(CORVEL_CRASH_HELPER, program);
        fs::permissions(program, fs::perms::owner_all);
        const fs::path report = folder / kCrashReportProgram;
        // Each argument goes on its own line in brackets, so one argument with a space, "[a b]",
        // can be told from two. The record lands beside the script through $0. The unnamed stream
        // is closed at the end of the statement, before anything can run the script.
        std::ofstream(report) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$(dirname \"$0\")/"
                                 "report-started.txt\"\n";
        fs::permissions(report, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root); }

    // Returns only after the child has ended, so the log and dump can be read at once. The report
    // program is the exception, see WaitForReport.
    Outcome Crash(const std::string& mode) { return RunProgram({program.string(), mode}); }
    std::string Log() const { return corvel::test::ReadWholeFile(folder / kCrashLogName); }
    std::string Dump() const { return corvel::test::ReadWholeFile(folder / kCrashDumpName); }
    bool ReportStarted() const { return fs::exists(folder / "report-started.txt"); }
    // The report program runs on after the crashed process has ended: wait for its record.
    std::string WaitForReport() const {
        const fs::path record = folder / "report-started.txt";
        // Up to 500 waits of 20 ms give the report about ten seconds. A trailing line end marks a
        // finished line, so a file that exists but is still empty or half written is read again.
        for (int i = 0; i < 500; ++i) {
            const std::string text = corvel::test::ReadWholeFile(record);
            if (!text.empty() && text.back() == '\n')
                return text;
            usleep(20000);
        }
        // On a timeout the partial text is returned, so the caller's comparison fails and shows
        // what had arrived.
        return corvel::test::ReadWholeFile(record);
    }

    // The folder and the program both lie under root, so removing root cleans up everything a test
    // made.
    fs::path root, folder, program;
};

// ---- Reading what the report wrote --------------------------------------------------------

// Sections of the log in the order they must come.
void ExpectLogSections(const std::string& log) {
    const char* sections[] = {"Exception handler called in MainThread.\r\n",
                              "Error occurred at ",
                              "Operating system:  ",
                              " processor(s), type 8664.\r\n",
                              "% memory in use.\r\n",
                              " MBytes physical memory.\r\n",
                              " MBytes physical memory free.\r\n",
                              " MBytes paging file.\r\n",
                              " MBytes paging file free.\r\n",
                              " MBytes user address space.\r\n",
                              " MBytes user address space free.\r\n",
                              "\r\nContext:\r\nRDI:    0x",
                              "\r\nBytes at CS:RIP:\r\n",
                              "\r\n\r\nStack:\r\n",
                              "Module 1\r\n",
                              "\r\n===== [end of CorvelCrashLog.txt] =====\r\n"};
    std::size_t at = 0;
    for (const char* s : sections) {
        const std::size_t found = log.find(s, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << s << "\n" << log;
        // Going on one character past the match stops the same text from serving twice, yet lets
        // neighbouring entries share a line end.
        at = found + 1;
    }
    // Since at is one past the start of the end marker, the left side is the length from that
    // marker to the end of the log. It equals the marker's own length only when nothing follows,
    // so a second report appended to the log would fail here.
    EXPECT_EQ(log.size() - at + 1, std::string("\r\n===== [end of CorvelCrashLog.txt] =====\r\n").size());
}

// Reads up to 16 digits after the first place the key occurs. A missing key gives 0, so callers
// that need a real value must check for that. The blanks in a key such as "RIP:    0x" keep it
// from matching the heading "Bytes at CS:RIP:".
uint64_t HexAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return 0;
    return std::stoull(text.substr(at + key.size(), 16), nullptr, 16);
}

// The 16 code bytes the log shows (-1 for "??").
std::vector<int> LogCodeBytes(const std::string& log) {
    std::vector<int> bytes;
    const std::size_t at = log.find("Bytes at CS:RIP:\r\n");
    // The heading is 18 characters long with its line end, and 16 bytes of two characters and a
    // blank take 48.
    std::istringstream in(log.substr(at + 18, 48));
    for (std::string b; in >> b;)
        bytes.push_back(b == "??" ? -1 : std::stoi(b, nullptr, 16));
    return bytes;
}

// Image base of the module whose path is given in the log's module list.
uint64_t LogModuleBase(const std::string& log, const std::string& path) {
    const std::size_t at = log.find("\r\n" + path + "\r\nImage Base: 0x");
    if (at == std::string::npos)
        return 0;
    // The 16 added to the path covers the two line ends (4) and "Image Base: " (12), so parsing
    // starts at "0x", a prefix stoull accepts in base 16. Within the 16 characters taken, 14
    // digits fit, and parsing stops at the line end if there are fewer.
    return std::stoull(log.substr(at + path.size() + 16, 16), nullptr, 16);
}

// A reader of the published minidump layout.
class DumpReader {
  public:
    explicit DumpReader(std::string bytes) : m_bytes(std::move(bytes)) {}
    // The sum is made in 64 bits, so a 32-bit offset and size taken from a damaged dump cannot
    // wrap round and appear to fit.
    bool Inside(uint64_t rva, uint64_t size) const { return rva + size <= m_bytes.size(); }
    uint16_t U16(uint64_t at) const { return static_cast<uint16_t>(Byte(at) | Byte(at + 1) << 8); }
    // The wider readers are built from Byte in little-endian order, lowest part first. The upper
    // half is widened before the shift so that its top bit does not land in the sign of an int.
    uint32_t U32(uint64_t at) const { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
    uint64_t U64(uint64_t at) const { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }
    // A string is a 32-bit length in bytes followed by UTF-16 units and a two-byte terminator not
    // counted in the length. "Linux" thus has length 10 and is read in five steps. Each unit is
    // cut to one char, so only plain ASCII text survives unchanged.
    std::string String(uint32_t rva) const {
        std::string text;
        if (!Inside(rva, 4))
            return text;
        const uint32_t length = U32(rva);
        if (!Inside(rva + 4, length + 2u))
            return "<outside>";
        for (uint32_t i = 0; i < length; i += 2)
            text.push_back(static_cast<char>(U16(rva + 4 + i)));
        return text;
    }
    // The stream's (size, rva), or (0, 0) when the directory has none.
    std::pair<uint32_t, uint32_t> Stream(uint32_t type) const {
        const uint32_t count = U32(8), directory = U32(12);
        for (uint32_t i = 0; i < count; ++i) {
            // Directory entries are 12 bytes: type, size and offset, four bytes each. The first
            // entry of the wanted type wins.
            const uint32_t entry = directory + 12 * i;
            if (U32(entry) == type)
                return {U32(entry + 4), U32(entry + 8)};
        }
        return {0, 0};
    }
    // Reading past the end gives 0, so a truncated dump shows up as failed expectations and not as
    // a crash of the test. The cast to unsigned char keeps bytes such as 0x90 from turning
    // negative.
    int Byte(uint64_t at) const { return at < m_bytes.size() ? static_cast<unsigned char>(m_bytes[at]) : 0; }
    std::size_t Size() const { return m_bytes.size(); }

  private:
    std::string m_bytes;
};

struct DumpFacts {
    uint64_t rip = 0, rsp = 0;
    uint32_t exceptionCode = 0;
    uint64_t exceptionAddress = 0;
    // Stays empty unless one memory range holds all 16 bytes. The elements are int so that they
    // compare directly with the log's bytes, where -1 stands for an unreadable one.
    std::vector<int> bytesAtRip;
    std::vector<std::string> modules;
    std::vector<std::string> buildIds;  // hex, empty without a CodeView record
};

// Checks the structure and returns what the test compares with the log.
DumpFacts ReadDump(const std::string& bytes, bool stackOverflow = false) {
    // The checks here use EXPECT because ASSERT needs a function returning void. They all run even
    // after a failure, which DumpReader's bounds checks make possible.
    DumpFacts facts;
    DumpReader d(bytes);
    EXPECT_GE(d.Size(), 32u);
    EXPECT_EQ(d.U32(0), 0x504D444Du);
    // Only the low half of this word is compared, so the upper half may hold any value.
    EXPECT_EQ(d.U32(4) & 0xFFFF, 0xA793u);
    const uint32_t streams = d.U32(8), directory = d.U32(12);
    EXPECT_TRUE(d.Inside(directory, 12ull * streams));
    for (uint32_t i = 0; i < streams; ++i)
        EXPECT_TRUE(d.Inside(d.U32(directory + 12 * i + 8), d.U32(directory + 12 * i + 4))) << "stream " << i;

    const auto [systemSize, system] = d.Stream(7);
    EXPECT_EQ(systemSize, 56u);
    EXPECT_EQ(d.U16(system), 9u);            // AMD64
    EXPECT_EQ(d.U32(system + 20), 0x8201u);  // Linux
    EXPECT_NE(d.String(d.U32(system + 24)).find("Linux"), std::string::npos);

    const auto [threadsSize, threads] = d.Stream(3);
    // Four bytes of count and one record of 48 make 52, so the dump must describe a single thread.
    EXPECT_EQ(threadsSize, 52u);
    EXPECT_EQ(d.U32(threads), 1u);
    const uint32_t thread = threads + 4;
    const uint64_t stackStart = d.U64(thread + 24);
    const uint32_t stackSize = d.U32(thread + 32), stackRva = d.U32(thread + 36);
    const uint32_t contextSize = d.U32(thread + 40), context = d.U32(thread + 44);
    EXPECT_EQ(contextSize, 1232u);
    EXPECT_TRUE(d.Inside(context, contextSize));
    EXPECT_EQ(d.U32(context + 0x30), 0x0010000Bu);
    // Both registers come from the saved context and not from the log, so comparing the two later
    // checks one writer against the other.
    facts.rsp = d.U64(context + 0x98);
    facts.rip = d.U64(context + 0xF8);
    EXPECT_GT(stackSize, 0u);
    EXPECT_TRUE(d.Inside(stackRva, stackSize));
    // On an overflow the pointer can lie below the lowest saved byte. If the saved stack starts
    // 4096 bytes above it, the first check still holds because 4096 is less than 65536, while the
    // ordinary check in the other branch would fail.
    if (stackOverflow) {
        // The stack pointer may have left the stack; the dump keeps the stack at or just above it.
        EXPECT_LT(stackStart, facts.rsp + 65536);
        EXPECT_GT(stackStart + stackSize, facts.rsp);
    } else {
        EXPECT_LE(stackStart, facts.rsp);
        EXPECT_GT(stackStart + stackSize, facts.rsp);
    }

    const auto [exceptionSize, exception] = d.Stream(6);
    EXPECT_EQ(exceptionSize, 168u);
    // The exception must name the thread in the thread list and, below, point to the same saved
    // context, so the registers are stored once and cannot disagree.
    EXPECT_EQ(d.U32(exception), d.U32(thread));
    facts.exceptionCode = d.U32(exception + 8);
    facts.exceptionAddress = d.U64(exception + 24);
    EXPECT_EQ(d.U32(exception + 160), 1232u);
    EXPECT_EQ(d.U32(exception + 164), context);

    const auto [modulesSize, modules] = d.Stream(4);
    const uint32_t moduleCount = d.U32(modules);
    // The count takes 4 bytes and each module 108, so three modules make 328.
    EXPECT_EQ(modulesSize, 4 + 108 * moduleCount);
    EXPECT_GT(moduleCount, 1u);
    for (uint32_t i = 0; i < moduleCount; ++i) {
        const uint32_t module = modules + 4 + 108 * i;
        facts.modules.push_back(d.String(d.U32(module + 20)));
        const uint32_t cvSize = d.U32(module + 76), cvRva = d.U32(module + 80);
        std::string hex;
        // A module without a record still adds an empty string further down, which keeps buildIds
        // in step with modules, index for index.
        if (cvSize > 0) {
            EXPECT_TRUE(d.Inside(cvRva, cvSize));
            EXPECT_EQ(d.U32(cvRva), 0x4270454Cu);  // "BpEL"
            // The first four bytes are the signature checked above, so the id starts at 4. A
            // 20-byte id becomes 40 hex digits.
            for (uint32_t k = 4; k < cvSize; ++k) {
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02x", d.Byte(cvRva + k));
                hex += digits;
            }
        }
        facts.buildIds.push_back(hex);
    }

    const auto [memorySize, memory] = d.Stream(5);
    const uint32_t ranges = d.U32(memory);
    EXPECT_EQ(memorySize, 4 + 16 * ranges);
    bool stackListed = false;
    for (uint32_t i = 0; i < ranges; ++i) {
        const uint32_t descriptor = memory + 4 + 16 * i;
        const uint64_t start = d.U64(descriptor);
        const uint32_t size = d.U32(descriptor + 8), rva = d.U32(descriptor + 12);
        EXPECT_TRUE(d.Inside(rva, size));
        // The range must match the thread's stack in both address and file offset, meaning the
        // list refers to the same saved bytes and not to a second copy.
        stackListed |= start == stackStart && rva == stackRva;
        // The whole window has to lie in one range. With a range from 0x1000 and rip at 0x1080,
        // the bytes are read from 0x80 past the range's offset in the file.
        if (facts.rip >= start && facts.rip + 16 <= start + size) {
            for (uint64_t k = 0; k < 16; ++k)
                facts.bytesAtRip.push_back(d.Byte(rva + facts.rip - start + k));
        }
    }
    EXPECT_TRUE(stackListed);
    return facts;
}

// ---- The faults ---------------------------------------------------------------------------

TEST_F(CrashProcess, EachFaultIsReportedOnceThenTheProcessEndsWith70) {
    // The signal alone does not settle the log's code: abort and uncaught-exception both end in
    // SIGABRT, and null-write and stack-overflow both in SIGSEGV, yet each needs its own header.
    // The abort header stops before the module name, leaving it open.
    const struct {
        const char* mode;
        const char* header;
        int signal;
    } cases[] = {
        {"null-write",
         "corvel caused an Access Violation (0xc0000005) \r\nin module corvel at 0033:", SIGSEGV},
        {"stack-overflow",
         "corvel caused a Stack Overflow (0xc00000fd) \r\nin module corvel at 0033:", SIGSEGV},
        {"divide-by-zero",
         "corvel caused an Integer Divide by Zero (0xc0000094) \r\nin module corvel at 0033:", SIGFPE},
        {"illegal-instruction",
         "corvel caused an Illegal Instruction (0xc000001d) \r\nin module corvel at 0033:", SIGILL},
        {"breakpoint", "corvel caused a Breakpoint (0x80000003) \r\nin module corvel at 0033:", SIGTRAP},
        {"abort", "corvel caused an Unknown exception type (0x40000015) \r\nin module ", SIGABRT},
        {"uncaught-exception",
         "corvel caused a Microsoft C++ Exception (0xe06d7363) \r\nin module corvel at 0033:", SIGABRT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // All modes share one folder. A file left by the mode before could pass for this one's
        // output, and an old report record would satisfy WaitForReport at once.
        fs::remove(folder / kCrashLogName);
        fs::remove(folder / kCrashDumpName);
        fs::remove(folder / "report-started.txt");
        const Outcome outcome = Crash(c.mode);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, kCrashExitCode);

        const std::string log = Log();
        EXPECT_EQ(log.rfind(c.header, 0), 0u) << log.substr(0, 200);
        ExpectLogSections(log);
        EXPECT_NE(log.find("\r\n" + program.string() + "\r\nOperating system:  "), std::string::npos);
        const bool accessLine = log.find("caused an access violation.") != std::string::npos;
        EXPECT_EQ(accessLine, std::string(c.mode) == "null-write");
        if (std::string(c.mode) == "null-write") {
            EXPECT_NE(log.find("\r\nWrite to location 00000000 caused an access violation.\r\n"),
                      std::string::npos);
        }

        const DumpFacts dump = ReadDump(Dump(), std::string(c.mode) == "stack-overflow");
        // The dump carries the plain signal number, while the log carries the mapped exception
        // code. A null write gives SIGSEGV here and 0xc0000005 there.
        EXPECT_EQ(dump.exceptionCode, static_cast<uint32_t>(c.signal));
        EXPECT_EQ(dump.rip, HexAfter(log, "RIP:    0x"));
        EXPECT_EQ(dump.rsp, HexAfter(log, "RSP: 0x"));
        // An unreadable byte is -1 in the log's list and cannot equal a dump byte, so this also
        // requires all 16 bytes to have been readable.
        EXPECT_EQ(dump.bytesAtRip, LogCodeBytes(log));
        // The same modules in the log and the dump.
        std::size_t logModules = 0;
        // Modules are numbered from 1 and counting stops at the first gap. The line end in the
        // search text keeps "Module 1" from matching "Module 10".
        while (log.find("\r\nModule " + std::to_string(logModules + 1) + "\r\n") != std::string::npos)
            ++logModules;
        EXPECT_EQ(logModules, dump.modules.size());
        const auto self = std::find(dump.modules.begin(), dump.modules.end(), program.string());
        // This has to be an ASSERT, because the position is used as an index into buildIds just
        // below.
        ASSERT_NE(self, dump.modules.end());
        // The program's build id, as the toolchain's reader sees it in the file.
        const std::string buildId = dump.buildIds[static_cast<std::size_t>(self - dump.modules.begin())];
        EXPECT_EQ(buildId.size(), 40u);
        const std::string notes = root.string() + "/notes.txt";
        // The paths are quoted for the shell because the folder name has spaces. When readelf is
        // missing or fails, this comparison is skipped and only the length of the id has been
        // checked.
        if (std::system(("readelf -n '" + program.string() + "' > '" + notes + "' 2>/dev/null").c_str()) ==
            0) {
            EXPECT_NE(corvel::test::ReadWholeFile(notes).find("Build ID: " + buildId), std::string::npos)
                << buildId;
        }
        if (std::string(c.mode) == "null-write") {
            EXPECT_EQ(dump.exceptionAddress, 0u);
        }

        // The report program ran from the folder with spaces, given the program's file name.
        EXPECT_EQ(WaitForReport(), "[corvel]\n");
    }
}

TEST_F(CrashProcess, AProgramThatDoesNotCrashLeavesNothing) {
    const Outcome outcome = Crash("none");
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(fs::exists(folder / kCrashLogName));
    EXPECT_FALSE(ReportStarted());
}

TEST_F(CrashProcess, InstallingLeavesClosedStandardStreamsClosed) {
    // The child starts with descriptors 0 to 2 closed and gives its verdict through its exit code,
    // as it has no stream to print to. A failed exec would show as 126.
    const Outcome outcome = RunProgram({program.string(), "closed-streams"}, true);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST_F(CrashProcess, ASecondCrashInsideTheReportGoesToTheSystem) {
    // A whole log with no dump and no report places the second fault after the log is finished and
    // before the dump exists. The process must then die by the signal and not exit with the crash
    // code.
    const Outcome outcome = Crash("second-crash");
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(outcome.signal, SIGABRT);
    // The first report's log is whole; nothing after the second fault was written.
    ExpectLogSections(Log());
    EXPECT_FALSE(fs::exists(folder / kCrashDumpName));
    EXPECT_FALSE(ReportStarted());
}

TEST_F(CrashProcess, WithoutTheReportProgramTheSignalGoesToTheSystem) {
    fs::remove(folder / kCrashReportProgram);
    // With no report to start, the process ends by the original signal and not by kCrashExitCode.
    // The log and dump come earlier, so both must still be complete.
    const Outcome outcome = Crash("null-write");
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(outcome.signal, SIGSEGV);
    ExpectLogSections(Log());
    // The returned facts are not needed, since the call itself checks the structure of the dump.
    ReadDump(Dump());
}

TEST_F(CrashProcess, ALogThatCannotBeCreatedEndsTheReport) {
    // A folder cannot be opened for writing, whatever the user's rights, so creating the log fails
    // dependably. The dump and the report come after the log and must then be skipped.
    fs::create_directory(folder / kCrashLogName);  // the name is taken by a folder
    const Outcome outcome = Crash("null-write");
    EXPECT_EQ(outcome.signal, SIGSEGV);
    EXPECT_FALSE(fs::exists(folder / kCrashDumpName));
    EXPECT_FALSE(ReportStarted());
}

TEST_F(CrashProcess, UnderADebuggerTheLogAndDumpAreWrittenButNoReportStarts) {
    if (!HaveGdb())
        GTEST_SKIP() << "gdb is not installed";
    // The handle command makes gdb pass SIGSEGV on without stopping, so the program's own handler
    // runs as it would alone. With -nx, gdb ignores the user's start-up files.
    const std::string command = "gdb -batch -nx -ex 'handle SIGSEGV nostop noprint pass' -ex run --args '" +
                                program.string() + "' null-write > /dev/null 2>&1";
    // The exit status of gdb is not used, because the evidence is in the files the program left
    // behind.
    std::system(command.c_str());
    ExpectLogSections(Log());
    ReadDump(Dump());
    EXPECT_FALSE(ReportStarted());
}

TEST_F(CrashProcess, TheFaultingAddressIsTheFaultingFunction) {
    if (!HaveGdb())
        GTEST_SKIP() << "gdb is not installed";
    Crash("null-write");
    const std::string log = Log();
    const uint64_t rip = HexAfter(log, "RIP:    0x");
    const uint64_t base = LogModuleBase(log, program.string());
    ASSERT_NE(base, 0u) << log;
    // The difference below is unsigned, so an address under the base would wrap to a huge offset.
    ASSERT_GT(rip, base);
    char offset[32];
    // gdb reads the program file without running it, so it knows addresses relative to the image.
    // A rip of 0x555555555234 with base 0x555555554000 becomes 0x1234.
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(rip - base));
    const fs::path answer = root / "symbol.txt";
    // Error output goes into the same file, so if gdb fails, its message appears in the text
    // printed with the failed expectation.
    const std::string command = "gdb -batch -nx -ex 'info symbol " + std::string(offset) + "' '" +
                                program.string() + "' > '" + answer.string() + "' 2>&1";
    std::system(command.c_str());
    EXPECT_NE(corvel::test::ReadWholeFile(answer).find("CrashByNullWrite"), std::string::npos)
        << corvel::test::ReadWholeFile(answer);
}

}  // namespace
