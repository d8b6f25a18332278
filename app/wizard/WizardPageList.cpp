/*
 * Supplies the default page list that RunWizard uses when its caller passes none, pairing each
 * page class with its step.
 */
#include "app/wizard/CWizPage1.h"
#include "app/wizard/CWizPage10.h"
#include "app/wizard/CWizPage2.h"
#include "app/wizard/CWizPage3.h"
#include "app/wizard/CWizPage4.h"
#include "app/wizard/CWizPage5.h"
#include "app/wizard/CWizPage6.h"
#include "app/wizard/CWizPage7.h"
#include "app/wizard/CWizPage8.h"
#include "app/wizard/CWizPage9.h"
#include "app/wizard/RunWizard.h"

template <class Page>
static SWizardPageEntry Entry(int step) {
    // The lambda constructs the page only when called, so building the list creates no page and
    // touches no engine field.
    return {step, [] { return std::make_unique<Page>(); }};
}

std::vector<SWizardPageEntry> WizardPageEntries() {
    // In class-number order; the sheet shows them in step order.
    return {
        Entry<CWizPage1>(2), Entry<CWizPage2>(3),   Entry<CWizPage3>(8), Entry<CWizPage4>(6),
        Entry<CWizPage5>(9), Entry<CWizPage6>(5),   Entry<CWizPage7>(7), Entry<CWizPage8>(1),
        Entry<CWizPage9>(4), Entry<CWizPage10>(10),
    };
}
