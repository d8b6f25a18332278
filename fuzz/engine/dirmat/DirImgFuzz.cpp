// DIRIMG00 orientation files: the memory parser and the file loader.
#include <cstring>
#include <vector>

#include "engine/dirmat/CDirMat.h"
#include "engine/geometry/ImageGeometry.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/MemoryFile.h"
#include "platform/io/ByteOrder.h"
#include "platform/io/CByteSink.h"

namespace {

// A 2 x 1 field with distinct cells, so an unwanted change shows.
CDirMat Marker() {
    CDirMat map;
    map.Alloc(2, 1);
    *map.At(0, 0) = 0.25;
    *map.At(0, 1) = kUndefinedAngle;
    return map;
}

// What the writer gives for an accepted file: the same sizes and directions, the offsets of
// this resolution, and every defined cell (nonzero direction or valid byte) marked valid.
std::vector<uint8_t> Normalised(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    WriteLE32(static_cast<uint32_t>(g_Resolution / 250), bytes.data(), 8);
    WriteLE32(static_cast<uint32_t>(g_Resolution / 250), bytes.data(), 12);
    for (size_t i = kMapHeaderSize; i + 1 < size; i += 2)
        bytes[i + 1] = bytes[i] != 0 || bytes[i + 1] != 0 ? 255 : 0;
    return bytes;
}

}  // namespace

CORVEL_FUZZ_TARGET(DirImg) {
    g_Resolution = 500;
    const CDirMat before = Marker();
    CDirMat parsed = Marker();
    const bool accepted = CDirMat::ParseDirImg(data, size, &parsed);

    static CMemoryFile file;
    file.Assign(data, size);
    CDirMat loaded = Marker();
    FUZZ_CHECK(CDirMat::LoadDirImg(file.Path(), &loaded) == accepted);
    FUZZ_CHECK(loaded == parsed);
    if (!accepted) {
        FUZZ_CHECK(parsed == before);
        return false;
    }
    FUZZ_CHECK(size == kMapHeaderSize + kDirImgCellSize * static_cast<size_t>(parsed.GetWidth()) *
                                            static_cast<size_t>(parsed.GetHeight()));
    CMemorySink sink;
    FUZZ_CHECK(parsed.WriteDirImg(sink));
    FUZZ_CHECK(sink.Bytes() == Normalised(data, size));
    return true;
}
