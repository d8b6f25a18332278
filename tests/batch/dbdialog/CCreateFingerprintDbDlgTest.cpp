/*
 * Tests the database dialog from its controls through to the parameters of a batch run.
 * UpdateData(true) validates the controls and moves them to the settings, from which
 * FillBatchParams fills the parameter block; UpdateData(false) goes the other way, and
 * UpdateControls applies the enable rules and size texts. Further tests cover crop sizes, the
 * output folder, parameter files and the checks made when the focus moves. Opening a dialog can
 * itself show a message about default parameters, so tests clear the script before they count
 * messages.
 */
#include "batch/dbdialog/CCreateFingerprintDbDlg.h"

#include <QTest>

#include <variant>

#include "batch/dbdialog/CAdvancedOptDlg.h"
#include "batch/dbdialog/DialogIds.h"
#include "batch/paramfiles/ParameterFile.h"
#include "batch/params/CBatchFingGenParams.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"

namespace {

using namespace dbtest;
using namespace dbdlg;

// Says which window holds a row's control: the dialog itself, its distribution panel or the modal
// advanced options. The three are opened and read back in different ways.
enum class Where { Database, Panel, Advanced };
// Tells SetControl how to work the control. Check and Uncheck name the wanted state, so the row's
// value is not read for them.
enum class Kind { Text, Check, Uncheck, Combo, Slider };

// One control set as a user would, and what it must give: the setting and the block field.
struct ControlRow {
    Where where;
    int id;
    Kind kind;
    // Text accepts a number or a string. Combo and Slider need an int, because std::get<int>
    // throws when the row holds a string.
    std::variant<int, const char*> value;
    // Receives both ends of the transfer, so a row can tell a value that reached the settings from
    // one that also reached the block.
    std::function<bool(const SDatabaseSettings&, const CBatchFingGenParams&)> expect;
};

// A failed ASSERT returns from this helper alone; the caller carries on, and its own checks then
// run on a control that was not set.
void SetControl(CDialog& dlg, const ControlRow& row) {
    QWidget* control = dlg.GetDlgItem(row.id);
    ASSERT_NE(control, nullptr) << row.id;
    switch (row.kind) {
        case Kind::Text:
            dlg.SetDlgItemText(row.id, std::holds_alternative<int>(row.value)
                                           ? QString::number(std::get<int>(row.value))
                                           : QString::fromUtf8(std::get<const char*>(row.value)));
            break;
        case Kind::Check:
        case Kind::Uncheck:
            // click() toggles the box, so it is sent when the present state differs from the
            // wanted one. A box that is already right stays untouched.
            if ((dlg.IsDlgButtonChecked(row.id) == BST_CHECKED) != (row.kind == Kind::Check)) {
                dlg.Item<CCheckBox>(row.id)->click();
            }
            break;
        case Kind::Combo:
            // Compares the returned index with the wanted one, so a list that lacks the entry
            // stops the row here instead of failing later for an unclear reason.
            ASSERT_EQ(dlg.Item<CComboBox>(row.id)->SetCurSel(std::get<int>(row.value)),
                      std::get<int>(row.value));
            break;
        case Kind::Slider:
            dlg.Item<CSliderCtrl>(row.id)->setValue(std::get<int>(row.value));
            break;
    }
}

TEST_F(DbDialogTest, EveryControlReachesItsSettingAndBlockField) {
    using S = const SDatabaseSettings&;
    using P = const CBatchFingGenParams&;
    // The const reference keeps this lambda alive until the test ends. The rows capture it by
    // reference, so they must not outlive this scope.
    const auto& b = [](P p) -> const SBatchParameterBlock& { return p.block; };
    // A new row needs a value that differs from the default; otherwise it would pass even if its
    // control did nothing.
    const ControlRow rows[] = {
        {Where::Database, kArea, Kind::Combo, 2, [](S s, P) { return s.sensorArea == 2; }},
        {Where::Database, kResolution, Kind::Combo, 2, [](S s, P) { return s.resolutionIndex == 2; }},
        {Where::Database, kCropX, Kind::Text, 8, [&](S s, P p) { return s.cropX == 8 && b(p).cropX == 8; }},
        {Where::Database, kCropY, Kind::Text, 6, [&](S s, P p) { return s.cropY == 6 && b(p).cropY == 6; }},
        {Where::Database, kBackground, Kind::Combo, 2,
         [&](S s, P p) { return s.backgroundType == 2 && b(p).backgroundType == 2; }},
        {Where::Database, kBackgroundNoise, Kind::Slider, 5,
         [&](S s, P p) { return s.backgroundNoise == 5 && b(p).backgroundNoise == 5; }},
        {Where::Database, kResample, Kind::Check, 1,
         [&](S s, P p) { return s.resample == 1 && b(p).resample == 1; }},
        {Where::Database, kResampleDpi, Kind::Text, 400,
         [&](S s, P p) { return s.resampleDpi == 400 && b(p).resampleDpi == 400; }},
        {Where::Database, kNumFingers, Kind::Text, 123,
         [&](S s, P p) { return s.numFingers == 123 && b(p).numFingers == 123; }},
        {Where::Database, kNumImpressions, Kind::Text, 7,
         [&](S s, P p) { return s.numImpressions == 7 && b(p).numImpressions == 7; }},
        {Where::Database, kSeed, Kind::Text, 2147480000,
         [&](S s, P p) { return s.seed == 2147480000 && b(p).seed == 2147480000; }},
        {Where::Database, kClassDistribution, Kind::Combo, 6,
         [&](S s, P p) { return s.classDistribution == 6 && b(p).classDistribution == 6; }},
        {Where::Database, kGeneratePores, Kind::Check, 1,
         [&](S s, P p) { return s.generatePores == 1 && b(p).generatePores == 1; }},
        {Where::Database, kTenFingers, Kind::Check, 1,
         [&](S s, P p) { return s.tenFingersMode == 1 && b(p).tenFingersMode == 1; }},
        {Where::Database, kSaveIso, Kind::Check, 1,
         [&](S s, P p) { return s.saveIsoTemplate == 1 && b(p).saveIsoTemplate == 1; }},
        {Where::Database, kSaveSingularities, Kind::Check, 1,
         [&](S s, P p) { return s.saveSingularities == 1 && b(p).saveSingularities == 1; }},
        {Where::Database, kServerMode, Kind::Check, 1, [](S s, P) { return s.serverMode == 1; }},
        {Where::Database, kServerPort, Kind::Text, 40000, [](S s, P) { return s.serverPort == 40000; }},
        {Where::Database, kFileType, Kind::Combo, 3,
         [&](S s, P p) { return s.fileType == 3 && b(p).fileType == 3; }},
        {Where::Database, kBaseFileName, Kind::Text, "fp_",
         [&](S s, P p) { return s.baseFileName == "fp_" && b(p).GetFilePrefix() == "fp_"; }},
        {Where::Database, kOutputDirectory, Kind::Text, "  /data/db ",
         [](S s, P p) { return s.outputDirectory == "/data/db" && p.GetOutputDirectory() == "/data/db"; }},
        {Where::Database, kStartFinger, Kind::Text, 5, [](S s, P) { return s.startFinger == 5; }},
        {Where::Database, kOverwrite, Kind::Uncheck, 0,
         [&](S s, P p) { return s.overwrite == 0 && b(p).overwrite == 0; }},
        {Where::Database, kUseSubfolders, Kind::Uncheck, 0,
         [&](S s, P p) { return s.useSubfolders == 0 && b(p).useSubfolders == 0; }},
        {Where::Database, kFingersPerSubfolder, Kind::Text, 20,
         [&](S s, P p) { return s.fingersPerSubfolder == 20 && b(p).fingersPerSubfolder == 20; }},
        // The panel edits the selected distribution ("Rotation", -45..45) in place.
        {Where::Panel, kPanelType, Kind::Combo, kDistPareto,
         [&](S s, P p) { return s.distributions[2].type == kDistPareto && b(p).distributions[2].type == 2; }},
        {Where::Panel, kPanelShape, Kind::Slider, 11,
         [&](S s, P p) {
             // Slider step 11 gives 11 * 0.045 + 0.5 = 0.995. Doubles are compared exactly here,
             // so the sum is spelled out instead of using a rounded literal.
             return s.distributions[2].shape == 11 * 0.045 + 0.5 &&
                    b(p).distributions[2] == s.distributions[2];
         }},
        {Where::Panel, kPanelMin, Kind::Slider, 25,
         [&](S s, P p) { return s.distributions[2].min == -22.5 && b(p).distributions[2].min == -22.5; }},
        {Where::Panel, kPanelMax, Kind::Slider, 60,
         [&](S s, P p) {
             // The slider counts percent of the -45 to 45 range: 60 gives 90 * 60 * 0.01 - 45 = 9.
             // By the same rule, 25 gives the -22.5 expected for the minimum.
             return s.distributions[2].max == 90 * 60 * 0.01 - 45 &&
                    b(p).distributions[2] == s.distributions[2];
         }},
        {Where::Advanced, kSkipPermanentScratches, Kind::Check, 1,
         [&](S s, P p) {
             // Advanced rows take one step more than the others: OK in the modal dialog fills
             // settings.advanced, and the block is filled from there.
             return s.advanced.skipPermanentScratches == 1 && b(p).skipPermanentScratches == 1;
         }},
        {Where::Advanced, kSkipFingerContactRegion, Kind::Check, 1,
         [&](S s, P p) {
             return s.advanced.skipFingerContactRegion == 1 && b(p).skipFingerContactRegion == 1;
         }},
        {Where::Advanced, kSkipPressureDryness, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.skipPressureDryness == 1 && b(p).skipPressureDryness == 1; }},
        {Where::Advanced, kSkipSkinDistortion, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.skipSkinDistortion == 1 && b(p).skipSkinDistortion == 1; }},
        {Where::Advanced, kSkipNoising, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.skipNoising == 1 && b(p).skipNoising == 1; }},
        {Where::Advanced, kSkipRotTransl, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.skipRotTransl == 1 && b(p).skipRotTransl == 1; }},
        {Where::Advanced, kSkipBackground, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.skipBackground == 1 && b(p).skipBackground == 1; }},
        {Where::Advanced, kForceSingularities, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.forceSingularities && b(p).forceSingularities == 1; }},
        {Where::Advanced, kCore1X, Kind::Text, 31,
         [&](S s, P p) { return s.advanced.core1X == 31 && b(p).core1X == 31; }},
        {Where::Advanced, kCore1Y, Kind::Text, 32,
         [&](S s, P p) { return s.advanced.core1Y == 32 && b(p).core1Y == 32; }},
        {Where::Advanced, kCore2X, Kind::Text, 33,
         [&](S s, P p) { return s.advanced.core2X == 33 && b(p).core2X == 33; }},
        {Where::Advanced, kCore2Y, Kind::Text, 34,
         [&](S s, P p) { return s.advanced.core2Y == 34 && b(p).core2Y == 34; }},
        {Where::Advanced, kDelta1X, Kind::Text, 35,
         [&](S s, P p) { return s.advanced.delta1X == 35 && b(p).delta1X == 35; }},
        {Where::Advanced, kDelta1Y, Kind::Text, 36,
         [&](S s, P p) { return s.advanced.delta1Y == 36 && b(p).delta1Y == 36; }},
        {Where::Advanced, kDelta2X, Kind::Text, 37,
         [&](S s, P p) { return s.advanced.delta2X == 37 && b(p).delta2X == 37; }},
        {Where::Advanced, kDelta2Y, Kind::Text, 38,
         [&](S s, P p) { return s.advanced.delta2Y == 38 && b(p).delta2Y == 38; }},
        {Where::Advanced, kUseHighSeedProb, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.useHighSeedProb == 1 && b(p).useHighSeedProb == 1; }},
        {Where::Advanced, kHighSeedProb, Kind::Text, 50,
         [&](S s, P p) { return s.advanced.highSeedProb == 50 && b(p).highSeedProb == 50; }},
        {Where::Advanced, kNoDirMapPerturbations, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.noDirMapPerturbations == 1 && b(p).noDirMapPerturbations == 1; }},
        {Where::Advanced, kUseVeryLowQuality, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.useVeryLowQuality == 1 && b(p).useVeryLowQuality == 1; }},
        {Where::Advanced, kVeryLowQualityPercent, Kind::Text, 25,
         [&](S s, P p) { return s.advanced.veryLowQualityPercent == 25 && b(p).veryLowQualityProb == 0.25; }},
        {Where::Advanced, kSaveDirMap, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.saveDirMap == 1 && b(p).saveDirMap == 1; }},
        {Where::Advanced, kSaveFrequencyImage, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.saveFrequencyImage == 1 && b(p).saveFrequencyImage == 1; }},
        {Where::Advanced, kSaveRidgePattern, Kind::Check, 1,
         [&](S s, P p) { return s.advanced.saveRidgePattern == 1 && b(p).saveRidgePattern == 1; }},
        {Where::Advanced, kNoExternalMinutiaeRemoval, Kind::Check, 1,
         [&](S s,
             P p) { return s.advanced.noExternalMinutiaeRemoval == 1 && b(p).noExternalMinutiaeRemoval == 1; }},
    };
    // The background row selects entry 2, so the test stops here if too few generators are
    // registered for that entry to exist.
    ASSERT_GE(g_BackgroundGenerators.GetSize(), 2);
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.id);
        // A new dialog for each row keeps one row's change from hiding or causing a failure in the
        // next.
        auto dlg = Open();
        dlg->SetDlgItemText(kOutputDirectory, QString::fromStdString(Out()));
        if (row.where == Where::Panel) {
            // Selects the rotation distribution, index 2, and then calls the selection handler
            // directly so that the panel switches to it before its controls are touched.
            dlg->Item<CComboBox>(kDistribution)->SetCurSel(2);
            dlg->OnCbnSelchangeDistribution();
            dlg->Panel()->Item<CComboBox>(kPanelType)->SetCurSel(kDistGaussian);  // a shape to set
            SetControl(*dlg->Panel(), row);
            // Hands the panel's values over to the dialog's settings. The row's control was set
            // from code, so the test asks for this step explicitly.
            dlg->Panel()->UpdateFromControls();
        } else if (row.where == Where::Advanced) {
            // Registered before the click that opens the modal dialog. The handler runs inside
            // that click, so the captured reference to row is still valid.
            OnNextModal([&row](QWidget* modal) {
                auto* advanced = dynamic_cast<CAdvancedOptDlg*>(modal);
                ASSERT_NE(advanced, nullptr);
                SetControl(*advanced, row);
                advanced->Item<CPushButton>(IDOK)->click();
            });
            dlg->Item<CPushButton>(kAdvanced)->click();
        } else {
            // click() has no effect on a disabled check box, so the ISO box has to be on before
            // the row can check this one.
            if (row.id == kSaveSingularities) {
                dlg->Item<CCheckBox>(kSaveIso)->click();  // enables it
            }
            SetControl(*dlg, row);
        }
        // A validation failure would leave nothing useful to compare, so the row stops here and
        // prints the messages that the dialog showed.
        ASSERT_TRUE(dlg->UpdateData(true)) << script.MessageTexts().join("|").toStdString();
        CBatchFingGenParams params;
        // FillBatchParams returns an error text, and an empty one means success.
        ASSERT_EQ(FillBatchParams(dlg->settings, params), "");
        EXPECT_TRUE(row.expect(dlg->settings, params));
    }
}

}  // namespace

