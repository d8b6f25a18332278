#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/archive/CByteSource.h"
#include "platform/archive/CException.h"
#include "platform/io/CByteSink.h"

class CSocket;

// Raised when the peer sends nothing (or takes nothing) for the whole timeout.
class CSocketTimeoutException : public CException {
  public:
    explicit CSocketTimeoutException(int timeoutMs);
    bool GetErrorMessage(std::string& message) const override;
    int m_timeoutMs;
};

// A connected socket as the byte source and sink of archives (the class library's socket
// file). The end of the peer's stream reads as the end of the source, so a typed read raises
// the archive's end-of-file exception; a broken connection raises the generic file exception;
// a silent peer raises CSocketTimeoutException.
class CSocketFile : public CByteSource, public CByteSink {
  public:
    static constexpr int kDefaultTimeoutMs = 120 * 1000;

    explicit CSocketFile(CSocket& socket, int receiveTimeoutMs = kDefaultTimeoutMs,
                         int sendTimeoutMs = kDefaultTimeoutMs);

    size_t ReadSome(void* data, size_t size) override;
    // Bytes that have arrived and wait to be read.
    size_t PendingBytes() const;
    void SetReceiveTimeout(int timeoutMs) { receiveTimeoutMs = timeoutMs; }

  protected:
    bool Put(const uint8_t* data, size_t size) override;

  private:
    CSocket& socket;
    int receiveTimeoutMs;
    int sendTimeoutMs;
};
