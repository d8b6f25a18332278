#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/archive/CArchive.h"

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

// Reads a stored block of bytes into the storage that allocate() sizes and returns. The
// storage is sized only once the stream is known to hold the block: at once when the stream
// knows its size (else the end-of-file archive exception), otherwise after the bytes have
// arrived, piece by piece, so a count that a peer made up costs no more than what it sends.
template <class Allocate>
void ReadBlock(CArchive& ar, int64_t bytes, const char* what, Allocate allocate) {
    constexpr size_t kPiece = 1 << 20;
    if (ar.RemainingBytes().has_value()) {
        ar.RequireAvailable(static_cast<uint64_t>(bytes), what);
        void* block = allocate();
        ar.ReadExact(block, static_cast<size_t>(bytes));
        return;
    }
    std::vector<uint8_t> staged;
    while (staged.size() < static_cast<size_t>(bytes)) {
        const size_t at = staged.size();
        const size_t piece = std::min(kPiece, static_cast<size_t>(bytes) - at);
        staged.resize(at + piece);
        ar.ReadExact(staged.data() + at, piece);
    }
    void* block = allocate();
    if (!staged.empty())
        std::memcpy(block, staged.data(), staged.size());
}

}  // namespace linalg_detail
