#pragma once

#include <cstddef>
#include <cstdint>

// The memory map of this process from /proc/self/maps, read with system calls into caller
// storage only (no allocation), so that a signal handler may use it.

inline constexpr int kModulePathCapacity = 520;

// One line of the map.
struct SMapsLine {
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool readable = false;
    uint64_t offset = 0;
    uint64_t inode = 0;
    char device[16] = {};        // "major:minor" as written
    const char* path = nullptr;  // into the parsed line; empty for anonymous memory
    std::size_t pathLength = 0;
};

// Parses "start-end perms offset dev inode [path]"; false for a malformed line.
bool ParseMapsLine(const char* line, std::size_t length, SMapsLine* out);

// A file mapped into the process: its mappings from the one at file offset 0 on.
struct SMappedModule {
    uintptr_t base = 0;
    uintptr_t end = 0;
    uint64_t inode = 0;
    char device[16] = {};
    char path[kModulePathCapacity] = {};
};

struct SMapsScan {
    int moduleCount = 0;       // modules stored
    bool stackFound = false;   // a mapping holds the stack pointer
    uintptr_t stackStart = 0;  // that mapping
    uintptr_t stackEnd = 0;
    bool aboveFound = false;  // the lowest mapping above the stack pointer
    uintptr_t aboveStart = 0;
    uintptr_t aboveEnd = 0;
};

// Reads the map; fills modules (up to capacity) with every file mapped from offset 0, in
// address order, and finds the mapping that holds stackPointer. False when the map cannot be read.
bool ScanProcessMaps(SMappedModule* modules, int capacity, uintptr_t stackPointer, SMapsScan* scan);

// The module whose mappings hold address, or -1.
int FindModule(const SMappedModule* modules, int count, uintptr_t address);
