#include <gtest/gtest.h>

#include <QPushButton>

#include "app/wizard/CWizardPage.h"
#include "platform/ui/DataExchange.h"
#include "tests/app/wizard/WizardFixture.h"

namespace {

constexpr int kIdRender = 1114;
constexpr int kIdSlider = 1095;

constexpr DlgItem kItems[] = {
    {kIdSlider, CtlKind::Slider, "", 7, 30, 80, 15},
    {kIdAutoRender, CtlKind::CheckBox, "&Auto render", 7, 180, 91, 10},
    {kIdViewFullSize, CtlKind::CheckBox, "&View full size", 7, 200, 91, 10},
    {kIdViewMinutiae, CtlKind::CheckBox, "View minutiae", 7, 214, 91, 10},
    {kIdView, CtlKind::Custom, "CStaticBmpView", 113, 7, 180, 220, SS_NOTIFY},
    {kIdRender, CtlKind::PushButton, "&Render", 113, 232, 75, 14},
    {kIdViewOriginalRender, CtlKind::PushButton, "View &original", 218, 232, 75, 14},
};
constexpr DialogTemplate kTemplate{309, "Step 4 - Permanent scratches", kPageWidth, kPageHeight, kItems,
                                   true};

// A rendering page as steps 4 and 8 are written on the base; its step paints the image grey
// with the slider's value, and its pass-through paints it white.
class CRenderPage : public CWizardPage {
  public:
    CRenderPage() : CWizardPage(kTemplate, {.step = 4, .maskOverlay = true, .zoom = true}) {
        EnableAutoRender(kIdAutoRender, kIdRender, kIdViewOriginalRender);
        image.Create(8, 8, 255);
    }
    bool OnSetActive() override {
        SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        RunPassThrough();
        return CWizardPage::OnSetActive();
    }
    void Tick() { OnTimer(1); }
    int renders = 0;
    int passes = 0;
    int written = -1;
    CBmpImage image;

  protected:
    bool OnInitDialog() override {
        CWizardPage::OnInitDialog();
        AutoRenderAtSetUp();
        return true;
    }
    void DoDataExchange(CDataExchange& dx) override { CWizardPage::DoDataExchange(dx); }
    CMinutiaeTemplate* EngineTemplate() override { return &Engine().extractedTemplate; }
    void WriteControls() override { written = Item<CSliderCtrl>(kIdSlider)->GetPos(); }
    void RunStep(bool skip) override {
        ++(skip ? passes : renders);
        image.Create(8, 8, skip ? 255 : static_cast<uint8_t>(written));
    }
    const CBmpImage* StepImage() override { return &image; }
    void OnHScroll(CSliderCtrl*, int) override { MarkRenderPending(); }
};

TEST(CWizardPage, AutoRenderRendersOnPendingTicksOnlyWhileActive) {
    CRenderPage page;  // outlives the sheet
    CWizardFixture w(0);
    w.sheet->AddPage(&page);
    w.Press(PSBTN_NEXT);
    w.Press(PSBTN_NEXT);
    w.page2->progressHook = [&](int) { w.page2->stopRequested = true; };
    w.page2->SendCommand(CWizPage2::kIdStart);
    CWizardFixture::Pump();
    w.Press(PSBTN_NEXT);
    ASSERT_EQ(w.sheet->GetActivePage(), &page);
    // Set-up renders once (the box is on); activation passes through and leaves a render pending.
    EXPECT_EQ(page.IsDlgButtonChecked(kIdAutoRender), BST_CHECKED);
    EXPECT_EQ(page.renders, 1);
    EXPECT_EQ(page.passes, 1);
    EXPECT_EQ(page.View()->GetPixel(0, 0), 255);
    EXPECT_TRUE(page.GetDlgItem(kIdRender)->isEnabled());
    EXPECT_TRUE(page.HasTimer(1));
    EXPECT_EQ(page.renderPending, 1);
    page.Item<CSliderCtrl>(kIdSlider)->setValue(40);
    page.Tick();
    EXPECT_EQ(page.renders, 2);
    EXPECT_EQ(page.View()->GetPixel(0, 0), 40);
    EXPECT_EQ(page.renderPending, 0);
    EXPECT_FALSE(page.GetDlgItem(kIdRender)->isEnabled());
    page.Tick();  // nothing pending
    EXPECT_EQ(page.renders, 2);
    // "View original" shows the pass-through and offers Render again.
    page.SendCommand(kIdViewOriginalRender);
    EXPECT_EQ(page.View()->GetPixel(0, 0), 255);
    EXPECT_TRUE(page.GetDlgItem(kIdRender)->isEnabled());
    // Auto render off: a pending render waits for the button.
    page.Item<CCheckBox>(kIdAutoRender)->click();
    EXPECT_EQ(page.autoRender, 0);
    page.Item<CSliderCtrl>(kIdSlider)->setValue(60);
    page.Tick();
    EXPECT_EQ(page.renders, 2);
    page.SendCommand(kIdRender);
    EXPECT_EQ(page.renders, 3);
    EXPECT_EQ(page.View()->GetPixel(0, 0), 60);
    // Back on: renders at once.
    page.Item<CCheckBox>(kIdAutoRender)->click();
    EXPECT_EQ(page.renders, 4);
    EXPECT_FALSE(page.GetDlgItem(kIdRender)->isEnabled());
    // Leaving stops the timer; returning starts it with a render pending.
    w.Press(PSBTN_BACK);
    EXPECT_FALSE(page.HasTimer(1));
    w.page2->SendCommand(CWizPage2::kIdStart);  // step 3 asks for a new pattern
    CWizardFixture::Pump();
    w.Press(PSBTN_NEXT);
    EXPECT_TRUE(page.HasTimer(1));
    EXPECT_EQ(page.passes, 3);
    EXPECT_EQ(page.renderPending, 1);
}

TEST(CWizardPage, ViewOptionsSetTheCropAndTheTemplate) {
    CWizardFixture w(0);
    w.Press(PSBTN_NEXT);
    w.Press(PSBTN_NEXT);
    CWizPage2& p = *w.page2;
    const int bandsBefore = [&] {
        int flips = 0;
        for (int r = 1; r < p.previewHeight; ++r)
            flips += p.Preview()->GetPixel(r, 0) != p.Preview()->GetPixel(r - 1, 0);
        return flips;
    }();
    p.Item<CCheckBox>(kIdViewFullSize)->click();
    EXPECT_EQ(p.View()->displayCropX, 0);
    EXPECT_EQ(p.View()->displayCropY, 0);
    // The bands follow the new scale: 512 canvas pixels over 270 view pixels make them thinner.
    int flips = 0;
    for (int r = 1; r < p.previewHeight; ++r)
        flips += p.Preview()->GetPixel(r, 0) != p.Preview()->GetPixel(r - 1, 0);
    EXPECT_GT(flips, bandsBefore);
    p.Item<CCheckBox>(kIdViewFullSize)->click();
    EXPECT_EQ(p.View()->displayCropX, 128);
    p.Item<CCheckBox>(kIdViewMinutiae)->click();
    EXPECT_EQ(p.View()->overlayTemplate, nullptr);
    p.Item<CCheckBox>(kIdViewMinutiae)->click();
    EXPECT_EQ(p.View()->overlayTemplate, &g_Engine.extractedTemplate);
}

}  // namespace
