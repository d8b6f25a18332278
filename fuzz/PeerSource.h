#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/archive/CByteSource.h"

// A peer's bytes as a socket hands them out: in pieces, and with no length known ahead.
class CPeerSource : public CByteSource {
  public:
    CPeerSource(const uint8_t* data, size_t size, size_t piece)
        : bytes(data), byteCount(size), pieceSize(std::max<size_t>(piece, 1)) {}

    size_t ReadSome(void* out, size_t size) override {
        const size_t n = std::min({size, pieceSize, byteCount - position});
        if (n > 0)
            std::memcpy(out, bytes + position, n);
        position += n;
        return n;
    }

  private:
    const uint8_t* bytes;
    size_t byteCount;
    size_t pieceSize;
    size_t position = 0;
};

// The peer's bytes after the first: in pieces of 1 to 64 bytes when its lowest bit is set, else
// all at once.
inline std::unique_ptr<CByteSource> MakePeerSource(const uint8_t* data, size_t size) {
    if (data[0] & 1)
        return std::make_unique<CPeerSource>(data + 1, size - 1, 1 + (data[0] >> 1) % 64);
    return std::make_unique<CMemorySource>(data + 1, size - 1);
}
