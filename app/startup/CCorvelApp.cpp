#include "app/startup/CCorvelApp.h"

#include <QCoreApplication>
#include <QDialog>

#include "app/clientmode/StartClientMode.h"
#include "app/commandline/CommandLine.h"
#include "app/startup/ConsoleClient.h"
#include "app/startup/PlaceholderMainDialog.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "foundation/random/Random.h"
#include "platform/system/SystemServices.h"
#include "platform/ui/MessageBox.h"

CCorvelApp theApp;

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
    m_pMainWnd = std::make_unique<PlaceholderMainDialog>();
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
        exitCode = RunConsoleMode(m_lpCmdLine, StartClientMode);
        return;
    }
    m_pMainWnd->exec();
}
