/*
 * Turns a fatal signal or a std::terminate into a log, a dump and a started report program.
 * OnCrashSignal and OnTerminate each build an SCrashInfo and hand it to WriteCrashReport, whose
 * result decides the ending: 1 exits the process, 0 falls back to the default action or abort. The
 * report works in static buffers and g_Modules, which the one-time flag keeps to a single user.
 * InstallCrashHandler has to run first, because it gathers the facts and prepares the memory reads
 * that the report relies on.
 */
#include "platform/crash/CrashReport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>

#include "platform/crash/CrashLog.h"
#include "platform/crash/MiniDump.h"
#include "platform/crash/ProcessMaps.h"
#include "platform/crash/SafeFormat.h"
#include "platform/crash/SafeMemory.h"

extern char** environ;

namespace {

// crashReportPending: the first report clears it, so at most one report is written.
std::atomic<bool> g_CrashReportPending{true};
void (*g_TestHook)() = nullptr;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kMaxModules = 512;
constexpr int kPathCapacity = 520;
constexpr uint32_t kAbortCode = 0x40000015;
constexpr uint32_t kCppExceptionCode = 0xE06D7363;
// A fault this close below the stack pointer is the stack running out.
// A fault this close to the stack pointer is the stack running out (the pointer itself may
// already have left the stack).
constexpr uintptr_t kStackOverflowReach = 65536;
constexpr uintptr_t kStackOverflowAbove = 4096;

// A thread whose own stack has run out has no room for a handler, so the handler gets this one,
// which needs no allocation.
alignas(16) unsigned char g_AlternateStack[256 * 1024];
SMappedModule g_Modules[kMaxModules];

void ReadProgramPath(char* out, std::size_t capacity) {
    // readlink adds no terminator, so one byte is held back for it. The fallback has no folder,
    // and BesideProgram then yields bare names in the current directory.
    const ssize_t n = readlink("/proc/self/exe", out, capacity - 1);
    if (n <= 0) {
        SafeCopy(out, capacity, "Unknown");
        return;
    }
    out[n] = '\0';
}

// folder of path (up to and with its last '/') followed by name.
void BesideProgram(const char* path, const char* name, char* out, std::size_t capacity) {
    const char* fileName = FileNamePart(path);
    std::size_t n = 0;
    for (const char* p = path; p < fileName && n + 1 < capacity; ++p)
        out[n++] = *p;
    SafeCopy(out + n, capacity - n, name);
}

int CreateReportFile(const char* path) {
    // O_TRUNC replaces the report of an earlier run, O_DSYNC makes each write wait until its data
    // has reached the storage, and O_CLOEXEC keeps the descriptor out of the report program.
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC, 0644);
}

void ThreadName(char* out, std::size_t capacity) {
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) {
        SafeCopy(out, capacity, "MainThread");
        return;
    }
    char name[17] = {};
    if (prctl(PR_GET_NAME, name) != 0)
        SafeCopy(name, sizeof name, "Thread");
    SafeCopy(out, capacity, name);
}

