/*
 * Wraps one TCP descriptor: Connect, Listen and ListenOn first close whatever was open, then work
 * on a local descriptor and store it in handle only once setup has succeeded, so failed setup
 * leaves the object unopened. Waiting goes through PollOne, which turns a timeout into a fixed
 * deadline, and SendAll and ReceiveSome reach it by way of WaitFor before each non-blocking
 * transfer. Accept hands each new descriptor to a fresh CSocket, which then owns it. Failures
 * leave an errno in lastError, to be read before a later operation replaces it.
 */
#include "platform/net/CSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the current flags first so that only O_NONBLOCK changes and other status flags survive.
bool SetBlocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    return fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Clamps at zero because poll would take a negative value as an endless wait. Fractions of a
// millisecond are dropped, so 0.6 ms left counts as 0.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Polls one descriptor, restarting after signals; the poll result.
int PollOne(int fd, short events, int timeoutMs, short* revents) {
    // The deadline is fixed once, before the loop. A signal arriving 300 ms into a 1000 ms wait
    // restarts poll with about 700 ms, so repeated signals cannot stretch the wait. A negative
    // timeout bypasses the deadline.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result = poll(&entry, 1, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (result < 0 && errno == EINTR)
            continue;
        *revents = entry.revents;
        return result;
    }
}

// Connects one address within the time left; the errno of the failure, 0 on success.
int ConnectOne(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    // Non-blocking mode is what lets connect return at once, leaving the wait to PollOne and its
    // timeout. On failure the descriptor may stay non-blocking, which does no harm because Connect
    // closes it.
    if (!SetBlocking(fd, false))
        return errno;
    if (connect(fd, address, length) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect still under way; other errors
        // are final for this address.
        if (errno != EINPROGRESS)
            return errno;
        short revents = 0;
        const int ready = PollOne(fd, POLLOUT, timeoutMs, &revents);
        if (ready == 0)
            return ETIMEDOUT;
        if (ready < 0)
            return errno;
        // A socket becomes writable when the attempt ends either way, so POLLOUT alone does not
        // prove success. SO_ERROR holds the real outcome, for example ECONNREFUSED, or 0 once
        // connected.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            return errno;
        if (error != 0)
            return error;
    }
    return SetBlocking(fd, true) ? 0 : errno;
}

}  // namespace

CSocket::~CSocket() {
    Close();
}

// Ownership moves with the descriptor: the source is left at -1, so its destructor closes nothing.
CSocket::CSocket(CSocket&& other) noexcept
    : handle(std::exchange(other.handle, -1)), lastError(other.lastError) {}

CSocket& CSocket::operator=(CSocket&& other) noexcept {
    // Without this test a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, -1);
        lastError = other.lastError;
    }
    return *this;
}

void CSocket::Close() {
    if (handle >= 0)
        ::close(handle);
    // Resetting to -1 makes a second Close harmless and keeps a reused descriptor number from
    // being closed by mistake.
    handle = -1;
}

bool CSocket::Connect(const std::string& host, uint16_t port, int timeoutMs, std::string* error) {
    Close();
    addrinfo hints{};
    // AF_UNSPEC asks for IPv4 and IPv6 results alike, and the loop below tries them in the order
    // the resolver returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int result = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (result == EAI_BADFLAGS || (result != 0 && !host.empty())) {
        // Some resolvers refuse AI_ADDRCONFIG for literals when no interface of that family is up.
        hints.ai_flags = AI_NUMERICSERV;
        result = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    }
    // Cleared before the early return, so a name that does not resolve is not reported as a
    // failure to create sockets.
    creationFailed = false;
    if (result != 0 || host.empty()) {
        if (found != nullptr)
            freeaddrinfo(found);
        // Resolver codes are not errno values, so lastError is set to 0 and the reason is given
        // only as text.
        lastError = 0;
        if (error != nullptr)
            *error = host.empty() ? "no server address" : gai_strerror(result);
        return false;
    }
    // One deadline covers all the addresses. With 5000 ms, if the first address fails after 3000
    // ms, the second gets about 2000 ms.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    int failure = ETIMEDOUT;
    // Assumed true until one socket call succeeds, so it stays true only when creation failed for
    // every address tried.
    creationFailed = true;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) {
            // An unsupported family must not end the search, as a later entry may use another one.
            // The last failure is the one reported.
            failure = errno;
            continue;
        }
        creationFailed = false;
        failure =
            ConnectOne(fd, entry->ai_addr, entry->ai_addrlen, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (failure == 0) {
            handle = fd;
            break;
        }
        ::close(fd);
        // Once the time is used up, further addresses would get a wait of 0 ms, so the loop stops
        // and keeps the current failure.
        if (timeoutMs >= 0 && RemainingMs(deadline) == 0)
            break;
    }
    freeaddrinfo(found);
    if (handle < 0) {
        lastError = failure;
        if (error != nullptr)
            *error = std::strerror(failure);
        return false;
    }
    return true;
}

bool CSocket::Listen(uint16_t port, bool loopbackOnly, std::string* error) {
    Close();
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int off = 0;
        // Has to come before bind. Turning IPV6_V6ONLY off lets IPv4 clients in with mapped
        // addresses, whose prefix Accept strips again. A refusal by the system is ignored.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = loopbackOnly ? in6addr_loopback : in6addr_any;
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || loopbackOnly) {
            // The loopback of IPv6 does not take IPv4 clients; IPv4 serves both test roads.
            ::close(fd);
            fd = -1;
        }
    }
    // Taken when the IPv6 socket could not be created or bound, and for every loopbackOnly call.
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            if (error != nullptr)
                *error = std::strerror(lastError);
            return false;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // Saved before close, which may overwrite errno.
            lastError = errno;
            ::close(fd);
            if (error != nullptr)
                *error = std::strerror(lastError);
            return false;
        }
    }
    if (listen(fd, SOMAXCONN) != 0) {
        lastError = errno;
        ::close(fd);
        if (error != nullptr)
            *error = std::strerror(lastError);
        return false;
    }
    handle = fd;
    return true;
}

