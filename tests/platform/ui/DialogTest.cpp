/*
 * Exercises the dialog layer on real Qt windows, from the scaling of template units to layout,
 * keyboard commands, modal runs, timers, posted calls, exceptions and child panels. Most tests
 * create a dialog, bind handlers to control ids, send keys or clicks, then check what ran and
 * whether the window is still open. Message boxes go to the fixture's script, so the tests can
 * count and read them. Timers and posted calls need the event loop, so those tests pump or wait
 * before checking.
 */
#include "SampleDialog.h"

#include "platform/ui/ScriptedDialogs.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A rectangle in dialog units and the pixel rectangle it must become.
struct DluCase {
    int x, y, cx, cy;
    QRect pixels;
};

// A unit is 1.5 pixels wide and 1.625 high. Left and right are rounded separately and the width is
// their difference: x = 1, cx = 1 gives edges 1.5 -> 2 and 3, so the width is 1, where rounding
// 1.5 by itself would give 2.
TEST(DialogUnits, EachEdgeIsScaledAndRoundedHalfAway) {
    const DluCase cases[] = {
        {7, 7, 158, 14, QRect(11, 11, 237, 23)},  // 10.5 -> 11, 247.5 -> 248; 11.375, 34.125
        {0, 0, 300, 286, QRect(0, 0, 450, 465)},  // a wizard page
        {0, 0, 180, 220, QRect(0, 0, 270, 358)},  // a view
        {0, 0, 76, 59, QRect(0, 0, 114, 96)},     // the density preview
        {1, 1, 1, 1, QRect(2, 2, 1, 1)},          // 1.5 -> 2, 3; 1.625 -> 2, 3.25 -> 3
        {-2, 0, 4, 8, QRect(-3, 0, 6, 13)},       // -3 and 3: half away from zero both ways
    };
    for (const DluCase& c : cases) {
        EXPECT_EQ(DluToPixels(c.x, c.y, c.cx, c.cy), c.pixels)
            << c.x << "," << c.y << " " << c.cx << "x" << c.cy;
    }
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override { QtTestApp(); }
    CScriptedDialogs script;
};

TEST_F(DialogTest, ShownDialogHasTheTemplatesSizes) {
    CSampleDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QImage shot = dlg.grab().toImage();
    EXPECT_EQ(shot.size(), QSize(300, 325));  // 200 x 200 dialog units
    // From 88, 180, 50 x 14 units: the top is 292.5 -> 293 and the bottom 194 * 1.625 = 315.25 ->
    // 315, hence a height of 22.
    EXPECT_EQ(dlg.ItemRect(IDOK), QRect(132, 293, 75, 22));
    EXPECT_EQ(dlg.ItemRect(kDepthSlider), DluToPixels(166, 108, 20, 60));
    // A drop-down list keeps its width; its template height is that of the dropped list.
    EXPECT_EQ(dlg.ItemRect(kAreaCombo), QRect(134, 140, 144, kComboClosedHeight));
    EXPECT_EQ(dlg.windowTitle(), "Sample settings");
    // Something is drawn where the OK button stands and nothing on the empty right margin.
    const QRect ok = dlg.ItemRect(IDOK);
    // The controls end at x = 290 and y = 315, so this pixel shows bare background.
    const QRgb background = shot.pixel(297, 320);
    int differing = 0;
    for (int y = ok.top(); y <= ok.bottom(); ++y)
        for (int x = ok.left(); x <= ok.right(); ++x)
            differing += shot.pixel(x, y) != background;
    // A tenth of the button's area is a loose bound that leaves room for different widget styles.
    EXPECT_GT(differing, ok.width() * ok.height() / 10);
}

TEST_F(DialogTest, KeysAndCloseBoxRunTheCommands) {
    CSampleDlg dlg;
    dlg.Create();
    dlg.ShowWindow(true);
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));

    // Enter: the default button, OnOK; a failed check keeps the window open.
    dlg.Item<CEdit>(kCountEdit)->setText("0");
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(script.MessageTexts(), QStringList{"Enter an integer between 1 and 1000."});

    // Enter on a focused push button is that button's command.
    int advanced = 0;
    dlg.OnClicked(kAdvancedButton, [&] { ++advanced; });
    dlg.GotoDlgCtrl(kAdvancedButton);
    QTest::keyClick(dlg.GetDlgItem(kAdvancedButton), Qt::Key_Return);
    EXPECT_EQ(advanced, 1);
    // The count edit still holds "0", so a stray OnOK would have added a second prompt.
    EXPECT_EQ(script.MessageBoxes().size(), 1u);

    // Escape: IDCANCEL; a handler bound to the id replaces OnCancel.
    int cancels = 0;
    dlg.OnClicked(IDCANCEL, [&] { ++cancels; });
    // Escape and the close box both end in the IDCANCEL handler, hence two calls. The handler does
    // not end the dialog, so it stays open.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.close();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(dlg.isVisible());

    // A null handler removes the binding, and OnCancel closes the dialog again.
    dlg.OnClicked(IDCANCEL, nullptr);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDCANCEL);
}

TEST_F(DialogTest, ModalRunEndsWithTheButtonsCodeAndStartsAfreshEachTime) {
    CSampleDlg dlg;
    // DoModal blocks, so the input is posted beforehand and runs once the modal loop is going. The
    // inner lambda copies count and button because the parameters are gone by then.
    auto typeAndPress = [&](const char* count, int button) {
        dlg.Post([&dlg, count, button] {
            dlg.SetDlgItemText(kCountEdit, count);
            dlg.Item<CPushButton>(button)->click();
        });
    };
    typeAndPress("77", IDOK);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.count, 77);

    typeAndPress("88", IDCANCEL);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // Cancel skips the read-back, so 88 is dropped and the value of the first run stays.
    EXPECT_EQ(dlg.count, 77);
    EXPECT_EQ(dlg.initCount, 2);
    // The second run has a fresh combo, filled once.
    EXPECT_EQ(dlg.Item<CComboBox>(kAreaCombo)->GetCount(), 3);
}

