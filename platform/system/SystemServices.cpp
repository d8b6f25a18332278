/*
 * Thin wrappers over POSIX and Linux calls that report failure through empty strings, std::nullopt
 * or false instead of exceptions of their own. The folder functions take a base from the
 * environment, fall back to a default, trim trailing slashes and then create the folder.
 * PrivateTempFolder alone keeps its result between calls, behind a mutex.
 */
#include "platform/system/SystemServices.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
    // HOME takes precedence over the user database, so a caller can redirect the folder through
    // the environment.
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty())
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

// mkdir -p with mode 0700 for the folders it makes.
bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    // Starts at 1 to skip the root slash. For "/a/b" it makes "/a" at position 2 and "/a/b" at
    // position 4, the end of the string.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST is also reported for a plain file, so the final path is checked to be a folder.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const std::string& ProductVersion() {
    static const std::string version = CORVEL_PRODUCT_VERSION;
    return version;
}

std::string ProgramFilePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // is treated as unknown.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size())
        return {};
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string ProgramFolder() {
    const std::string file = ProgramFilePath();
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A program directly under the root would otherwise give an empty string.
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string UserDataFolder(const std::string& programName) {
    std::string base = EnvOrEmpty("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (base.empty() || base[0] != '/') {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        base = home + "/.local/share";
    }
    // "/data//" becomes "/data", while a lone "/" is kept.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::string folder = base + "/" + programName;
    return MakeFolders(folder) ? folder : std::string();
}

std::string PrivateTempFolder() {
    static std::mutex lock;
    static std::string folder;
    std::lock_guard<std::mutex> guard(lock);
    // Only success is remembered; after a failure the next call tries again. The lock is held
    // throughout, so two threads cannot create two folders.
    if (!folder.empty())
        return folder;
    std::string base = EnvOrEmpty("TMPDIR");
    if (base.empty() || base[0] != '/')
        base = "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // mkdtemp replaces the six X characters in place, so the string must be writable and then
    // holds the real path.
    std::string pattern = base + "/corvel-XXXXXX";
    if (mkdtemp(pattern.data()))
        folder = pattern;
    return folder;
}

std::optional<uint64_t> FreeDiskSpace(const std::string& path) {
    struct statvfs fs {};
    if (statvfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser, and is counted in units of f_frsize.
    // Both are widened before multiplying to avoid 32-bit overflow.
    return static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
}

bool SetLowProcessPriority(bool low) {
    return setpriority(PRIO_PROCESS, 0, low ? 19 : 0) == 0;
}

void IgnoreSigPipe() {
    signal(SIGPIPE, SIG_IGN);
}

void PrepareConsoleOutput() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open returns the lowest free number, which is normally fd itself because the loop goes
        // upwards; dup2 covers the other case. Left closed, 0 to 2 could be given to a later file,
        // which would then receive console output.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
}

void ExitProcessNow(int code) {
    // _exit skips the C library's own flushing, so buffered output would be lost without this
    // call.
    std::fflush(nullptr);
    _exit(code);
}
