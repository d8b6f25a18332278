#pragma once

#include <optional>
#include <string>
#include <vector>

// The program's command line: the arguments after the program name joined by single spaces,
// and the one form it accepts, /C:<server>[:<port>][:LP], which starts the automatic client.
// Free of Qt, so that it can be decided before the application object exists.

inline constexpr int kDefaultClientPort = 27987;
inline constexpr int kBadCommandLineExitCode = 2;
inline constexpr const char* kCommandLineForm = "/C:<server>[:<port>][:LP]";

// argv[1..argc-1] joined by single spaces.
std::string JoinArguments(int argc, const char* const* argv);
// The text without white space at either end.
std::string TrimCommandLine(const std::string& line);
// The console road: the trimmed line is longer than one character.
bool HasCommandLine(const std::string& line);

struct SClientCommand {
    std::string server;
    int port = kDefaultClientPort;  // as written, not yet checked against 1..65535
    bool lowPriority = false;
};

// The automatic client the line asks for, or nothing when it starts nothing. Colons in a row
// count as one separator; "/C" and "LP" are case-sensitive; "LP" in the port place means the
// default port; the port is the decimal number at the start of its field (0 without digits).
std::optional<SClientCommand> ParseClientCommandLine(const std::string& line);
bool IsValidPort(int port);

// The arguments without the options the Qt application object takes for itself (those it
// takes on every platform), so the road can be chosen before that object exists.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& arguments);
