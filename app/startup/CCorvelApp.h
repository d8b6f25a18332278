#pragma once

#include <memory>
#include <string>

class CCorvelDlg;

// The application object: initialisation in its fixed order, then the main dialog or the
// console client, then the end. The one instance is theApp.
class CCorvelApp {
  public:
    CCorvelApp();
    ~CCorvelApp();

    // The command line without the program name: the arguments the Qt application object left,
    // joined by spaces.
    std::string m_lpCmdLine;
    std::string m_pszAppName;
    // The program's product version, read at start-up.
    std::string productVersion;
    // The main dialog while the program runs; on the console road it never becomes a window.
    std::unique_ptr<CCorvelDlg> m_pMainWnd;

    // Initialises and runs the program to its end; always false (the process then ends with
    // ExitCode()).
    bool InitInstance();
    bool GetProductVersion();
    // The console client when there is a command line, else the modal main dialog.
    void RunMainDialog();
    int ExitCode() const { return exitCode; }

  private:
    int exitCode = 0;
};

extern CCorvelApp theApp;
