#pragma once

#include <string>
#include <vector>

#include "batch/paramfiles/SDatabaseSettings.h"
#include "platform/ui/Dialog.h"

// Sets all seventeen distributions at once from one of the configuration files of the DistConf
// folder beside the program.
class CSetAllDistributions : public CDialog {
  public:
    CSetAllDistributions(QWidget* parent, std::string programFolder);

    // After OK: the chosen configuration; entries it lacks keep the default record.
    DistributionSet records{};

    const std::string& Folder() const { return folder; }

    void OnLbnSelchangeConfigurations();
    void OnBnClickedOk();

  protected:
    bool OnInitDialog() override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;

  private:
    std::string folder;
    std::vector<std::string> descriptions;  // one per list entry, in list order
};
