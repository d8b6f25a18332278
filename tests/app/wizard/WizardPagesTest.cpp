/*
 * Tests the wizard's first three pages through their controls, using a fixture that opens a real
 * sheet over the global engine. A test moves sliders, chooses combo items or sends commands, then
 * reads the result back from the engine, the page and the sheet's buttons. Since the engine and
 * the image geometry are global, each fixture resets them for its sensor area and seed. Page
 * activation matters throughout: Next and Back redo a page's set-up, so the order of presses
 * decides which values survive.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/models/OrientationField.h"
#include "tests/app/wizard/WizardFixture.h"

namespace {

// Each row: the step, the sensor area, a control moved by the user, and the engine field with
// the value the page's formula gives (single precision where the page computes in it).
struct SFieldRow {
    int step;
    int area;
    int id;
    int pos;
    // A function and not a value, so the engine is read after the slider has moved and not when
    // the table is built.
    std::function<double()> field;
    // Compared exactly. Rows written with an f suffix hold the single precision result widened to
    // double, which is why 9.7 appears as 9.69999981.
    double expected;
    const char* what;
};

TEST(WizardPages, ControlsWriteTheEngineFieldsByTheirFormulas) {
    GenerationEngine& e = g_Engine;
    // Perturbation is a percentage of the grid cells, rounded down: 128 * 148 = 18944 cells, 5% is
    // 947.2 and gives 947, 33% is 6251.52 and gives 6251. Area 2 has 34272 cells, so 5% gives
    // 1713. The period is 5 plus a tenth of the position, so 30 gives 8 and 100 gives 15. A
    // position of 500 for the bottom slider ends at its maximum, 120.
    const SFieldRow rows[] = {
        {1, 0, CWizPage8::kIdRight, 150, [&] { return e.a1; }, 150, "a1"},
        {1, 0, CWizPage8::kIdLeft, 120, [&] { return e.a2; }, 120, "a2"},
        {1, 0, CWizPage8::kIdTop, 200, [&] { return e.b1; }, 200, "b1"},
        {1, 0, CWizPage8::kIdBottom, 100, [&] { return e.b2; }, 100, "b2"},
        {1, 0, CWizPage8::kIdBottom, 500, [&] { return e.b2; }, 120, "b2 clamped"},
        // 128 x 148 grid cells at area 0, 168 x 204 at area 2.
        {2, 0, CWizPage1::kIdPerturbation, 5, [&] { return e.pert; }, 947, "pert 5%"},
        {2, 0, CWizPage1::kIdPerturbation, 33, [&] { return e.pert; }, 6251, "pert 33%"},
        {2, 0, CWizPage1::kIdPerturbation, 100, [&] { return e.pert; }, 18944, "pert 100%"},
        {2, 2, CWizPage1::kIdPerturbation, 5, [&] { return e.pert; }, 1713, "pert 5% area 2"},
        {2, 0, CWizPage1::kIdPerturbation, 0, [&] { return e.pert; }, 0, "pert 0"},
        {3, 0, CWizPage2::kIdSeeds, 10, [&] { return e.seedProb; }, 0.000100000005f, "seedProb 10"},
        {3, 0, CWizPage2::kIdSeeds, 100, [&] { return e.seedProb; }, 0.00100000005f, "seedProb 100"},
        {3, 0, CWizPage2::kIdSeeds, 0, [&] { return e.seedProb; }, 0.0f, "seedProb 0"},
        {3, 0, CWizPage2::kIdDensity, 30, [&] { return e.avgPeriod; }, 8.0f, "avgPeriod 30"},
        {3, 0, CWizPage2::kIdDensity, 47, [&] { return e.avgPeriod; }, 9.69999981f, "avgPeriod 47"},
        {3, 0, CWizPage2::kIdDensity, 0, [&] { return e.avgPeriod; }, 5.0f, "avgPeriod 0"},
        {3, 0, CWizPage2::kIdDensity, 100, [&] { return e.avgPeriod; }, 15.0f, "avgPeriod 100"},
    };
    for (const SFieldRow& row : rows) {
        // A new fixture for each row, so no value from an earlier row can make a later one pass.
        CWizardFixture w(row.area);
        for (int s = 1; s < row.step; ++s)
            w.Press(PSBTN_NEXT);
        ASSERT_EQ(w.sheet->GetActiveIndex(), row.step - 1) << row.what;
        CDialog& page = *w.sheet->GetActivePage();
        // Move away first so that the position itself is a change.
        auto* slider = page.Item<CSliderCtrl>(row.id);
        // A Qt slider sends no change signal when set to the position it already has. Perturbation
        // starts at 5, so the row for 5 goes to 4 and back; at the minimum the detour goes up
        // instead of down, since a lower position would be clamped.
        if (slider->GetPos() == row.pos)
            CWizardFixture::Move(page, row.id, row.pos == slider->GetRangeMin() ? row.pos + 1 : row.pos - 1);
        CWizardFixture::Move(page, row.id, row.pos);
        EXPECT_EQ(row.field(), row.expected) << row.what;
    }
}

TEST(WizardPages, SetUpPositionsAndRanges) {
    CWizardFixture w(0);
    CWizPage8& s1 = *w.page8;
    struct Range {
        int id, lo, hi, tick;
    };
    // The expected ticks equal the range divided by 11 in whole numbers: 210 / 11 = 19, 250 / 11 =
    // 22 and 40 / 11 = 3.
    for (const Range& r : {Range{CWizPage8::kIdLeft, 70, 280, 19}, Range{CWizPage8::kIdRight, 70, 280, 19},
                           Range{CWizPage8::kIdTop, 90, 340, 22}, Range{CWizPage8::kIdBottom, 80, 120, 3}}) {
        auto* slider = s1.Item<CSliderCtrl>(r.id);
        EXPECT_EQ(slider->GetRangeMin(), r.lo) << r.id;
        EXPECT_EQ(slider->GetRangeMax(), r.hi) << r.id;
        EXPECT_EQ(slider->tickInterval(), r.tick) << r.id;
    }
    EXPECT_EQ(s1.Item<CComboBox>(CWizPage8::kIdFinger)->GetCurSel(), 1);  // Index
    EXPECT_EQ(s1.IsDlgButtonChecked(kIdViewFullSize), BST_CHECKED);
    EXPECT_EQ(s1.View()->displayCropX, 0);
    EXPECT_TRUE(s1.View()->zoomOnClick);
    // The engine already holds the slider's position after opening, before the user has moved
    // anything.
    EXPECT_EQ(g_Engine.a1, s1.Item<CSliderCtrl>(CWizPage8::kIdRight)->GetPos());
    w.Press(PSBTN_NEXT);
    // The page's constructor chose the left loop.
    EXPECT_EQ(w.page1->Item<CComboBox>(CWizPage1::kIdClass)->GetCurSel(), 1);
    EXPECT_EQ(g_Engine.classParams.fClass, 1);
    EXPECT_EQ(w.page1->Item<CSliderCtrl>(CWizPage1::kIdCurvature)->GetPos(), 20);
    EXPECT_EQ(w.page1->Item<CSliderCtrl>(CWizPage1::kIdPerturbation)->GetPos(), 5);
    // The default 5% has been written to the engine on activation, without a slider move.
    EXPECT_EQ(g_Engine.pert, 947);
    // Margins: the canvas border (128 pixels) in view pixels, 256 x 336 output in a 270 x 358 view.
    EXPECT_EQ(w.page1->DirView()->marginX, 128 * 270 / 256);
    // The division is in whole numbers: 45824 / 336 = 136.38 gives 136, while the x margin comes
    // out at exactly 135.
    EXPECT_EQ(w.page1->DirView()->marginY, 128 * 358 / 336);
    w.Press(PSBTN_NEXT);
    CWizPage2& s3 = *w.page2;
    EXPECT_EQ(s3.Item<CSliderCtrl>(CWizPage2::kIdSeeds)->GetPos(), 10);
    EXPECT_EQ(s3.Item<CSliderCtrl>(CWizPage2::kIdDensity)->GetPos(), 30);
    EXPECT_EQ(g_Engine.avgPeriod, 8.0f);
    EXPECT_EQ(s3.IsDlgButtonChecked(kIdViewMinutiae), BST_CHECKED);
    EXPECT_EQ(s3.View()->overlayTemplate, &g_Engine.extractedTemplate);
    EXPECT_EQ(s3.View()->overlay, &g_Engine.maskImage);
    // The view on step 3 starts past the 128 pixel border, unlike the one on step 1, whose crop is
    // 0.
    EXPECT_EQ(s3.View()->displayCropX, 128);
    EXPECT_FALSE(CWizardFixture::Shown(s3, CWizPage2::kIdCopyAndPause));
    // Preview: 96 rows; half period 5 image pixels is 5 * 270 / 256 = 5 view pixels; bands of 5
    // after a first one of 3 (the counter starts at 2).
    ASSERT_EQ(s3.previewHeight, 96);
    const auto* preview = s3.Preview();
    // Column 0 is turned into letters, so a failed comparison prints the whole band pattern.
    std::string rows;
    for (int r = 0; r < 14; ++r)
        rows += preview->GetPixel(r, 0) == 255 ? 'w' : 'b';
    EXPECT_EQ(rows, "wwbbbbbwwwwwbb");
}

// Class, items, groups, counts and default levels (level 1 then level 2 of core 1, core 2).
TEST(WizardPages, ClassChoiceSetsItemsGroupsAndDefaults) {
    struct Case {
        int cls;
        std::vector<QString> items;
        int count;
        // Entries 0 to 3 are level 1 and entries 4 to 7 are level 2. In each half the cores take
        // the first two places and the deltas the last two, so a loop's delta is at 2 and 6 and
        // entry 1 stays 0.
        int levels[8];
    };
    const Case cases[] = {
        {0, {}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {"Core", "Delta"}, 1, {5, 0, 0, 0, 8, 0, 0, 0}},
        {2, {"Core", "Delta"}, 1, {8, 0, 0, 0, 5, 0, 0, 0}},
        {3, {"Core1", "Core2", "Delta1", "Delta2"}, 2, {5, 2, 0, 0, 5, 2, 0, 0}},
        {4, {"Core", "Delta"}, 1, {6, 0, 0, 0, 6, 0, 0, 0}},
    };
    // One fixture serves all the cases, so each choice also has to clear the items, counts and
    // levels of the class before it.
    CWizardFixture w(0);
    w.Press(PSBTN_NEXT);
    CWizPage1& p = *w.page1;
    for (const Case& c : cases) {
        CWizardFixture::Choose(p, CWizPage1::kIdClass, c.cls);
        EXPECT_EQ(g_Engine.classParams.fClass, c.cls);
        auto* sing = p.Item<CComboBox>(CWizPage1::kIdSingularity);
        std::vector<QString> items;
        for (int i = 0; i < sing->GetCount(); ++i)
            items.push_back(sing->GetLBText(i));
        EXPECT_EQ(items, c.items) << c.cls;
        EXPECT_EQ(p.DirView()->coreCount, c.count);
        EXPECT_EQ(p.DirView()->deltaCount, c.count);
        EXPECT_EQ(g_Engine.classParams.nc, c.count);
        EXPECT_TRUE(std::equal(std::begin(c.levels), std::end(c.levels), p.correctionLevels)) << c.cls;
        // Class 0 has no cores or deltas: it shows the curvature group in place of the correction
        // group and the singularity list.
        const bool arch = c.cls == 0;
        EXPECT_EQ(CWizardFixture::Shown(p, CWizPage1::kIdCurvatureGroup), arch);
        EXPECT_EQ(CWizardFixture::Shown(p, CWizPage1::kIdCurvature), arch);
        EXPECT_EQ(CWizardFixture::Shown(p, CWizPage1::kIdCorrectionGroup), !arch);
        EXPECT_EQ(CWizardFixture::Shown(p, CWizPage1::kIdLevel2), !arch);
        EXPECT_EQ(CWizardFixture::Shown(p, CWizPage1::kIdSingularity), !arch);
        if (!arch) {
            // After a class choice the sliders show the first item of the list, which is entry 0
            // for level 1 and entry 4 for level 2.
            EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel1)->GetPos(), c.levels[0]);
            EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel2)->GetPos(), c.levels[4]);
        }
    }
    // Whorl: "Core2" shows levels 2 and 2; a loop's "Delta" edits entries 2 and 6.
    CWizardFixture::Choose(p, CWizPage1::kIdClass, 3);
    CWizardFixture::Choose(p, CWizPage1::kIdSingularity, 1);
    EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel1)->GetPos(), 2);
    EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel2)->GetPos(), 2);
    CWizardFixture::Choose(p, CWizPage1::kIdClass, 1);
    // Item 1 of a loop's list is the delta, stored at entry 2, while item 1 of a whorl's list is
    // the second core at entry 1. The list index therefore can't be used directly as the entry
    // number.
    CWizardFixture::Choose(p, CWizPage1::kIdSingularity, 1);
    CWizardFixture::Move(p, CWizPage1::kIdLevel1, 7);
    CWizardFixture::Move(p, CWizPage1::kIdLevel2, 3);
    EXPECT_EQ(p.correctionLevels[2], 7);
    EXPECT_EQ(p.correctionLevels[6], 3);
    EXPECT_EQ(g_Engine.classParams.lc1_2, 7);
    EXPECT_EQ(g_Engine.classParams.lc2_2, 3);
    // Choosing the selected class again is a class selection too: its defaults come back.
    CWizardFixture::Choose(p, CWizPage1::kIdClass, 1);
    EXPECT_EQ(p.correctionLevels[2], 0);
    EXPECT_EQ(p.correctionLevels[0], 5);
    // Arch: the curvature slider is the field's curvature.
    CWizardFixture::Choose(p, CWizPage1::kIdClass, 0);
    CWizardFixture::Move(p, CWizPage1::kIdCurvature, 31);
    EXPECT_EQ(g_Engine.classParams.curv, 31);
}

TEST(WizardPages, GenerateOnAWhorlKeepsTheLevelSlidersEqualToTheEngine) {
    // Generate draws random values, so several seeds are tried to show that the sliders follow the
    // engine and do not match by chance.
    for (uint32_t seed : {3u, 4u, 5u}) {
        CWizardFixture w(0, seed);
        w.Press(PSBTN_NEXT);
        CWizPage1& p = *w.page1;
        CWizardFixture::Choose(p, CWizPage1::kIdClass, 3);
        // With the second core selected, the sliders must show entries 1 and 5 after Generate, not
        // those of the first core.
        CWizardFixture::Choose(p, CWizPage1::kIdSingularity, 1);  // Core2
        p.SendCommand(CWizPage1::kIdGenerate);
        const SDirMapParams& e = g_Engine.classParams;
        EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel1)->GetPos(), e.lc1_1) << seed;
        EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel2)->GetPos(), e.lc2_1) << seed;
        // The engine's separate fields are laid out in the order of the page's array, so all eight
        // can be compared at once.
        const int levels[8] = {e.lc1_0, e.lc1_1, e.lc1_2, e.lc1_3, e.lc2_0, e.lc2_1, e.lc2_2, e.lc2_3};
        EXPECT_TRUE(std::equal(std::begin(levels), std::end(levels), p.correctionLevels)) << seed;
        EXPECT_EQ(p.DirView()->cores[1].x, e.cx2);
        EXPECT_EQ(p.DirView()->deltas[1].y, e.dy2);
        // A class other than Arch has no curvature: the slider stops at 18, which the next
        // regeneration writes back.
        EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdCurvature)->GetPos(), 18);
        EXPECT_EQ(e.curv, 18);
        // Generate leaves the perturbation at its default.
        EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdPerturbation)->GetPos(), 5);
    }
}

TEST(WizardPages, EveryActivationRedoesItsStepInBothDirections) {
    CWizardFixture w(0);
    // The first page has nothing to go back to. Step 3 offers just Back until a ridge pattern has
    // been grown.
    EXPECT_EQ(w.sheet->WizardButtons(), PSWIZB_NEXT);
    // Step 1: the mask follows the sliders again on return.
    CWizardFixture::Move(*w.page8, CWizPage8::kIdRight, 200);
    w.Press(PSBTN_NEXT);
    EXPECT_EQ(w.sheet->WizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
    CWizPage1& p = *w.page1;
    // A change by the user on step 2, which must be lost when the page is activated again below.
    CWizardFixture::Move(p, CWizPage1::kIdLevel1, 9);
    EXPECT_EQ(p.correctionLevels[0], 9);
    w.Press(PSBTN_NEXT);
    EXPECT_EQ(w.sheet->WizardButtons(), PSWIZB_BACK);
    w.Press(PSBTN_BACK);
    // Step 2 again: class defaults drawn anew.
    EXPECT_EQ(p.correctionLevels[0], 5);
    EXPECT_EQ(p.Item<CSliderCtrl>(CWizPage1::kIdLevel1)->GetPos(), 5);
    EXPECT_EQ(g_Engine.classParams.lc1_0, 5);
    w.Press(PSBTN_BACK);
    EXPECT_EQ(w.sheet->WizardButtons(), PSWIZB_NEXT);
    // The engine field is spoiled by hand while the slider stays at 200. Leaving step 1 and coming
    // back has to write the slider's value again, so 200 at the end proves that activation did the
    // work.
    g_Engine.a1 = 0;
    w.Press(PSBTN_NEXT);
    w.Press(PSBTN_BACK);
    EXPECT_EQ(g_Engine.a1, 200);
}

TEST(WizardPages, GrowthLocksTheSheetUntilStopAndSeedChangesTakeNextAway) {
    CWizardFixture w(0);
    w.Press(PSBTN_NEXT);
    w.Press(PSBTN_NEXT);
    CWizPage2& p = *w.page2;
    CCorvelPropertySheet& sheet = *w.sheet;
    int hookCalls = 0;
    // Runs inside the growth, on the same call stack as the Start command. The checks are made on
    // pass 1, while the sheet is locked; later passes are just counted.
    p.progressHook = [&](int pass) {
        ++hookCalls;
        if (pass != 1)
            return;
        EXPECT_EQ(sheet.WizardButtons(), 0u);
        EXPECT_FALSE(sheet.CancelButton()->isEnabled());
        EXPECT_FALSE(sheet.BackButton()->isEnabled());
        EXPECT_FALSE(sheet.NextButton()->isEnabled());
        // Tries the ways out of a locked sheet: Escape, closing the window, Cancel and Back. The
        // events are then processed, so a delayed effect would show before the checks.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        sheet.close();
        sheet.PressButton(PSBTN_CANCEL);
        sheet.PressButton(PSBTN_BACK);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sheet.isVisible());
        // A result of 0 together with a visible sheet means that none of the attempts ended the
        // dialog.
        EXPECT_EQ(sheet.Result(), 0);
        EXPECT_EQ(sheet.GetActiveIndex(), 2);
        for (int id : {CWizPage2::kIdStart, CWizPage2::kIdSeeds, CWizPage2::kIdDensity, CWizPage2::kIdPores})
            EXPECT_FALSE(p.GetDlgItem(id)->isEnabled()) << id;
        EXPECT_TRUE(p.GetDlgItem(CWizPage2::kIdStop)->isEnabled());
        // The display option stays usable during growth, unlike the controls that change the
        // pattern.
        EXPECT_TRUE(p.GetDlgItem(kIdViewMinutiae)->isEnabled());
        // Stop is a user click handled by the pump inside the growth.
        PostCall(&p, [&] { p.Item<QPushButton>(CWizPage2::kIdStop)->click(); });
    };
    // The call returns when the growth is over, so the pass count can be read right after it.
    p.SendCommand(CWizPage2::kIdStart);
    EXPECT_EQ(hookCalls, 2);  // the pass during which Stop was clicked ends the growth
    CWizardFixture::Pump();
    // A growth ended by Stop still counts as generated, so Next becomes available although no
    // minutiae were extracted.
    EXPECT_TRUE(p.ridgesGenerated);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
    EXPECT_TRUE(sheet.CancelButton()->isEnabled());
    EXPECT_FALSE(sheet.CloseLocked());
    EXPECT_TRUE(p.GetDlgItem(CWizPage2::kIdStart)->isEnabled());
    EXPECT_FALSE(p.GetDlgItem(CWizPage2::kIdStop)->isEnabled());
    // A stopped growth extracts no minutiae.
    EXPECT_EQ(g_Engine.extractedTemplate.GetMinutiaCount(), 0);

    // Density: new seeds, Next kept.
    CWizardFixture::Move(p, CWizPage2::kIdDensity, 40);
    CWizardFixture::Pump();
    // The grown pattern no longer counts after the change, yet Next remains. The two are separate
    // states, so neither can be worked out from the other.
    EXPECT_FALSE(p.ridgesGenerated);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
    // Seeds: Back only.
    CWizardFixture::Move(p, CWizPage2::kIdSeeds, 20);
    CWizardFixture::Pump();
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK);
    // Pores after a growth: Back only again.
    p.progressHook = [&](int) { p.stopRequested = true; };
    // The hook now asks for a stop on its first call, and the growth still brings Next back. This
    // sets up the pores check, which needs Next to be there before it can be taken away.
    p.SendCommand(CWizPage2::kIdStart);
    CWizardFixture::Pump();
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
    // click() switches the box and sends the signal a user's click would send; setChecked alone
    // would not send clicked.
    p.Item<CCheckBox>(CWizPage2::kIdPores)->click();
    CWizardFixture::Pump();
    EXPECT_TRUE(g_Engine.generatePores);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK);
    // Back and forth: a grown pattern no longer counts.
    p.SendCommand(CWizPage2::kIdStart);
    CWizardFixture::Pump();
    // Returning to step 3 activates it again, which drops the pattern grown just before and takes
    // Next away.
    w.Press(PSBTN_BACK);
    w.Press(PSBTN_NEXT);
    EXPECT_FALSE(p.ridgesGenerated);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK);
}

}  // namespace

namespace {

TEST(WizardPages, CorrectionBrushesShowTheSelectedSingularitysBend) {
    CWizardFixture w(0);
    w.Press(PSBTN_NEXT);
    CWizPage1& p = *w.page1;
    // A higher index means a stronger bend: positive brushes go from white to yellow, and the
    // negative end is red.
    EXPECT_EQ(p.positiveCorrectionBrushes[0].color(), QColor(255, 255, 255));
    EXPECT_EQ(p.positiveCorrectionBrushes[127].color(), QColor(255, 255, 1));
    EXPECT_EQ(p.negativeCorrectionBrushes[127].color(), QColor(255, 1, 1));
    // The box is off: no brushes.
    EXPECT_EQ(p.OnGetCorrectionBrush(0, 0), nullptr);
    p.Item<CCheckBox>(CWizPage1::kIdViewCorrection)->click();
    ASSERT_EQ(p.viewCorrection, 1);
    CWizardFixture::Choose(p, CWizPage1::kIdSingularity, 1);  // Delta, no correction by default
    EXPECT_EQ(p.OnGetCorrectionBrush(p.DirView()->deltas[0].y, p.DirView()->deltas[0].x + 5), nullptr);
    // A level other than 0 gives the delta a bend, so brushes appear around it.
    CWizardFixture::Move(p, CWizPage1::kIdLevel1, 6);
    // A copy, since the position is used again after the class has changed to one without deltas.
    const SGridCell delta = p.DirView()->deltas[0];
    int brushes = 0;
    // A step of 7 samples the whole grid without calling the page for each cell.
    for (int row = 0; row < g_GridHeight; row += 7) {
        for (int col = 0; col < g_GridWidth; col += 7) {
            double a = std::atan2(static_cast<double>(row - delta.y), static_cast<double>(col - delta.x));
            const double g = EvalSingularityCorrection(a, 0, false);
            // The correction is evaluated with the angle as atan2 gives it; the wrap comes after
            // that. A cell directly left of the delta has angle 3.14159, which becomes -3.14159,
            // so the difference is taken from the lower end of the range.
            if (a >= 3.14159265)
                a -= 6.2831853;
            // A difference smaller than 0.0001 either way means no brush. Otherwise 64 * d is cut
            // to a whole number and capped: 0.5 gives brush 32, and 2.5 would give 160 but is held
            // at 127.
            const double d = g - a;
            const QBrush* expected = nullptr;
            if (d >= 0.0001)
                expected = &p.positiveCorrectionBrushes[std::min(static_cast<int>(64 * d), 127)];
            else if (d <= -0.0001)
                expected = &p.negativeCorrectionBrushes[std::min(static_cast<int>(-64 * d), 127)];
            EXPECT_EQ(p.OnGetCorrectionBrush(row, col), expected) << row << "," << col;
            brushes += expected != nullptr;
        }
    }
    // Without this the loop would also pass if both sides were null for each cell.
    EXPECT_GT(brushes, 0);
    // Arch: none.
    CWizardFixture::Choose(p, CWizPage1::kIdClass, 0);
    EXPECT_EQ(p.OnGetCorrectionBrush(delta.y, delta.x + 3), nullptr);
}

}  // namespace
