/*
 * Writes the parts of a crash report as text: system facts, registers, code bytes, a stack dump
 * and the module list. GatherCrashSystemFacts runs beforehand, while the process is healthy, and
 * stores what the report later needs in g_CrashSystemFacts. The Log functions format through
 * LogPrintf into one global buffer, which goes to the file when it fills past a threshold or when
 * LogFlush is called. A report must therefore end with LogFlush, or its tail stays in memory.
 * Memory that may be unreadable is fetched through SafeRead, whose failure is shown in the report
 * or makes a module be skipped.
 */
#include "platform/crash/CrashLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdarg>
#include <fstream>
#include <string>

#include "platform/crash/SafeFormat.h"
#include "platform/crash/SafeMemory.h"

// Fixed storage, so collecting text takes no heap memory. Nothing locks the buffer or its length,
// so one thread at a time may log.
char g_CrashLogBuffer[kCrashLogBufferSize];
int g_CrashLogLength = 0;
SCrashSystemFacts g_CrashSystemFacts;

namespace {

constexpr uint64_t kMegabyte = 1048576;
// The x86-64 user address space (47 bits).
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;
// Processor type the system reports for x86-64.
constexpr int kProcessorTypeAmd64 = 8664;

// Any started megabyte counts as a whole one: 0 bytes give 0, 1 byte gives 1 and 1048577 bytes
// give 2.
long MegabytesRoundedUp(uint64_t bytes) {
    return static_cast<long>((bytes + kMegabyte - 1) / kMegabyte);
}

// write may accept just part of the text, so the loop goes on from where it stopped. On an error
// the rest is dropped, as there is nowhere left to report it.
void WriteAll(int file, const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(file, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Reads a small /proc file whole into buffer; returns its length (0 when unreadable).
std::size_t ReadSmallFile(const char* path, char* buffer, std::size_t capacity) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t held = 0;
    // Files in /proc may arrive in several pieces, so reading goes on until read returns 0 or
    // fails. One byte is kept for the terminator, and a longer file is cut off there; capacity
    // must be at least 1.
    while (held + 1 < capacity) {
        const ssize_t n = read(fd, buffer + held, capacity - 1 - held);
        if (n <= 0)
            break;
        held += static_cast<std::size_t>(n);
    }
    close(fd);
    buffer[held] = '\0';
    return held;
}

// The number after "key" at the start of a line (kB for /proc/meminfo); false when absent.
bool FindValue(const char* text, const char* key, uint64_t* value) {
    // The callers' keys include the colon, so a key cannot match a longer name that merely starts
    // the same way. For "MemTotal:   16000 kB" the key "MemTotal:" gives 16000. When the key is
    // absent, *value keeps what the caller put there.
    const std::size_t keyLength = SafeLength(key);
    for (const char* line = text; *line != '\0';) {
        bool match = true;
        for (std::size_t i = 0; i < keyLength; ++i) {
            // A mismatch at the text's terminator ends the comparison, so a key longer than the
            // remaining text does not read past it.
            if (line[i] != key[i]) {
                match = false;
                break;
            }
        }
        if (match) {
            const char* p = line + keyLength;
            while (*p == ' ' || *p == '\t')
                ++p;
            uint64_t v = 0;
            while (*p >= '0' && *p <= '9')
                v = v * 10 + static_cast<uint64_t>(*p++ - '0');
            *value = v;
            return true;
        }
        while (*line != '\0' && *line != '\n')
            ++line;
        if (*line == '\n')
            ++line;
    }
    return false;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long days, int* year, int* month, int* day) {
    // Moves day 0 to 1 March of year 0. With years starting in March, the leap day falls at the
    // end of a year and the month lengths follow one formula. Day 0 becomes 719468: era 4, day of
    // era 135080, year of era 369, day of year 306, mp 10, which comes out as 1 January 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
    // shifted first to round down.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

// Call this before any crash: streams, strings and localtime_r may allocate or take locks, which a
// crash handler cannot rely on. A null product name or version is stored as empty text or zeros.
void GatherCrashSystemFacts(const char* productName, const char* productVersion) {
    SCrashSystemFacts& facts = g_CrashSystemFacts;
    utsname names{};
    if (uname(&names) == 0) {
        SafeCopy(facts.osName, sizeof facts.osName, names.sysname);
        unsigned short v[4] = {};
        // A release such as "6.8.0-45-generic" parses as 6, 8, 0, because parsing stops at the
        // first character that is neither a digit nor a dot.
        ParseVersionNumbers(names.release, v);
        SafeFormat(facts.osVersionText, sizeof facts.osVersionText, "%u.%u.%u", v[0], v[1], v[2]);
        for (int i = 0; i < 3; ++i)
            facts.osVersion[i] = v[i];
        SafeFormat(facts.kernelText, sizeof facts.kernelText, "%s %s %s %s", names.sysname, names.release,
                   names.version, names.machine);
    }
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // 12 is the length of "PRETTY_NAME=". The value, without its quotes, replaces the
            // plain system name stored above; if the file or the entry is missing, that name
            // stays.
            std::string value = line.substr(12);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            if (!value.empty())
                SafeCopy(facts.osName, sizeof facts.osName, value.c_str());
        }
    }
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    facts.processorCount = processors > 0 ? static_cast<int>(processors) : 1;
    const time_t now = time(nullptr);
    tm local{};
    // Storing the offset lets FormatFileTimeText compute local time by plain arithmetic. It stays
    // as it was at this moment, even if daylight saving changes later.
    if (localtime_r(&now, &local) != nullptr)
        facts.utcOffsetSeconds = local.tm_gmtoff;
    SafeCopy(facts.productName, sizeof facts.productName, productName != nullptr ? productName : "");
    for (unsigned short& n : facts.productVersion)
        n = 0;
    if (productVersion != nullptr)
        ParseVersionNumbers(productVersion, facts.productVersion);
}

int LogPrintf(int file, const char* format, ...) {
    // Flushing first means that a line starts at kCrashLogFlushAt or earlier. The buffer must
    // therefore hold at least kCrashLogFlushAt + kCrashLogMaxLine + 1 characters; keep this in
    // mind when changing any of the three constants.
    if (g_CrashLogLength > kCrashLogFlushAt)
        LogFlush(file);
    va_list args;
    va_start(args, format);
    const int n = SafeFormatV(g_CrashLogBuffer + g_CrashLogLength, kCrashLogMaxLine + 1, format, args);
    va_end(args);
    // The next line starts here and overwrites the terminator, so n must be the number of
    // characters stored, without it.
    g_CrashLogLength += n;
    return n;
}

void LogFlush(int file) {
    if (g_CrashLogLength > 0)
        WriteAll(file, g_CrashLogBuffer, static_cast<std::size_t>(g_CrashLogLength));
    g_CrashLogLength = 0;
}

// Each text brings its own article, so that it can be put straight into a sentence. The results
// are string literals and need no freeing.
const char* ExceptionCodeText(unsigned code) {
    switch (code) {
        case 0x40010005:
            return "a Control-C";
        case 0x40010008:
            return "a Control-Break";
        case 0x80000002:
            return "a Datatype Misalignment";
        case 0x80000003:
            return "a Breakpoint";
        case 0xC0000005:
            return "an Access Violation";
        case 0xC0000006:
            return "an In Page Error";
        case 0xC0000017:
            return "a No Memory";
        case 0xC000001D:
            return "an Illegal Instruction";
        case 0xC0000025:
            return "a Noncontinuable Exception";
        case 0xC0000026:
            return "an Invalid Disposition";
        case 0xC000008C:
            return "a Array Bounds Exceeded";
        case 0xC000008D:
            return "a Float Denormal Operand";
        case 0xC000008E:
            return "a Float Divide by Zero";
        case 0xC000008F:
            return "a Float Inexact Result";
        case 0xC0000090:
            return "a Float Invalid Operation";
        case 0xC0000091:
            return "a Float Overflow";
        case 0xC0000092:
            return "a Float Stack Check";
        case 0xC0000093:
            return "a Float Underflow";
        case 0xC0000094:
            return "an Integer Divide by Zero";
        case 0xC0000095:
            return "an Integer Overflow";
        case 0xC0000096:
            return "a Privileged Instruction";
        case 0xC00000FD:
            return "a Stack Overflow";
        case 0xC0000142:
            return "a DLL Initialization Failed";
        case 0xE06D7363:
            return "a Microsoft C++ Exception";
        default:
            return "an Unknown exception type";
    }
}

// Needs room for 64 characters in out. The text stays empty for years outside 1980 to 2107, the
// range of DOS file times, and seconds are rounded down to even values as in that format: 37
// becomes 36.
void FormatFileTimeText(time_t time, char* out) {
    out[0] = '\0';
    const long local = static_cast<long>(time) + g_CrashSystemFacts.utcOffsetSeconds;
    long days = local / 86400;
    long seconds = local % 86400;
    // Before 1970 the remainder is negative: -1 gives day 0 and second -1, corrected here to day
    // -1 and second 86399.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    if (year < 1980 || year > 2107)
        return;
    const int hours = static_cast<int>(seconds / 3600);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int evenSeconds = static_cast<int>(seconds % 60) / 2 * 2;
    SafeFormat(out, 64, "%d/%d/%d %02d:%02d:%02d", month, day, year, hours, minutes, evenSeconds);
}

// The limits are the sizes of the stored arrays, not of the caller's buffers, so those must be at
// least as large as osName and osVersionText.
bool GetOsVersionName(char* name, int* id, char* versionText) {
    if (name == nullptr || id == nullptr || versionText == nullptr)
        return false;
    SafeCopy(name, sizeof g_CrashSystemFacts.osName, g_CrashSystemFacts.osName);
    SafeCopy(versionText, sizeof g_CrashSystemFacts.osVersionText, g_CrashSystemFacts.osVersionText);
    *id = 0;
    return true;
}

// The result points into path and lives as long as it does. A path that ends in a slash gives an
// empty name.
const char* FileNamePart(const char* path) {
    const char* slash = FindLastChar(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

const char* FindLastChar(const char* text, char c) {
    const char* last = nullptr;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == c)
            last = p;
    }
    return last;
}

// Reads up to four numbers separated by dots and fills the rest with zeros: "2.31" gives 2, 31, 0,
// 0. Returns false, with four zeros, when the text does not start with a digit.
bool ParseVersionNumbers(const char* text, unsigned short version[4]) {
    int count = 0;
    const char* p = text;
    while (count < 4 && *p >= '0' && *p <= '9') {
        unsigned long v = 0;
        while (*p >= '0' && *p <= '9') {
            v = v * 10 + static_cast<unsigned long>(*p++ - '0');
            // Clamping after each digit keeps the result within 16 bits and stops a long run of
            // digits from overflowing v: 70000 becomes 65535.
            if (v > 0xFFFF)
                v = 0xFFFF;
        }
        version[count++] = static_cast<unsigned short>(v);
        if (*p != '.')
            break;
        ++p;
    }
    for (int i = count; i < 4; ++i)
        version[i] = 0;
    return count > 0;
}

bool VersionFromSoName(const char* path, unsigned short version[4]) {
    const char* name = FileNamePart(path);
    for (const char* p = name; *p != '\0'; ++p) {
        // The tests run from left to right and stop at the terminator, so a short name is not read
        // past its end. "libx.so.1.2.3" gives 1, 2, 3, 0, while "libx.so" matches nothing.
        if (p[0] == '.' && p[1] == 's' && p[2] == 'o' && p[3] == '.' && p[4] >= '0' && p[4] <= '9')
            return ParseVersionNumbers(p + 4, version);
    }
    for (int i = 0; i < 4; ++i)
        version[i] = 0;
    return false;
}

// programPath must not be null; an empty one is logged as "Unknown". Memory figures that cannot be
// read stay 0, and their lines are still written.
void LogSystemInfo(int file, const char* programPath) {
    char timeText[64];
    FormatFileTimeText(time(nullptr), timeText);
    LogPrintf(file, "Error occurred at %s.\r\n", timeText);
    LogPrintf(file, "%s\r\n", programPath[0] != '\0' ? programPath : "Unknown");
    char name[128], versionText[64];
    int id = 0;
    GetOsVersionName(name, &id, versionText);
    LogPrintf(file, "Operating system:  %s (%s).\r\n", name, versionText);
    LogPrintf(file, "%d processor(s), type %d.\r\n", g_CrashSystemFacts.processorCount, kProcessorTypeAmd64);

    // Static, to keep 8 KB off a stack that may be nearly used up. The two files are read into it
    // in turn, so the memory values must be taken out before the second read.
    static char text[8192];
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0, virtualSize = 0;
    if (ReadSmallFile("/proc/meminfo", text, sizeof text) > 0) {
        FindValue(text, "MemTotal:", &total);
        // Older kernels do not report MemAvailable; free memory is then the nearest figure.
        if (!FindValue(text, "MemAvailable:", &available))
            FindValue(text, "MemFree:", &available);
        FindValue(text, "SwapTotal:", &swapTotal);
        FindValue(text, "SwapFree:", &swapFree);
    }
    if (ReadSmallFile("/proc/self/status", text, sizeof text) > 0)
        FindValue(text, "VmSize:", &virtualSize);
    const uint64_t kib = 1024;
    // A total of 16000 kB with 4000 available gives 75. The test for 0 avoids a division by zero
    // when the file could not be read.
    const long load = total > 0 ? static_cast<long>((total - available) * 100 / total) : 0;
    LogPrintf(file, "%ld%% memory in use.\r\n", load);
    LogPrintf(file, "%ld MBytes physical memory.\r\n", MegabytesRoundedUp(total * kib));
    LogPrintf(file, "%ld MBytes physical memory free.\r\n", MegabytesRoundedUp(available * kib));
    // The paging file figures count physical memory and swap together.
    LogPrintf(file, "%ld MBytes paging file.\r\n", MegabytesRoundedUp((total + swapTotal) * kib));
    LogPrintf(file, "%ld MBytes paging file free.\r\n", MegabytesRoundedUp((available + swapFree) * kib));
    // Capped at the whole address space, so the subtraction for the free part cannot wrap around.
    const uint64_t used = virtualSize * kib < kUserAddressSpace ? virtualSize * kib : kUserAddressSpace;
    LogPrintf(file, "%ld MBytes user address space.\r\n", MegabytesRoundedUp(kUserAddressSpace));
    LogPrintf(file, "%ld MBytes user address space free.\r\n", MegabytesRoundedUp(kUserAddressSpace - used));
}

// A null context still produces the full block, with the registers shown as zero.
void LogRegisters(const ucontext_t* context, int file) {
    greg_t r[NGREG] = {};
    if (context != nullptr) {
        for (int i = 0; i < NGREG; ++i)
            r[i] = context->uc_mcontext.gregs[i];
    }
    const auto u = [&r](int i) { return static_cast<unsigned long>(r[i]); };
    // REG_CSGSFS packs four 16-bit selectors, with CS lowest and SS highest: 0x002b000000000033
    // gives CS 0x33 and SS 0x2b.
    const unsigned segments = static_cast<unsigned>(u(REG_CSGSFS) & 0xFFFF);
    unsigned stackSegment = static_cast<unsigned>((u(REG_CSGSFS) >> 48) & 0xFFFF);
    if (stackSegment == 0)
        stackSegment = 0x2b;  // the user data segment, where the context does not carry SS
    LogPrintf(file, "\r\n");
    LogPrintf(file, "Context:\r\n");
    LogPrintf(file, "RDI:    0x%016lx  RSI: 0x%016lx  RAX:   0x%016lx\r\n", u(REG_RDI), u(REG_RSI),
              u(REG_RAX));
    LogPrintf(file, "RBX:    0x%016lx  RCX: 0x%016lx  RDX:   0x%016lx\r\n", u(REG_RBX), u(REG_RCX),
              u(REG_RDX));
    LogPrintf(file, "RIP:    0x%016lx  RBP: 0x%016lx  SegCs: 0x%08x\r\n", u(REG_RIP), u(REG_RBP), segments);
    LogPrintf(file, "EFlags: 0x%08x  RSP: 0x%016lx  SegSs: 0x%08x\r\n", static_cast<unsigned>(u(REG_EFL)),
              u(REG_RSP), stackSegment);
    LogPrintf(file, "R8:     0x%016lx  R9:  0x%016lx  R10:   0x%016lx\r\n", u(REG_R8), u(REG_R9), u(REG_R10));
    LogPrintf(file, "R11:    0x%016lx  R12: 0x%016lx  R13:   0x%016lx\r\n", u(REG_R11), u(REG_R12),
              u(REG_R13));
    LogPrintf(file, "R14:    0x%016lx  R15: 0x%016lx\r\n", u(REG_R14), u(REG_R15));
}

void LogCodeBytes(int file, uintptr_t instructionPointer) {
    LogPrintf(file, "\r\nBytes at CS:RIP:\r\n");
    for (int i = 0; i < 16; ++i) {
        unsigned char byte = 0;
        // Reading byte by byte lets the readable bytes appear even when the range runs into an
        // unmapped page. The row is left open; the line breaks that start LogStackDump close it.
        if (SafeRead(instructionPointer + static_cast<uintptr_t>(i), &byte, 1))
            LogPrintf(file, "%02x ", byte);
        else
            LogPrintf(file, "?? ");
    }
}

void LogStackDump(int file, uintptr_t stackPointer, uintptr_t stackBase) {
    LogPrintf(file, "\r\n\r\nStack:\r\n");
    // Dumps at most kStackDumpBytes and stops earlier at stackBase. If stackBase is not above
    // stackPointer, only the heading and the closing line break are written.
    uintptr_t end = stackPointer + kStackDumpBytes;
    if (stackBase < end)
        end = stackBase;
    for (uintptr_t line = stackPointer; line + 4 <= end; line += 16) {
        // The last row may be short: with 10 bytes left it takes 2 words, and the odd 2 bytes are
        // left out.
        const std::size_t words = (end - line) / 4 < 4 ? (end - line) / 4 : 4;
        unsigned char bytes[16];
        // An unreadable row ends the dump, but the rows already logged stay in the report.
        if (!SafeRead(line, bytes, words * 4)) {
            LogPrintf(file, "Exception encountered during stack dump.\r\n");
            return;
        }
        LogPrintf(file, "0x%08lx: ", static_cast<unsigned long>(line));
        for (std::size_t w = 0; w < 4; ++w) {
            if (w < words) {
                // Puts the bytes together with the lowest address as the least significant: 78 56
                // 34 12 prints as 12345678.
                const unsigned value = static_cast<unsigned>(bytes[4 * w]) |
                                       static_cast<unsigned>(bytes[4 * w + 1]) << 8 |
                                       static_cast<unsigned>(bytes[4 * w + 2]) << 16 |
                                       static_cast<unsigned>(bytes[4 * w + 3]) << 24;
                LogPrintf(file, "%08x ", value);
            } else {
                // Nine blanks, the width of one printed word with its space, keep the character
                // column aligned in a short row.
                LogPrintf(file, "         ");
            }
        }
        char characters[17];
        // Bytes outside printable ASCII become dots, so control characters cannot break up the
        // row.
        for (std::size_t i = 0; i < words * 4; ++i)
            characters[i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
        characters[words * 4] = '\0';
        LogPrintf(file, "%s\r\n", characters);
    }
    LogPrintf(file, "\r\n");
}

bool LogModuleInfo(const SMappedModule& module, int file, int number, const char* programPath) {
    unsigned char magic[4];
    // The check reads the mapped image, not the file, so a mapping that is unreadable or does not
    // start with the ELF magic is skipped by returning false.
    if (!SafeRead(module.base, magic, sizeof magic) || magic[0] != 0x7F || magic[1] != 'E' ||
        magic[2] != 'L' || magic[3] != 'F')
        return false;
    long size = 0;
    char timeText[64] = "";
    struct stat info {};
    // If the file can no longer be found under its path, the entry is still written, with size 0
    // and an empty time.
    if (stat(module.path, &info) == 0) {
        size = static_cast<long>(info.st_size);
        FormatFileTimeText(info.st_mtime, timeText);
    }
    bool same = programPath[0] != '\0';
    // Runs until both strings end, so a path that is only the beginning of the other does not
    // match. An empty programPath matches no module.
    for (std::size_t i = 0; same && (programPath[i] != '\0' || module.path[i] != '\0'); ++i)
        same = programPath[i] == module.path[i];
    unsigned short version[4] = {};
    const char* product = "";
    // The program itself gets the product name and version stored by GatherCrashSystemFacts; other
    // modules get the numbers in their file name, or zeros.
    if (same) {
        for (int i = 0; i < 4; ++i)
            version[i] = g_CrashSystemFacts.productVersion[i];
        product = g_CrashSystemFacts.productName;
    } else {
        VersionFromSoName(module.path, version);
    }
    LogPrintf(file, "Module %d\r\n", number);
    LogPrintf(file, "%s\r\n", module.path);
    LogPrintf(file, "Image Base: 0x%08lx  Image Size: 0x%08lx\r\n", static_cast<unsigned long>(module.base),
              static_cast<unsigned long>(module.end - module.base));
    LogPrintf(file, "Checksum:   0x%08x  Time Stamp: 0x%08x\r\n", 0u, 0u);
    LogPrintf(file, "File Size:  %-10ld  File Time:  %s\r\n", size, timeText);
    LogPrintf(file, "Version Information:\r\n");
    LogPrintf(file, "   Company:    %s\r\n", "");
    LogPrintf(file, "   Product:    %s\r\n", product);
    LogPrintf(file, "   FileDesc:   %s\r\n", "");
    LogPrintf(file, "   FileVer:    %d.%d.%d.%d\r\n", version[0], version[1], version[2], version[3]);
    LogPrintf(file, "   ProdVer:    %d.%d.%d.%d\r\n", version[0], version[1], version[2], version[3]);
    LogPrintf(file, "\r\n");
    return true;
}

void LogModuleList(int file, const SMappedModule* modules, int count, const char* programPath) {
    int number = 1;
    for (int i = 0; i < count; ++i) {
        // The number grows only for modules that were logged, so skipped ones leave no gap: if the
        // second of three is skipped, the others are 1 and 2.
        if (LogModuleInfo(modules[i], file, number, programPath))
            ++number;
    }
}