namespace {

using namespace dbtest;
using namespace dbdlg;

// The id must belong to a control of this dialog, since the pointer is used without a test.
bool Enabled(CDialog& dlg, int id) {
    return dlg.GetDlgItem(id)->isEnabled();
}

TEST_F(DbDialogTest, EnableRules) {
    auto dlg = Open();
    struct Rule {
        int check;
        std::vector<int> follow;  // enabled exactly when the check box is on
    };
    const Rule rules[] = {
        {kResample, {kResampleDpi, kResampleDpiSpin}},
        {kSaveIso, {kSaveSingularities}},
        {kUseSubfolders, {kFingersPerSubfolder, kFingersPerSubfolderSpin}},
        {kServerMode, {kServerPort}},
    };
    for (const Rule& r : rules) {
        // The second click brings the box back to its first state, so both states are tested and
        // the next rule starts from an unchanged dialog.
        for (int click = 0; click < 2; ++click) {
            dlg->Item<CCheckBox>(r.check)->click();
            const bool on = dlg->IsDlgButtonChecked(r.check) == BST_CHECKED;
            for (int id : r.follow) {
                EXPECT_EQ(Enabled(*dlg, id), on) << r.check << " -> " << id;
            }
        }
    }
    // Server mode turns overwrite on and disables it; off again, it stays on and is enabled.
    dlg->Item<CCheckBox>(kOverwrite)->click();
    ASSERT_EQ(dlg->IsDlgButtonChecked(kOverwrite), BST_UNCHECKED);
    // Overwrite was switched off just before this, so finding it checked below shows that server
    // mode turned it on, not that it was on already.
    dlg->Item<CCheckBox>(kServerMode)->click();
    EXPECT_EQ(dlg->IsDlgButtonChecked(kOverwrite), BST_CHECKED);
    EXPECT_FALSE(Enabled(*dlg, kOverwrite));
    dlg->Item<CCheckBox>(kServerMode)->click();
    EXPECT_EQ(dlg->IsDlgButtonChecked(kOverwrite), BST_CHECKED);
    EXPECT_TRUE(Enabled(*dlg, kOverwrite));
    // A loaded file in server mode shows the same states.
    dlg->settings.serverMode = 1;
    dlg->settings.overwrite = 0;
    // UpdateData(false) fills the controls from the settings, and UpdateControls then applies the
    // rules that a click would have triggered.
    dlg->UpdateData(false);
    dlg->UpdateControls();
    // The rule corrects the setting too, not just the check box: the 0 written above has become 1.
    EXPECT_EQ(dlg->settings.overwrite, 1);
    EXPECT_FALSE(Enabled(*dlg, kOverwrite));
    EXPECT_TRUE(Enabled(*dlg, kServerPort));
}

TEST_F(DbDialogTest, ValidationMessagesFocusTheControl) {
    struct Case {
        std::vector<std::pair<int, const char*>> texts;
        std::vector<std::pair<int, int>> combos;
        // A nullptr asks for a looser test: the message must contain "plain file name", and its
        // full wording is left open.
        const char* message;
        int focus;
        int enable = 0;  // the check box that enables the control
    };
    // Many values sit just outside a range, such as 1000 for 0 to 999 or 9 for 10 and up. Start
    // finger 11 is within its own range but exceeds the default of 10 fingers. The two size cases
    // use the smallest image, 128 x 168, where a crop of 150 rows leaves 18.
    const Case cases[] = {
        {{{kCropX, "1000"}}, {}, "Enter an integer between 0 and 999.", kCropX},
        {{{kCropY, "-2"}}, {}, "Enter an integer between 0 and 999.", kCropY},
        {{{kNumFingers, "0"}}, {}, "Enter an integer between 1 and 1000000.", kNumFingers},
        {{{kNumFingers, "ten"}}, {}, "Enter an integer.", kNumFingers},
        {{{kNumImpressions, "101"}}, {}, "Enter an integer between 1 and 100.", kNumImpressions},
        {{{kSeed, "2147480001"}}, {}, "Enter an integer between 1 and 2147480000.", kSeed},
        {{{kServerPort, "65536"}}, {}, "Enter an integer between 1 and 65535.", kServerPort, kServerMode},
        {{{kResampleDpi, "99"}}, {}, "Enter an integer between 100 and 1000.", kResampleDpi, kResample},
        {{{kStartFinger, "0"}}, {}, "Enter an integer between 1 and 1000000.", kStartFinger},
        {{{kFingersPerSubfolder, "9"}}, {}, "Enter an integer between 10 and 1000000.", kFingersPerSubfolder},
        {{{kStartFinger, "11"}}, {}, "Invalid start finger number", kStartFinger},
        {{{kCropX, "120"}}, {{kArea, 0}, {kResolution, 0}}, "Output image size too small", kCropX},
        {{{kCropY, "150"}}, {{kArea, 0}, {kResolution, 0}}, "Output image size too small", kCropY},
        {{{kBaseFileName, "../up"}}, {}, nullptr, kBaseFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "base file name");
        auto dlg = Open();
        dlg->ShowWindow(true);
        dlg->activateWindow();
        // QApplication::focusWidget() gives a widget when the window is active, so the focus
        // checks below would fail without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        script.Clear();
        // The box comes first because a disabled control cannot take the focus, and the focus is
        // checked below.
        if (c.enable != 0) {
            dlg->Item<CCheckBox>(c.enable)->click();
        }
        for (auto [id, text] : c.texts) {
            dlg->SetDlgItemText(id, text);
        }
        for (auto [id, index] : c.combos) {
            dlg->Item<CComboBox>(id)->SetCurSel(index);
        }
        EXPECT_FALSE(dlg->UpdateData(true));
        // Exactly one message is expected, and the size is asserted before element 0 is read.
        ASSERT_EQ(script.MessageBoxes().size(), 1u) << script.MessageTexts().join("|").toStdString();
        EXPECT_EQ(script.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
        if (c.message != nullptr) {
            EXPECT_EQ(script.MessageTexts()[0], c.message);
            EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(c.focus));
        } else {
            EXPECT_TRUE(script.MessageTexts()[0].contains("plain file name"));
            EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(c.focus));
        }
    }
}

