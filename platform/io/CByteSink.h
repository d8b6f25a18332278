#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/io/CReplacingFile.h"

// Byte sinks for the writers of files and records: a file, a memory buffer, and a sink that
// fails after a given number of bytes (to test every error path of a writer).
//
// A sink is sticky: after one failed write every later write fails too, so a writer may
// write a run of fields and check once. Multi-byte values are written in the byte order the
// method names, whatever the host.
class CByteSink {
  public:
    virtual ~CByteSink() = default;

    // False when not every byte could be written (now or by an earlier write).
    bool Write(const void* data, size_t size);
    bool WriteU8(uint8_t value) { return Write(&value, 1); }
    bool WriteLE16(uint16_t value);
    bool WriteLE32(uint32_t value);
    bool WriteBE16(uint16_t value);
    bool WriteBE32(uint32_t value);

    // True while every write so far succeeded.
    bool Ok() const { return !failed; }
    // Bytes accepted so far.
    size_t BytesWritten() const { return written; }

  protected:
    // Writes all size bytes, or returns false.
    virtual bool Put(const uint8_t* data, size_t size) = 0;
    void MarkFailed() { failed = true; }

  private:
    bool failed = false;
    size_t written = 0;
};

// A file opened for binary writing, written under a temporary name and put in place by Close
// (see CReplacingFile). Close reports what buffered writes hide: a failed flush or close (a full
// disk) makes it return false, and the target is then left as it was, so a truncated file is
// never reported as written nor left under the target's name.
class CFileSink : public CByteSink {
  public:
    CFileSink() = default;
    // Discards a file that was not closed.
    ~CFileSink() override = default;
    CFileSink(const CFileSink&) = delete;
    CFileSink& operator=(const CFileSink&) = delete;

    bool Open(const char* path);
    bool IsOpen() const { return file.IsOpen(); }
    // Flushes, closes and renames over the target; true only when the file is complete on disk
    // as far as the C library can tell and every write succeeded. After a failed write the file
    // is discarded.
    bool Close();
    // Closes and deletes what was written; the target stays as it was.
    void Discard() { file.Discard(); }

  protected:
    bool Put(const uint8_t* data, size_t size) override;

  private:
    std::unique_ptr<char[]> buffer;  // the stream's buffer; outlives the open file
    CReplacingFile file;
};

// Collects the bytes in memory.
class CMemorySink : public CByteSink {
  public:
    const std::vector<uint8_t>& Bytes() const { return bytes; }

  protected:
    bool Put(const uint8_t* data, size_t size) override;

  private:
    std::vector<uint8_t> bytes;
};

// Accepts the first limit bytes (kept in Bytes()), then fails: a write that would pass the
// limit stores what fits and returns false.
class CFailingSink : public CByteSink {
  public:
    explicit CFailingSink(size_t limit) : byteLimit(limit) {}
    const std::vector<uint8_t>& Bytes() const { return bytes; }

  protected:
    bool Put(const uint8_t* data, size_t size) override;

  private:
    size_t byteLimit;
    std::vector<uint8_t> bytes;
};
