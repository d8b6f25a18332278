/*
 * Lets the user pick a sensor area and shows the image size that results. Each selection change
 * saves both list positions into areaIndex and resolutionIndex, computes the size from them and
 * rewrites the text line.
 */
#include "app/wizard/CSelImgSizeDlg.h"

#include "engine/geometry/ImageGeometry.h"
#include "platform/ui/DataExchange.h"

namespace {

constexpr DlgItem kItems[] = {
    {-1, CtlKind::Static, "Acquisition area", 7, 9, 60, 8},
    {CSelImgSizeDlg::kIdArea, CtlKind::ComboBox, "", 70, 7, 141, 60, WS_GROUP},
    {-1, CtlKind::Static, "Resolution", 7, 27, 60, 8},
    {CSelImgSizeDlg::kIdResolution, CtlKind::ComboBox, "", 70, 25, 141, 60},
    {CSelImgSizeDlg::kIdImageSize, CtlKind::Static, "Image size:", 7, 45, 204, 8},
    {IDOK, CtlKind::DefPushButton, "OK", 54, 63, 50, 14, WS_GROUP},
    {IDCANCEL, CtlKind::PushButton, "Cancel", 114, 63, 50, 14},
};

constexpr DialogTemplate kTemplate{207, "Select sensor area and resolution", 218, 84, kItems};

}  // namespace

CSelImgSizeDlg::CSelImgSizeDlg(QWidget* parent) : CDialog(kTemplate, parent) {
    OnSelChange(kIdArea, [this] { OnCbnSelchangeArea(); });
    OnSelChange(kIdResolution, [this] { OnCbnSelchangeResolution(); });
}

void CSelImgSizeDlg::DoDataExchange(CDataExchange& dx) {
    auto* area = Item<CComboBox>(kIdArea);
    auto* resolution = Item<CComboBox>(kIdResolution);
    // The lists are filled on the first load only, as the count test keeps later loads from adding
    // the entries twice. This has to precede the index exchange, which needs entries to select.
    if (!dx.m_bSaveAndValidate && area != nullptr && area->GetCount() == 0) {
        for (int i = 0; i < kSensorAreaCount; ++i)
            area->AddString(QString::fromStdString(FormatAreaString(i)));
        for (int i = 0; i < kResolutionCount; ++i)
            resolution->AddString(QString::fromStdString(FormatResolutionString(i)));
    }
    DDX_CBIndex(dx, kIdArea, areaIndex);
    DDX_CBIndex(dx, kIdResolution, resolutionIndex);
}

bool CSelImgSizeDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    UpdateImageSizeText();
    // Disabled after the exchange, so the list still shows resolutionIndex, but the user cannot
    // change it.
    EnableItem(kIdResolution, false);
    return true;
}

void CSelImgSizeDlg::UpdateImageSizeText() {
    // The indexes must be fetched from the lists first, because GetImageSize works on the members.
    UpdateData(true);
    int width = 0;
    int height = 0;
    GetImageSize(areaIndex, resolutionIndex, &width, &height);
    SetDlgItemText(kIdImageSize, QStringLiteral("Image size: %1 x %2 pixels").arg(width).arg(height));
}
