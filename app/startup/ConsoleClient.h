#pragma once

#include <functional>
#include <string>

// The console road: standard output unbuffered (the progress lines of a window-less progress
// window go there), then the command line decides.
using StartClientFunction =
    std::function<void(bool autoConnect, const char* server, int port, bool lowPriority)>;

// Returns the exit code: 0 after the client, 2 for a line that starts nothing or names a port
// outside 1..65535 (one line on the standard error stream says why).
int RunConsoleMode(const std::string& commandLine, const StartClientFunction& startClient);
// Parses the command line and starts the automatic client (also the main dialog's handler of
// its posted start message); returns the exit code as RunConsoleMode. A line of at most one
// character (the interactive road) does nothing and returns 0.
int OnStartFromCommandLine(const std::string& commandLine, const StartClientFunction& startClient);
