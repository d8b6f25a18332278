/*
 * Drives the dialog controls, which wrap Qt widgets behind a Windows-style interface, through a
 * sample dialog and small templates. The central rule is that a change made by the program stays
 * silent while one made by the user notifies; counters in the fixture and the dialog record this.
 * Further tests cover focus changes, scroll codes, spin steps, mnemonics, sorted lists and slider
 * ticks. User input is simulated with key events and widget actions, so the fixture first waits
 * for its window to become active.
 */
#include "SampleDialog.h"

#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>
#include <QTest>

#include <functional>

namespace {

class ControlsTest : public ::testing::Test {
  protected:
    // Members are initialised in the order of their declaration, so this must stay above dlg: a
    // widget cannot be built without an application object.
    QApplication& app = QtTestApp();  // before any widget

    void SetUp() override {
        dlg.OnClicked(kPoresCheck, [this] { ++clicks; });
        dlg.OnSelChange(kAreaCombo, [this] { ++selChanges; });
        dlg.OnEditChange(kCountEdit, [this] { ++editChanges; });
        dlg.Create();
        dlg.ShowWindow(true);
        dlg.activateWindow();
        // Focus changes and typed keys depend on an active window, and activation arrives
        // asynchronously.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    // The sum of every kind of notification, so a silent action is checked against all of them at
    // once.
    int Notifications() const { return clicks + selChanges + editChanges + dlg.hScrolls + dlg.vScrolls; }

    CSampleDlg dlg;
    int clicks = 0;
    int selChanges = 0;
    int editChanges = 0;
};

struct ActionCase {
    const char* name;
    std::function<void(CSampleDlg&)> act;
    bool notifies;
};

TEST_F(ControlsTest, OnlyUserActionsNotify) {
    const ActionCase cases[] = {
        {"slider SetPos", [](CSampleDlg& d) { d.Item<CSliderCtrl>(kLevelSlider)->SetPos(7); }, false},
        {"slider SetRange clamps",
         [](CSampleDlg& d) {
             // Position 9 lies outside the new range 0 to 5, so SetRange has to move the slider
             // itself, and that move must stay silent too.
             d.Item<CSliderCtrl>(kLevelSlider)->SetPos(9);
             d.Item<CSliderCtrl>(kLevelSlider)->SetRange(0, 5);
         },
         false},
        {"combo SetCurSel", [](CSampleDlg& d) { d.Item<CComboBox>(kAreaCombo)->SetCurSel(1); }, false},
        {"combo AddString into empty",
         [](CSampleDlg& d) {
             auto* c = d.Item<CComboBox>(kAreaCombo);
             // Qt selects the first item added to an empty combo box and signals a change; that
             // change is not the user's.
             c->ResetContent();
             c->AddString("Only");
         },
         false},
        {"check SetCheck", [](CSampleDlg& d) { d.CheckDlgButton(kPoresCheck, BST_UNCHECKED); }, false},
        {"edit text", [](CSampleDlg& d) { d.SetDlgItemInt(kCountEdit, 42); }, false},
        {"data exchange", [](CSampleDlg& d) { d.UpdateData(false); }, false},
        {"spin SetPos32", [](CSampleDlg& d) { d.Item<CSpinButtonCtrl>(kCountSpin)->SetPos32(5); }, false},
        {"slider user step",
         [](CSampleDlg& d) {
             d.Item<CSliderCtrl>(kLevelSlider)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
         },
         true},
        {"slider key",
         [](CSampleDlg& d) { QTest::keyClick(d.Item<CSliderCtrl>(kDepthSlider), Qt::Key_Down); }, true},
        {"combo user choice",
         [](CSampleDlg& d) {
             auto* c = d.Item<CComboBox>(kAreaCombo);
             // An earlier case left a single entry, so the list is refilled. From index 2 the Up
             // key has an entry to move to.
             c->ResetContent();
             for (const char* text : {"Small", "Medium", "Large"})
                 c->AddString(text);
             c->SetCurSel(2);
             c->setFocus();
             QTest::keyClick(c, Qt::Key_Up);
         },
         true},
        {"check click", [](CSampleDlg& d) { d.Item<CCheckBox>(kPoresCheck)->click(); }, true},
        {"edit typing",
         [](CSampleDlg& d) {
             d.GotoDlgCtrl(kCountEdit);
             QTest::keyClicks(d.Item<CEdit>(kCountEdit), "7");
         },
         true},
        {"spin arrow", [](CSampleDlg& d) { d.Item<CSpinButtonCtrl>(kCountSpin)->Step(+1); }, true},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.UpdateData(false);
        // Cleared after the data exchange, so that just the action itself is counted.
        clicks = selChanges = editChanges = dlg.hScrolls = dlg.vScrolls = 0;
        c.act(dlg);
        if (c.notifies) {
            // At least one, not exactly one: a single slider step, for instance, sends its own
            // code and then TB_ENDTRACK.
            EXPECT_GE(Notifications(), 1);
        } else {
            EXPECT_EQ(Notifications(), 0);
        }
    }
}

TEST_F(ControlsTest, LeavingAnEditNotifiesUnlessAPopupOpens) {
    int killed = 0;
    dlg.OnKillFocus(kRatioEdit, [&] { ++killed; });
    dlg.GotoDlgCtrl(kRatioEdit);
    // A focus loss with the popup reason, as when a context menu opens, is sent by hand and must
    // not count as leaving the edit. The move to kNameEdit below is a real one and does.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QApplication::sendEvent(dlg.GetDlgItem(kRatioEdit), &popup);
    EXPECT_EQ(killed, 0);
    dlg.GotoDlgCtrl(kNameEdit);
    EXPECT_EQ(killed, 1);
}

TEST_F(ControlsTest, SliderCodesFollowTheAction) {
    auto* slider = dlg.Item<CSliderCtrl>(kLevelSlider);
    slider->SetPos(5);
    std::vector<int> codes;
    // Takes the place of the slider's previous handler, so the codes land in the vector in the
    // order they are sent.
    slider->onScroll = [&](CSliderCtrl*, int code) { codes.push_back(code); };
    slider->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(codes, (std::vector<int>{TB_PAGEUP, TB_ENDTRACK}));
    codes.clear();
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(codes, (std::vector<int>{TB_BOTTOM, TB_ENDTRACK}));
    EXPECT_EQ(slider->GetPos(), 10);
}

TEST_F(ControlsTest, VerticalSliderHasItsMinimumAtTheTop) {
    auto* slider = dlg.Item<CSliderCtrl>(kDepthSlider);
    ASSERT_TRUE(slider->IsVertical());
    // Rows that change when the position leaves the minimum lie where the handle is.
    auto changedRowsMean = [&](int from, int to) {
        // Photographs the slider at both positions and averages the numbers of the rows that
        // differ, which gives the handle's height in the picture without knowing how the style
        // draws it. Equal pictures give -1.
        slider->SetPos(from);
        const QImage a = slider->grab().toImage();
        slider->SetPos(to);
        const QImage b = slider->grab().toImage();
        double sum = 0;
        int rows = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) != b.pixel(x, y)) {
                    sum += y;
                    ++rows;
                    // One differing pixel is enough; leaving here counts each row once.
                    break;
                }
            }
        }
        return rows ? sum / rows : -1.0;
    };
    const double nearMinimum = changedRowsMean(0, 10);
    ASSERT_GE(nearMinimum, 0);
    EXPECT_LT(nearMinimum, slider->height() / 2.0);
    // The move from 100 to 90 changes rows near the maximum, which must lie in the lower half.
    EXPECT_GT(changedRowsMean(100, 90), slider->height() / 2.0);
    // Up moves towards the minimum, Down away from it, as the system's trackbars do.
    slider->SetPos(50);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_EQ(slider->GetPos(), 49);
    EXPECT_EQ(dlg.lastCode, TB_ENDTRACK);
    // The exact count also shows that all the SetPos calls above stayed silent.
    EXPECT_EQ(dlg.vScrolls, 2);  // TB_LINEUP, then TB_ENDTRACK
    QTest::keyClick(slider, Qt::Key_PageDown);
    // A page is 20 here: 49 + 20 = 69.
    EXPECT_EQ(slider->GetPos(), 69);
    EXPECT_EQ(dlg.hScrolls, 0);
}

