#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <limits>

namespace linalg_detail {

// Blocks are limited to what a signed 32-bit byte count can describe.
constexpr int64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();

// Bytes of count 4-byte elements, or -1 when the count is negative or the size does not fit.
constexpr int64_t BlockBytes(int64_t count) {
    if (count < 0 || count > kMaxBlockBytes / 4)
        return -1;
    return count * 4;
}

// Bytes of a rows x cols block of 4-byte elements, or -1 (see BlockBytes).
constexpr int64_t BlockBytes(int64_t cols, int64_t rows) {
    if (cols < 0 || rows < 0)
        return -1;
    if (cols == 0 || rows == 0)
        return 0;
    if (cols > kMaxBlockBytes / 4 / rows)
        return -1;
    return cols * rows * 4;
}

// False when the stream is a regular file with fewer than bytes left after its position.
inline bool FileHolds(std::FILE* file, int64_t bytes) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    const long position = std::ftell(file);
    return position < 0 || static_cast<int64_t>(info.st_size) - position >= bytes;
}

}  // namespace linalg_detail
