/*
 * Tests the ways a user changes or stores the distributions of the database dialog: the sliders of
 * the panel, a configuration picked from a list, and the writer that saves the current set. The
 * panel and the dialog work on the same records in settings.distributions, so a test can change a
 * record and read the controls, or the reverse. Nested dialogs are answered by OnNextModal or by
 * the script.
 */
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include "batch/dbdialog/CSetAllDistributions.h"
#include "batch/dbdialog/DialogIds.h"
#include "batch/paramfiles/DistributionConfig.h"
#include "foundation/random/Random.h"
#include "tests/batch/dbdialog/DbDialogFixture.h"

namespace {

using namespace dbtest;
using namespace dbdlg;

TEST_F(DbDialogTest, PanelEditsTheSelectedDistributionInPlace) {
    auto dlg = Open();
    CDistributionParametersDlg* panel = dlg->Panel();
    ASSERT_NE(panel, nullptr);
    // The selector lists the seventeen parameters; the first is shown.
    auto* selector = dlg->Item<CComboBox>(kDistribution);
    ASSERT_EQ(selector->GetCount(), kDistributionCount);
    EXPECT_EQ(selector->GetLBText(16), "Gamma correction");
    EXPECT_EQ(panel->Distribution(), &dlg->settings.distributions[0]);
    EXPECT_EQ(panel->Item<CComboBox>(kPanelType)->GetLBText(3), "Symmetric Pareto");
    EXPECT_FALSE(panel->GetDlgItem(kPanelShape)->isEnabled());  // Uniform has no shape

    // The default record of "Translation (horizontal)" shows at 50 and 53.
    dlg->settings.distributions[0] = SDistribution();
    // Slider positions run from 0 to 100 over the range of the parameter, here -20 to 20, and the
    // snapped value is written back into the record. Position 53 gives 40 * 0.53 - 20 = 1.2, which
    // the label rounds to +1%.
    dlg->UpdateControls();
    EXPECT_EQ(panel->Item<CSliderCtrl>(kPanelMin)->GetPos(), 50);
    EXPECT_EQ(panel->Item<CSliderCtrl>(kPanelMax)->GetPos(), 53);
    EXPECT_EQ(dlg->settings.distributions[0].min, 0.0);
    EXPECT_DOUBLE_EQ(dlg->settings.distributions[0].max, 40 * 53 * 0.01 - 20);
    EXPECT_EQ(panel->GetDlgItemText(kPanelMinLabel), "+0%");
    EXPECT_EQ(panel->GetDlgItemText(kPanelMaxLabel), "+1%");

    // The user drags: the minimum onto a maximum of 100 stops at 99.
    panel->Item<CSliderCtrl>(kPanelMax)->triggerAction(QAbstractSlider::SliderToMaximum);
    // The maximum has to move first to leave room. The minimum stays one step below it, so it ends
    // at 99, which is 40 * 0.99 - 20 = 19.6.
    panel->Item<CSliderCtrl>(kPanelMin)->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(panel->Item<CSliderCtrl>(kPanelMin)->GetPos(), 99);
    EXPECT_DOUBLE_EQ(dlg->settings.distributions[0].min, 40 * 99 * 0.01 - 20);

    // Rotation: a Gaussian with its shape label, the degree sign a real one.
    selector->SetCurSel(2);
    dlg->OnCbnSelchangeDistribution();
    auto* type = panel->Item<CComboBox>(kPanelType);
    type->SetCurSel(kDistGaussian);
    panel->UpdateFromControls();
    EXPECT_TRUE(panel->GetDlgItem(kPanelShape)->isEnabled());
    panel->Item<CSliderCtrl>(kPanelShape)->SetPos(11);
    panel->Item<CSliderCtrl>(kPanelShape)->triggerAction(QAbstractSlider::SliderNoAction);
    panel->UpdateFromControls();
    // The label shows two decimals, 0.99, while the record keeps 0.995.
    EXPECT_EQ(panel->GetDlgItemText(kPanelShapeLabel), "0.99");
    EXPECT_EQ(panel->GetDlgItemText(kPanelMinLabel), QString::fromUtf8("-45.0\u00B0"));
    EXPECT_EQ(dlg->settings.distributions[2].type, kDistGaussian);
    EXPECT_DOUBLE_EQ(dlg->settings.distributions[2].shape, 0.995);
}

TEST_F(DbDialogTest, HistogramPaintsBarsOfTheSampledValues) {
    auto dlg = Open();
    dlg->ShowWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    CPDFDistGraph* graph = dlg->Panel()->Graph();
    ASSERT_NE(graph, nullptr);
    // Uniform over the whole range: eleven bars of about the same height.
    RandSeed(3);
    // UpdateControls draws the samples anew, so the seed must be set before it for the bar heights
    // to repeat.
    dlg->settings.distributions[0] = SDistribution(kDistUniform, -20, 20, 1);
    dlg->UpdateControls();
    const SHistogram& h = graph->Histogram();
    int total = 0;
    for (int count : h.bins) {
        EXPECT_GT(count, 700);
        total += count;
    }
    EXPECT_EQ(total, kHistogramSamples);
    const QImage shot = graph->grab().toImage();
    // With eleven bars, w / 22 is half a bar: at a width of 220 it gives x = 10, the middle of the
    // first bar, and 220 - 10 - 6 = 204 still falls in the last one, which starts near 200. The
    // masks drop alpha and compare RGB.
    const int w = shot.width();
    const int hgt = shot.height();
    // Inside the first and last bars near the bottom: the fill; above the bars: white.
    EXPECT_EQ(shot.pixel(w / 22, hgt - 8) & 0xFFFFFF, CPDFDistGraph::kBarFill & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(w - w / 22 - 6, hgt - 8) & 0xFFFFFF, CPDFDistGraph::kBarFill & 0xFFFFFF);
    EXPECT_EQ(shot.pixel(w / 22, 1) & 0xFFFFFF, 0xFFFFFFu);
}

// Adds a DistConf folder with three loadable configurations and two files that must not be listed;
// noisy keeps one set for comparison.
class SetAllTest : public DbDialogTest {
  protected:
    void SetUp() override {
        // The base must run first: it deletes and recreates the tree under root, and would remove
        // files written earlier.
        DbDialogTest::SetUp();
        conf = root / "program" / "DistConf";
        fs::create_directories(conf);
        for (int i = 0; i < kDistributionCount; ++i) {
            noisy[i] = SDistribution(kDistPareto, g_DistributionInfo[i].rangeMin,
                                     g_DistributionInfo[i].rangeMin + 1, 0.5);
        }
        // A byte-wise sort would put Clean before apple, so these names show whether case is
        // ignored.
        ASSERT_TRUE(SaveDistributionConfig((conf / "noisy.cvdc").string(), "Noisy sensor", noisy));
        ASSERT_TRUE(
            SaveDistributionConfig((conf / "Clean.cvdc").string(), "Clean sensor", FullRangeDistributions()));
        ASSERT_TRUE(
            SaveDistributionConfig((conf / "apple.cvdc").string(), "Apple sensor", FullRangeDistributions()));
        // These eight bytes have the right extension but do not load as a configuration; notes.txt
        // has another extension.
        WriteBytes(conf / "Broken.cvdc", {2, 0, 0, 0, 14, 0, 0, 0});
        WriteBytes(conf / "notes.txt", {'x'});
    }
    fs::path conf;
    DistributionSet noisy;
};

TEST_F(SetAllTest, ListsTheConfigurationsThatLoadAndAppliesTheChosenOne) {
    CSetAllDistributions setAll(nullptr, folders.programFolder);
    setAll.Create();
    auto* list = setAll.Item<CListBox>(kConfigurations);
    ASSERT_EQ(list->GetCount(), 3);
    // Sorted without case, each with its own description.
    const char* names[] = {"apple", "Clean", "noisy"};
    const char* texts[] = {"Apple sensor", "Clean sensor", "Noisy sensor"};
    auto* description = setAll.Item<QPlainTextEdit>(kDescription);
    // The first entry is already selected when the dialog opens, so its description shows without
    // a selection event.
    EXPECT_EQ(description->toPlainText(), "Apple sensor");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetText(i), names[i]);
        list->SetCurSel(i);
        setAll.OnLbnSelchangeConfigurations();
        EXPECT_EQ(description->toPlainText(), texts[i]);
    }

    // OK from the database dialog replaces its seventeen distributions.
    auto dlg = Open();
    // Armed before the click, as the click runs the modal loop of the chooser and returns only
    // after it has closed.
    OnNextModal([](QWidget* modal) {
        auto* chooser = dynamic_cast<CSetAllDistributions*>(modal);
        ASSERT_NE(chooser, nullptr);
        chooser->Item<CListBox>(kConfigurations)->SetCurSel(2);
        chooser->Item<CPushButton>(IDOK)->click();
    });
    dlg->Item<CPushButton>(kSetAllDistributions)->click();
    for (int i = 1; i < kDistributionCount; ++i) {
        EXPECT_EQ(dlg->settings.distributions[i], noisy[i]) << i;
    }
    // The first is on the panel, which snaps it: min at 0, max one step above.
    EXPECT_EQ(dlg->settings.distributions[0].type, kDistPareto);
    // The stored maximum of -19 lies at (-19 + 20) / 40 * 100 = 2.5 on the slider and snaps to 3.
    // Record 0 therefore differs from noisy[0], which is why the loop above starts at 1.
    EXPECT_EQ(dlg->Panel()->Item<CSliderCtrl>(kPanelMax)->GetPos(), 3);
}

