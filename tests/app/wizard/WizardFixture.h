#pragma once

// The first three pages on a sheet over the global engine, opened at a sensor area with a
// fixed seed, as RunWizard builds them.

#include <QApplication>

#include <memory>

#include "app/wizard/CCorvelPropertySheet.h"
#include "app/wizard/CWizPage1.h"
#include "app/wizard/CWizPage2.h"
#include "app/wizard/CWizPage8.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"

class CWizardFixture {
  public:
    explicit CWizardFixture(int area = 0, uint32_t seed = 11) {
        g_Engine.ReleaseBuffers();
        SetImageGeometry(area, 1);
        RandSeed(seed);
        page1 = std::make_unique<CWizPage1>();
        page2 = std::make_unique<CWizPage2>();
        page8 = std::make_unique<CWizPage8>();
        g_Engine.Prepare();
        g_Engine.saveIsoTemplate = true;
        g_Engine.saveSingularities = true;
        sheet = std::make_unique<CCorvelPropertySheet>(0);
        sheet->AddPage(page8.get());
        sheet->AddPage(page1.get());
        sheet->AddPage(page2.get());
        sheet->Open();
        Pump();
    }
    ~CWizardFixture() {
        sheet.reset();
        page8.reset();
        page2.reset();
        page1.reset();
    }
    static void Pump() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    void Press(int button) {
        sheet->PressButton(button);
        Pump();
    }
    // A user's move of a slider (notifies as a drag does).
    static void Move(CDialog& page, int id, int pos) { page.Item<CSliderCtrl>(id)->setValue(pos); }
    // A user's choice in a combo box.
    static void Choose(CDialog& page, int id, int index) {
        auto* combo = page.Item<CComboBox>(id);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static bool Shown(CDialog& page, int id) { return page.GetDlgItem(id)->isVisibleTo(&page); }

    std::unique_ptr<CWizPage1> page1;  // step 2
    std::unique_ptr<CWizPage2> page2;  // step 3
    std::unique_ptr<CWizPage8> page8;  // step 1
    std::unique_ptr<CCorvelPropertySheet> sheet;
};
