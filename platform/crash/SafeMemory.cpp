/*
 * Copies memory of this process through the kernel, so a bad address gives an error result instead
 * of a fault. SafeRead tries process_vm_readv first and changes over to a pipe for good once that
 * call is refused. The pipe exists only if PrepareSafeRead ran earlier; without it the fallback
 * reports failure. ReadablePrefix builds on SafeRead to probe page by page.
 */
#include "platform/crash/SafeMemory.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_ProbePipe[2] = {-1, -1};
bool g_UsePipe = false;
constexpr std::size_t kPage = 4096;

// Each chunk is written to the pipe and read back before the next, so the pipe is empty between
// chunks and a page always fits without blocking. 10000 bytes go as 4096, 4096 and 1808.
bool PipeRead(uintptr_t address, unsigned char* out, std::size_t length) {
    if (g_ProbePipe[0] < 0)
        return false;
    while (length > 0) {
        const std::size_t chunk = length < kPage ? length : kPage;
        // write() fails with EFAULT where the source cannot be read.
        const ssize_t written = write(g_ProbePipe[1], reinterpret_cast<const void*>(address), chunk);
        if (written <= 0)
            return false;
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(written)) {
            const ssize_t n = read(g_ProbePipe[0], out + got, static_cast<std::size_t>(written) - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        // A short write means that the source became unreadable partway. This is checked after
        // draining, so no stale bytes remain for the next call.
        if (static_cast<std::size_t>(written) != chunk)
            return false;
        address += chunk;
        out += chunk;
        length -= chunk;
    }
    return true;
}

}  // namespace

void PrepareSafeRead() {
    // Repeated calls keep the existing pipe.
    if (g_ProbePipe[0] >= 0)
        return;
    if (pipe2(g_ProbePipe, O_CLOEXEC) != 0) {
        g_ProbePipe[0] = -1;
        g_ProbePipe[1] = -1;
        return;
    }
    // Never on a closed standard stream's number: the program's output would go into it.
    for (int& fd : g_ProbePipe) {
        if (fd <= 2) {
            const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            close(fd);
            fd = moved;
        }
    }
    if (g_ProbePipe[0] < 0 || g_ProbePipe[1] < 0) {
        close(g_ProbePipe[0]);
        close(g_ProbePipe[1]);
        g_ProbePipe[0] = -1;
        g_ProbePipe[1] = -1;
    }
}

bool SafeRead(uintptr_t address, void* out, std::size_t length) {
    if (length == 0)
        return true;
    if (!g_UsePipe) {
        iovec local{out, length};
        iovec remote{reinterpret_cast<void*>(address), length};
        const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (n == static_cast<ssize_t>(length))
            return true;
        // A partial count or an error such as EFAULT is about the address, and the pipe would not
        // help. Only a missing or forbidden call leads to the fallback.
        if (n >= 0 || (errno != ENOSYS && errno != EPERM))
            return false;
        g_UsePipe = true;
    }
    return PipeRead(address, static_cast<unsigned char*>(out), length);
}

std::size_t ReadablePrefix(uintptr_t address, std::size_t limit) {
    std::size_t readable = 0;
    unsigned char scratch[64];
    while (readable < limit) {
        // One byte per page tells whether the page can be read.
        const uintptr_t at = address + readable;
        // The first step only reaches the page boundary: from 0x1FF0 it is 16 bytes, and later
        // steps are whole pages. The last is cut to what is left of limit.
        const std::size_t toPageEnd = kPage - (at % kPage);
        if (!SafeRead(at, scratch, 1))
            break;
        readable += toPageEnd < limit - readable ? toPageEnd : limit - readable;
    }
    return readable;
}
