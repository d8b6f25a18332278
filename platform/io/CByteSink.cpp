/*
 * Funnels the typed writes through Write, which hands the bytes to the Put of the concrete sink
 * and records the first failure. For files, Put reaches just the stream's buffer, so the outcome
 * is known after Close.
 */
#include "platform/io/CByteSink.h"

#include "platform/io/ByteOrder.h"

namespace {

constexpr size_t kFileBufferSize = 64 * 1024;

}  // namespace

bool CByteSink::Write(const void* data, size_t size) {
    if (failed)
        return false;
    // An empty write does not reach Put, so data may be null here.
    if (size == 0)
        return true;
    if (!Put(static_cast<const uint8_t*>(data), size)) {
        failed = true;
        return false;
    }
    written += size;
    return true;
}

bool CByteSink::WriteLE16(uint16_t value) {
    uint8_t bytes[2];
    ::WriteLE16(value, bytes, 0);
    return Write(bytes, sizeof bytes);
}

bool CByteSink::WriteLE32(uint32_t value) {
    uint8_t bytes[4];
    ::WriteLE32(value, bytes, 0);
    return Write(bytes, sizeof bytes);
}

bool CByteSink::WriteBE16(uint16_t value) {
    uint8_t bytes[2];
    ::WriteBE16(value, bytes, 0);
    return Write(bytes, sizeof bytes);
}

bool CByteSink::WriteBE32(uint32_t value) {
    uint8_t bytes[4];
    ::WriteBE32(value, bytes, 0);
    return Write(bytes, sizeof bytes);
}

bool CFileSink::Open(const char* path) {
    std::FILE* stream = file.Open(path);
    if (stream == nullptr)
        return false;
    // Writers issue many small writes (a row, a field): a larger buffer saves system calls.
    // (glibc keeps its own small buffer when given none: pass ours.)
    if (!buffer)
        buffer = std::make_unique<char[]>(kFileBufferSize);
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(stream, buffer.get(), _IOFBF, kFileBufferSize);
    return true;
}

bool CFileSink::Close() {
    if (!file.IsOpen())
        return false;
    if (!Ok()) {
        file.Discard();
        return false;
    }
    // Makes Ok() report a failure that surfaced in the final flush, close or rename.
    if (!file.Commit())
        MarkFailed();
    return Ok();
}

bool CFileSink::Put(const uint8_t* data, size_t size) {
    std::FILE* stream = file.Stream();
    // Without an open stream this fails, and Write then marks the sink as failed.
    return stream != nullptr && std::fwrite(data, 1, size, stream) == size;
}

bool CMemorySink::Put(const uint8_t* data, size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return true;
}

bool CFailingSink::Put(const uint8_t* data, size_t size) {
    // With a limit of 5, a second 4-byte write finds room for 1: Bytes() then holds 5 while
    // BytesWritten() stays 4.
    const size_t room = byteLimit - bytes.size();
    const size_t taken = size < room ? size : room;
    bytes.insert(bytes.end(), data, data + taken);
    return taken == size;
}
