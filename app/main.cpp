// The program's entry: the crash guards first, then the one application object, then the
// application's initialisation and run. Exit codes: 0 normally and at the end of the jobs,
// 2 for a command line that starts nothing, 70 after a crash report.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commandline/CommandLine.h"
#include "app/startup/CCorvelApp.h"
#include "platform/crash/CrashReport.h"
#include "platform/system/SystemServices.h"

namespace {

bool HasValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Whether the platform Qt will choose can show windows (or was chosen by the user).
bool DisplayChosenOrAvailable(const std::vector<std::string>& arguments) {
    for (const std::string& a : arguments) {
        if (a == "-platform" || a == "--platform")
            return true;
    }
    return HasValue("QT_QPA_PLATFORM") || HasValue("DISPLAY") || HasValue("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    InstallCrashHandler("Corvel", ProductVersion().c_str());
    // Closed standard streams would be reused by the first file or socket opened.
    PrepareConsoleOutput();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!DisplayChosenOrAvailable(arguments)) {
        std::string line;
        for (const std::string& a : WithoutQtOptions(arguments))
            line += (line.empty() ? "" : " ") + a;
        if (!HasCommandLine(line)) {
            std::fprintf(stderr,
                         "Corvel: no display to show the main dialog on (DISPLAY is not set); without a "
                         "display the program runs only as a client: %s\n",
                         kCommandLineForm);
            return 1;
        }
        // A headless render node runs the automatic client unattended.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication application(argc, argv);
    theApp.m_lpCmdLine = JoinArguments(argc, argv);
    theApp.InitInstance();
    return theApp.ExitCode();
}
