/*
 * Walks the wizard through steps 4 to 10 and checks that slider moves, button presses and mouse
 * drags reach the global g_Engine with exact values, and that images are handed from step to step.
 * CWizardRoad sets up the wizard for one sensor area and travels with GoTo or Press; a test goes
 * to a step before it works that page's controls. The engine and its images are shared state, so a
 * later row or step starts from what the earlier ones left. CheckRows and RunAction carry the
 * table-driven part, SamePixels the image comparisons.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <functional>

#include "app/views/CStaticBmpViewEllipse.h"
#include "app/wizard/CWizPage10.h"
#include "app/wizard/CWizPage3.h"
#include "app/wizard/CWizPage4.h"
#include "app/wizard/CWizPage5.h"
#include "app/wizard/CWizPage6.h"
#include "app/wizard/CWizPage7.h"
#include "app/wizard/CWizPage9.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "tests/app/wizard/WizardRoad.h"

namespace {

// The sizes are compared before the pixels, so std::equal has matching dimensions when it reads b.
// An image without pixels equals nothing, not even itself, so an expected match cannot be met by
// two images that were never filled.
bool SamePixels(const CBmpImage& a, const CBmpImage& b) {
    return a.width == b.width && a.height == b.height && a.pixelCount > 0 &&
           std::equal(a.pixels, a.pixels + a.pixelCount, b.pixels);
}

// Each row: the step, a control the user moves to a position, how the step then runs
// (the page's action), and the engine field with the value the page's formula gives.
struct SStepRow {
    int step;
    // The numbers in the page class names are not step numbers: the ids of step 4 come from
    // CWizPage9, step 5 from CWizPage6, step 6 from CWizPage4, step 8 from CWizPage3 and step 9
    // from CWizPage5.
    int id;
    // May lie outside the slider's range on purpose; the row then expects the value of the nearest
    // end.
    int pos;
    // A function rather than a value, because the field must be read after the control has moved
    // and the action has run. Returning double lets integer, float and double fields share one
    // table.
    std::function<double()> field;
    double expected;
    const char* what;
};

// Brings the page's settings into the engine without waiting for a timer: steps 4 and 8 are
// rendered directly, steps 5, 6, 7 and 9 get the command of their Apply button.
void RunAction(CWizardPage& page) {
    switch (page.Step()) {
        case 4:
        case 8:
            page.Render();
            break;
        case 5:
        case 6:
        case 7:
        case 9:
            // Step 6 has an Apply id of its own, while steps 5, 7 and 9 answer to the same one.
            page.SendCommand(page.Step() == 6 ? CWizPage4::kIdApply : CWizPage6::kIdApply);
            break;
        default:
            break;  // step 10 computes on every move
    }
}

// The rows run on one road in table order, so engine fields and slider positions carry over from
// row to row.
void CheckRows(int area, const std::vector<SStepRow>& rows) {
    CWizardRoad road(area);
    for (const SStepRow& row : rows) {
        road.GoTo(row.step);
        // Stops here if the wizard did not arrive, since the row's control belongs to the page of
        // that step.
        ASSERT_EQ(road.Step(), row.step) << row.what;
        CWizardPage& page = road.Page(row.step);
        auto* slider = page.Item<CSliderCtrl>(row.id);
        // A slider that already stands at the wanted position is first moved one place away, so
        // that the next move is a real change. Rotation 7 asked for twice goes to 6 and back to 7;
        // at the minimum the detour goes up instead. A slider whose range is a single position has
        // no neighbour and skips this.
        if (slider->GetPos() == row.pos && slider->GetRangeMin() < slider->GetRangeMax())
            CWizardRoad::Move(page, row.id, row.pos == slider->GetRangeMin() ? row.pos + 1 : row.pos - 1);
        // The slider does the clamping: 99 on a range of 0 to 60 leaves 60.
        CWizardRoad::Move(page, row.id, row.pos);
        RunAction(page);
        // Compared exactly, without a tolerance, so a formula computed in another precision shows
        // up as a failure.
        EXPECT_EQ(row.field(), row.expected) << row.what;
    }
}

// The expected values follow from the slider positions. Elasticity is 0.3 + 0.022 * position, so
// 59 gives 1.598; prominence is 1 + 0.06 * position, so 17 gives 2.02; a step 9 translation is a
// hundredth of the position, so 20 gives 0.2. The float literals are widened to double, as the
// engine's fields are by the row's function.
TEST(WizardSteps, ControlsWriteTheEngineFieldsByTheirFormulas) {
    GenerationEngine& e = g_Engine;
    // Area 0: canvas 512 x 592; no room for a contact shift.
    CheckRows(0,
              {
                  {4, CWizPage9::kIdScratches, 25, [&] { return e.numPermScr; }, 25, "numPermScr"},
                  {4, CWizPage9::kIdScratches, 99, [&] { return e.numPermScr; }, 60, "numPermScr clamped"},
                  {5, CWizPage6::kIdShiftX, 20, [&] { return e.sktx; }, 0, "sktx without room"},
                  {6, CWizPage4::kIdLevel, -3, [&] { return e.pdLev; }, -3, "pdLev -3"},
                  {6, CWizPage4::kIdLevel, 5, [&] { return e.pdLev; }, 3, "pdLev clamped"},
                  {7, CWizPage7::kIdElasticity, 0, [&] { return e.elast; }, 0.300000012f, "elast 0"},
                  {7, CWizPage7::kIdElasticity, 59, [&] { return e.elast; }, 1.59800005f, "elast 59"},
                  {7, CWizPage7::kIdElasticity, 100, [&] { return e.elast; }, 2.5f, "elast 100"},
                  {7, CWizPage7::kIdTranslationX, -12, [&] { return e.distTrX; }, -12, "distTrX"},
                  {7, CWizPage7::kIdTranslationY, 30, [&] { return e.distTrY; }, 18, "distTrY clamped"},
                  {7, CWizPage7::kIdRotation, 7, [&] { return e.distAngle; }, 7, "distAngle"},
                  {7, CWizPage7::kIdRotation, 7, [&] { return e.distRcX; }, 256, "distRcX the ellipse's"},
                  {8, CWizPage3::kIdRidgeNoise, 21, [&] { return e.probN; }, 0.0712857172f, "probN 21"},
                  {8, CWizPage3::kIdProminence, 17, [&] { return e.ridgeProm; }, 2.01999998f, "ridgeProm 17"},
                  {8, CWizPage3::kIdValleyNoise, 10, [&] { return e.vNoise; }, 0.00333333365f, "vNoise 10"},
                  {8, CWizPage3::kIdScratches, 30, [&] { return e.numScr; }, 30, "numScr"},
                  {9, CWizPage5::kIdRotation, 45, [&] { return e.rotAngle; }, 45, "rotAngle at the end"},
                  {9, CWizPage5::kIdTranslationX, 20, [&] { return e.rotTrX; }, 0.199999988f, "rotTrX"},
                  {9, CWizPage5::kIdTranslationY, -20, [&] { return e.rotTrY; }, -0.199999988f, "rotTrY"},
                  {9, CWizPage5::kIdRotation, 45, [&] { return e.rotRcX; }, 0.5, "rotRcX centre"},
                  {10, CWizPage10::kIdContrast, 60, [&] { return e.ctrLev; }, 60, "ctrLev"},
                  {10, CWizPage10::kIdGamma, 3, [&] { return e.gamma; }, 3, "gamma"},
                  {10, CWizPage10::kIdBackgroundNoise, 5, [&] { return e.bkN; }, 5, "bkN"},
              });
    // Area 2: canvas 672 x 816, shifts of up to 20 pixels.
    CheckRows(2, {
                     {5, CWizPage6::kIdShiftX, 20, [&] { return e.sktx; }, 20.0f / 672.0f, "sktx 20"},
                     {5, CWizPage6::kIdShiftY, -20, [&] { return e.skty; }, -20.0f / 816.0f, "skty -20"},
                     {5, CWizPage6::kIdShiftY, -40, [&] { return e.skty; }, -20.0f / 816.0f, "skty clamped"},
                 });
}

// Uses area 2 because its canvas leaves room for a contact shift; at area 0 the shift sliders
// cannot move and their range would show nothing.
TEST(WizardSteps, SetUpRangesAndPositions) {
    CWizardRoad road(2);
    struct Row {
        int step, id, lo, hi, pos;
    } rows[] = {
        {4, CWizPage9::kIdScratches, 0, 60, 10},     {5, CWizPage6::kIdShiftX, -20, 20, 0},
        {5, CWizPage6::kIdShiftY, -20, 20, 0},       {6, CWizPage4::kIdLevel, -3, 3, 0},
        {7, CWizPage7::kIdTranslationX, -12, 12, 0}, {7, CWizPage7::kIdTranslationY, -18, 18, 0},
        {7, CWizPage7::kIdRotation, -10, 10, 0},     {7, CWizPage7::kIdElasticity, 0, 100, 59},
        {8, CWizPage3::kIdRidgeNoise, 0, 100, 21},   {8, CWizPage3::kIdScratches, 0, 100, 10},
        {8, CWizPage3::kIdProminence, 0, 100, 17},   {8, CWizPage3::kIdValleyNoise, 0, 100, 10},
        {9, CWizPage5::kIdRotation, -45, 45, 0},     {9, CWizPage5::kIdTranslationX, -20, 20, 0},
        {9, CWizPage5::kIdTranslationY, -20, 20, 0}, {10, CWizPage10::kIdContrast, 0, 120, 0},
        {10, CWizPage10::kIdGamma, 0, 10, 5},        {10, CWizPage10::kIdBackgroundNoise, 1, 5, 3},
    };
    // Nothing is moved before the reading, so the position is the one the page set up for itself.
    for (const Row& r : rows) {
        road.GoTo(r.step);
        const auto* s = road.Page(r.step).Item<CSliderCtrl>(r.id);
        EXPECT_EQ(s->GetRangeMin(), r.lo) << r.step << " " << r.id;
        EXPECT_EQ(s->GetRangeMax(), r.hi) << r.step << " " << r.id;
        EXPECT_EQ(s->GetPos(), r.pos) << r.step << " " << r.id;
    }
    // The vertical sliders have their minimum at the top.
    EXPECT_TRUE(road.Page(9).Item<CSliderCtrl>(CWizPage5::kIdTranslationY)->IsVertical());
    // Step 7's ellipse centred on the canvas: 336 +- 67.2, 408 +- 116.57.
    auto& p7 = road.Page<CWizPage7>(7);
    // Half the canvas width, 672 / 2.
    EXPECT_EQ(g_Engine.fxX, 336.0f);
    // The same single-precision product that the engine holds, about 116.57, so exact equality is
    // possible.
    EXPECT_EQ(g_Engine.fxB, 816 * 0.14285715f);
    // The edges are truncated, not rounded: 268.8 becomes 268 and 524.57 becomes 524.
    const RECT r = p7.EllipseView()->ellipseRect;
    EXPECT_EQ(r.left, 268);
    EXPECT_EQ(r.top, 291);
    EXPECT_EQ(r.right, 403);
    EXPECT_EQ(r.bottom, 524);
    // Step 10's list: "(none)" and every generator; the first generator is chosen when any.
    auto* list = road.Page(10).Item<CComboBox>(CWizPage10::kIdBackground);
    // With "(none)" at index 0, the generator at index i of the collection is entry i + 1 of the
    // list, and the count is one more than the number of generators.
    EXPECT_EQ(list->GetLBText(0), "(none)");
    EXPECT_EQ(list->GetCount(), g_BackgroundGenerators.GetSize() + 1);
    EXPECT_EQ(list->GetCurSel(), g_BackgroundGenerators.GetSize() > 0 ? 1 : 0);
    // Without generators there is nothing to choose, so the list is disabled and stays on
    // "(none)".
    EXPECT_EQ(list->isEnabled(), g_BackgroundGenerators.GetSize() > 0);
    // The engine keeps the list index itself, so 0 means no background.
    EXPECT_EQ(g_Engine.bkType, list->GetCurSel());
    // The last step offers Finish where the others would offer a way forward.
    EXPECT_EQ(road.sheet->WizardButtons(), PSWIZB_BACK | PSWIZB_FINISH);
}

// The step's input and output images.
struct SStepImages {
    int step;
    // Both pointers refer to images inside g_Engine, so they show the current content whenever
    // they are read, not the content at the time the table was built.
    const CBmpImage* input;
    const CBmpImage* output;
};

// The first pass makes the outputs differ from their inputs. Without it, the equality found on the
// second pass could be a leftover and would say nothing about activation.
TEST(WizardSteps, EveryActivationPassesTheStepThroughAndStepTenComputes) {
    CWizardRoad road(0);
    GenerationEngine& e = g_Engine;
    // The output of one row is the input of the next. The rows must stay in step order from 4,
    // because the loop below finds a step's row at index step - 4.
    const SStepImages images[] = {
        {4, &e.ridgeImage, &e.scratchImage},        {5, &e.scratchImage, &e.contactImage},
        {6, &e.contactImage, &e.pressureImage},     {7, &e.pressureImage, &e.distortionImage},
        {8, &e.distortionImage, &e.renderImage},    {9, &e.renderImage, &e.rotationImage},
        {10, &e.rotationImage, &e.backgroundImage},
    };
    // First pass: every step computed with values that change its image.
    road.GoTo(4);
    // Step 10 is left out because it computes as soon as it is activated. Steps 4 and 8 need no
    // move, since rendering at their initial positions already changes the image.
    for (int step = 4; step <= 9; ++step) {
        road.GoTo(step);
        CWizardPage& page = road.Page(step);
        if (step == 5)
            continue;  // no room for a shift at area 0
        if (step == 6)
            CWizardRoad::Move(page, CWizPage4::kIdLevel, 3);
        if (step == 7)
            CWizardRoad::Move(page, CWizPage7::kIdRotation, 10);
        if (step == 9)
            CWizardRoad::Move(page, CWizPage5::kIdRotation, 30);
        RunAction(page);
        // Proves that the step did some work, which the second pass then has to undo.
        EXPECT_FALSE(SamePixels(*images[step - 4].input, *images[step - 4].output)) << step;
    }
    // Back to step 4 and forward: each activation leaves output = input, and the view shows it.
    road.GoTo(10);
    // Returning to step 4 makes the loop below enter the later pages again in order, so that they
    // are activated with fresh input.
    road.GoTo(4);
    for (const SStepImages& s : images) {
        road.GoTo(s.step);
        CStaticBmpView& view = *road.Page(s.step).View();
        if (s.step == 9) {
            CBmpImage expected = *s.input;
            expected.WhiteOutMask(e.maskImage);  // the rotation step whites out the outside
            EXPECT_TRUE(SamePixels(expected, *s.output));
        } else if (s.step == 10) {
            EXPECT_FALSE(SamePixels(*s.input, *s.output));  // computed on activation
        } else {
            EXPECT_TRUE(SamePixels(*s.input, *s.output)) << s.step;
        }
        // The engine image may be right while the page still shows an old one, so the view is
        // checked as well.
        EXPECT_TRUE(SamePixels(*s.output, view.Image())) << s.step;
    }
    // Back from 10 to 9 drops step 9's rotation.
    road.GoTo(9);
    CWizardRoad::Move(road.Page(9), CWizPage5::kIdRotation, 30);
    RunAction(road.Page(9));
    // What step 9 yields when it passes its input through: the render image with the outside
    // whitened, and no rotation.
    CBmpImage passed = e.renderImage;
    passed.WhiteOutMask(e.maskImage);
    // The rotation has to be visible here, or the match after the way back from step 10 would
    // prove nothing.
    EXPECT_FALSE(SamePixels(passed, e.rotationImage));
    road.GoTo(10);
    road.GoTo(9);
    EXPECT_TRUE(SamePixels(passed, e.rotationImage));
}

// Follows renderPending on the two pages that render by themselves. A page is entered with a
// render pending; a timer tick or leaving the page carries it out while auto render is on, and
// leaving with auto render off drops it.
TEST(WizardSteps, AutoRenderPagesRenderOnTheirTimerAndStopItWhenLeft) {
    CWizardRoad road(0);
    struct Row {
        int step, render;
        const CBmpImage* input;
        const CBmpImage* output;
    } rows[] = {
        {4, CWizPage9::kIdRender, &g_Engine.ridgeImage, &g_Engine.scratchImage},
        {8, CWizPage3::kIdRender, &g_Engine.distortionImage, &g_Engine.renderImage},
    };
    for (const Row& r : rows) {
        road.GoTo(r.step);
        CWizardPage& page = road.Page(r.step);
        // Set-up rendered at once; the activation that followed passed the step through.
        EXPECT_TRUE(SamePixels(*r.input, *r.output)) << r.step;
        // The Render button is enabled as long as a render is pending, so it serves as the visible
        // sign of renderPending.
        EXPECT_TRUE(page.GetDlgItem(r.render)->isEnabled());
        EXPECT_TRUE(page.HasTimer(1));
        EXPECT_EQ(page.renderPending, 1);
        // Left before the first tick: the pending render is done on the way out.
        road.Press(PSBTN_NEXT);
        // The next page is showing by now, but the images compared are still those of the page
        // just left.
        EXPECT_FALSE(SamePixels(*r.input, *r.output)) << r.step;
        // Coming back activates the page again, which replaces the rendered output with a copy of
        // the input and leaves a new render pending.
        road.Press(PSBTN_BACK);
        EXPECT_TRUE(SamePixels(*r.input, *r.output)) << r.step;
        // Runs the event loop for up to 2000 ms, which lets the page's timer fire; a plain check
        // would block it.
        QTRY_VERIFY_WITH_TIMEOUT(!page.GetDlgItem(r.render)->isEnabled(), 2000);
        EXPECT_FALSE(SamePixels(*r.input, *r.output)) << r.step;
        EXPECT_EQ(page.renderPending, 0);
        road.Press(PSBTN_NEXT);
        EXPECT_FALSE(page.HasTimer(1)) << r.step;
        // Auto render off: a pending render is left when the page is left.
        road.Press(PSBTN_BACK);
        // The click turns automatic rendering off, and the render still pending from the
        // activation stays pending.
        page.Item<QCheckBox>(kIdAutoRender)->click();
        EXPECT_TRUE(page.GetDlgItem(r.render)->isEnabled());
        // Both scratch sliders start at 10, so 40 is a real change that asks for a render.
        CWizardRoad::Move(page, r.step == 4 ? CWizPage9::kIdScratches : CWizPage3::kIdScratches, 40);
        EXPECT_EQ(page.renderPending, 1);
        road.Press(PSBTN_NEXT);
        // The output is still the passed-through input, so leaving did not render.
        EXPECT_TRUE(SamePixels(*r.input, *r.output)) << r.step;
    }
}

TEST(WizardSteps, ContactEllipseEditsAndApply) {
    CWizardRoad road(0);
    road.GoTo(7, true);
    auto& page = road.Page<CWizPage7>(7);
    CStaticBmpViewEllipse& view = *page.EllipseView();
    // Calls through this interface stand in for the view's own notice after an edit, without mouse
    // events.
    IBmpViewHost& host = page;
    // Canvas 512 x 592: centre (256, 296), semi-axes 51.2 and 84.57.
    EXPECT_EQ(g_Engine.fxA, 512 * 0.1f);
    EXPECT_EQ(page.IsDlgButtonChecked(CWizPage7::kIdShowRegion), BST_CHECKED);

    page.OnBnClickedApply();
    EXPECT_EQ(page.IsDlgButtonChecked(CWizPage7::kIdShowRegion), BST_UNCHECKED);
    // An edit stores the ellipse and shows the region again.
    view.ellipseRect = RECT{200, 250, 301, 350};
    host.OnEllipseChanged(view);
    // The centre uses integer division: (200 + 301) / 2 gives 250. The semi-axis keeps its half:
    // 101 / 2 gives 50.5.
    EXPECT_EQ(g_Engine.fxX, 250.0f);
    EXPECT_EQ(g_Engine.fxY, 300.0f);
    EXPECT_EQ(g_Engine.fxA, 50.5f);
    EXPECT_EQ(g_Engine.fxB, 50.0f);
    EXPECT_EQ(page.IsDlgButtonChecked(CWizPage7::kIdShowRegion), BST_CHECKED);
    // A real drag of the right handle: the queued notice reaches the engine.
    page.OnBnClickedApply();
    // The handle sits at the middle of the right edge in image pixels; ImageToViewPoint then
    // converts the point in place to widget coordinates, which mouse events need.
    QPoint handle(view.ellipseRect.right, (view.ellipseRect.top + view.ellipseRect.bottom) / 2);
    view.ImageToViewPoint(handle);
    const QPoint to = handle + QPoint(15, 0);
    QTest::mousePress(&view, Qt::LeftButton, {}, handle);
    // Built by hand to state that the left button is held during the move, while the move itself
    // belongs to no button, as in a real drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view.mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    // Delivers the queued notice; without it the checks below would read the engine before the
    // edit arrived.
    CWizardRoad::Pump();
    // Compared through the view's own conversion, so the check holds at whatever scale the image
    // is shown.
    EXPECT_EQ(view.ellipseRect.right, view.ViewToImageX(to.x()));
    // Dragging the right handle leaves the left edge at 200, so the semi-axis is half the distance
    // from there.
    EXPECT_EQ(g_Engine.fxA, static_cast<float>(view.ellipseRect.right - 200) * 0.5f);
    EXPECT_GT(g_Engine.fxA, 50.5f);
    EXPECT_EQ(page.IsDlgButtonChecked(CWizPage7::kIdShowRegion), BST_CHECKED);
    // Puts the known ellipse back, because the checks below count on a centre of 250 and a
    // semi-axis of 50.5.
    view.ellipseRect = RECT{200, 250, 301, 350};
    host.OnEllipseChanged(view);
    // The elasticity slider changes only the elasticity.
    CWizardRoad::Move(page, CWizPage7::kIdRotation, 5);
    // The rotation slider has moved to 5, but the engine gets the angle on Apply, not on the move.
    EXPECT_EQ(g_Engine.distAngle, 0.0f);
    CWizardRoad::Move(page, CWizPage7::kIdElasticity, 100);
    EXPECT_EQ(g_Engine.elast, 2.5f);
    // A flattened ellipse never reaches the engine, and Apply still works.
    view.ellipseRect = RECT{250, 250, 250, 350};
    host.OnEllipseChanged(view);
    // The rectangle has no width, so the engine keeps the last accepted ellipse.
    EXPECT_EQ(g_Engine.fxA, 50.5f);
    EXPECT_NO_THROW(page.OnBnClickedApply());
    EXPECT_EQ(g_Engine.distRcX, 250.0f);
    // The ring is drawn while the box is ticked: yellow between the ellipses.
    page.CheckDlgButton(CWizPage7::kIdShowRegion, BST_CHECKED);
    CWizardRoad::Shot(*road.sheet, "step7-region");
    const QImage shot = view.grab().toImage();
    // With a semi-axis of 50.5 and elasticity 2.5 the ring runs from 50.5 to about 176 pixels from
    // the centre, so 60 lies inside it.
    QPoint ring(250 + 60, 300);  // past the contact ellipse, inside the ring of 3.5 times
    view.ImageToViewPoint(ring);
    const QColor c = shot.pixelColor(ring);
    // Grey has equal channels, so red and green clearly above blue can come only from the yellow
    // tint.
    EXPECT_GT(c.red(), c.blue() + 20);
    EXPECT_GT(c.green(), c.blue() + 20);
}

TEST(WizardSteps, RotationCentreFollowsAClickAndIsMarked) {
    CWizardRoad road(0);
    road.GoTo(9, true);
    auto& page = road.Page<CWizPage5>(9);
    CStaticBmpView& view = *page.View();
    // The default is the middle of the 512 x 592 canvas.
    EXPECT_EQ(page.rotationCenter, QPoint(256, 296));
    QPoint at(200, 250);
    view.ImageToViewPoint(at);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    CWizardRoad::Pump();
    // The click is converted back from the view because rounding between view and image pixels may
    // move it off (200, 250).
    const QPoint centre(view.ViewToImageX(at.x()), view.ViewToImageY(at.y()));
    EXPECT_EQ(page.rotationCenter, centre);
    CWizardRoad::Move(page, CWizPage5::kIdRotation, 30);
    page.SendCommand(CWizPage5::kIdApply);
    CWizardRoad::Shot(*road.sheet, "step9-rotated");
    // The engine holds the centre as a fraction of the canvas: 200 of 512 would be 0.390625.
    EXPECT_EQ(g_Engine.rotRcX, static_cast<float>(centre.x()) / 512.0f);
    EXPECT_EQ(g_Engine.rotRcY, static_cast<float>(centre.y()) / 592.0f);
    // The marker: a white disc with a blue rim.
    const QImage shot = view.grab().toImage();
    QPoint p = centre;
    view.ImageToViewPoint(p);
    EXPECT_EQ(shot.pixelColor(p), QColor(255, 255, 255));
    // Five view pixels from the middle falls on the rim. Blue has to exceed red by a margin, which
    // leaves room for smoothed edges.
    const QColor rim = shot.pixelColor(p + QPoint(5, 0));
    EXPECT_GT(rim.blue(), rim.red() + 60);
    // The centre survives leaving the page.
    road.GoTo(10);
    road.GoTo(9);
    EXPECT_EQ(page.rotationCenter, centre);
}

TEST(WizardSteps, StepTenDrawsANewBackgroundOnEachGenerate) {
    // The generators are loaded before the road is built, so that step 10 finds them and chooses
    // the first on activation.
    CWizardRoad::LoadBackgrounds();
    if (g_BackgroundGenerators.GetSize() == 0)
        GTEST_SKIP() << "no background model installed";
    CWizardRoad road(0);
    road.GoTo(10);
    // Activation has already computed a background; Generate must then produce a different one
    // from the same settings.
    const CBmpImage first = g_Engine.backgroundImage;
    road.Page(10).SendCommand(CWizPage10::kIdGenerate);
    EXPECT_FALSE(SamePixels(first, g_Engine.backgroundImage));
}

}  // namespace
