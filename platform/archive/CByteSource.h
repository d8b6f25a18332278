#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Byte sources for the archive's loading side: a memory buffer, a file, and later a socket.
// A source hands out what it has; the archive asks again until it has what it needs.
class CByteSource {
  public:
    virtual ~CByteSource() = default;

    // Reads up to size bytes into data and returns how many were read; 0 means the stream
    // has ended. A failure of the stream itself (an I/O error, a lost connection) throws.
    virtual size_t ReadSome(void* data, size_t size) = 0;

    // Bytes the stream still holds, when the stream knows (files, memory); a socket does not.
    virtual std::optional<uint64_t> Remaining() const { return std::nullopt; }
};

// Reads from a borrowed memory buffer; never reads past its end.
class CMemorySource : public CByteSource {
  public:
    CMemorySource(const void* data, size_t size)
        : bytes(static_cast<const uint8_t*>(data)), byteCount(size) {}

    size_t ReadSome(void* data, size_t size) override;
    std::optional<uint64_t> Remaining() const override { return byteCount - position; }

  private:
    const uint8_t* bytes;
    size_t byteCount;
    size_t position = 0;
};

// A file opened for binary reading. Read errors throw CFileException.
class CFileSource : public CByteSource {
  public:
    CFileSource() = default;
    ~CFileSource() override;
    CFileSource(const CFileSource&) = delete;
    CFileSource& operator=(const CFileSource&) = delete;

    bool Open(const char* path);
    // Opens or throws CFileException (file not found, access denied, ...).
    void OpenOrThrow(const char* path);
    bool IsOpen() const { return file != nullptr; }
    void Close();
    const std::string& GetFilePath() const { return filePath; }

    size_t ReadSome(void* data, size_t size) override;
    std::optional<uint64_t> Remaining() const override;

  private:
    std::FILE* file = nullptr;
    std::string filePath;
    std::optional<uint64_t> fileSize;  // known for regular files
    uint64_t position = 0;
};
