/*
 * Takes the user from the sensor dialog through the wizard to a fingerprint, or a cleared view, in
 * the main dialog. The chosen area and resolution set the image geometry before RunWizard builds
 * the pages around the shared g_Engine. Pages are constructed in list order but shown in step
 * order, and the engine is prepared between the two.
 */
#include "app/wizard/RunWizard.h"

#include "app/maindlg/CCorvelDlg.h"
#include "app/wizard/CCorvelPropertySheet.h"
#include "app/wizard/CSelImgSizeDlg.h"
#include "app/wizard/CWizardPage.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"

#include <algorithm>

void OnBnClickedGenerate(CCorvelDlg& dlg) {
    CSelImgSizeDlg sizeDlg(nullptr);
    sizeDlg.areaIndex = 2;
    if (sizeDlg.DoModal() != IDOK)
        return;
    g_Engine.ReleaseBuffers();
    SetImageGeometry(sizeDlg.areaIndex, sizeDlg.resolutionIndex);
    RunWizard(dlg);
}

void RunWizard(CCorvelDlg& dlg, const std::vector<SWizardPageEntry>* entries) {
    const std::vector<SWizardPageEntry> own = entries ? std::vector<SWizardPageEntry>{} : WizardPageEntries();
    if (entries == nullptr)
        entries = &own;
    // Declared outside the block below so that the pages outlive the sheet, which receives plain
    // pointers to them.
    std::vector<std::pair<int, std::unique_ptr<CWizardPage>>> pages;
    {
        CCorvelPropertySheet sheet(0);
        // Some constructors write engine fields that Prepare keeps.
        for (const SWizardPageEntry& entry : *entries)
            pages.emplace_back(entry.step, entry.make());
        g_Engine.Prepare();
        // These settings follow Prepare, so nothing it does can overwrite them.
        g_Engine.saveIsoTemplate = true;
        g_Engine.saveSingularities = true;
        g_Engine.finalTemplate.RemoveAll();
        dlg.ClearFingerprint(g_OutputWidth, g_OutputHeight, &g_Engine.finalTemplate);

        std::vector<CWizardPage*> order;
        for (auto& [step, page] : pages)
            order.push_back(page.get());
        // Pages with equal steps keep their construction order. The sort reads each page's own
        // Step(), not the step of its list entry.
        std::stable_sort(order.begin(), order.end(),
                         [](const CWizardPage* a, const CWizardPage* b) { return a->Step() < b->Step(); });
        for (CWizardPage* page : order)
            sheet.AddPage(page);
        const int result = sheet.DoModal();
        // Any other result counts as a cancel and empties the template.
        if (result == ID_WIZFINISH) {
            g_Engine.CropToOutput();
            dlg.ShowFingerprint(g_Engine.finalImage, &g_Engine.finalTemplate);
        } else {
            g_Engine.finalTemplate.RemoveAll();
            dlg.ClearFingerprint(g_OutputWidth, g_OutputHeight, &g_Engine.finalTemplate);
        }
        sheet.hide();
    }
    // The sheet has let go of the pages; they go in reverse order of construction.
    while (!pages.empty())
        pages.pop_back();
    if (CStaticBmpView* view = dlg.ImageView())
        view->update();
}