// Starts the report program; true when it was executed (the close-on-exec pipe then reaches
// end of file without an error number from the child).
bool StartReportProgram(char* program, char* argument) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    // Unlike fork, _Fork runs no pthread_atfork handlers, so it can be called from a signal
    // handler while other threads hold locks.
    const pid_t child = _Fork();
    if (child == 0) {
        // The signal being handled is blocked here and the mask survives execve, so without this
        // the report program would start with it blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Nothing of the crashed process but the standard streams is handed on.
        if (pipeEnds[1] > 3)
            close_range(3, static_cast<unsigned>(pipeEnds[1]) - 1, 0);
        // With the write end at 6, the two calls close 3 to 5 and 7 upward. The write end itself
        // must stay open to carry the error of a failed execve.
        close_range(static_cast<unsigned>(pipeEnds[1]) + 1, ~0U, 0);
        char* arguments[] = {program, argument, nullptr};
        execve(program, arguments, environ);
        const int error = errno;
        (void)!write(pipeEnds[1], &error, sizeof error);
        _exit(127);
    }
    // As long as the parent holds a write end of its own, the read below can't reach end of file.
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return false;
    }
    int error = 0;
    ssize_t n;
    do {
        n = read(pipeEnds[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(pipeEnds[0]);
    // Anything but end of file counts as a failed start, and the child is reaped. After a
    // successful start nobody waits for it, since the handlers then exit.
    if (n != 0) {
        waitpid(child, nullptr, 0);
        return false;
    }
    return true;
}

// Keeps the mapped files that are ELF images (programs and libraries, not fonts or data).
int KeepElfImages(SMappedModule* modules, int count) {
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char magic[4];
        if (!SafeRead(modules[i].base, magic, sizeof magic) || magic[0] != 0x7F || magic[1] != 'E' ||
            magic[2] != 'L' || magic[3] != 'F')
            continue;
        if (kept != i)
            modules[kept] = modules[i];
        ++kept;
    }
    return kept;
}

// Default action for the signal, delivered at once.
void PassToSystem(int signalNumber) {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    // Inside the handler this signal is blocked, so raise leaves it pending and the unblocking
    // below delivers it. The default action must be in place by then, or the handler would run
    // again.
    raise(signalNumber);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void OnCrashSignal(int signalNumber, siginfo_t* signalInfo, void* rawContext) {
    const int savedErrno = errno;
    const auto* context = static_cast<const ucontext_t*>(rawContext);
    const uintptr_t stackPointer =
        context != nullptr ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
    // Bit 1 of the x86 page fault error code is set for a write.
    const bool writeAccess = context != nullptr && (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    // A positive si_code means that the kernel raised the signal. For one sent by kill or raise,
    // si_addr shares its storage with the sender's data and is no address.
    const bool hasAddress = signalNumber != SIGABRT && signalInfo != nullptr && signalInfo->si_code > 0;
    SCrashInfo info = CrashInfoForSignal(signalNumber, signalInfo != nullptr ? signalInfo->si_code : 0,
                                         hasAddress ? reinterpret_cast<uintptr_t>(signalInfo->si_addr) : 0,
                                         writeAccess, stackPointer);
    info.context = context;
    char threadName[24];
    ThreadName(threadName, sizeof threadName);
    if (WriteCrashReport(info, threadName) == 1)
        _exit(kCrashExitCode);
    PassToSystem(signalNumber);
    errno = savedErrno;
}

// Runs as an ordinary call on the thread's own stack and is given no register context, so it makes
// one; the log and dump therefore show the registers of this function, not those of a throw.
[[noreturn]] void OnTerminate() {
    ucontext_t context;
    getcontext(&context);
    // getcontext keeps no segment registers.
    uint16_t codeSegment = 0, stackSegment = 0;
    asm("mov %%cs, %0" : "=r"(codeSegment));
    asm("mov %%ss, %0" : "=r"(stackSegment));
    // CS belongs in the lowest 16 bits and SS in the highest, as in a signal's context: CS 0x33
    // and SS 0x2b give 0x002b000000000033.
    context.uc_mcontext.gregs[REG_CSGSFS] =
        static_cast<greg_t>(codeSegment | static_cast<uint64_t>(stackSegment) << 48);
    SCrashInfo info;
    info.code = std::current_exception() != nullptr ? kCppExceptionCode : kAbortCode;
    info.signalNumber = SIGABRT;
    info.context = &context;
    char threadName[24];
    ThreadName(threadName, sizeof threadName);
    if (WriteCrashReport(info, threadName) == 1)
        _exit(kCrashExitCode);
    // Without this reset, abort would raise SIGABRT into OnCrashSignal and ask for a second
    // report.
    signal(SIGABRT, SIG_DFL);
    abort();
}

}  // namespace

SCrashInfo CrashInfoForSignal(int signalNumber, int signalCode, uintptr_t faultAddress, bool writeAccess,
                              uintptr_t stackPointer) {
    SCrashInfo info;
    info.signalNumber = signalNumber;
    info.signalCode = signalCode;
    info.faultAddress = faultAddress;
    info.haveFaultAddress = signalNumber != SIGABRT && signalCode > 0;
    switch (signalNumber) {
        case SIGSEGV:
            // With a stack pointer of 0x7ffc00010000, a fault at 0x7ffc00000000 is exactly 65536
            // bytes below and still counts as overflow, while one 8 bytes lower is an access
            // violation. Address 0 is ruled out first; otherwise a null access with an unknown
            // stack pointer, passed as 0, would meet both comparisons.
            if (faultAddress != 0 && faultAddress + kStackOverflowReach >= stackPointer &&
                faultAddress < stackPointer + kStackOverflowAbove) {
                info.code = 0xC00000FD;
            } else {
                info.code = 0xC0000005;
                info.accessViolation = true;
                info.writeAccess = writeAccess;
            }
            break;
        case SIGBUS:
            info.code = signalCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
            break;
        case SIGFPE:
            switch (signalCode) {
                case FPE_INTDIV:
                    info.code = 0xC0000094;
                    break;
                case FPE_INTOVF:
                    info.code = 0xC0000095;
                    break;
                case FPE_FLTDIV:
                    info.code = 0xC000008E;
                    break;
                case FPE_FLTOVF:
                    info.code = 0xC0000091;
                    break;
                case FPE_FLTUND:
                    info.code = 0xC0000093;
                    break;
                case FPE_FLTRES:
                    info.code = 0xC000008F;
                    break;
                case FPE_FLTSUB:
                    info.code = 0xC000008C;
                    break;
                default:
                    info.code = 0xC0000090;
                    break;
            }
            break;
        case SIGILL:
            info.code = signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
            break;
        case SIGTRAP:
            info.code = 0x80000003;
            break;
        default:
            info.code = kAbortCode;
            break;
    }
    return info;
}

bool DebuggerAttached() {
    static char status[8192];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t held = 0;
    for (ssize_t n; held + 1 < sizeof status && (n = read(fd, status + held, sizeof status - 1 - held)) > 0;)
        held += static_cast<std::size_t>(n);
    close(fd);
    status[held] = '\0';
    static const char kKey[] = "TracerPid:";
    for (std::size_t i = 0; i + sizeof kKey - 1 <= held; ++i) {
        if (i > 0 && status[i - 1] != '\n')
            continue;
        std::size_t k = 0;
        while (k < sizeof kKey - 1 && status[i + k] == kKey[k])
            ++k;
        if (k < sizeof kKey - 1)
            continue;
        const char* p = status + i + k;
        while (*p == ' ' || *p == '\t')
            ++p;
        // Process ids are printed without leading zeros, so a first digit of 1 to 9 means a tracer
        // and 0 means none.
        return *p >= '1' && *p <= '9';
    }
    return false;
}

void SetCrashReportTestHook(void (*hook)()) {
    g_TestHook = hook;
}

int WriteCrashReport(const SCrashInfo& info, const char* threadName) {
    // The exchange lets just one of several crashing threads through. The flag is not set back, so
    // a fault of another kind during the report gets 0 here and goes on to the default action
    // instead of starting over. A log that can't be created uses up the one report as well.
    if (!g_CrashReportPending.exchange(false))
        return 0;
    static char path[kPathCapacity];
    static char filePath[kPathCapacity + 32];
    static char name[kPathCapacity];
    ReadProgramPath(path, sizeof path);
    SafeCopy(name, sizeof name, FileNamePart(path));
    char baseName[kPathCapacity];
    SafeCopy(baseName, sizeof baseName, name);
    if (char* dot = const_cast<char*>(FindLastChar(baseName, '.')); dot != nullptr)
        *dot = '\0';

    BesideProgram(path, kCrashLogName, filePath, sizeof filePath);
    const int log = CreateReportFile(filePath);
    if (log < 0)
        return 0;
    const ucontext_t* context = info.context;
    const uintptr_t rip =
        context != nullptr ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]) : 0;
    const uintptr_t rsp =
        context != nullptr ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
    const unsigned codeSegment =
        context != nullptr ? static_cast<unsigned>(context->uc_mcontext.gregs[REG_CSGSFS] & 0xFFFF) : 0;
    SMapsScan scan;
    ScanProcessMaps(g_Modules, kMaxModules, rsp, &scan);
    // Has to come before FindModule, because it moves entries down in the array and so changes
    // their indices.
    scan.moduleCount = KeepElfImages(g_Modules, scan.moduleCount);
    const int faulting = FindModule(g_Modules, scan.moduleCount, rip);
    const char* module = faulting >= 0 ? FileNamePart(g_Modules[faulting].path) : "Unknown";
    const char* programPath = path;

    g_CrashLogLength = 0;
    LogPrintf(log, "%s caused %s (0x%08x) \r\nin module %s at %04x:%08lx.\r\n\r\n", baseName,
              ExceptionCodeText(info.code), info.code, module, codeSegment, static_cast<unsigned long>(rip));
    LogPrintf(log, "Exception handler called in %s.\r\n", threadName);
    LogSystemInfo(log, programPath);
    if (info.accessViolation) {
        LogPrintf(log, "%s location %08lx caused an access violation.\r\n",
                  info.writeAccess ? "Write to" : "Read from", static_cast<unsigned long>(info.faultAddress));
    }
    LogRegisters(context, log);
    LogCodeBytes(log, rip);
    LogStackDump(log, rsp, scan.stackFound ? scan.stackEnd : rsp + kStackDumpBytes);
    LogModuleList(log, g_Modules, scan.moduleCount, programPath);
    LogPrintf(log, "\r\n===== [end of %s] =====\r\n", kCrashLogName);
    // The log is complete on file before the dump begins, so a fault while dumping can't lose it.
    LogFlush(log);
    close(log);

    if (g_TestHook != nullptr)
        g_TestHook();

    BesideProgram(path, kCrashDumpName, filePath, sizeof filePath);
    const int dump = CreateReportFile(filePath);
    if (dump >= 0) {
        SMiniDumpInput input;
        input.context = context;
        input.signalNumber = info.signalNumber;
        input.signalCode = info.signalCode;
        input.exceptionAddress = info.haveFaultAddress ? info.faultAddress : rip;
        input.threadId = static_cast<uint32_t>(syscall(SYS_gettid));
        input.modules = g_Modules;
        input.moduleCount = scan.moduleCount;
        // A stack pointer outside the found stack may have run past its low end; the region above
        // is then used if it starts within 65536 bytes.
        if (scan.stackFound) {
            ChooseDumpStack(rsp, scan.stackStart, scan.stackEnd, &input.stackStart, &input.stackSize);
        } else if (scan.aboveFound && scan.aboveStart - rsp <= kStackOverflowReach) {
            // The stack ran out: keep the top of what is left of it.
            ChooseDumpStack(scan.aboveStart, scan.aboveStart, scan.aboveEnd, &input.stackStart,
                            &input.stackSize);
        }
        WriteMiniDump(dump, input);
        close(dump);
    }

    // Both files have been dealt with by now, but under a debugger no report program starts: the 0
    // sends the signal on to the default action, where the tracer gets to see it.
    if (DebuggerAttached())
        return 0;
    BesideProgram(path, kCrashReportProgram, filePath, sizeof filePath);
    return StartReportProgram(filePath, name) ? 1 : 0;
}

void InstallCrashHandler(const char* productName, const char* productVersion) {
    // These two calls come before the handlers are installed, since a crash may follow at once and
    // the report needs their results.
    GatherCrashSystemFacts(productName, productVersion);
    PrepareSafeRead();
    stack_t alternate{};
    alternate.ss_sp = g_AlternateStack;
    alternate.ss_size = sizeof g_AlternateStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnCrashSignal;
    // SA_ONSTACK moves the handler to the alternate stack, and SA_SIGINFO supplies the fault
    // address and registers. The empty mask leaves the other crash signals deliverable while one
    // is being handled.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kCrashSignals)
        sigaction(signalNumber, &action, nullptr);
    std::set_terminate(OnTerminate);
}