TEST_F(ControlsTest, SpinStepsTheBuddysNumberWithinItsRange) {
    auto* spin = dlg.Item<CSpinButtonCtrl>(kCountSpin);
    auto* edit = dlg.Item<CEdit>(kCountEdit);
    ASSERT_EQ(spin->GetBuddy(), edit);
    spin->SetRange32(0, 256);
    // With steps of 4 the text goes from 250 to 254, then to 256 because 258 exceeds the range,
    // and Down in the edit brings it to 252.
    spin->SetStep(4);
    edit->setText("250");
    spin->Step(+1);
    EXPECT_EQ(edit->text(), "254");
    spin->Step(+1);
    EXPECT_EQ(edit->text(), "256");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "252");
    // One for each of the three steps, including the one cut short at 256; setText added none.
    EXPECT_EQ(editChanges, 3);
}

TEST_F(ControlsTest, StaticMnemonicFocusesTheNextControl) {
    // "&Number of fingers:" -> the count edit; the label shows no '&' of its own.
    CStatic* label = nullptr;
    // The label is found by its text, and the cast passes over children of other kinds.
    for (QWidget* child : dlg.findChildren<QWidget*>()) {
        auto* s = dynamic_cast<CStatic*>(child);
        if (s && s->GetWindowText() == "&Number of fingers:")
            label = s;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->buddy(), dlg.GetDlgItem(kCountEdit));
    EXPECT_EQ(label->text(), "&Number of fingers:");  // shown with the mnemonic underlined
    EXPECT_EQ(dlg.Item<CStatic>(kAreaLabel)->text(), "Acquisition area:");
    // A single & marks a mnemonic and goes away, while && stands for one literal &.
    EXPECT_EQ(StripMnemonic("Over&write && more"), "Overwrite & more");
}

