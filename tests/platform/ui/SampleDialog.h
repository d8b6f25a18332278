/*
 * Describes the dialog as constant data, a table of items and a template pointing to it, and adds
 * a class that binds the controls to public members. OnInitDialog prepares the controls,
 * DoDataExchange moves values both ways, and the counters let tests see which callbacks ran.
 */
#pragma once

// A small dialog used by the layer's tests: every kind of control the windows use.

#include "platform/ui/DataExchange.h"
#include "platform/ui/Dialog.h"

#include <QString>

// Items that no code addresses carry -1 in the table instead of an id from here.
enum SampleId : int {
    kCountEdit = 1001,
    kCountSpin = 1002,
    kRatioEdit = 1003,
    kNameEdit = 1004,
    kPoresCheck = 1005,
    kAreaCombo = 1006,
    kLevelSlider = 1007,
    kDepthSlider = 1008,
    kBar = 1009,
    kAdvancedButton = 1010,
    kAreaLabel = 1011,
};

// Each row gives id, kind, text, x, y, width, height and optional style, in dialog units. Order
// matters for the spin control: UDS_AUTOBUDDY pairs it with the control before it, so it must
// directly follow the count edit. The combo's height of 58 is that of its dropped list.
inline constexpr DlgItem kSampleItems[] = {
    {-1, CtlKind::GroupBox, "Generation", 7, 7, 186, 96},
    {-1, CtlKind::Static, "&Number of fingers:", 14, 20, 70, 8},
    {kCountEdit, CtlKind::Edit, "", 89, 18, 50, 14, ES_NUMBER},
    {kCountSpin, CtlKind::Spin, "", 139, 18, 11, 14, UDS_AUTOBUDDY},
    {-1, CtlKind::Static, "Ratio:", 14, 38, 70, 8},
    {kRatioEdit, CtlKind::Edit, "", 89, 36, 50, 14},
    {-1, CtlKind::Static, "Name:", 14, 56, 70, 8},
    {kNameEdit, CtlKind::Edit, "", 89, 54, 96, 14},
    {kPoresCheck, CtlKind::CheckBox, "Generate &pores", 14, 74, 85, 10},
    {kAreaLabel, CtlKind::Static, "Acquisition area:", 14, 88, 70, 8},
    {kAreaCombo, CtlKind::ComboBox, "", 89, 86, 96, 58},
    {kLevelSlider, CtlKind::Slider, "", 7, 108, 150, 21, TBS_AUTOTICKS},
    {kDepthSlider, CtlKind::Slider, "", 166, 108, 20, 60, TBS_VERT | TBS_BOTH},
    {kBar, CtlKind::Progress, "", 7, 134, 150, 14, PBS_SMOOTH},
    {-1, CtlKind::EtchedLine, "", 7, 173, 186, 1},
    {kAdvancedButton, CtlKind::PushButton, "&Advanced...", 7, 180, 70, 14},
    {IDOK, CtlKind::DefPushButton, "OK", 88, 180, 50, 14},
    {IDCANCEL, CtlKind::PushButton, "Cancel", 143, 180, 50, 14},
};

inline constexpr DialogTemplate kSampleTemplate{900, "Sample settings", 200, 200, kSampleItems};

class CSampleDlg : public CDialog {
  public:
    explicit CSampleDlg(QWidget* parent = nullptr) : CDialog(kSampleTemplate, parent) {}

    // The defaults pass every check in DoDataExchange, so an untouched dialog can be accepted with
    // OK.
    int count = 10;
    double ratio = 0.5;
    QString name = "fp";
    int pores = 1;
    int area = 2;
    int level = 3;
    int depth = 0;
    int initCount = 0;
    int hScrolls = 0;
    int vScrolls = 0;
    // Stays -1 until the first scroll callback.
    int lastCode = -1;

  protected:
    // Strings and ranges go in before the base call: area = 2 can only be selected once three
    // strings exist, and a position needs its range.
    bool OnInitDialog() override {
        ++initCount;
        auto* combo = Item<CComboBox>(kAreaCombo);
        for (const char* text : {"Small", "Medium", "Large"})
            combo->AddString(text);
        Item<CSliderCtrl>(kLevelSlider)->SetRange(0, 10);
        Item<CSliderCtrl>(kDepthSlider)->SetRange(0, 100);
        Item<CSpinButtonCtrl>(kCountSpin)->SetRange32(1, 1000);
        return CDialog::OnInitDialog();
    }

    // Serves both directions. Each DDV line must directly follow the DDX line of its member,
    // because it checks the value just exchanged and reports on that control. A failure ends the
    // exchange, so members further down keep their old values.
    void DoDataExchange(CDataExchange& dx) override {
        DDX_Text(dx, kCountEdit, count);
        DDV_MinMaxInt(dx, count, 1, 1000);
        DDX_Text(dx, kRatioEdit, ratio);
        DDV_MinMaxDouble(dx, ratio, 0.0, 2.5);
        DDX_Text(dx, kNameEdit, name);
        DDV_MaxChars(dx, name, 8);
        DDX_Check(dx, kPoresCheck, pores);
        DDX_CBIndex(dx, kAreaCombo, area);
        DDX_Slider(dx, kLevelSlider, level);
        DDX_Slider(dx, kDepthSlider, depth);
    }

    // Only records the call; level changes through the exchange, not here.
    void OnHScroll(CSliderCtrl*, int code) override {
        ++hScrolls;
        lastCode = code;
    }
    void OnVScroll(CSliderCtrl*, int code) override {
        ++vScrolls;
        lastCode = code;
    }
};
