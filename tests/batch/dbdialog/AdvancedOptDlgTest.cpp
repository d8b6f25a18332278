/*
 * Works the advanced options dialog, alone and from the database dialog, and the folder picker
 * behind Browse. Values go from the options struct to the controls, and return to it on OK once
 * they pass validation. A modal dialog blocks the click that opens it, so its answers are queued
 * before that click.
 */
#include "batch/dbdialog/CAdvancedOptDlg.h"

#include "batch/dbdialog/CFolderDialog.h"
#include "batch/dbdialog/DialogIds.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"

namespace {

using namespace dbtest;
using namespace dbdlg;

constexpr int kCoordinates[] = {kCore1X, kCore1Y, kCore2X, kCore2Y, kDelta1X, kDelta1Y, kDelta2X, kDelta2Y};

TEST_F(DbDialogTest, AdvancedOptionsOpenWithForcingOffAndCoordinatesShown) {
    CAdvancedOptDlg dlg;
    dlg.options.core1X = 12;
    dlg.options.delta2Y = 40;
    // Forcing is set in the options, yet the box must open unchecked with the coordinates
    // disabled. Their stored values, such as 12 and 40, are shown all the same.
    dlg.options.forceSingularities = true;
    dlg.options.useHighSeedProb = 1;
    dlg.Create();
    EXPECT_EQ(dlg.IsDlgButtonChecked(kForceSingularities), BST_UNCHECKED);
    for (int id : kCoordinates) {
        EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
    }
    EXPECT_EQ(dlg.GetDlgItemText(kCore1X), "12");
    EXPECT_EQ(dlg.GetDlgItemText(kDelta2Y), "40");
    EXPECT_TRUE(dlg.GetDlgItem(kHighSeedProb)->isEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(kVeryLowQualityPercent)->isEnabled());
    EXPECT_EQ(dlg.GetDlgItemText(kVeryLowQualityPercent), "2");

    struct Toggle {
        int check;
        std::vector<int> follow;
    };
    for (const Toggle& t :
         {Toggle{kForceSingularities, {std::begin(kCoordinates), std::end(kCoordinates)}},
          Toggle{kUseHighSeedProb, {kHighSeedProb, kHighSeedProbSpin}},
          Toggle{kUseVeryLowQuality, {kVeryLowQualityPercent, kVeryLowQualityPercentSpin}}}) {
        // Two clicks test both states whatever the starting one: the seed box goes off and on
        // again, the other two go on and off.
        for (int click = 0; click < 2; ++click) {
            dlg.Item<CCheckBox>(t.check)->click();
            const bool on = dlg.IsDlgButtonChecked(t.check) == BST_CHECKED;
            for (int id : t.follow) {
                EXPECT_EQ(dlg.GetDlgItem(id)->isEnabled(), on) << t.check << " -> " << id;
            }
        }
    }
}

TEST_F(DbDialogTest, AdvancedOptionsValidateOnOkAndCancelKeepsTheSettings) {
    struct Case {
        int id;
        const char* text;
        const char* message;
    };
    // 4 and 101 lie one step outside their ranges. The percent edit is validated although its
    // check box is off and the edit is disabled.
    for (const Case& c : {Case{kHighSeedProb, "4", "Enter an integer between 5 and 100."},
                          Case{kHighSeedProb, "101", "Enter an integer between 5 and 100."},
                          Case{kVeryLowQualityPercent, "101", "Enter an integer between 0 and 100."}}) {
        CAdvancedOptDlg dlg;
        dlg.Create();
        dlg.ShowWindow(true);
        script.Clear();
        // Changes one valid setting as well, so that a partial transfer by the failed OK would
        // show in the comparison with the defaults below.
        dlg.Item<CCheckBox>(kSkipNoising)->click();
        dlg.SetDlgItemText(c.id, c.text);
        dlg.Item<CPushButton>(IDOK)->click();
        EXPECT_EQ(script.MessageTexts(), QStringList{c.message});
        EXPECT_TRUE(dlg.isVisible());
        // Cancel after the failed OK: nothing was taken, not even the values before the bad one.
        dlg.Item<CPushButton>(IDCANCEL)->click();
        EXPECT_EQ(dlg.options, SAdvancedOptions());
    }

    // From the database dialog: Cancel leaves the skip settings; OK takes them.
    auto db = Open();
    // Cancel comes first, so the settings are still 0 when OK is tried and its two clicks turn
    // both boxes on.
    for (const int button : {IDCANCEL, IDOK}) {
        // Must be registered before the click on kAdvanced, because that click does not return
        // until the modal dialog has closed.
        OnNextModal([button](QWidget* modal) {
            auto* advanced = dynamic_cast<CAdvancedOptDlg*>(modal);
            ASSERT_NE(advanced, nullptr);
            advanced->Item<CCheckBox>(kSkipBackground)->click();
            advanced->Item<CCheckBox>(kSkipRotTransl)->click();
            advanced->Item<CPushButton>(button)->click();
        });
        db->Item<CPushButton>(kAdvanced)->click();
        const int expected = button == IDOK ? 1 : 0;
        EXPECT_EQ(db->settings.advanced.skipBackground, expected);
        EXPECT_EQ(db->settings.advanced.skipRotTransl, expected);
    }
}

TEST_F(DbDialogTest, BrowseTakesOnlyAnExistingFolder) {
    auto dlg = Open();
    dlg->SetDlgItemText(kOutputDirectory, "/start/here");
    struct Case {
        std::optional<QString> answer;
        QString shown;
    };
    const QString out = QString::fromStdString(Out());
    // A nullopt answer means that the user cancelled. Cancelled, missing and empty folders leave
    // the edit as it was; the existing one replaces its text.
    for (const Case& c : {Case{std::nullopt, "/start/here"}, Case{QString("/no/such/folder"), "/start/here"},
                          Case{QString(""), "/start/here"}, Case{out, out}}) {
        script.Clear();
        script.AnswerFolderDialogs({c.answer});
        dlg->Item<CPushButton>(kBrowse)->click();
        ASSERT_EQ(script.FolderDialogs().size(), 1u);
        EXPECT_EQ(script.FolderDialogs()[0].title, "Current Selection");
        EXPECT_EQ(dlg->GetDlgItemText(kOutputDirectory), c.shown);
    }
    // This looks at the last round: the edit still held the start folder when that picker opened,
    // since the three earlier answers had changed nothing.
    EXPECT_EQ(script.FolderDialogs()[0].initialFolder, "/start/here");
    CFolderDialog picker("/start/here");
    script.AnswerFolderDialogs({std::nullopt});
    // A cancelled picker keeps the folder it was given, so GetFolderPath does not turn empty.
    EXPECT_EQ(picker.DoModal(), IDCANCEL);
    EXPECT_EQ(picker.GetFolderPath(), "/start/here");
}

}  // namespace