constexpr DlgItem kListItems[] = {
    {1, CtlKind::ListBox, "", 7, 7, 80, 60, LBS_SORT},
    {2, CtlKind::ComboBox, "", 90, 7, 80, 60, CBS_SORT},
    {3, CtlKind::ListBox, "", 7, 70, 80, 60},
    {4, CtlKind::Edit, "", 90, 30, 80, 40, ES_MULTILINE | ES_READONLY},
};
constexpr DialogTemplate kListTemplate{901, "Lists", 180, 140, kListItems};

TEST(SortedLists, ItemsGoToTheirPlaceIgnoringCase) {
    QtTestApp();
    CDialog dlg(kListTemplate);
    dlg.Create();
    auto* sorted = dlg.Item<CListBox>(1);
    auto* combo = dlg.Item<CComboBox>(2);
    auto* plain = dlg.Item<CListBox>(3);
    // Each pair holds a text and the index it must land on in the sorted lists. Uniform goes to 2,
    // behind gaussian and Pareto. The last text, pareto, equals Pareto when case is ignored and
    // goes behind it, to 3, after Arch, gaussian and Pareto.
    const std::vector<std::pair<const char*, int>> adds = {
        {"Pareto", 0}, {"gaussian", 0}, {"Uniform", 2}, {"Arch", 0}, {"pareto", 3}};
    for (const auto& [text, index] : adds) {
        EXPECT_EQ(sorted->AddString(text), index) << text;
        EXPECT_EQ(combo->AddString(text), index) << text;
        plain->AddString(text);
    }
    QStringList order;
    for (int i = 0; i < sorted->GetCount(); ++i)
        order << sorted->GetText(i);
    EXPECT_EQ(order, (QStringList{"Arch", "gaussian", "Pareto", "pareto", "Uniform"}));
    EXPECT_EQ(combo->GetLBText(4), "Uniform");
    EXPECT_EQ(plain->GetText(0), "Pareto");  // unsorted lists keep the adding order

    // A multi-line read-only edit takes and gives whole texts.
    ASSERT_NE(dlg.Item<CMultiLineEdit>(4), nullptr);
    dlg.SetDlgItemText(4, "First line\nsecond line");
    EXPECT_EQ(dlg.GetDlgItemText(4), "First line\nsecond line");
    EXPECT_TRUE(dlg.Item<CMultiLineEdit>(4)->isReadOnly());
}

TEST(SliderTicks, TickFrequencyShowsTicksOnlyWhereTheTemplateAllowsThem) {
    QtTestApp();
    constexpr DlgItem items[] = {
        {1, CtlKind::Slider, "", 0, 0, 100, 20, 0},
        {2, CtlKind::Slider, "", 0, 20, 100, 20, TBS_AUTOTICKS | TBS_TOP},
        {3, CtlKind::Slider, "", 0, 40, 100, 20, TBS_NOTICKS},
    };
    const DialogTemplate tpl{0, "", 100, 60, items};
    QWidget parent;
    std::map<int, QWidget*> controls;
    // Builds the controls straight into a bare widget, without a dialog, and files them in the map
    // by id.
    BuildControls(&parent, tpl, controls);
    const QSlider::TickPosition expected[] = {QSlider::TicksBelow, QSlider::TicksAbove, QSlider::NoTicks};
    for (int id = 1; id <= 3; ++id) {
        auto* slider = static_cast<CSliderCtrl*>(controls.at(id));
        // Setting a frequency must not bring ticks to slider 3, whose style forbids them, although
        // it stores the interval of 10 like the others.
        slider->SetTicFreq(10);
        EXPECT_EQ(slider->tickPosition(), expected[id - 1]) << "slider " << id;
        EXPECT_EQ(slider->tickInterval(), 10) << "slider " << id;
    }
}

}  // namespace
