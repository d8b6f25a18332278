#pragma once

#include <QPointer>

#include "batch/dbdialog/CPDFDistGraph.h"
#include "batch/dbrules/DatabaseRules.h"
#include "platform/ui/Dialog.h"

// The panel that edits one distribution in place: its type, shape, minimum and maximum on
// sliders of 0..100 per cent of the parameter's range, and a histogram of drawn values.
class CDistributionParametersDlg : public CDialog {
  public:
    explicit CDistributionParametersDlg(QWidget* parent = nullptr);

    // Binds the panel to d (borrowed; written by every change) with the parameter's range and
    // value format, then shows it.
    void SetDistribution(SDistribution* d, double rangeMin, double rangeMax, const char* valueFormat);
    // Record -> controls, which writes the record back through the sliders.
    void SetFromDistribution();
    // Controls -> record, labels and histogram.
    void UpdateFromControls();

    SDistribution* Distribution() const { return distribution; }
    CPDFDistGraph* Graph() const { return graph; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override {}  // Enter and Escape do not close the panel
    void OnCancel() override {}
    void OnHScroll(CSliderCtrl* slider, int code) override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;

  private:
    void LoadControls();

    QPointer<CPDFDistGraph> graph;
    SPanelPositions positions;
    SDistribution* distribution = nullptr;
    double rangeMin = 0.0;
    double rangeMax = 1.0;
    int updating = 0;
    const char* valueFormat = "%g";
};
