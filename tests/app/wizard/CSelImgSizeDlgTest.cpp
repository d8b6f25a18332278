/*
 * Runs the image size dialog, the generate command and the whole wizard, each of which blocks in a
 * modal loop. A script installed beforehand is handed the modal widget, reads or changes its
 * controls and ends it, after which the test checks the values the call left behind. The engine
 * and the image geometry are global, so the tests that compare against them set them up first.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/maindlg/CCorvelDlg.h"
#include "app/views/CStaticBmpView.h"
#include "app/wizard/CCorvelPropertySheet.h"
#include "app/wizard/CSelImgSizeDlg.h"
#include "app/wizard/RunWizard.h"
#include "engine/core/GenerationEngine.h"
#include "engine/geometry/ImageGeometry.h"
#include "foundation/random/Random.h"
#include "tests/support/ModalScript.h"

namespace {

// Yields null for a widget of another type, so a script can tell whether the expected dialog came
// up.
CSelImgSizeDlg* AsSizeDlg(QWidget* w) {
    return dynamic_cast<CSelImgSizeDlg*>(w);
}

TEST(CSelImgSizeDlg, OpensOnTheThirdAreaAtFixedResolutionAndFollowsTheArea) {
    CSelImgSizeDlg dlg(nullptr);
    dlg.areaIndex = 2;
    QString opened, afterChoice;
    // Starts as the opposite of the expected value, so a script that never runs fails the check.
    bool resolutionEnabled = true;
    int areas = 0;
    CModalScript script;
    script.Then([&](QWidget* w) {
        CSelImgSizeDlg* d = AsSizeDlg(w);
        ASSERT_NE(d, nullptr);
        opened = d->GetDlgItemText(CSelImgSizeDlg::kIdImageSize);
        resolutionEnabled = d->GetDlgItem(CSelImgSizeDlg::kIdResolution)->isEnabled();
        auto* area = d->Item<CComboBox>(CSelImgSizeDlg::kIdArea);
        areas = area->GetCount();
        EXPECT_EQ(area->GetCurSel(), 2);
        EXPECT_EQ(d->Item<CComboBox>(CSelImgSizeDlg::kIdResolution)->GetCurSel(), 1);
        // The user picks the first area.
        area->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so the signal is sent by hand.
        emit area->activated(0);
        afterChoice = d->GetDlgItemText(CSelImgSizeDlg::kIdImageSize);
        d->SendCommand(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(opened, "Image size: 416 x 560 pixels");
    EXPECT_EQ(afterChoice, "Image size: 256 x 336 pixels");
    EXPECT_FALSE(resolutionEnabled);
    EXPECT_EQ(areas, 3);
    EXPECT_EQ(dlg.areaIndex, 0);
    EXPECT_EQ(dlg.resolutionIndex, 1);
}

TEST(GenerateCommand, CancelInTheSensorDialogChangesNothing) {
    SetImageGeometry(0, 1);
    const int width = g_CanvasWidth, height = g_CanvasHeight, res = g_Resolution;
    CCorvelDlg main("1.0");
    ASSERT_TRUE(main.Create());
    main.ImageView()->Create(40, 30, 7);
    CModalScript script;
    bool sawSizeDlg = false;
    script.Then([&](QWidget* w) {
        sawSizeDlg = AsSizeDlg(w) != nullptr;
        // Choose another area, then cancel.
        if (auto* d = AsSizeDlg(w)) {
            // The changed choice gives Cancel something to discard.
            d->Item<CComboBox>(CSelImgSizeDlg::kIdArea)->setCurrentIndex(1);
            d->SendCommand(IDCANCEL);
        }
    });
    OnBnClickedGenerate(main);
    EXPECT_TRUE(sawSizeDlg);
    EXPECT_EQ(g_CanvasWidth, width);
    EXPECT_EQ(g_CanvasHeight, height);
    EXPECT_EQ(g_Resolution, res);
    EXPECT_EQ(main.ImageView()->Image().width, 40);
    EXPECT_EQ(main.ImageView()->Image().GetPixel(0, 0), 7);
}

}  // namespace

namespace {

TEST(RunWizard, CancelAfterTheFirstStepsLeavesAWhiteOutputImageWithoutMinutiae) {
    g_Engine.ReleaseBuffers();
    SetImageGeometry(0, 1);
    RandSeed(9);
    CCorvelDlg main("1.0");
    ASSERT_TRUE(main.Create());
    // Set to true so that the false checked during and after the run has to come from the wizard.
    main.SetImageValid(true);
    int pagesSeen = 0;
    CModalScript script;
    script.Then([&](QWidget* w) {
        auto* sheet = dynamic_cast<CCorvelPropertySheet*>(w);
        // On failure the message carries the widget's text property, which for a message box is
        // what it says.
        ASSERT_NE(sheet, nullptr) << w->property("text").toString().toStdString();
        pagesSeen = sheet->GetPageCount();
        // The main view is white at the output size while the wizard runs.
        EXPECT_FALSE(main.ImageValid());
        sheet->PressButton(PSBTN_NEXT);
        sheet->PressButton(PSBTN_NEXT);
        // Queued behind the two presses, so it runs once the third page is active. It captures the
        // sheet pointer by value because it runs after this step has returned.
        PostCall(sheet, [sheet] {
            EXPECT_EQ(sheet->GetActiveIndex(), 2);
            EXPECT_EQ(sheet->GetActivePage()->windowTitle(),
                      "Step 3 - Density map and ridge pattern generation");
            sheet->PressButton(PSBTN_CANCEL);
        });
    });
    RunWizard(main);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(pagesSeen, 10);
    EXPECT_FALSE(main.ImageValid());
    EXPECT_TRUE(g_Engine.saveIsoTemplate);
    EXPECT_TRUE(g_Engine.saveSingularities);
    const CStaticBmpView& view = *main.ImageView();
    // The size is asserted before the loop indexes the pixels by the output dimensions.
    ASSERT_EQ(view.Image().width, g_OutputWidth);
    ASSERT_EQ(view.Image().height, g_OutputHeight);
    for (int i = 0; i < g_OutputWidth * g_OutputHeight; ++i)
        ASSERT_EQ(*view.Image().GetPixelAddress(i), 255) << i;
    // The view refers to the engine's own template, not a copy, so the count of 0 below also holds
    // for what the view would draw.
    EXPECT_EQ(view.overlayTemplate, &g_Engine.finalTemplate);
    EXPECT_EQ(g_Engine.finalTemplate.GetMinutiaCount(), 0);
    EXPECT_EQ(GetCurrentPropertySheet(), nullptr);
}

}  // namespace
