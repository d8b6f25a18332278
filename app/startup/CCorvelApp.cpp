#include "app/startup/CCorvelApp.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <csignal>

#include "app/clientmode/StartClientMode.h"
#include "app/commandline/CommandLine.h"
#include "app/startup/ConsoleClient.h"
#include "app/startup/PlaceholderMainDialog.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "foundation/random/Random.h"

CCorvelApp theApp;

CCorvelApp::CCorvelApp() = default;
CCorvelApp::~CCorvelApp() = default;

namespace {

void ShowStartupMessage(const char* text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QStringLiteral("Corvel"), QString::fromLatin1(text), QMessageBox::Ok);
    box.exec();
}

}  // namespace

bool CCorvelApp::InitInstance() {
    m_pszAppName = "Corvel";
    QCoreApplication::setApplicationName(QString::fromStdString(m_pszAppName));
    // Sockets: a peer that goes away must give an error, not end the process.
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        ShowStartupMessage("Windows sockets initialization failed.", QMessageBox::NoIcon);
        exitCode = 1;
        return false;
    }
    if (!GetProductVersion()) {
        ShowStartupMessage("Cannot get product version", QMessageBox::Critical);
        exitCode = 1;
        return false;
    }
    const std::string folder = GetProgramFolder();
    g_BackgroundGenerators.LoadFolder(folder.c_str());
    RandSeedFromTime();
    m_pMainWnd = std::make_unique<PlaceholderMainDialog>();
    RunMainDialog();
    m_pMainWnd.reset();
    return false;
}

bool CCorvelApp::GetProductVersion() {
    productVersion = CORVEL_VERSION;
    return !productVersion.empty();
}

void CCorvelApp::RunMainDialog() {
    if (HasCommandLine(m_lpCmdLine)) {
        exitCode = RunConsoleMode(m_lpCmdLine, StartClientMode);
        return;
    }
    m_pMainWnd->exec();
}
