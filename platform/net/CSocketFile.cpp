/*
 * Adapts a CSocket to the archive interfaces by turning its status codes into return values and
 * exceptions. Reads map an orderly close to 0 bytes, while writes treat it as an error; timeouts
 * and failures throw in both directions. The socket is held by reference, so it must outlive this
 * object.
 */
#include "platform/net/CSocketFile.h"

#include "platform/archive/CFileException.h"
#include "platform/net/CSocket.h"

namespace {

// Whole seconds are shown as such: 120000 gives "120 s", while 1500 stays "1500 ms".
std::string TimeoutText(int timeoutMs) {
    if (timeoutMs % 1000 == 0)
        return "The connection timed out: nothing arrived for " + std::to_string(timeoutMs / 1000) + " s.";
    return "The connection timed out: nothing arrived for " + std::to_string(timeoutMs) + " ms.";
}

}  // namespace

CSocketTimeoutException::CSocketTimeoutException(int timeoutMs)
    : CException(TimeoutText(timeoutMs)), m_timeoutMs(timeoutMs) {}

bool CSocketTimeoutException::GetErrorMessage(std::string& message) const {
    message = what();
    return true;
}

CSocketFile::CSocketFile(CSocket& connection, int receiveTimeout, int sendTimeout)
    : socket(connection), receiveTimeoutMs(receiveTimeout), sendTimeoutMs(sendTimeout) {}

size_t CSocketFile::ReadSome(void* data, size_t size) {
    size_t received = 0;
    switch (socket.ReceiveSome(data, size, receiveTimeoutMs, &received)) {
        case CSocket::EStatus::ok:
            return received;
        case CSocket::EStatus::closed:
            return 0;
        case CSocket::EStatus::timedOut:
            throw CSocketTimeoutException(receiveTimeoutMs);
        case CSocket::EStatus::failed:
            break;
    }
    // Reached only for failed; the errno kept by the socket travels in the exception.
    throw CFileException(CFileException::genericException, socket.LastError(), std::string());
}

size_t CSocketFile::PendingBytes() const {
    return socket.PendingBytes();
}

bool CSocketFile::Put(const uint8_t* data, size_t size) {
    switch (socket.SendAll(data, size, sendTimeoutMs)) {
        case CSocket::EStatus::ok:
            return true;
        case CSocket::EStatus::timedOut:
            // Marked before the throw, since part of the data may already have gone out and the
            // stream cannot be resumed at a known position.
            MarkFailed();
            throw CSocketTimeoutException(sendTimeoutMs);
        case CSocket::EStatus::closed:
        case CSocket::EStatus::failed:
            break;
    }
    MarkFailed();
    throw CFileException(CFileException::genericException, socket.LastError(), std::string());
}
