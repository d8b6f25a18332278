#pragma once

#include <QPixmap>
#include <QPoint>
#include <string>

#include "platform/ui/Dialog.h"

class CLabel;
class CStatic;

// The About box: version, links, and a logo that swaps to its hover form while the cursor is
// over it (checked every 100 ms). Only OK closes it: Escape and the close box do nothing.
class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(std::string productVersion, QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // 1 while the hover logo is shown, 2 for the normal one, -1 before the first change.
    static int LogoState();
    static void ResetLogoState();
    // One timer tick with the cursor at a screen point.
    void CheckCursor(const QPoint& screenPoint);

  protected:
    bool OnInitDialog() override;
    void OnCancel() override {}
    void OnTimer(int id) override;
    QWidget* CreateCustomControl(const DlgItem& item, QWidget* parent) override;

  private:
    void OnStnClickedLogo();

    std::string version;
    QPixmap logoHoverBitmap;
    QPixmap logoNormalBitmap;
};
