// Installs the crash handler, then fails as the argument says: null-write, stack-overflow,
// divide-by-zero, illegal-instruction, breakpoint, abort, uncaught-exception, second-crash
// (a fault inside the report), closed-streams or none.
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/crash/CrashReport.h"

int* volatile g_Null = nullptr;
volatile int g_Depth = 0;

// The sanitizers would stop the write before it faults.
extern "C" [[gnu::noinline, gnu::no_sanitize("undefined", "address")]] void CrashByNullWrite() {
    *g_Null = 1;
}

volatile int g_Zero = 0;

[[gnu::noinline, gnu::no_sanitize("undefined")]] int DivideByZero() {
    // A known numerator of 1 would let the compiler replace the division by a comparison.
    volatile int numerator = 7;
    return numerator / g_Zero;
}

[[gnu::noinline]] int Recurse(int n) {
    volatile char frame[512];
    frame[0] = static_cast<char>(n);
    g_Depth = n;
    if (n < 0x7FFFFFFF)
        return Recurse(n + 1) + frame[0];
    return frame[0];
}

[[noreturn]] void Throw() {
    throw std::runtime_error("not caught");
}

void AbortInsideReport() {
    std::abort();
}

int main(int argc, char** argv) {
    // No core files from the tests.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    InstallCrashHandler("Corvel", "1.2.3");
    const char* mode = argc > 1 ? argv[1] : "none";
    if (std::strcmp(mode, "null-write") == 0) {
        CrashByNullWrite();
    } else if (std::strcmp(mode, "stack-overflow") == 0) {
        std::printf("%d\n", Recurse(0));
    } else if (std::strcmp(mode, "divide-by-zero") == 0) {
        std::printf("%d\n", DivideByZero());
    } else if (std::strcmp(mode, "illegal-instruction") == 0) {
        __builtin_trap();
    } else if (std::strcmp(mode, "breakpoint") == 0) {
        asm volatile("int3");
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "uncaught-exception") == 0) {
        Throw();
    } else if (std::strcmp(mode, "closed-streams") == 0) {
        // Started with 0-2 closed: installing the handler must leave them closed.
        for (int fd = 0; fd <= 2; ++fd) {
            if (fcntl(fd, F_GETFD) != -1)
                return 1;
        }
    } else if (std::strcmp(mode, "second-crash") == 0) {
        SetCrashReportTestHook(AbortInsideReport);
        CrashByNullWrite();
    }
    return 0;
}
