/*
 * Edits a copy of the advanced options: opening copies options into working, the controls exchange
 * their values with working, and OK copies it back once the input has passed its checks. Three
 * check boxes switch the edits that depend on them, and the opening code calls the same click
 * handlers so that the enabled state matches the boxes from the start. The force-singularities box
 * stands outside the data exchange, so opening and OK handle it by hand.
 */
#include "batch/dbdialog/CAdvancedOptDlg.h"

#include "batch/dbdialog/DialogIds.h"
#include "batch/dbdialog/DialogTemplates.h"
#include "batch/dbdialog/SpinDocking.h"
#include "platform/ui/DataExchange.h"

using namespace dbdlg;

namespace {

constexpr int kCoordinateEdits[] = {kCore1X,  kCore1Y,  kCore2X,  kCore2Y,
                                    kDelta1X, kDelta1Y, kDelta2X, kDelta2Y};
constexpr int kMinHighSeedProb = 5;
constexpr int kMaxHighSeedProb = 100;
constexpr int kMaxPercent = 100;

}  // namespace

CAdvancedOptDlg::CAdvancedOptDlg(QWidget* parent) : CDialog(kAdvancedOptionsTemplate, parent) {
    OnClicked(kForceSingularities, [this] { OnBnClickedForceSingularities(); });
    OnClicked(kUseHighSeedProb, [this] { OnBnClickedHighSeedProb(); });
    OnClicked(kUseVeryLowQuality, [this] { OnBnClickedVeryLowQuality(); });
}

void CAdvancedOptDlg::DoDataExchange(CDataExchange& dx) {
    SAdvancedOptions& a = working;
    DDX_Check(dx, kSkipPermanentScratches, a.skipPermanentScratches);
    DDX_Check(dx, kSkipFingerContactRegion, a.skipFingerContactRegion);
    DDX_Check(dx, kSkipPressureDryness, a.skipPressureDryness);
    DDX_Check(dx, kSkipSkinDistortion, a.skipSkinDistortion);
    DDX_Check(dx, kSkipNoising, a.skipNoising);
    DDX_Check(dx, kSkipRotTransl, a.skipRotTransl);
    DDX_Check(dx, kSkipBackground, a.skipBackground);
    DDX_Text(dx, kCore1X, a.core1X);
    DDX_Text(dx, kCore1Y, a.core1Y);
    DDX_Text(dx, kCore2X, a.core2X);
    DDX_Text(dx, kCore2Y, a.core2Y);
    DDX_Text(dx, kDelta1X, a.delta1X);
    DDX_Text(dx, kDelta1Y, a.delta1Y);
    DDX_Text(dx, kDelta2X, a.delta2X);
    DDX_Text(dx, kDelta2Y, a.delta2Y);
    DDX_Check(dx, kUseHighSeedProb, a.useHighSeedProb);
    DDX_Text(dx, kHighSeedProb, a.highSeedProb);
    // The limits hold on reading even while the box is off and the edit disabled: 4 is refused, 5
    // and 100 pass.
    DDV_MinMaxInt(dx, a.highSeedProb, kMinHighSeedProb, kMaxHighSeedProb);
    DDX_Check(dx, kNoDirMapPerturbations, a.noDirMapPerturbations);
    DDX_Check(dx, kUseVeryLowQuality, a.useVeryLowQuality);
    DDX_Text(dx, kVeryLowQualityPercent, a.veryLowQualityPercent);
    DDV_MinMaxInt(dx, a.veryLowQualityPercent, 0, kMaxPercent);
    DDX_Check(dx, kSaveDirMap, a.saveDirMap);
    DDX_Check(dx, kSaveFrequencyImage, a.saveFrequencyImage);
    DDX_Check(dx, kSaveRidgePattern, a.saveRidgePattern);
    DDX_Check(dx, kNoExternalMinutiaeRemoval, a.noExternalMinutiaeRemoval);
}

bool CAdvancedOptDlg::OnInitDialog() {
    // Must come before the base call, whose first exchange fills the controls from working.
    working = options;
    DockSpinButtons(*this);
    CDialog::OnInitDialog();
    CheckDlgButton(kForceSingularities, BST_UNCHECKED);
    // Nobody has clicked yet, so the handlers are called directly; without this the edits could
    // stay enabled beside an unticked box.
    OnBnClickedForceSingularities();
    OnBnClickedHighSeedProb();
    OnBnClickedVeryLowQuality();
    Item<CSpinButtonCtrl>(kHighSeedProbSpin)->SetRange32(kMinHighSeedProb, kMaxHighSeedProb);
    Item<CSpinButtonCtrl>(kVeryLowQualityPercentSpin)->SetRange32(0, kMaxPercent);
    return true;
}

void CAdvancedOptDlg::OnBnClickedForceSingularities() {
    const bool on = IsDlgButtonChecked(kForceSingularities) == BST_CHECKED;
    for (int id : kCoordinateEdits) {
        EnableItem(id, on);
    }
}

void CAdvancedOptDlg::OnBnClickedHighSeedProb() {
    const bool on = IsDlgButtonChecked(kUseHighSeedProb) == BST_CHECKED;
    EnableItem(kHighSeedProb, on);
    EnableItem(kHighSeedProbSpin, on);
}

void CAdvancedOptDlg::OnBnClickedVeryLowQuality() {
    const bool on = IsDlgButtonChecked(kUseVeryLowQuality) == BST_CHECKED;
    EnableItem(kVeryLowQualityPercent, on);
    EnableItem(kVeryLowQualityPercentSpin, on);
}

void CAdvancedOptDlg::OnOK() {
    if (!UpdateData(true)) {
        return;
    }
    // DoDataExchange does not cover this box, so it is read here, after the other values have
    // passed and before the copy that hands them over together. A failed read has returned above,
    // with options untouched and the dialog still open.
    working.forceSingularities = IsDlgButtonChecked(kForceSingularities) == BST_CHECKED;
    options = working;
    EndDialog(IDOK);
}