TEST_F(DbDialogTest, CropRoundsUpAndTooSmallOutputSuggestsACrop) {
    auto dlg = Open();
    dlg->SetDlgItemText(kCropX, "5");
    dlg->SetDlgItemText(kCropY, "3");
    ASSERT_TRUE(dlg->UpdateData(true));
    // Rounding goes up, 5 to 8 and 3 to 4, and the rounded values are written back into the edits
    // as well as the settings.
    EXPECT_EQ(dlg->settings.cropX, 8);
    EXPECT_EQ(dlg->settings.cropY, 4);
    EXPECT_EQ(dlg->GetDlgItemText(kCropX), "8");
    EXPECT_EQ(dlg->GetDlgItemText(kCropY), "4");
    dlg->UpdateControls();
    EXPECT_EQ(dlg->GetDlgItemText(kImageSize), "Image size: 256 x 336 pixels");
    // The crop is taken off once in each direction: 256 - 8 = 248 and 336 - 4 = 332.
    EXPECT_EQ(dlg->GetDlgItemText(kOutputSize), "Output image size: 248 x 332 pixels");

    // Area 0 at 250 dpi is 128 x 168: a crop of 120 leaves 8 columns; the edit suggests 96.
    dlg->Item<CComboBox>(kResolution)->SetCurSel(0);
    dlg->SetDlgItemText(kCropX, "120");
    script.Clear();
    EXPECT_FALSE(dlg->UpdateData(true));
    EXPECT_EQ(script.MessageTexts(), QStringList{"Output image size too small"});
    // The failed check has replaced the 120 in the edit with 96, which leaves 128 - 96 = 32
    // columns. The next UpdateData therefore passes without further input.
    EXPECT_EQ(dlg->GetDlgItemText(kCropX), "96");
    script.Clear();
    EXPECT_TRUE(dlg->UpdateData(true));
    EXPECT_TRUE(script.MessageTexts().isEmpty());
    dlg->UpdateControls();
    // The crop of 4 rows from the start of the test still applies: 168 - 4 = 164.
    EXPECT_EQ(dlg->GetDlgItemText(kOutputSize), "Output image size: 32 x 164 pixels");
}

