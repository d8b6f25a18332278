#include "batch/dbdialog/DatabaseRun.h"

#include "batch/params/CBatchFingGenParams.h"
#include "platform/ui/MessageBox.h"

namespace {

void Unavailable(CBatchFingGenParams&, const SDatabaseSettings&, QWidget*) {
    AfxMessageBox("Database generation is not available in this build.", MB_ICONERROR);
}

}  // namespace

SDatabaseRunners DefaultDatabaseRunners() {
    return {Unavailable, Unavailable};
}

void StartDatabaseRun(const SDatabaseSettings& settings, QWidget* parent, const SDatabaseRunners& runners) {
    CBatchFingGenParams params;
    if (const std::string error = FillBatchParams(settings, params); !error.empty()) {
        AfxMessageBox(error, MB_ICONEXCLAMATION);
        return;
    }
    const DatabaseRunner& run = settings.serverMode != 0 ? runners.server : runners.local;
    if (run) {
        run(params, settings, parent);
    }
}

int RunCreateFingerprintDatabase(QWidget* parent, const SDatabaseRunners& runners,
                                 SDatabaseDialogFolders folders) {
    CCreateFingerprintDbDlg dialog(parent, std::move(folders));
    const int result = dialog.DoModal();
    if (result == IDOK) {
        StartDatabaseRun(dialog.settings, parent, runners);
    }
    return result;
}