// Ends itself while it is being set up.
class CEndsAtInitDlg : public CDialog {
  public:
    CEndsAtInitDlg() : CDialog(kSampleTemplate) {}

  protected:
    bool OnInitDialog() override {
        EndDialog(IDABORT);
        return true;
    }
};

// If the early EndDialog were lost, DoModal would wait for input that never comes.
TEST_F(DialogTest, EndingDuringSetUpReturnsAtOnce) {
    CEndsAtInitDlg dlg;
    EXPECT_EQ(dlg.DoModal(), IDABORT);
    EXPECT_FALSE(dlg.isVisible());
}

// Records what its timer and handlers did.
class CTimerDlg : public CDialog {
  public:
    CTimerDlg() : CDialog(kSampleTemplate) {}
    std::vector<int> ticks;

  protected:
    // Timer 12388 kills itself inside its own tick and so fires once; other ids repeat until the
    // test kills them.
    void OnTimer(int id) override {
        ticks.push_back(id);
        if (id == 12388)
            KillTimer(12388);
    }
};

TEST_F(DialogTest, TimersTickByIdUntilKilled) {
    CTimerDlg dlg;
    dlg.Create();
    dlg.SetTimer(12388, 5);
    dlg.SetTimer(1, 5);
    EXPECT_TRUE(dlg.HasTimer(1));
    QTRY_VERIFY_WITH_TIMEOUT(std::count(dlg.ticks.begin(), dlg.ticks.end(), 1) >= 2, 5000);
    dlg.KillTimer(1);
    EXPECT_FALSE(dlg.HasTimer(1));
    EXPECT_FALSE(dlg.HasTimer(12388));
    EXPECT_EQ(std::count(dlg.ticks.begin(), dlg.ticks.end(), 12388), 1);
    const size_t seen = dlg.ticks.size();
    // 30 ms covers six periods of 5 ms, so a timer that survived KillTimer would show up as extra
    // ticks.
    QTest::qWait(30);
    EXPECT_EQ(dlg.ticks.size(), seen);
}

TEST_F(DialogTest, PostedCallsRunAfterTheCurrentHandlerInPostingOrder) {
    CSampleDlg dlg;
    dlg.Create();
    std::vector<std::string> order;
    dlg.OnClicked(kAdvancedButton, [&] {
        dlg.Post([&] { order.push_back("first post"); });
        dlg.Post([&] { order.push_back("second post"); });
        order.push_back("handler end");
    });
    dlg.Item<CPushButton>(kAdvancedButton)->click();
    // click() runs the handler synchronously, but the posted calls wait until messages are pumped.
    EXPECT_EQ(order, std::vector<std::string>{"handler end"});
    PumpWaitingMessages();
    EXPECT_EQ(order, (std::vector<std::string>{"handler end", "first post", "second post"}));

    // A call posted to a window that is gone never runs.
    bool ran = false;
    {
        CSampleDlg gone;
        gone.Post([&] { ran = true; });
    }
    PumpWaitingMessages();
    EXPECT_FALSE(ran);
}

TEST_F(DialogTest, HandlerExceptionsAreReportedAndTheDialogGoesOn) {
    CSampleDlg dlg;
    dlg.Create();
    dlg.OnClicked(kAdvancedButton, [] { throw std::runtime_error("Cannot open the file"); });
    // CUserException ends the handler silently, which is why two throwing clicks leave one message
    // box.
    dlg.OnClicked(kPoresCheck, [] { throw CUserException(); });
    dlg.Item<CPushButton>(kAdvancedButton)->click();
    dlg.Item<CCheckBox>(kPoresCheck)->click();
    ASSERT_EQ(script.MessageBoxes().size(), 1u);
    EXPECT_EQ(script.MessageBoxes()[0].text, "Cannot open the file");
    EXPECT_EQ(script.MessageBoxes()[0].flags, MB_ICONERROR);
    // The wait cursor is balanced when work throws.
    RunGuarded([] {
        // The destructor restores the cursor during stack unwinding, before the exception is
        // reported.
        CWaitCursor wait;
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
        throw std::bad_alloc();
    });
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(script.MessageTexts().back(), "Out of memory.");
}

TEST_F(DialogTest, ChildPanelLeavesKeysToItsParent) {
    CSampleDlg parent;
    parent.Create();
    parent.ShowWindow(true);
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    // Declared after parent so that it is destroyed first; a QWidget deletes its remaining
    // children, which must not happen to an object on the stack.
    CSampleDlg panel;
    panel.CreateChild(&parent, QPoint(10, 20));
    panel.ShowWindow(true);
    EXPECT_FALSE(panel.isWindow());
    EXPECT_EQ(panel.geometry(), QRect(10, 20, 300, 325));
    int parentCancels = 0;
    parent.OnClicked(IDCANCEL, [&] { ++parentCancels; });
    panel.GotoDlgCtrl(kNameEdit);
    // The key goes to an edit inside the panel, yet the parent's IDCANCEL handler must run and the
    // panel must stay.
    QTest::keyClick(panel.GetDlgItem(kNameEdit), Qt::Key_Escape);
    EXPECT_EQ(parentCancels, 1);
    EXPECT_TRUE(panel.isVisible());
}

}  // namespace
