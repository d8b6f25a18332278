/*
 * Checks the process-level services: version, program path, user and temporary folders, disk
 * space, priority, broken pipes and immediate exit. Whatever would alter the test process itself,
 * such as its environment, priority or signal handling, runs in a forked child that reports
 * through its exit code. Before the tests start, TMPDIR is pointed into the build tree, so the
 * temporary folder is made there.
 */
#include "platform/system/SystemServices.h"

#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The private temporary folder of this program lies in the build tree.
const bool kTempInBuildTree = [] {
    // The file name x serves to name the folder around it; parent_path drops it. This runs during
    // static initialisation, before a test first asks for the temporary folder.
    const auto folder = std::filesystem::path(corvel::test::OutputPath("tmp/x")).parent_path();
    return setenv("TMPDIR", folder.c_str(), 1) == 0;
}();

// Runs body in a child process and returns its exit code (-1 when it did not exit).
template <class Body>
int InChild(Body body) {
    // The child has its own copy of the process, so a failed EXPECT inside body would not reach
    // the parent; body therefore calls _exit with a code, and returning normally counts as 0.
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        // _exit rather than exit: the child must not flush the output buffers it inherited or run
        // the parent's exit handlers.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which can match none of the expected codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool IsFolder(const std::string& path, mode_t* mode = nullptr) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Keeps the permission bits and drops the file type, so the result compares directly with
    // 0700.
    if (mode)
        *mode = st.st_mode & 0777;
    return true;
}

TEST(SystemServices, VersionIsTheProjectVersion) {
    EXPECT_EQ(ProductVersion(), CORVEL_EXPECTED_VERSION);
}

TEST(SystemServices, ProgramFolderHoldsTheRunningProgram) {
    const std::string file = ProgramFilePath();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.substr(0, file.rfind('/')), ProgramFolder());
    EXPECT_EQ(access(file.c_str(), X_OK), 0);
}

TEST(SystemServices, UserDataFolderFollowsXdgThenHome) {
    // Computed before the fork, so both children work under the parent's temporary folder.
    const std::string base = PrivateTempFolder() + "/userdata";
    // Each case in a child: the environment stays the parent's.
    EXPECT_EQ(InChild([&] {
                  setenv("XDG_DATA_HOME", (base + "/xdg").c_str(), 1);
                  const std::string folder = UserDataFolder("Corvel");
                  _exit(folder == base + "/xdg/Corvel" && IsFolder(folder) ? 0 : 1);
              }),
              0);
    EXPECT_EQ(InChild([&] {
                  // A relative XDG_DATA_HOME must be passed over, which leaves HOME with
                  // /.local/share.
                  setenv("XDG_DATA_HOME", "relative/ignored", 1);
                  setenv("HOME", (base + "/home").c_str(), 1);
                  const std::string folder = UserDataFolder("Corvel");
                  _exit(folder == base + "/home/.local/share/Corvel" && IsFolder(folder) ? 0 : 1);
              }),
              0);
}

TEST(SystemServices, PrivateTempFolderIsMadeOnceForThisUserOnly) {
    ASSERT_TRUE(kTempInBuildTree);
    const std::string folder = PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    mode_t mode = 0;
    ASSERT_TRUE(IsFolder(folder, &mode));
    EXPECT_EQ(mode, 0700u);
    EXPECT_EQ(PrivateTempFolder(), folder);
    // rfind with position 0 can match just at the start, so this tests for a prefix.
    EXPECT_EQ(folder.rfind(std::string(std::getenv("TMPDIR")) + "/corvel-", 0), 0u) << folder;
}

TEST(SystemServices, FreeDiskSpace) {
    const auto bytes = FreeDiskSpace(PrivateTempFolder());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 0u);
    // A failed query yields no value, which keeps it apart from a disk with 0 bytes free.
    EXPECT_FALSE(FreeDiskSpace(PrivateTempFolder() + "/missing/folder").has_value());
}

TEST(SystemServices, LowPriorityIsNiceNineteen) {
    EXPECT_EQ(InChild([] {
                  if (!SetLowProcessPriority(true))
                      _exit(1);
                  // getpriority can return -1 as a valid priority, so errno is cleared first to
                  // tell an error apart.
                  errno = 0;
                  _exit(getpriority(PRIO_PROCESS, 0) == 19 && errno == 0 ? 0 : 2);
              }),
              0);
}

TEST(SystemServices, BrokenPipeIsAnErrorNotTheEnd) {
    EXPECT_EQ(InChild([] {
                  IgnoreSigPipe();
                  int fds[2];
                  if (pipe(fds) != 0)
                      _exit(1);
                  // With the reading end closed, the write below would raise SIGPIPE and kill the
                  // child; ignored, it returns -1 with EPIPE.
                  close(fds[0]);
                  const char byte = 1;
                  _exit(write(fds[1], &byte, 1) == -1 && errno == EPIPE ? 0 : 2);
              }),
              0);
}

TEST(SystemServices, ImmediateEndFlushesBufferedOutput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int code = InChild([&] {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        // stdout on a pipe is fully buffered: without the flush the text would be lost.
        std::printf("progress line\n");
        // Ends the child here, so the code is 3 and not the 0 that InChild would give after body
        // returns.
        ExitProcessNow(3);
    });
    // The parent must close its own writing end before reading, or a read on an empty pipe would
    // never see the end. The short line fits in the pipe's buffer, so the child can finish before
    // anyone reads.
    close(fds[1]);
    char buffer[64] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "progress line\n");
}

}  // namespace
