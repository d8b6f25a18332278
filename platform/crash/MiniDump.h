#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

#include "platform/crash/ProcessMaps.h"

// A minidump of the crashing thread in the published MDMP layout: header, stream directory,
// system information, thread list (one thread, its context and stack memory), exception,
// module list and memory list. Written sequentially through a static buffer; allocates nothing.

inline constexpr uint32_t kMiniDumpSignature = 0x504D444D;  // "MDMP"
inline constexpr uint32_t kMiniDumpVersion = 0xA793;
inline constexpr uint32_t kThreadListStream = 3;
inline constexpr uint32_t kModuleListStream = 4;
inline constexpr uint32_t kMemoryListStream = 5;
inline constexpr uint32_t kExceptionStream = 6;
inline constexpr uint32_t kSystemInfoStream = 7;
inline constexpr uint32_t kProcessorArchitectureAmd64 = 9;
inline constexpr uint32_t kPlatformIdLinux = 0x8201;
inline constexpr uint32_t kContextAmd64Size = 1232;
inline constexpr uint32_t kContextAmd64Full = 0x0010000B;      // control, integer, segments, floating point
inline constexpr std::size_t kDumpStackLimit = 1 << 20;        // bytes of stack kept at most
inline constexpr uint32_t kCodeViewElfSignature = 0x4270454C;  // "BpEL": a CodeView record of an ELF build id
inline constexpr std::size_t kMaxBuildIdSize = 64;

struct SMiniDumpInput {
    const ucontext_t* context = nullptr;
    int signalNumber = 0;
    int signalCode = 0;
    uintptr_t exceptionAddress = 0;
    uint32_t threadId = 0;
    const SMappedModule* modules = nullptr;
    int moduleCount = 0;
    uintptr_t stackStart = 0;  // readable stack memory of the thread
    std::size_t stackSize = 0;
};

// The GNU build id of the ELF image loaded at base, read from its notes in memory; returns its
// length (0 when the image has none or cannot be read).
std::size_t ReadBuildId(uintptr_t base, unsigned char* out, std::size_t capacity);

// False when a write failed.
bool WriteMiniDump(int file, const SMiniDumpInput& input);
// The readable stack to keep: from the stack pointer (less the red zone) towards stackEnd.
void ChooseDumpStack(uintptr_t stackPointer, uintptr_t regionStart, uintptr_t stackEnd, uintptr_t* start,
                     std::size_t* size);
