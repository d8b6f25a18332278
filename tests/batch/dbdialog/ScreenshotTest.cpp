// Renders the dialogs to PNG files in the test output folder, to be looked at.
#include <QTest>

#include "batch/dbdialog/CAdvancedOptDlg.h"
#include "batch/dbdialog/CSetAllDistributions.h"
#include "batch/dbdialog/DialogIds.h"
#include "batch/dbdialog/DialogTemplates.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"

namespace {

using namespace dbtest;

// Shows a created dialog, waits until its window is exposed, grabs it and saves the picture, after
// comparing its size with the template's client size. The test below calls it for three dialogs in
// turn, each created beforehand. A failed wait leaves Shoot alone, so the remaining dialogs are
// still drawn.
void Shoot(CDialog& dlg, const DialogTemplate& tpl, const char* name) {
    dlg.ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QImage shot = dlg.grab().toImage();
    EXPECT_EQ(shot.size(), DialogClientSize(tpl));
    EXPECT_TRUE(shot.save(
        QString::fromStdString(corvel::test::OutputPath(std::string("dbdialog-") + name + ".png"))));
}

TEST_F(DbDialogTest, Screenshots) {
    folders.programFolder = CORVEL_PROGRAM_DIR;
    auto dlg = Open();
    dlg->SetDlgItemText(dbdlg::kOutputDirectory, "/data/fingerprints/db1");
    dlg->SetDlgItemText(dbdlg::kBaseFileName, "fp_");
    dlg->Item<CComboBox>(dbdlg::kDistribution)->SetCurSel(2);
    // Called after the selection is set, so that the dialog is grabbed with entry 2 in effect.
    dlg->OnCbnSelchangeDistribution();
    Shoot(*dlg, kCreateFingerprintDbTemplate, "database");

    CSetAllDistributions setAll(nullptr, CORVEL_PROGRAM_DIR);
    setAll.Create();
    Shoot(setAll, kSetAllDistributionsTemplate, "setall");

    CAdvancedOptDlg advanced;
    advanced.Create();
    Shoot(advanced, kAdvancedOptionsTemplate, "advanced");
}

}  // namespace
