/*
 * Open creates a temporary file beside the target and hands out its stream; Commit renames it into
 * place, and Discard, also run by the destructor, deletes it. An empty temporary marks a target
 * written directly, where there is nothing to rename or delete.
 */
#include "platform/io/CReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// Atomic, so threads opening files at once draw different numbers; the process id separates
// processes.
std::atomic<unsigned> g_TemporaryCount{0};

// "<folder>/.<name>.<pid>.<n>.part" beside path.
std::string TemporaryName(const std::string& path, unsigned n) {
    // For "out/a.bin", process 42 and n = 0 this gives "out/.a.bin.42.0.part". Staying in the same
    // folder matters because rename cannot cross file systems.
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + "." + std::to_string(::getpid()) + "." +
           std::to_string(n) + ".part";
}

}  // namespace

CReplacingFile::~CReplacingFile() {
    Discard();
}

std::FILE* CReplacingFile::Open(const char* path) {
    if (file != nullptr || path == nullptr || *path == '\0')
        return nullptr;
    struct stat info;
    const bool exists = ::stat(path, &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode))
            return nullptr;
        file = std::fopen(path, "wb");
        return file;
    }
    target = path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(target, g_TemporaryCount.fetch_add(1));
        // 0666 less the umask, as fopen creates files.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        // open applies the umask to its mode, so the old file's permissions are set explicitly
        // afterwards.
        if (exists && ::fchmod(fd, info.st_mode & 07777) != 0) {
            ::close(fd);
            ::unlink(name.c_str());
            return nullptr;
        }
        file = ::fdopen(fd, "wb");
        if (file == nullptr) {
            ::close(fd);
            ::unlink(name.c_str());
            return nullptr;
        }
        // Recorded once the stream exists; the failure paths above remove the file themselves.
        temporary = std::move(name);
        return file;
    }
    return nullptr;
}

bool CReplacingFile::Commit(bool syncToDisk) {
    if (file == nullptr)
        return false;
    // Buffered bytes reach the disk only here: a full disk shows up in the flush or the close.
    const bool flushed =
        std::fflush(file) == 0 && std::ferror(file) == 0 && (!syncToDisk || ::fsync(::fileno(file)) == 0);
    // Closes even after a failed flush, so the stream is released either way. fsync has to come
    // earlier, while the descriptor is still open.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (temporary.empty())
        return flushed && closed;
    const bool renamed = flushed && closed && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!renamed)
        ::unlink(temporary.c_str());
    temporary.clear();
    return renamed;
}

void CReplacingFile::Discard() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
        temporary.clear();
    }
}
