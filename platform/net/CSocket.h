#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A TCP stream socket over POSIX sockets: blocking, with every wait bounded by a timeout in
// milliseconds (a negative timeout waits for ever). Sends never raise SIGPIPE.
class CSocket {
  public:
    enum class EStatus { ok, closed, timedOut, failed };

    CSocket() = default;
    explicit CSocket(int fd) : handle(fd) {}
    ~CSocket();
    CSocket(CSocket&& other) noexcept;
    CSocket& operator=(CSocket&& other) noexcept;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    bool IsOpen() const { return handle >= 0; }
    int Handle() const { return handle; }
    void Close();

    // Connects to host (an IPv4 or IPv6 literal or a host name) within timeoutMs, trying each
    // address of the name in turn. False with the reason in *error.
    bool Connect(const std::string& host, uint16_t port, int timeoutMs, std::string* error = nullptr);
    // Listens on every local address (IPv6 with IPv4 mapped where the system allows, else
    // IPv4), or on the loopback address only; port 0 picks a free port.
    bool Listen(uint16_t port, bool loopbackOnly = false, std::string* error = nullptr);
    // Listens on one local address given as an IPv4 or IPv6 literal.
    bool ListenOn(const std::string& address, uint16_t port, std::string* error = nullptr);
    // Waits up to timeoutMs for a connection; an unopened socket on timeout or failure.
    CSocket Accept(int timeoutMs, std::string* peerName = nullptr);
    // The local port (after Listen or Connect); 0 when unknown.
    uint16_t LocalPort() const;

    bool SetKeepAlive(bool on);

    // Sends every byte; each wait for room in the send buffer is bounded by timeoutMs.
    EStatus SendAll(const void* data, size_t size, int timeoutMs);
    // Receives between 1 and size bytes into data (*received), waiting up to timeoutMs for the
    // first; closed at the end of the peer's stream.
    EStatus ReceiveSome(void* data, size_t size, int timeoutMs, size_t* received);
    // Bytes that have arrived and wait to be read.
    size_t PendingBytes() const;
    // The peer has closed its side or the connection is gone (nothing is read).
    bool PeerClosed() const;
    // Ends the sending direction (the peer reads the end of the stream); receiving goes on.
    void ShutdownSend();

    // errno of the last failed operation.
    int LastError() const { return lastError; }
    // The last Connect failed because no socket could be created at all.
    bool CreationFailed() const { return creationFailed; }

  private:
    bool WaitFor(short events, int timeoutMs, EStatus* status);

    int handle = -1;
    int lastError = 0;
    bool creationFailed = false;
};

// "host:port" for IPv4 and names, "[host]:port" for IPv6.
std::string FormatEndpoint(const std::string& host, uint16_t port);
