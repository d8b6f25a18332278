/*
 * Builds the client-mode dialog with a job runner of its own and hands it to the caller; server
 * and port are filled in only for an automatic start, otherwise those fields stay untouched.
 */
#include "app/clientmode/MakeClientModeDialog.h"

#include "app/maindlg/CCorvelDlg.h"
#include "batch/clientdlg/CBatchClientJobRunner.h"
#include "batch/clientdlg/CClientModeDialog.h"

std::unique_ptr<QDialog> MakeClientModeDialog(const SClientModeStart& start) {
    auto dialog = std::make_unique<CClientModeDialog>(nullptr, start.lowPriority,
                                                      std::make_unique<CBatchClientJobRunner>());
    if (start.autoConnect) {
        dialog->autoConnect = true;
        dialog->serverAddress = start.server;
        dialog->port = start.port;
    }
    return dialog;
}
