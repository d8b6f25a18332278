/*
 * Turns slider positions into a distribution record and back. SetDistribution computes positions
 * from the bound record and loads the controls; UpdateFromControls, which also runs on each change
 * by the user, applies them to the record and redraws labels and histogram. The updating flag
 * keeps control changes made during that work from starting it again.
 */
#include "batch/dbdialog/CDistributionParametersDlg.h"

#include "batch/dbdialog/DialogIds.h"
#include "batch/dbdialog/DialogTemplates.h"

using namespace dbdlg;

CDistributionParametersDlg::CDistributionParametersDlg(QWidget* parent)
    : CDialog(kDistributionPanelTemplate, parent) {
    OnSelChange(kPanelType, [this] { UpdateFromControls(); });
}

// Supplies the graph for its own template item; null for the others means that no custom control
// is made.
QWidget* CDistributionParametersDlg::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    if (item.id != kPanelGraph) {
        return nullptr;
    }
    graph = new CPDFDistGraph(parent);
    return graph;
}

bool CDistributionParametersDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    auto* type = Item<CComboBox>(kPanelType);
    for (const char* name : g_DistributionTypeNames) {
        type->AddString(QString::fromUtf8(name));
    }
    for (int id : {kPanelShape, kPanelMin, kPanelMax}) {
        auto* slider = Item<CSliderCtrl>(id);
        slider->SetRange(0, kPanelSliderMax);
        slider->SetTicFreq(10);
    }
    // A record bound before creation has left its positions waiting, and they reach the controls
    // here. With no record bound, the update returns at once.
    LoadControls();
    UpdateFromControls();
    return true;
}

void CDistributionParametersDlg::SetDistribution(SDistribution* d, double rangeMin_, double rangeMax_,
                                                 const char* valueFormat_) {
    distribution = d;
    rangeMin = rangeMin_;
    rangeMax = rangeMax_;
    valueFormat = valueFormat_;
    SetFromDistribution();
}

void CDistributionParametersDlg::LoadControls() {
    if (!IsCreated()) {
        return;
    }
    Item<CComboBox>(kPanelType)->SetCurSel(positions.typeIndex);
    Item<CSliderCtrl>(kPanelShape)->SetPos(positions.shapePos);
    Item<CSliderCtrl>(kPanelMin)->SetPos(positions.minPos);
    Item<CSliderCtrl>(kPanelMax)->SetPos(positions.maxPos);
}

void CDistributionParametersDlg::SetFromDistribution() {
    // During an update the positions come from the controls, so reloading them from a half-applied
    // record is refused.
    if (updating != 0 || distribution == nullptr) {
        return;
    }
    positions = PanelPositionsFromRecord(*distribution, rangeMin, rangeMax);
    LoadControls();
    UpdateFromControls();
}

void CDistributionParametersDlg::UpdateFromControls() {
    if (updating != 0 || distribution == nullptr || !IsCreated()) {
        return;
    }
    // Clears the flag on leaving the function, even by an exception; a flag left at 1 would block
    // later updates.
    struct SUpdating {
        int& flag;
        ~SUpdating() { flag = 0; }
    } guard{updating};
    updating = 1;
    positions.typeIndex = Item<CComboBox>(kPanelType)->GetCurSel();
    positions.shapePos = Item<CSliderCtrl>(kPanelShape)->GetPos();
    positions.minPos = Item<CSliderCtrl>(kPanelMin)->GetPos();
    positions.maxPos = Item<CSliderCtrl>(kPanelMax)->GetPos();
    // A uniform distribution has no use for the shape slider.
    EnableItem(kPanelShape, positions.typeIndex != kDistUniform);
    const SPanelPositions kept = ApplyPanelPositions(positions, *distribution, rangeMin, rangeMax);
    // The record may not accept the positions as set; the controls then move to those that were
    // kept. The flag is still 1, so this does not start a second update.
    if (kept != positions) {
        positions = kept;
        LoadControls();
    }
    const SPanelLabels labels = FormatPanelLabels(*distribution, valueFormat);
    SetDlgItemText(kPanelShapeLabel, QString::fromStdString(labels.shape));
    SetDlgItemText(kPanelMinLabel, QString::fromStdString(labels.minimum));
    SetDlgItemText(kPanelMaxLabel, QString::fromStdString(labels.maximum));
    if (graph) {
        graph->SetDistribution(distribution, rangeMin, rangeMax, kHistogramSamples);
    }
}

void CDistributionParametersDlg::OnHScroll(CSliderCtrl*, int) {
    UpdateFromControls();
}
