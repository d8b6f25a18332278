/*
 * Exercises the parts of a crash reporter inside one process: its formatter, its buffered log, the
 * mapping from signals to exception codes, its guarded memory reads and the scan of the memory
 * map. Log sections run through LogText, which gives them a temporary file and returns the bytes
 * they wrote, so the expected strings pin the layout down to spaces and line ends. The length of
 * the log buffer and the system facts are globals shared by the tests, so LogText resets the first
 * before each section and the file time test puts the second back.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/crash/CrashLog.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/ProcessMaps.h"
#include "platform/crash/SafeFormat.h"
#include "platform/crash/SafeMemory.h"

namespace {

// Runs a log section into a temporary file and returns the text.
template <typename Section>
std::string LogText(Section section) {
    char name[] = "/tmp/corvel-log-XXXXXX";
    const int fd = mkstemp(name);
    // The open descriptor keeps the file alive after its name is gone, so nothing is left in /tmp
    // even if the section ends the test early.
    unlink(name);
    // The buffer is global: text left in it by an earlier test would otherwise come out at the
    // head of this one.
    g_CrashLogLength = 0;
    section(fd);
    // Short sections may still sit wholly in the buffer, so the file is complete only after this
    // flush.
    LogFlush(fd);
    // Seeking to the end yields the size. The pread below names its own offset 0, so the file
    // position left at the end does not matter.
    std::string text(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    pread(fd, text.data(), text.size(), 0);
    close(fd);
    return text;
}

// One page that cannot be read, released at the end.
struct UnreadablePage {
    UnreadablePage() {
        // PROT_NONE makes the address valid but every access to it a fault, which is a surer test
        // than an address that merely happens to be unmapped.
        page =
            static_cast<unsigned char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
    ~UnreadablePage() { munmap(page, 4096); }
    uintptr_t Address() const { return reinterpret_cast<uintptr_t>(page); }
    unsigned char* page;
};

TEST(SafeFormat, MatchesThePrintfSubsetItReplaces) {
    char ours[128], theirs[128];
    // Both formatting calls are arguments of check, so both buffers are filled before its body
    // compares them. They write to separate buffers, so the order in which they run has no effect.
    const auto check = [&](int n, int expected) {
        EXPECT_STREQ(ours, theirs);
        EXPECT_EQ(n, expected);
    };
    check(
        SafeFormat(ours, sizeof ours, "%s caused %s (0x%08x) ", "corvel", "an Access Violation", 0xC0000005u),
        std::snprintf(theirs, sizeof theirs, "%s caused %s (0x%08x) ", "corvel", "an Access Violation",
                      0xC0000005u));
    // The widths are minimums: 0x33 is padded to 0033, while the twelve digits of 0x5555deadbeef
    // must all appear although the format asks for eight.
    check(SafeFormat(ours, sizeof ours, "at %04x:%08lx.", 0x33u, 0x5555deadbeefUL),
          std::snprintf(theirs, sizeof theirs, "at %04x:%08lx.", 0x33u, 0x5555deadbeefUL));
    check(SafeFormat(ours, sizeof ours, "File Size:  %-10ld  File Time:  %s", 12345L, "x"),
          std::snprintf(theirs, sizeof theirs, "File Size:  %-10ld  File Time:  %s", 12345L, "x"));
    // The smallest int is written as a subtraction because 2147483648 does not fit an int. It
    // matters here because negating it overflows, so a formatter that simply flips the sign would
    // fail.
    check(SafeFormat(ours, sizeof ours, "%d%% %d %d %02x %X %c|%5s|%-3d|", 57, -2147483647 - 1, 0, 7u, 0xABu,
                     'q', "ab", 4),
          std::snprintf(theirs, sizeof theirs, "%d%% %d %d %02x %X %c|%5s|%-3d|", 57, -2147483647 - 1, 0, 7u,
                        0xABu, 'q', "ab", 4));
    check(SafeFormat(ours, sizeof ours, "%lu %ld %zu", 18446744073709551615UL, -9223372036854775807L - 1,
                     std::size_t{42}),
          std::snprintf(theirs, sizeof theirs, "%lu %ld %zu", 18446744073709551615UL,
                        -9223372036854775807L - 1, std::size_t{42}));
}

TEST(SafeFormat, NeverWritesPastItsCapacity) {
    char out[8];
    std::memset(out, '#', sizeof out);
    // A capacity of 6 leaves room for five characters and the terminator. The result is the count
    // stored, 5, where snprintf would return the 10 it wanted to write.
    EXPECT_EQ(SafeFormat(out, 6, "%s", "abcdefghij"), 5);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(out[6], '#');
}

TEST(CrashLog, PrintfFlushesBeforeTheBufferCanOverflow) {
    const std::string line(1000, 'x');
    const std::string text = LogText([&](int fd) {
        for (int i = 0; i < 40; ++i) {
            LogPrintf(fd, "%s\r\n", line.c_str());
            // After each call the length may exceed the flush threshold by one longest line at
            // most. A buffer of at least that sum therefore never overflows, whatever the mix of
            // lines.
            EXPECT_LE(g_CrashLogLength, kCrashLogFlushAt + kCrashLogMaxLine);
        }
    });
    // Each line is 1000 characters plus the two of the line end, so 40 lines make 40080 bytes. A
    // lost or repeated flush would change the total.
    EXPECT_EQ(text.size(), 40u * 1002u);
    // One call holds at most 1024 characters.
    const std::string longer(3000, 'y');
    EXPECT_EQ(LogText([&](int fd) { LogPrintf(fd, "%s", longer.c_str()); }).size(), 1024u);
}

TEST(CrashLog, ExceptionCodeTexts) {
    const struct {
        unsigned code;
        const char* text;
    } cases[] = {
        {0xC0000005, "an Access Violation"},
        {0xC00000FD, "a Stack Overflow"},
        {0x80000003, "a Breakpoint"},
        {0xC000008C, "a Array Bounds Exceeded"},
        {0xC0000094, "an Integer Divide by Zero"},
        {0xE06D7363, "a Microsoft C++ Exception"},
        {0x40010005, "a Control-C"},
        {0x40000015, "an Unknown exception type"},
        {0, "an Unknown exception type"},
    };
    // The article is part of each text, since the log puts it straight after "caused". Codes
    // without a text of their own, 0 among them, share the last one.
    for (const auto& c : cases)
        EXPECT_STREQ(ExceptionCodeText(c.code), c.text) << std::hex << c.code;
}

TEST(CrashLog, SignalsMapToExceptionCodes) {
    // The SIGSEGV rows are judged by their distance from this stack pointer: 8 bytes below counts
    // as a stack overflow, 70000 below or 8192 above as a plain access violation.
    const uintptr_t sp = 0x7ffd00010000;
    const struct {
        int signal, code;
        uintptr_t address;
        uint32_t expected;
        bool accessLine;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, 0xC0000005, true},
        {SIGSEGV, SEGV_MAPERR, sp - 8, 0xC00000FD, false},  // the stack ran out
        {SIGSEGV, SEGV_MAPERR, sp - 70000, 0xC0000005, true},
        {SIGSEGV, SEGV_MAPERR, sp, 0xC00000FD, false},  // the pointer itself left the stack
        {SIGSEGV, SEGV_ACCERR, sp + 8192, 0xC0000005, true},
        {SIGBUS, BUS_ADRALN, 1, 0x80000002, false},
        {SIGBUS, BUS_ADRERR, 1, 0xC0000006, false},
        {SIGFPE, FPE_INTDIV, 1, 0xC0000094, false},
        {SIGFPE, FPE_FLTDIV, 1, 0xC000008E, false},
        {SIGFPE, FPE_FLTINV, 1, 0xC0000090, false},
        {SIGILL, ILL_ILLOPN, 1, 0xC000001D, false},
        {SIGILL, ILL_PRVOPC, 1, 0xC0000096, false},
        {SIGTRAP, TRAP_BRKPT, 1, 0x80000003, false},
        {SIGABRT, SI_TKILL, 0, 0x40000015, false},
    };
    for (const auto& c : cases) {
        const SCrashInfo info = CrashInfoForSignal(c.signal, c.code, c.address, true, sp);
        EXPECT_EQ(info.code, c.expected) << c.signal << " " << c.code;
        // Only the rows with code 0xC0000005 expect the access line. A stack overflow is also a
        // SIGSEGV but must not get one.
        EXPECT_EQ(info.accessViolation, c.accessLine) << c.signal << " " << c.code;
    }
}

TEST(CrashLog, FileTimeTextIsLocalMonthFirstWithEvenSeconds) {
    // The offset is a global read by FormatFileTimeText, so it is saved here and restored after
    // the loop for the tests that follow.
    const long saved = g_CrashSystemFacts.utcOffsetSeconds;
    char out[64];
    const struct {
        time_t time;
        long offset;
        const char* text;
    } cases[] = {
        {1700000000, 0, "11/14/2023 22:13:20"},     // 2023-11-14 22:13:20 UTC
        {1700000001, 0, "11/14/2023 22:13:20"},     // two-second resolution
        {1700000000, 3600, "11/14/2023 23:13:20"},  // UTC+1
        {1700000000, 7200, "11/15/2023 00:13:20"},  // past midnight
        {951782400, 0, "2/29/2000 00:00:00"},       // leap day
        {315532800, -1, ""},                        // 1979 locally: outside the DOS range
        {315532800, 0, "1/1/1980 00:00:00"},
    };
    for (const auto& c : cases) {
        // The offset is added before the date is split: 3600 turns 22:13:20 into 23:13:20, and -1
        // moves the first second of 1980 back into 1979, which gives an empty text.
        g_CrashSystemFacts.utcOffsetSeconds = c.offset;
        FormatFileTimeText(c.time, out);
        EXPECT_STREQ(out, c.text) << c.time << " " << c.offset;
    }
    g_CrashSystemFacts.utcOffsetSeconds = saved;
}

TEST(CrashLog, FileNamesAndVersions) {
    EXPECT_STREQ(FileNamePart("/opt/my folder/corvel"), "corvel");
    EXPECT_STREQ(FileNamePart("corvel"), "corvel");
    const char* dotted = "a.b.c";
    // The result points into the string that was passed, at the last match: the second dot of
    // "a.b.c" is at index 3.
    EXPECT_EQ(FindLastChar(dotted, '.'), dotted + 3);
    EXPECT_EQ(FindLastChar("abc", '.'), nullptr);
    unsigned short v[4];
    // Only numbers after ".so." count, so the 6 in libQt6Core is passed over. Parts the name lacks
    // are set to zero.
    EXPECT_TRUE(VersionFromSoName("/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2", v));
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v[1], 4);
    EXPECT_EQ(v[2], 2);
    EXPECT_EQ(v[3], 0);
    // The same array is used again on purpose: v[1] still holds 4 from the call above, so it reads
    // 0 only if each call clears the parts it does not find.
    EXPECT_TRUE(VersionFromSoName("/lib/libc.so.6", v));
    EXPECT_EQ(v[0], 6);
    EXPECT_EQ(v[1], 0);
    EXPECT_FALSE(VersionFromSoName("/work/build/corvel", v));
    EXPECT_FALSE(VersionFromSoName("/usr/lib/ld-linux-x86-64.so", v));
}

TEST(CrashLog, StackDumpOfFiveDoubleWords) {
    // 0x7E is shown as itself; 0x7F, 0x80 and control bytes as dots.
    alignas(16) const unsigned char stack[20] = {'A',  'B',  'C',  'D',  0x7E, 0x7F, 0x80, 0x00, 0x20, 'z',
                                                 0x1F, 0xFF, 0x01, 0x02, 0x03, 0x04, 'w',  'x',  'y',  'z'};
    const uintptr_t at = reinterpret_cast<uintptr_t>(stack);
    char address[2][32];
    std::snprintf(address[0], sizeof address[0], "0x%08lx: ", static_cast<unsigned long>(at));
    std::snprintf(address[1], sizeof address[1], "0x%08lx: ", static_cast<unsigned long>(at + 16));
    // Words are printed as little-endian values, so 'A' 'B' 'C' 'D' becomes 44434241, while the
    // text column keeps memory order. The second row has one word and is padded so that its text
    // starts in the same column as the first.
    const std::string expected = std::string("\r\n\r\nStack:\r\n") + address[0] +
                                 "44434241 00807f7e ff1f7a20 04030201 ABCD~... z......\r\n" + address[1] +
                                 "7a797877                            wxyz\r\n\r\n";
    EXPECT_EQ(LogText([&](int fd) { LogStackDump(fd, at, at + sizeof stack); }), expected);
    // The range also ends 12288 bytes above the stack pointer.
    const std::string capped = LogText([&](int fd) { LogStackDump(fd, at, at + 1000000); });
    // Just the heading is compared, because the bytes above the array are whatever the test's own
    // stack holds.
    EXPECT_NE(capped.find("\r\n\r\nStack:\r\n"), std::string::npos);
}

TEST(CrashLog, UnreadableMemoryIsReportedNotFaulted) {
    UnreadablePage page;
    EXPECT_EQ(LogText([&](int fd) { LogStackDump(fd, page.Address(), page.Address() + 64); }),
              "\r\n\r\nStack:\r\nException encountered during stack dump.\r\n");
    // Code bytes: each byte is tried on its own, so the ones after the page still show.
    static const unsigned char code[8] = {0x90, 0xC3, 0x0F, 0x0B, 0, 0, 0, 0};
    // Starting three bytes before the end of the page makes the dump cross its edge. The rfind
    // with position 0 below is a prefix test.
    std::string text = LogText([&](int fd) { LogCodeBytes(fd, page.Address() + 4096 - 3); });
    // The three unreadable bytes, then whatever follows the page (readable or not).
    EXPECT_EQ(text.rfind("\r\nBytes at CS:RIP:\r\n?? ?? ?? ", 0), 0u) << text;
    text = LogText([&](int fd) { LogCodeBytes(fd, reinterpret_cast<uintptr_t>(code)); });
    // The heading with its line ends takes 20 characters and four bytes take three each, which
    // gives 32. Bytes beyond the array are not compared.
    EXPECT_EQ(text.substr(0, 32), "\r\nBytes at CS:RIP:\r\n90 c3 0f 0b ");
    unsigned char byte;
    EXPECT_FALSE(SafeRead(page.Address(), &byte, 1));
    EXPECT_TRUE(SafeRead(reinterpret_cast<uintptr_t>(code), &byte, 1));
    EXPECT_EQ(ReadablePrefix(page.Address(), 100), 0u);
}

TEST(CrashLog, RegistersComeFromTheContext) {
    // Registers not set below stay zero, which is why RBP is expected as all zeros. No stack
    // segment is set either, so the 0x2b expected for SegSs cannot come from this context.
    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RIP] = 0x0000555555551234;
    context.uc_mcontext.gregs[REG_RSP] = 0x00007ffdffff0000;
    context.uc_mcontext.gregs[REG_RAX] = 0x1122334455667788;
    context.uc_mcontext.gregs[REG_R15] = 15;
    context.uc_mcontext.gregs[REG_EFL] = 0x10246;
    context.uc_mcontext.gregs[REG_CSGSFS] = 0x33;
    const std::string text = LogText([&](int fd) { LogRegisters(&context, fd); });
    EXPECT_EQ(text.substr(0, 12), "\r\nContext:\r\n");
    EXPECT_NE(text.find("RAX:   0x1122334455667788\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RIP:    0x0000555555551234  RBP: 0x0000000000000000  SegCs: 0x00000033\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("EFlags: 0x00010246  RSP: 0x00007ffdffff0000  SegSs: 0x0000002b\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("R15: 0x000000000000000f\r\n"), std::string::npos);
}

TEST(ProcessMaps, ParsesLinesAndFindsThisProgram) {
    const char line[] = "7f12a4c00000-7f12a4c22000 r-xp 00001000 fe:01 1835071    /usr/lib/my lib.so.1";
    SMapsLine parsed;
    // The length leaves out the terminator, as a line inside a larger buffer would have none. The
    // path holds a space, so it must run to the end of the line and not stop at the next blank.
    ASSERT_TRUE(ParseMapsLine(line, sizeof line - 1, &parsed));
    EXPECT_EQ(parsed.start, 0x7f12a4c00000u);
    EXPECT_EQ(parsed.end, 0x7f12a4c22000u);
    EXPECT_TRUE(parsed.readable);
    EXPECT_EQ(parsed.offset, 0x1000u);
    EXPECT_STREQ(parsed.device, "fe:01");
    EXPECT_EQ(parsed.inode, 1835071u);
    EXPECT_EQ(std::string(parsed.path, parsed.pathLength), "/usr/lib/my lib.so.1");
    const char anonymous[] = "7ffd1000-7ffd2000 ---p 00000000 00:00 0";
    ASSERT_TRUE(ParseMapsLine(anonymous, sizeof anonymous - 1, &parsed));
    EXPECT_FALSE(parsed.readable);
    // The struct still holds the path of the previous line, so a zero length shows that parsing
    // resets it.
    EXPECT_EQ(parsed.pathLength, 0u);
    EXPECT_FALSE(ParseMapsLine("garbage", 7, &parsed));

    static SMappedModule modules[512];
    SMapsScan scan;
    int local = 0;
    // The address of a local variable stands in for the stack pointer, so the scan must recognise
    // the mapping that holds this very stack.
    ASSERT_TRUE(ScanProcessMaps(modules, 512, reinterpret_cast<uintptr_t>(&local), &scan));
    EXPECT_TRUE(scan.stackFound);
    EXPECT_LE(scan.stackStart, reinterpret_cast<uintptr_t>(&local));
    const int self = FindModule(modules, scan.moduleCount, reinterpret_cast<uintptr_t>(&ParseMapsLine));
    ASSERT_GE(self, 0);
    char exe[520] = {};
    // readlink adds no terminator. The zeroed array and the byte held back by sizeof exe - 1
    // supply it.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_STREQ(modules[self].path, exe);
    EXPECT_GE(FindModule(modules, scan.moduleCount, reinterpret_cast<uintptr_t>(&std::printf)), 0);
}

}  // namespace
