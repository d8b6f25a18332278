/*
 * Turns a command line into an automatic client run or an exit code. Both entry points share one
 * handler, which checks for presence, then form, then port range, and calls startClient only after
 * all three pass.
 */
#include "app/startup/ConsoleClient.h"

#include <cstdio>

#include "app/commandline/CommandLine.h"
#include "platform/system/SystemServices.h"

int RunConsoleMode(const std::string& commandLine, const StartClientFunction& startClient) {
    PrepareConsoleOutput();
    return OnStartFromCommandLine(commandLine, startClient);
}

int OnStartFromCommandLine(const std::string& commandLine, const StartClientFunction& startClient) {
    if (!HasCommandLine(commandLine))
        return 0;  // the interactive road: nothing to start
    const std::optional<SClientCommand> command = ParseClientCommandLine(commandLine);
    if (!command) {
        std::fprintf(stderr, "Corvel: unknown command line \"%s\"; the accepted form is %s\n",
                     TrimCommandLine(commandLine).c_str(), kCommandLineForm);
        return kBadCommandLineExitCode;
    }
    if (!IsValidPort(command->port)) {
        std::fprintf(stderr, "Corvel: the port %d is outside 1..65535; the accepted form is %s\n",
                     command->port, kCommandLineForm);
        return kBadCommandLineExitCode;
    }
    // The server pointer belongs to the local command, so a starter that needs the name after this
    // call must copy it.
    startClient(true, command->server.c_str(), command->port, command->lowPriority);
    return 0;
}
