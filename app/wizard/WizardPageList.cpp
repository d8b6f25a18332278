#include "app/wizard/CWizPage1.h"
#include "app/wizard/CWizPage2.h"
#include "app/wizard/CWizPage8.h"
#include "app/wizard/RunWizard.h"

template <class Page>
static SWizardPageEntry Entry(int step) {
    return {step, [] { return std::make_unique<Page>(); }};
}

std::vector<SWizardPageEntry> WizardPageEntries() {
    // In class-number order; the sheet shows them in step order.
    return {
        Entry<CWizPage1>(2),
        Entry<CWizPage2>(3),
        Entry<CWizPage8>(1),
    };
}
