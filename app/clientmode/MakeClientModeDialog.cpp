// Stand-in until client mode exists: says that it is not available.
#include "app/clientmode/MakeClientModeDialog.h"

#include <QMessageBox>

#include <cstdio>

#include "app/maindlg/CCorvelDlg.h"

std::unique_ptr<QDialog> MakeClientModeDialog(const SClientModeStart& start) {
    if (start.autoConnect) {
        // The console road runs unattended: no window that waits for a click.
        std::fprintf(stderr, "Corvel: client mode is not available in this build (server %s, port %d).\n",
                     start.server.c_str(), start.port);
        return nullptr;
    }
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Corvel"),
                                             QStringLiteral("Client mode is not available in this build."),
                                             QMessageBox::Ok);
    return box;
}
