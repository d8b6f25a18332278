#pragma once

#include <cstddef>
#include <cstdint>

// Reads of this process's memory that report unreadable addresses instead of faulting; they
// use only system calls, so they may run inside a signal handler.

// Prepares the fallback used where process_vm_readv is refused (a pipe the bytes pass through).
void PrepareSafeRead();
// Copies length bytes at address into out; false when any of them cannot be read.
bool SafeRead(uintptr_t address, void* out, std::size_t length);
// How many bytes from address on can be read, at most limit (checked a page at a time).
std::size_t ReadablePrefix(uintptr_t address, std::size_t limit);
