#pragma once

// Child processes of a test: the argument vector for exec and how the child ended.

#include <sys/types.h>
#include <sys/wait.h>

#include <string>
#include <vector>

namespace corvel::test {

// How a child process ended: its exit code when it exited, else the signal that ended it.
struct SChildEnd {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
};

// Waits for child to end.
inline SChildEnd WaitForChild(pid_t child) {
    SChildEnd end;
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return end;
    end.exited = WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// The arguments as exec takes them, ended by a null pointer; valid while arguments lives.
inline std::vector<char*> ExecArguments(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace corvel::test