TEST_F(SetAllTest, OkWithoutALoadableFileStaysOpen) {
    CSetAllDistributions setAll(nullptr, folders.programFolder);
    setAll.Create();
    setAll.ShowWindow(true);
    // apple is the selected entry, so OK tries a file that has gone; the dialog must stay open
    // with its records unchanged.
    fs::remove(conf / "apple.cvdc");  // deleted after the listing
    setAll.Item<CPushButton>(IDOK)->click();
    EXPECT_TRUE(setAll.isVisible());
    EXPECT_EQ(setAll.records, DistributionSet{});

    fs::remove_all(conf);
    CSetAllDistributions empty(nullptr, folders.programFolder);
    empty.Create();
    EXPECT_EQ(empty.Item<CListBox>(kConfigurations)->GetCount(), 0);
    EXPECT_EQ(empty.Item<QPlainTextEdit>(kDescription)->toPlainText(), "");
    empty.Item<CPushButton>(IDOK)->click();  // nothing happens
    // The script is not cleared in this test, so the check spans both OK presses and accepts at
    // most one message.
    EXPECT_TRUE(script.MessageTexts().isEmpty() ||
                script.MessageTexts() == QStringList{"Cannot load default parameters."});
}

TEST_F(SetAllTest, HiddenWriterSavesTheDistributionsWithTheClipboardText) {
    auto dlg = Open();
    EXPECT_FALSE(dlg->GetDlgItem(kSaveDistConfig)->isVisible());
    QApplication::clipboard()->setText("From the clipboard");
    const std::string path = (conf / "Written.cvdc").string();
    // Drops messages recorded while the dialog opened, since the comparison below is exact.
    script.Clear();
    script.AnswerMessageBoxes({IDYES});
    script.AnswerFileDialogs({QString::fromStdString(path)});
    dlg->OnBnClickedSaveDistConfig();
    EXPECT_EQ(script.MessageTexts(), QStringList{"Description:\nFrom the clipboard"});
    EXPECT_EQ(script.FileDialogs()[0].filter, "Corvel distribution configuration files (*.cvdc)|*.cvdc||");
    std::string description;
    DistributionSet records;
    ASSERT_TRUE(LoadDistributionConfig(path, description, records));
    EXPECT_EQ(description, "From the clipboard");
    EXPECT_EQ(records, dlg->settings.distributions);

    // No at the question writes nothing; a failed write says so.
    script.Clear();
    // The question comes before the file dialog, so No must leave no file dialog recorded.
    script.AnswerMessageBoxes({IDNO});
    dlg->OnBnClickedSaveDistConfig();
    EXPECT_TRUE(script.FileDialogs().empty());
    script.Clear();
    script.AnswerMessageBoxes({IDYES});
    // The folder "no" does not exist, so the file cannot be created. The question is recorded
    // before the error, hence last() below.
    script.AnswerFileDialogs({QString::fromStdString((conf / "no" / "such.cvdc").string())});
    dlg->OnBnClickedSaveDistConfig();
    EXPECT_EQ(script.MessageTexts().last(), "Error saving configuration");
}

}  // namespace
