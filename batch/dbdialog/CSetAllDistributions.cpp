/*
 * Lists the configuration files of one folder by name, shows the description of the selected one
 * and loads its records when OK is pressed. Filling the list already loads each candidate once,
 * into a scratch set, so files that fail to load are left out. The list and the descriptions share
 * one index, which the selection handler relies on. OK reads the chosen file again, this time into
 * the public records.
 */
#include "batch/dbdialog/CSetAllDistributions.h"

#include <QPlainTextEdit>

#include <filesystem>
#include <system_error>

#include "batch/dbdialog/DialogIds.h"
#include "batch/dbdialog/DialogTemplates.h"
#include "batch/paramfiles/DistributionConfig.h"

using namespace dbdlg;

CSetAllDistributions::CSetAllDistributions(QWidget* parent, std::string programFolder)
    : CDialog(kSetAllDistributionsTemplate, parent),
      folder((std::filesystem::path(programFolder) / kDistributionConfigFolderName).string()) {
    OnSelChange(kConfigurations, [this] { OnLbnSelchangeConfigurations(); });
    OnClicked(IDOK, [this] { OnBnClickedOk(); });
}

QWidget* CSetAllDistributions::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kDescription) {
        return nullptr;
    }
    auto* edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return edit;
}

bool CSetAllDistributions::OnInitDialog() {
    CDialog::OnInitDialog();
    auto* list = Item<CListBox>(kConfigurations);  // sorted
    descriptions.clear();
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != kDistributionConfigExtension || !entry.is_regular_file(error)) {
            continue;
        }
        std::string description;
        DistributionSet scratch{};
        if (LoadDistributionConfig(path.string(), description, scratch)) {
            const int at = list->AddString(QString::fromStdString(path.stem().string()));
            // The sorted list returns where the name landed, and the description goes to the same
            // place: with A and C present, B lands at 1 and pushes C's text to 2.
            descriptions.insert(descriptions.begin() + at, description);
        }
    }
    list->SetCurSel(0);
    OnLbnSelchangeConfigurations();
    return true;
}

void CSetAllDistributions::OnLbnSelchangeConfigurations() {
    const int selected = Item<CListBox>(kConfigurations)->GetCurSel();
    const bool valid = selected >= 0 && selected < static_cast<int>(descriptions.size());
    Item<QPlainTextEdit>(kDescription)
        ->setPlainText(valid ? QString::fromStdString(descriptions[selected]) : QString());
}

void CSetAllDistributions::OnBnClickedOk() {
    auto* list = Item<CListBox>(kConfigurations);
    const int selected = list->GetCurSel();
    if (selected < 0) {
        return;
    }
    // The name came from this folder's listing, so the path stays inside it.
    const std::string path =
        folder + "/" + list->GetText(selected).toStdString() + kDistributionConfigExtension;
    std::string description;
    // A file that no longer loads leaves the dialog open.
    if (LoadDistributionConfig(path, description, records)) {
        EndDialog(IDOK);
    }
}
