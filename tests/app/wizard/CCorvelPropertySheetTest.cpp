/*
 * Drives a wizard sheet of three stub pages through its button presses, and single-page sheets in
 * hidden and modal use. Each stub page counts its set-ups and activations and requests its buttons
 * from the current sheet when it becomes active. Button flags are queued rather than applied on
 * the spot, so the tests run the event loop before they check what a request has done.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include "app/wizard/CCorvelPropertySheet.h"

namespace {

constexpr DlgItem kItems[] = {
    {1074, CtlKind::Static, "Instruction", 7, 250, 286, 29, SS_SUNKEN},
};
constexpr DialogTemplate kStub{300, "Stub page", 300, 286, kItems, true};

// Counts its set-ups and activations and asks for its buttons as the wizard pages do.
class CStubPage : public CPropertyPage {
  public:
    explicit CStubPage(unsigned buttons) : CPropertyPage(kStub), flags(buttons) {}
    bool OnSetActive() override {
        ++activations;
        GetCurrentPropertySheet()->SetWizardButtons(flags);
        return CPropertyPage::OnSetActive();
    }
    int inits = 0;
    int activations = 0;
    unsigned flags;

  protected:
    bool OnInitDialog() override {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
};

struct SheetFixture : testing::Test {
    // Members are destroyed in reverse order, so the pages, declared before the sheet, outlive it.
    CStubPage first{PSWIZB_NEXT};
    CStubPage middle{PSWIZB_BACK | PSWIZB_NEXT};
    CStubPage last{PSWIZB_BACK | PSWIZB_FINISH};
    CCorvelPropertySheet sheet{0};
    void SetUp() override {
        for (CStubPage* p : {&first, &middle, &last})
            sheet.AddPage(p);
        sheet.Open();
        QCoreApplication::processEvents();
    }
    void Press(int button) {
        sheet.PressButton(button);
        QCoreApplication::processEvents();
        // A second round handles what the first may leave queued, such as the button request of a
        // page that has just become active.
        QCoreApplication::processEvents();
    }
};

TEST_F(SheetFixture, PagesAreSetUpOnFirstActivationAndActivatedInBothDirections) {
    EXPECT_EQ(GetCurrentPropertySheet(), &sheet);
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(middle.inits, 0);  // never shown, never set up
    EXPECT_EQ(last.inits, 0);
    Press(PSBTN_NEXT);
    Press(PSBTN_NEXT);
    Press(PSBTN_BACK);
    Press(PSBTN_BACK);
    Press(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(middle.inits, 1);
    EXPECT_EQ(last.inits, 1);
    // The path is 0, 1, 2, 1, 0, 1: Open() accounts for the first page's first activation, and the
    // middle page is reached three times.
    EXPECT_EQ(first.activations, 2);
    EXPECT_EQ(middle.activations, 3);
    EXPECT_EQ(last.activations, 1);
}

TEST_F(SheetFixture, ButtonFlagsArePostedAndFollowEachPage) {
    struct Case {
        unsigned flags;
        bool back, next, finishShown;
    };
    const Case cases[] = {
        {0, false, false, false},
        {PSWIZB_NEXT, false, true, false},
        {PSWIZB_BACK | PSWIZB_NEXT, true, true, false},
        {PSWIZB_BACK | PSWIZB_FINISH, true, false, true},
    };
    for (const Case& c : cases) {
        sheet.SetWizardButtons(c.flags);
        // Nothing changes before the request is handled.
        sheet.SetWizardButtons(c.flags == 0 ? PSWIZB_NEXT : 0);
        // Three requests are queued together and the last one wins; the second asks for something
        // else, so that stopping at it would show.
        sheet.SetWizardButtons(c.flags);
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.WizardButtons(), c.flags);
        EXPECT_EQ(sheet.BackButton()->isEnabled(), c.back) << c.flags;
        // Either disabling or hiding Next satisfies the cases where it is off, so the check does
        // not depend on which the sheet does.
        EXPECT_EQ(sheet.NextButton()->isEnabled() && sheet.NextButton()->isVisible(), c.next) << c.flags;
        EXPECT_EQ(sheet.FinishButton()->isVisible(), c.finishShown) << c.flags;
    }
    sheet.SetWizardButtons(PSWIZB_BACK);
    EXPECT_NE(sheet.WizardButtons(), PSWIZB_BACK);  // posted, not sent
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK);
    // A disabled Next is not pressed.
    Press(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
}

TEST_F(SheetFixture, LockedSheetIgnoresCancelEscapeAndClose) {
    sheet.DisableCloseAndCancel();
    EXPECT_FALSE(sheet.CancelButton()->isEnabled());
    // Escape, closing the window, a requested Cancel and a click on the button are four ways out,
    // and the lock has to stop each of them; a result of 0 means the sheet has not ended.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.close();
    Press(PSBTN_CANCEL);
    sheet.CancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.Result(), 0);
    sheet.EnableCloseAndCancel();
    EXPECT_TRUE(sheet.CancelButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.Result(), IDCANCEL);
    EXPECT_EQ(GetCurrentPropertySheet(), nullptr);
}

TEST_F(SheetFixture, FinishEndsWithItsCode) {
    Press(PSBTN_NEXT);
    Press(PSBTN_NEXT);
    // Only the third page asks for Finish, so the sheet must have got there before the press means
    // anything.
    ASSERT_EQ(sheet.GetActiveIndex(), 2);
    Press(PSBTN_FINISH);
    EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
}

TEST(CCorvelPropertySheet, HiddenModeIgnoresEveryRequest) {
    CStubPage page(PSWIZB_NEXT);
    // A nonzero argument puts the sheet in hidden mode and is kept as its value; the fixture
    // passes 0.
    CCorvelPropertySheet sheet(7);
    EXPECT_TRUE(sheet.hiddenMode);
    EXPECT_EQ(sheet.hiddenModeValue, 7);
    sheet.AddPage(&page);
    sheet.Open();
    QCoreApplication::processEvents();
    EXPECT_EQ(page.inits, 0);  // no initialisation at all
    const unsigned before = sheet.WizardButtons();
    sheet.SetWizardButtons(0);
    sheet.DisableCloseAndCancel();
    sheet.PressButton(PSBTN_CANCEL);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.WizardButtons(), before);
    EXPECT_FALSE(sheet.CloseLocked());
    EXPECT_EQ(sheet.Result(), 0);
    sheet.hide();
}

TEST(CCorvelPropertySheet, DoModalIsTheCurrentSheetOnlyWhileItRuns) {
    CStubPage page(PSWIZB_FINISH);
    CCorvelPropertySheet sheet(0);
    sheet.AddPage(&page);
    CCorvelPropertySheet* seen = nullptr;
    // DoModal() blocks, so the check is queued first and runs in its event loop; pressing Finish
    // there is what lets DoModal() return.
    PostCall(nullptr, [&] {
        seen = GetCurrentPropertySheet();
        sheet.PressButton(PSBTN_FINISH);
    });
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    EXPECT_EQ(seen, &sheet);
    EXPECT_EQ(GetCurrentPropertySheet(), nullptr);
    EXPECT_EQ(sheet.previousForeground, nullptr);
}

}  // namespace
