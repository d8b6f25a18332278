/*
 * Implements the memory and file sources behind one pull interface: a caller repeats ReadSome
 * until it has enough or gets 0. Each source advances its own position by the bytes delivered, and
 * Remaining is worked out from that position.
 */
#include "platform/archive/CByteSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/archive/CFileException.h"

size_t CMemorySource::ReadSome(void* data, size_t size) {
    // With 10 bytes held and position 8, a request for 4 yields 2 and the next yields 0.
    const size_t take = std::min(size, byteCount - position);
    if (take > 0)
        std::memcpy(data, bytes + position, take);
    position += take;
    return take;
}

CFileSource::~CFileSource() {
    Close();
}

bool CFileSource::Open(const char* path) {
    Close();
    file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    filePath = path;
    position = 0;
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode))
        fileSize = static_cast<uint64_t>(info.st_size);
    else
        fileSize.reset();
    return true;
}

void CFileSource::OpenOrThrow(const char* path) {
    if (!Open(path)) {
        const int err = errno;
        throw CFileException(CFileException::CauseFromErrno(err), err, path);
    }
}

void CFileSource::Close() {
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    fileSize.reset();
    position = 0;
}

size_t CFileSource::ReadSome(void* data, size_t size) {
    if (file == nullptr || size == 0)
        return 0;
    const size_t got = std::fread(data, 1, size, file);
    // A short count alone means the end of the file; the stream's error flag makes it a failure.
    if (got < size && std::ferror(file)) {
        const int err = errno;
        throw CFileException(CFileException::hardIO, err, filePath);
    }
    position += got;
    return got;
}

std::optional<uint64_t> CFileSource::Remaining() const {
    if (!fileSize)
        return std::nullopt;
    // A file that grew after Open can push position past the recorded size, so the result stops at
    // 0.
    return *fileSize > position ? *fileSize - position : 0;
}
