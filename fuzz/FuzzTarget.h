#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One fuzz target: an entry that takes any bytes, checks what it can about the reader's
// answer and returns true when the reader accepted the input. The same entry runs under
// libFuzzer (one target per program) and in the replay test (every target in one program).
using FuzzEntry = bool (*)(const uint8_t* data, size_t size);

struct SFuzzTarget {
    const char* name;  // also the name of its corpus folder
    FuzzEntry entry;
};

// Registers a target at static initialisation; returns true.
bool RegisterFuzzTarget(const char* name, FuzzEntry entry);
const std::vector<SFuzzTarget>& FuzzTargets();

// A failed check: prints the message and aborts, which libFuzzer and the tests report.
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);

#define FUZZ_CHECK(condition)                                \
    do {                                                     \
        if (!(condition))                                    \
            FuzzCheckFailed(#condition, __FILE__, __LINE__); \
    } while (false)

// Leaves a checking function out of libFuzzer's coverage.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_NO_COVERAGE
#endif

#define CORVEL_FUZZ_TARGET(name)                                                                          \
    static bool name##FuzzEntry(const uint8_t* data, size_t size);                                        \
    [[maybe_unused]] static const bool name##FuzzRegistered = RegisterFuzzTarget(#name, name##FuzzEntry); \
    static bool name##FuzzEntry(const uint8_t* data, size_t size)