bool CSocket::ListenOn(const std::string& address, uint16_t port, std::string* error) {
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICHOST rules out a name lookup, so anything but a literal fails here without network
    // traffic. A literal stands for a single address, so only the first result is used.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (result != 0) {
        if (error != nullptr)
            *error = gai_strerror(result);
        return false;
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const int on = 1;
    // The order matters: address reuse must be set before bind, and bind must precede listen.
    // Evaluation stops at the first failing call, leaving its errno for the lines below.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, SOMAXCONN) != 0) {
        lastError = errno;
        if (fd >= 0)
            ::close(fd);
        freeaddrinfo(found);
        if (error != nullptr)
            *error = std::strerror(lastError);
        return false;
    }
    freeaddrinfo(found);
    handle = fd;
    return true;
}

CSocket CSocket::Accept(int timeoutMs, std::string* peerName) {
    short revents = 0;
    if (PollOne(handle, POLLIN, timeoutMs, &revents) <= 0)
        return CSocket();
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = accept4(handle, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        lastError = errno;
        return CSocket();
    }
    // The name is built only on request. Failing to format it does not reject the client; the
    // caller gets the connection with a placeholder name.
    if (peerName != nullptr) {
        char host[NI_MAXHOST] = {};
        char service[NI_MAXSERV] = {};
        if (getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                        sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
            std::string text = host;
            // The prefix is seven characters long, so "::ffff:a.b.c.d" becomes "a.b.c.d". The dot
            // test leaves purely hexadecimal forms whole.
            if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos)
                text = text.substr(7);  // an IPv4 client of a dual-stack socket
            *peerName = FormatEndpoint(text, static_cast<uint16_t>(std::atoi(service)));
        } else {
            *peerName = "unknown peer";
        }
    }
    return CSocket(fd);
}

uint16_t CSocket::LocalPort() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (handle < 0 || getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    // The family tells which address layout was filled in; the port is stored in network byte
    // order in both.
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

bool CSocket::SetKeepAlive(bool on) {
    const int value = on ? 1 : 0;
    return setsockopt(handle, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) == 0;
}

// Writes *status only when it returns false. True can also mean an error or hang-up is pending,
// which the send or recv that follows then reports.
bool CSocket::WaitFor(short events, int timeoutMs, EStatus* status) {
    short revents = 0;
    const int ready = PollOne(handle, events, timeoutMs, &revents);
    if (ready == 0) {
        lastError = ETIMEDOUT;
        *status = EStatus::timedOut;
        return false;
    }
    if (ready < 0) {
        lastError = errno;
        *status = EStatus::failed;
        return false;
    }
    return true;
}

CSocket::EStatus CSocket::SendAll(const void* data, size_t size, int timeoutMs) {
    const char* bytes = static_cast<const char*>(data);
    // Each pass starts a new timeout. If 4000 of 10000 bytes are taken, the other 6000 get a full
    // timeoutMs again, so the limit applies to stalls and not to the total. A size of 0 returns ok
    // without touching the socket.
    while (size > 0) {
        EStatus status = EStatus::ok;
        if (!WaitFor(POLLOUT, timeoutMs, &status))
            return status;
        // The descriptor is in blocking mode, so without MSG_DONTWAIT a large send could block
        // past the timeout.
        const ssize_t sent = send(handle, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            lastError = errno;
            return errno == EPIPE || errno == ECONNRESET ? EStatus::closed : EStatus::failed;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return EStatus::ok;
}

CSocket::EStatus CSocket::ReceiveSome(void* data, size_t size, int timeoutMs, size_t* received) {
    *received = 0;
    // A recv of zero bytes returns 0, which would be mistaken for the end of the stream.
    if (size == 0)
        return EStatus::ok;
    for (;;) {
        EStatus status = EStatus::ok;
        if (!WaitFor(POLLIN, timeoutMs, &status))
            return status;
        const ssize_t got = recv(handle, data, size, MSG_DONTWAIT);
        if (got < 0) {
            // Readiness can prove false by the time recv runs, so these cases go back to waiting.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            lastError = errno;
            // A connection reset counts as failed here, unlike in SendAll, so closed means an
            // orderly end of the stream.
            return EStatus::failed;
        }
        if (got == 0)
            return EStatus::closed;
        *received = static_cast<size_t>(got);
        return EStatus::ok;
    }
}

// Returns 0 for an unopened socket or a failed query too, so 0 does not prove that the connection
// is alive.
size_t CSocket::PendingBytes() const {
    int count = 0;
    if (handle < 0 || ioctl(handle, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

bool CSocket::PeerClosed() const {
    if (handle < 0)
        return true;
    pollfd entry{handle, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (poll(&entry, 1, 0) <= 0)
        return false;
    // POLLRDHUP is raised as soon as the peer ends its sending side, even while earlier bytes are
    // unread, so true does not mean that all data has been received.
    if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        return true;
    // Readable with nothing to read: the end of the stream.
    char byte = 0;
    // MSG_PEEK leaves the byte in the queue for the next ReceiveSome.
    return (entry.revents & POLLIN) != 0 && recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void CSocket::ShutdownSend() {
    if (handle >= 0)
        shutdown(handle, SHUT_WR);
}

std::string FormatEndpoint(const std::string& host, uint16_t port) {
    // A colon marks an IPv6 literal, and the brackets keep its colons apart from the port's: "a:b"
    // with port 80 gives "[a:b]:80".
    if (host.find(':') != std::string::npos)
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}
