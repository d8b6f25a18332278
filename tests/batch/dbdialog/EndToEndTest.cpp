// The dialog filled by a user, Start pressed, and the run it started on this machine.
#include <fstream>
#include <sstream>

#include "batch/dbdialog/DatabaseRun.h"
#include "batch/dbdialog/DialogIds.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"
#include "tests/support/TestPaths.h"

namespace {

using namespace dbtest;
using namespace dbdlg;

// Drives the database dialog from inside its own modal loop, then checks what the run left on
// disk. The lambda has to be posted before RunCreateFingerprintDatabase, because that call blocks
// until the dialog closes; once the dialog is up, the lambda finds it as the active modal widget,
// fills it in and clicks IDOK. Control then returns to the test body, which checks the messages
// caught in script, the log text and the files in the out folder.
TEST_F(DbDialogTest, StartedLocalRunWritesTheChosenSettings) {
    PostCall(qApp, [this] {
        auto* dlg = dynamic_cast<CCreateFingerprintDbDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->Item<CComboBox>(kArea)->SetCurSel(0);
        dlg->Item<CComboBox>(kResolution)->SetCurSel(0);  // 250 dpi: small fingers
        dlg->SetDlgItemText(kNumFingers, "2");
        dlg->SetDlgItemText(kNumImpressions, "2");
        dlg->SetDlgItemText(kSeed, "4242");
        dlg->SetDlgItemText(kCropX, "5");
        dlg->SetDlgItemText(kCropY, "3");
        dlg->Item<CComboBox>(kClassDistribution)->SetCurSel(5);
        dlg->Item<CCheckBox>(kGeneratePores)->click();
        dlg->Item<CCheckBox>(kSaveIso)->click();
        dlg->Item<CCheckBox>(kUseSubfolders)->click();
        dlg->Item<CComboBox>(kFileType)->SetCurSel(3);
        dlg->SetDlgItemText(kBaseFileName, "e2e_");
        dlg->SetDlgItemText(kOutputDirectory, QString::fromStdString(Out()));
        // Rotation: a Gaussian over the middle half of its range.
        dlg->Item<CComboBox>(kDistribution)->SetCurSel(2);
        // Runs before Panel() is fetched, so that the slider positions below go to the
        // distribution just chosen; the log shows them under Rotation.
        dlg->OnCbnSelchangeDistribution();
        CDistributionParametersDlg* panel = dlg->Panel();
        panel->Item<CComboBox>(kPanelType)->SetCurSel(kDistGaussian);
        panel->Item<CSliderCtrl>(kPanelShape)->SetPos(11);
        panel->Item<CSliderCtrl>(kPanelMin)->SetPos(25);
        panel->Item<CSliderCtrl>(kPanelMax)->SetPos(75);
        // Turns positions into values: on a range of -45 to 45, position 25 gives -45 + 0.25 * 90
        // = -22.5 and 75 gives 22.5, as the log must show.
        panel->UpdateFromControls();
        dlg->Item<CPushButton>(IDOK)->click();
    });
    EXPECT_EQ(RunCreateFingerprintDatabase(nullptr, DefaultDatabaseRunners(), folders), IDOK);
    EXPECT_TRUE(script.MessageTexts().isEmpty() ||
                script.MessageTexts() == QStringList{"Cannot load default parameters."})
        << script.MessageTexts().join("|").toStdString();

    const std::string log = corvel::test::ReadWholeFile(root / "out" / "e2e_log.txt");
    for (const char* line :
         {"\tNum fingers: 2\n", "\tNum impressions: 2\n", "\tGenerator seed: 4242\n",
          "\tClass distribution: W only\n", "\tSENSOR: 128x168\n", "Rotation: [T=1,s=0.995,m=-22.5,M=22.5]\n",
          "Generate pores: Yes\n", "Crop borders: 8,4\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
    // Files are named by finger, then impression, so 2_2 is the last of the four impressions.
    for (const char* file : {"e2e_1_1.png", "e2e_1_2.png", "e2e_2_2.png", "e2e_2_2.ist"}) {
        EXPECT_TRUE(fs::exists(root / "out" / file)) << file;
    }
}

}  // namespace
