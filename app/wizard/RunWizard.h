#pragma once

#include <functional>
#include <memory>
#include <vector>

class CCorvelDlg;
class CWizardPage;

// One page of the wizard: its step (1 .. 10) and how it is made.
struct SWizardPageEntry {
    int step = 0;
    std::function<std::unique_ptr<CWizardPage>()> make;
};

// The wizard's pages in construction order (CWizPage1 to CWizPage10, class-number order);
// the sheet shows them in step order.
std::vector<SWizardPageEntry> WizardPageEntries();

// "&Generate...": the sensor area, the geometry, and the wizard on the engine. A cancelled
// sensor dialog leaves everything as it was.
void OnBnClickedGenerate(CCorvelDlg& dlg);
// Builds the sheet and its pages, runs the wizard, and shows the finished fingerprint in the
// main dialog (or a white image without minutiae after Cancel). pages: null for the wizard's.
void RunWizard(CCorvelDlg& dlg, const std::vector<SWizardPageEntry>* pages = nullptr);