TEST_F(DbDialogTest, StartChecksTheOutputFolder) {
    struct Case {
        std::string folder;
        const char* message;  // nullptr: the dialog ends with OK
    };
    // Blanks around the folder are removed before it is tested, so three spaces count as empty
    // while a padded valid folder is accepted.
    const Case cases[] = {
        {"", "Please enter the output directory"},
        {"   ", "Please enter the output directory"},
        {"/no/such/corvel/folder", "Invalid output directory"},
        {"  " + Out() + " ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        auto dlg = Open();
        dlg->ShowWindow(true);
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        dlg->SetDlgItemText(kOutputDirectory, QString::fromStdString(c.folder));
        script.Clear();
        dlg->Item<CPushButton>(IDOK)->click();
        if (c.message == nullptr) {
            EXPECT_TRUE(script.MessageTexts().isEmpty());
            EXPECT_EQ(dlg->result(), IDOK);
            // The setting holds the trimmed path, without the blanks that were typed around it.
            EXPECT_EQ(dlg->settings.outputDirectory, Out());
            continue;
        }
        EXPECT_EQ(script.MessageTexts(), QStringList{c.message});
        EXPECT_EQ(script.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_TRUE(dlg->isVisible());
        auto* edit = dlg->Item<CEdit>(kOutputDirectory);
        EXPECT_EQ(QApplication::focusWidget(), edit);
        // The whole text is selected, so typing replaces the refused folder. For the empty case
        // both sides are empty strings.
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
}

// Version 11, 12, 13 files load; version 14 and cut files change nothing and warn.
TEST_F(DbDialogTest, LoadButtonReadsOldVersionsAndRefusesBadFiles) {
    // The three advanced values are the ones that older versions lack. They are set to non-zero
    // values so that a field missing from the file can be told from one that was read.
    SDatabaseSettings saved;
    saved.numFingers = 500;
    saved.outputDirectory = Out();
    saved.advanced.noExternalMinutiaeRemoval = 1;
    saved.advanced.useVeryLowQuality = 1;
    saved.advanced.veryLowQualityPercent = 7;
    const std::vector<uint8_t> v13 = EncodeParameters(saved);
    // Makes an older file out of the version 13 bytes by cutting the tail and patching the
    // version. Dropping 12 bytes removes the last three 4-byte values, and dropping 8 leaves
    // noExternalMinutiaeRemoval in place.
    auto version = [&](int32_t v, size_t dropTail) {
        std::vector<uint8_t> bytes(v13.begin(), v13.end() - static_cast<std::ptrdiff_t>(dropTail));
        // Patches the first byte alone, which is enough because the versions used here fit in one
        // byte.
        bytes[0] = static_cast<uint8_t>(v);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
        // These columns are compared for files that load. A refused file is compared with the
        // whole earlier settings instead.
        int32_t noExternal, useVlq, vlqPercent;
    };
    // Fields that an older file lacks become 0. That includes the percent, which does not fall
    // back to its default of 2.
    const Case cases[] = {
        {"v11", version(11, 12), true, 0, 0, 0},
        {"v12", version(12, 8), true, 1, 0, 0},
        {"v13", v13, true, 1, 1, 7},
        {"v14", version(14, 0), false, 0, 0, 2},
        {"cut in the distributions", std::vector<uint8_t>(v13.begin(), v13.begin() + 400), false, 0, 0, 2},
        {"empty", {}, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / (std::string(c.name) + ".cvp");
        WriteBytes(path, c.bytes);
        auto dlg = Open();
        // Taken as a copy before the load, so that a file refused halfway through can be shown to
        // have left no partial change.
        const SDatabaseSettings before = dlg->settings;
        script.Clear();
        script.AnswerFileDialogs({QString::fromStdString(path.string())});
        dlg->Item<CPushButton>(kLoad)->click();
        ASSERT_EQ(script.FileDialogs().size(), 1u);
        EXPECT_TRUE(script.FileDialogs()[0].open);
        EXPECT_EQ(script.FileDialogs()[0].filter, "Corvel parameter files (*.cvp)|*.cvp||");
        EXPECT_EQ(script.FileDialogs()[0].defaultExt, "cvp");
        if (c.loads) {
            EXPECT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
            EXPECT_EQ(dlg->settings.numFingers, 500);
            // Loading must refresh the controls too; otherwise the next transfer from them would
            // put the old number back.
            EXPECT_EQ(dlg->GetDlgItemText(kNumFingers), "500");
            EXPECT_EQ(dlg->settings.advanced.noExternalMinutiaeRemoval, c.noExternal);
            EXPECT_EQ(dlg->settings.advanced.useVeryLowQuality, c.useVlq);
            EXPECT_EQ(dlg->settings.advanced.veryLowQualityPercent, c.vlqPercent);
        } else {
            EXPECT_EQ(
                script.MessageTexts(),
                QStringList{"Warning: error loading parameters.\nThe file may be corrupted or saved with a "
                            "different version of Corvel."});
            EXPECT_EQ(script.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONEXCLAMATION);
            // The cut file breaks off after many values could have been read, yet the settings and
            // the shown finger count must stay at their former state.
            EXPECT_EQ(dlg->settings, before);
            EXPECT_EQ(dlg->GetDlgItemText(kNumFingers), "10");
        }
    }
}

TEST_F(DbDialogTest, SaveAsAndLoadKeepEverySetting) {
    const std::string path = (root / "all.cvp").string();
    {
        auto dlg = Open();
        script.Clear();
        // Writes straight into the dialog's settings, so the values have to fit the dialog's rules
        // themselves: start finger 11 needs the 40 fingers, and the crops are already in rounded
        // form.
        SDatabaseSettings& s = dlg->settings;
        s.baseFileName = "zoë_";
        s.outputDirectory = Out();
        s.overwrite = 0;
        s.classDistribution = 4;
        s.numFingers = 40;
        s.numImpressions = 3;
        s.seed = 77;
        s.startFinger = 11;
        s.fileType = 2;
        s.sensorArea = 1;
        s.backgroundType = 1;
        s.backgroundNoise = 2;
        s.serverPort = 3000;
        s.resolutionIndex = 2;
        s.cropX = 16;
        s.cropY = 10;
        s.resampleDpi = 600;
        s.resample = 1;
        s.saveIsoTemplate = 1;
        s.saveSingularities = 1;
        s.fingersPerSubfolder = 30;
        s.generatePores = 1;
        s.tenFingersMode = 1;
        // Uses distribution 7 because the panel opens on the first one and snaps that to its
        // sliders; this one is not on show and must keep its exact values.
        s.distributions[7] = SDistribution(kDistPareto, 0, 30, 0.5);
        // The values are assigned by position, so adding or moving a field in the struct shifts
        // the ones after it. The 42 lands in keptValue, which is checked after loading.
        s.advanced = {1, 0, 1, 0, 1, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 42, 1, 1, 1, 9, 50, 1, 1, 1, 1, false};
        // Brings the controls in line with the settings before Save As is clicked, so that the two
        // hold the same values.
        dlg->UpdateData(false);
        script.AnswerFileDialogs({QString::fromStdString(path)});
        dlg->Item<CPushButton>(kSaveAs)->click();
        ASSERT_TRUE(script.MessageTexts().isEmpty()) << script.MessageTexts().join("|").toStdString();
        EXPECT_FALSE(script.FileDialogs()[0].open);
        EXPECT_EQ(script.FileDialogs()[0].flags, unsigned{OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT});
    }
    // Reads the file without a dialog. Comparing this with the dialog's settings further down
    // shows that loading through the controls alters nothing.
    SDatabaseSettings expected;
    ASSERT_TRUE(LoadParameterFile(path, expected));
    EXPECT_EQ(expected.advanced.keptValue, 42);
    EXPECT_EQ(expected.baseFileName, "zoë_");
    auto dlg = Open();
    script.AnswerFileDialogs({QString::fromStdString(path)});
    dlg->Item<CPushButton>(kLoad)->click();
    EXPECT_EQ(dlg->settings, expected);
    EXPECT_EQ(dlg->settings.advanced.keptValue, 42);
    EXPECT_EQ(dlg->settings.distributions[7], SDistribution(kDistPareto, 0, 30, 0.5));
}

TEST_F(DbDialogTest, DefaultParameterFiles) {
    // Neither file: the message, and the defaults with full-range distributions.
    {
        auto dlg = Open();
        EXPECT_EQ(script.MessageTexts(), QStringList{"Cannot load default parameters."});
        EXPECT_EQ(script.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONERROR);
        SDatabaseSettings expected;
        // The panel shows the first distribution, which snaps it to its sliders.
        expected.distributions[0].shape = 0.0;
        EXPECT_EQ(dlg->settings, expected);
    }
    // The fallback beside the program, then the per-user file, which wins.
    SDatabaseSettings fallback;
    fallback.numFingers = 20;
    ASSERT_TRUE(SaveParameterFile(FallbackParametersPath(folders.programFolder), fallback));
    // Drops the message from the earlier opening, so the empty list below proves that finding the
    // fallback file is silent.
    script.Clear();
    // 20 differs from the built-in 10, so the number shows which source was used.
    EXPECT_EQ(Open()->settings.numFingers, 20);
    EXPECT_TRUE(script.MessageTexts().isEmpty());

    auto dlg = Open();
    dlg->SetDlgItemText(kNumFingers, "30");
    dlg->Item<CPushButton>(kSaveAsDefault)->click();
    EXPECT_TRUE(fs::exists(root / "user" / "CorvelDefaultParameters.cvp"));
    // The fallback file with 20 is still there, so reading 30 shows that the per-user file takes
    // precedence.
    EXPECT_EQ(Open()->settings.numFingers, 30);

    // A failed save of the default file says so.
    fs::remove_all(root / "user");
    // A plain file in place of the folder makes the save fail even for a user whom file
    // permissions would not stop.
    WriteBytes(root / "user", {1});  // a file where the folder should be
    script.Clear();
    dlg->Item<CPushButton>(kSaveAsDefault)->click();
    EXPECT_EQ(script.MessageTexts(), QStringList{"Error saving default parameters"});
}

}  // namespace

namespace {

using namespace dbtest;
using namespace dbdlg;

// Leaving a crop or DPI edit, or choosing an area or resolution, checks the values and
// refreshes the size texts; a bad value shows its message once, however the focus moves.
TEST_F(DbDialogTest, LeavingAnEditOrChoosingAnAreaRefreshesTheSizes) {
    auto dlg = Open();
    dlg->ShowWindow(true);
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    script.Clear();
    auto* cropX = dlg->Item<CEdit>(kCropX);
    cropX->setFocus();
    cropX->setText("5");
    // Moving the focus away is what starts the check; setText alone leaves the 5 as it is.
    dlg->Item<CEdit>(kCropY)->setFocus();
    EXPECT_EQ(cropX->text(), "8");
    // Crop y is still 0 here, so the width alone shrinks: 256 - 8 = 248.
    EXPECT_EQ(dlg->GetDlgItemText(kOutputSize), "Output image size: 248 x 336 pixels");

    auto* resolution = dlg->Item<CComboBox>(kResolution);
    resolution->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends for a user's choice, so the signal
    // is emitted by hand to reach the handler.
    emit resolution->activated(2);
    EXPECT_EQ(dlg->GetDlgItemText(kImageSize), "Image size: 512 x 672 pixels");
    // The crop of 8 stays in force at the new resolution: 512 - 8 = 504.
    EXPECT_EQ(dlg->GetDlgItemText(kOutputSize), "Output image size: 504 x 672 pixels");

    dlg->Item<CEdit>(kCropY)->setText("1000");
    cropX->setFocus();  // leaves crop y; the failed check sends the focus back to it
    // Sending the focus back makes crop x lose it in turn. The list must still hold a single
    // message, so that second change of focus must not report the bad value again.
    EXPECT_EQ(script.MessageTexts(), QStringList{"Enter an integer between 0 and 999."});
    EXPECT_EQ(QApplication::focusWidget(), dlg->GetDlgItem(kCropY));
    // A refused value leaves the size text as it was after the last good check.
    EXPECT_EQ(dlg->GetDlgItemText(kOutputSize), "Output image size: 504 x 672 pixels");
}

}  // namespace
