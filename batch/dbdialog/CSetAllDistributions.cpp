#include "batch/dbdialog/CSetAllDistributions.h"

#include <QPlainTextEdit>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "batch/dbdialog/DialogIds.h"
#include "batch/dbdialog/DialogTemplates.h"
#include "batch/paramfiles/DistributionConfig.h"

using namespace dbdlg;

namespace {

struct SListedConfiguration {
    std::string name;
    std::string description;
};

// The order of a sorted list box: letters compared without case.
bool ListOrder(const SListedConfiguration& a, const SListedConfiguration& b) {
    return QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive) < 0;
}

}  // namespace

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
    std::vector<SListedConfiguration> listed;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() != kDistributionConfigExtension || !entry.is_regular_file(error)) {
            continue;
        }
        std::string description;
        DistributionSet scratch{};
        if (LoadDistributionConfig(path.string(), description, scratch)) {
            listed.push_back({path.stem().string(), description});
        }
    }
    std::sort(listed.begin(), listed.end(), ListOrder);
    auto* list = Item<CListBox>(kConfigurations);
    descriptions.clear();
    for (const SListedConfiguration& c : listed) {
        list->AddString(QString::fromStdString(c.name));
        descriptions.push_back(c.description);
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
    if (LoadDistributionConfig(path, description, records)) {
        EndDialog(IDOK);
    }
}
