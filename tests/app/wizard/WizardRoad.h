#pragma once

// The whole wizard on a sheet over the global engine, as RunWizard builds it, opened at a
// sensor area with a fixed seed; walks to a step growing the ridge pattern on the way.

#include <QApplication>

#include <QDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/wizard/CCorvelPropertySheet.h"
#include "app/wizard/CWizPage2.h"
#include "app/wizard/CWizardPage.h"
#include "app/wizard/RunWizard.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"

class CWizardRoad {
  public:
    explicit CWizardRoad(int area = 0, uint32_t seed = 11) {
        LoadBackgrounds();
        g_Engine.ReleaseBuffers();
        SetImageGeometry(area, 1);
        RandSeed(seed);
        for (const SWizardPageEntry& entry : WizardPageEntries())
            pages.emplace_back(entry.make());
        g_Engine.Prepare();
        g_Engine.saveIsoTemplate = true;
        g_Engine.saveSingularities = true;
        sheet = std::make_unique<CCorvelPropertySheet>(0);
        for (int step = 1; step <= 10; ++step)
            sheet->AddPage(&Page(step));
        sheet->Open();
        Pump();
    }
    // The background models beside the program, once.
    static void LoadBackgrounds() {
        static const bool loaded = [] {
            g_BackgroundGenerators.LoadFolder(CORVEL_PROGRAM_DIR);
            return true;
        }();
        (void)loaded;
    }
    ~CWizardRoad() {
        sheet.reset();
        while (!pages.empty())
            pages.pop_back();
    }
    CWizardPage& Page(int step) const {
        for (const auto& p : pages)
            if (p->Step() == step)
                return *p;
        throw std::logic_error("no page");
    }
    template <class P>
    P& Page(int step) const {
        return dynamic_cast<P&>(Page(step));
    }
    int Step() const { return sheet->GetActiveIndex() + 1; }
    static void Pump() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void Press(int button) {
        sheet->PressButton(button);
        Pump();
    }
    // Grows the ridge pattern of step 3 in full, or stops it after a few passes (no minutiae).
    void GrowRidges(bool full) {
        auto& page = Page<CWizPage2>(3);
        page.progressHook = [&page, full](int pass) {
            if (!full && pass >= 2)
                page.stopRequested = true;
        };
        page.SendCommand(CWizPage2::kIdStart);
        Pump();
    }
    // Next until step; the ridge pattern is grown on step 3 when it has not been.
    void GoTo(int step, bool fullGrowth = false) {
        while (Step() < step) {
            if (Step() == 3 && !Page<CWizPage2>(3).ridgesGenerated)
                GrowRidges(fullGrowth);
            Press(PSBTN_NEXT);
        }
        while (Step() > step)
            Press(PSBTN_BACK);
    }
    // With CORVEL_WIZARD_SHOTS set, a widget is saved there as name.png.
    static void Shot(QWidget& w, const std::string& name) {
        if (const char* dir = std::getenv("CORVEL_WIZARD_SHOTS"))
            w.grab().save(QDir(dir).filePath(QString::fromStdString(name + ".png")));
    }
    // A user's move of a slider (notifies as a drag does).
    static void Move(CDialog& page, int id, int pos) { page.Item<CSliderCtrl>(id)->setValue(pos); }

    std::vector<std::unique_ptr<CWizardPage>> pages;
    std::unique_ptr<CCorvelPropertySheet> sheet;
};
