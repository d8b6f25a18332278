#pragma once

#include "platform/ui/Dialog.h"

// "Select sensor area and resolution": the sensor area of the wizard's fingerprint; the
// resolution stays at 500 dpi.
class CSelImgSizeDlg : public CDialog {
  public:
    explicit CSelImgSizeDlg(QWidget* parent = nullptr);

    void UpdateImageSizeText();
    void OnCbnSelchangeArea() { UpdateImageSizeText(); }
    void OnCbnSelchangeResolution() { UpdateImageSizeText(); }

    int areaIndex = 0;
    int resolutionIndex = 1;

    static constexpr int kIdArea = 1077;
    static constexpr int kIdResolution = 1122;
    static constexpr int kIdImageSize = 1164;

  protected:
    void DoDataExchange(CDataExchange& dx) override;
    bool OnInitDialog() override;
};
