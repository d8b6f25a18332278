#pragma once

#include <ucontext.h>

#include <cstdint>

// The crash report: on a fault signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) or
// std::terminate, writes "CorvelCrashLog.txt" and "CorvelCrash.dmp" beside the program and
// starts the report program "CorvelCrashReport" from the same folder with the program's file
// name as its argument. At most one report per process; after a report the process ends with
// kCrashExitCode, otherwise the signal goes on to the system (default action).

inline constexpr int kCrashExitCode = 70;
inline constexpr const char* kCrashLogName = "CorvelCrashLog.txt";
inline constexpr const char* kCrashDumpName = "CorvelCrash.dmp";
inline constexpr const char* kCrashReportProgram = "CorvelCrashReport";

// What the handler knows of the fault.
struct SCrashInfo {
    uint32_t code = 0;  // exception code of the log (ExceptionCodeText)
    int signalNumber = 0;
    int signalCode = 0;
    bool accessViolation = false;  // the log names the access and its address
    bool writeAccess = false;
    bool haveFaultAddress = false;  // the signal names the address it concerns
    uintptr_t faultAddress = 0;
    const ucontext_t* context = nullptr;
};

// Installs the handler for this process (and an alternate signal stack for the calling thread)
// and the terminate handler. Call first thing in main; productName and productVersion
// ("1.2.3") describe the program in the module list.
void InstallCrashHandler(const char* productName, const char* productVersion);

// Writes the report; 1 when the report program was started, 0 otherwise (report already
// written, log not creatable, a debugger attached, report program not startable).
int WriteCrashReport(const SCrashInfo& info, const char* threadName);

// The exception code and access details of a signal. stackPointer tells a stack overflow
// from another access violation.
SCrashInfo CrashInfoForSignal(int signalNumber, int signalCode, uintptr_t faultAddress, bool writeAccess,
                              uintptr_t stackPointer);

// True when /proc/self/status names a tracer.
bool DebuggerAttached();

// Tests only: called inside the report after the log is written and before the dump.
void SetCrashReportTestHook(void (*hook)());
