/*
 * Drives a live sample dialog through UpdateData in both directions: false copies members into
 * controls, true reads the controls back and validates them. The fixture shows and activates the
 * dialog for each test, while a script stands in for message boxes, so that a prompt is recorded
 * instead of blocking the run. The tests then compare control texts, members, recorded prompts and
 * focus.
 */
#include "SampleDialog.h"

#include "platform/ui/ScriptedDialogs.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>
#include <QTest>

#include <clocale>
#include <string>

namespace {

// A shown, active sample dialog with valid text in every edit.
class DataExchangeTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so this one must stay above dlg: Qt aborts when a
    // QWidget is constructed without a QApplication.
    QApplication& app = QtTestApp();  // before any widget

    void SetUp() override {
        dlg.Create();
        dlg.ShowWindow(true);
        dlg.activateWindow();
        // QApplication::focusWidget() is only meaningful while the window is active, and the
        // validation test compares it with the failing edit.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
    CEdit* Edit(int id) { return dlg.Item<CEdit>(id); }

    CScriptedDialogs script;
    CSampleDlg dlg;
};

TEST_F(DataExchangeTest, LoadingWritesMembersWithoutChecks) {
    EXPECT_EQ(Edit(kCountEdit)->text(), "10");
    EXPECT_EQ(Edit(kRatioEdit)->text(), "0.5");
    EXPECT_EQ(dlg.Item<CComboBox>(kAreaCombo)->GetCurSel(), 2);
    EXPECT_TRUE(dlg.Item<CCheckBox>(kPoresCheck)->isChecked());
    EXPECT_EQ(dlg.Item<CSliderCtrl>(kLevelSlider)->GetPos(), 3);
    // Out-of-range data goes into the controls unchecked; the limit of the name edit is set.
    dlg.count = 5000;
    dlg.ratio = 0.1;
    ASSERT_TRUE(dlg.UpdateData(false));
    EXPECT_EQ(Edit(kCountEdit)->text(), "5000");
    EXPECT_EQ(Edit(kRatioEdit)->text(), "0.1");
    // No text was typed here; the limit of 8 comes from DDV_MaxChars, which acts on the edit while
    // loading.
    EXPECT_EQ(Edit(kNameEdit)->maxLength(), 8);
    EXPECT_TRUE(script.MessageBoxes().empty());
}

TEST_F(DataExchangeTest, NumbersAreWrittenInTheCLocaleWhateverTheUsersLocale) {
    // The string from setlocale may be overwritten by its next call, so it is copied before the
    // locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    dlg.ratio = 1.25;
    dlg.UpdateData(false);
    // Under a decimal-comma locale a locale-dependent parser would stop at the point and read 0
    // instead of 0.75.
    Edit(kRatioEdit)->setText("0.75");
    const bool ok = dlg.UpdateData(true);
    // The locale is process-wide, so it is put back before the results are checked.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(dlg.ratio, 0.75);
}

struct ValidationCase {
    const char* name;
    int id;
    const char* text;
    const char* prompt;  // nullptr: accepted
};

TEST_F(DataExchangeTest, ValidationPromptsWithSubstitutedBounds) {
    const ValidationCase cases[] = {
        {"blank integer", kCountEdit, "", "Enter an integer."},
        {"trailing letter", kCountEdit, "12a", "Enter an integer."},
        {"beyond int", kCountEdit, "99999999999", "Enter an integer."},
        {"below range", kCountEdit, "0", "Enter an integer between 1 and 1000."},
        {"above range", kCountEdit, "1001", "Enter an integer between 1 and 1000."},
        {"blanks around", kCountEdit, " 12 ", nullptr},
        {"plus sign", kCountEdit, "+7", nullptr},
        {"lowest", kCountEdit, "1", nullptr},
        {"real above", kRatioEdit, "2.6", "Enter a number between 0 and 2.5."},
        {"decimal comma", kRatioEdit, "1,5", "Enter a number."},
        {"not a number", kRatioEdit, "nan", "Enter a number."},
        {"real with exponent", kRatioEdit, " 1.25e0 ", nullptr},
        {"long name", kNameEdit, "abcdefghi", "Enter no more than 8 characters."},
        {"name at limit", kNameEdit, "abcdefgh", nullptr},
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        script.Clear();
        // Reloads valid text, so that only the edit under test can fail. It also sets the name
        // limit back to 8, which is why the limit is lifted after this call and not before it.
        // With the limit in place, setText would cut "abcdefghi" to 8 characters and no prompt
        // would appear.
        dlg.UpdateData(false);
        Edit(kNameEdit)->setMaxLength(32767);  // lets the test put in a longer name
        Edit(c.id)->setText(c.text);
        // Focus starts on OK, so finding it on the edit afterwards proves that the failed check
        // moved it there.
        dlg.GotoDlgCtrl(IDOK);
        const bool ok = dlg.UpdateData(true);
        EXPECT_EQ(ok, c.prompt == nullptr);
        if (c.prompt) {
            ASSERT_EQ(script.MessageBoxes().size(), 1u);
            EXPECT_EQ(script.MessageBoxes()[0].text, c.prompt);
            EXPECT_EQ(script.MessageBoxes()[0].flags, MB_ICONEXCLAMATION);
            EXPECT_EQ(script.MessageBoxes()[0].caption, "Corvel");
            EXPECT_EQ(QApplication::focusWidget(), Edit(c.id));
            EXPECT_EQ(Edit(c.id)->selectedText(), c.text);
        } else {
            EXPECT_TRUE(script.MessageBoxes().empty());
        }
        // Accepted values and out-of-range ones such as 1001 end up in the members, so the
        // defaults are restored before the next case loads them.
        dlg.count = 10;
        dlg.ratio = 0.5;
        dlg.name = "fp";
    }
}

// The exchange runs count, ratio, name. 20 passes, 9 is above 2.5 and stops it, so the name is
// never read.
TEST_F(DataExchangeTest, MembersBeforeTheFailingControlAreStored) {
    Edit(kCountEdit)->setText("20");
    Edit(kRatioEdit)->setText("9");
    Edit(kNameEdit)->setText("other");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.count, 20);
    // The range check follows the exchange, so the failing value itself is stored too;
    // a text that does not parse stores nothing.
    EXPECT_DOUBLE_EQ(dlg.ratio, 9.0);
    EXPECT_EQ(dlg.name, "fp");
    Edit(kRatioEdit)->setText("x");
    EXPECT_FALSE(dlg.UpdateData(true));
    EXPECT_DOUBLE_EQ(dlg.ratio, 9.0);
}

TEST_F(DataExchangeTest, ChoicesAreReadBack) {
    dlg.Item<CComboBox>(kAreaCombo)->SetCurSel(0);
    dlg.Item<CCheckBox>(kPoresCheck)->SetCheck(BST_UNCHECKED);
    dlg.Item<CSliderCtrl>(kDepthSlider)->SetPos(70);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.area, 0);
    EXPECT_EQ(dlg.pores, 0);
    EXPECT_EQ(dlg.depth, 70);
    // An index of -1 clears the selection, and the exchange must carry it back as -1 rather than
    // refuse it.
    dlg.Item<CComboBox>(kAreaCombo)->SetCurSel(-1);
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.area, -1);
}

}  // namespace
