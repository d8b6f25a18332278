/*
 * Runs the folder dialog and accepts its answer only if it names an existing directory.
 */
#include "batch/dbdialog/CFolderDialog.h"

#include <QFileInfo>

#include "platform/ui/MessageBox.h"

CFolderDialog::CFolderDialog(std::string initialFolder_, unsigned flags_, QWidget* parent_)
    : initialFolder(std::move(initialFolder_)), flags(flags_), parent(parent_) {}

int CFolderDialog::DoModal() {
    // Until a valid choice is made the result is the initial folder, so GetFolderPath returns that
    // after a cancel.
    selectedPath = initialFolder;
    const std::optional<QString> chosen =
        RunFolderDialog({QString::fromUtf8(kTitle), QString::fromStdString(initialFolder)}, parent);
    // Only a folder of the file system counts.
    if (!chosen || chosen->isEmpty() || !QFileInfo(*chosen).isDir()) {
        return IDCANCEL;
    }
    selectedPath = chosen->toStdString();
    return IDOK;
}
