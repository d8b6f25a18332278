#include "app/startup/CCorvelApp.h"

#include <QCoreApplication>

#include "app/clientmode/MakeClientModeDialog.h"
#include "app/commandline/CommandLine.h"
#include "app/maindlg/CCorvelDlg.h"
#include "app/startup/ConsoleClient.h"
#include "app/wizard/RunWizard.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "foundation/random/Random.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/MessageBox.h"

CCorvelApp theApp;

namespace {

// The automatic client started through the main dialog, which on the console road never
// becomes a window.
StartClientFunction ClientStarter(CCorvelDlg& dialog) {
    return [&dialog](bool autoConnect, const char* server, int port, bool lowPriority) {
        dialog.StartClientMode(autoConnect, server != nullptr ? server : "", port, lowPriority);
    };
}

SCorvelDlgHooks MainDialogHooks() {
    SCorvelDlgHooks hooks;
    hooks.makeClientDialog = MakeClientModeDialog;
    hooks.generate = [](CCorvelDlg& dialog) { OnBnClickedGenerate(dialog); };
    // Posted once the dialog is open; the interactive road finds nothing to start.
    hooks.startFromCommandLine = [](CCorvelDlg& dialog) {
        OnStartFromCommandLine(theApp.m_lpCmdLine, ClientStarter(dialog));
    };
    return hooks;
}

}  // namespace

CCorvelApp::CCorvelApp() = default;
CCorvelApp::~CCorvelApp() = default;

bool CCorvelApp::InitInstance() {
    m_pszAppName = "Corvel";
    QCoreApplication::setApplicationName(QString::fromStdString(m_pszAppName));
    // Sockets: a peer that goes away must give an error, not end the process.
    IgnoreSigPipe();
    if (!GetProductVersion()) {
        AfxMessageBox("Cannot get product version", MB_OK | MB_ICONERROR);
        exitCode = 1;
        return false;
    }
    const std::string folder = ProgramFolder();
    g_BackgroundGenerators.LoadFolder(folder.c_str());
    RandSeedFromTime();
    m_pMainWnd = std::make_unique<CCorvelDlg>(productVersion, MainDialogHooks());
    RunMainDialog();
    m_pMainWnd.reset();
    return false;
}

bool CCorvelApp::GetProductVersion() {
    productVersion = ProductVersion();
    return !productVersion.empty();
}

void CCorvelApp::RunMainDialog() {
    if (HasCommandLine(m_lpCmdLine)) {
        exitCode = RunConsoleMode(m_lpCmdLine, ClientStarter(*m_pMainWnd));
        return;
    }
    m_pMainWnd->DoModal();
}
