/*
 * Fills the About box from a fixed template and swaps the logo picture as the cursor moves over
 * it. Initialisation sets the version text, prepares both logo pictures and starts a timer; each
 * tick passes the cursor's screen position to CheckCursor, which changes the picture only when the
 * cursor crosses the logo's edge. The hover state and the last position are shared by the whole
 * process rather than held per box. A click on the logo opens the maker's site.
 */
#include "app/maindlg/CAboutDlg.h"

#include <QCursor>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

#include "app/maindlg/CLabel.h"
#include "app/maindlg/CorvelArtwork.h"
#include "app/maindlg/CorvelLinks.h"

namespace {

constexpr int kLogoTimer = 2;
constexpr int kLogoPeriodMs = 100;
constexpr int kIdLogo = 1091;
constexpr int kIdVersion = 1124;

// Positions and sizes are in dialog units and become pixels through the dialog base. Items with id
// -1 are never looked up later; the Custom ones are built in CreateCustomControl.
constexpr DlgItem kAboutItems[] = {
    {IDOK, CtlKind::DefPushButton, "OK", 206, 180, 67, 14},
    {-1, CtlKind::Custom, "Icon", 11, 112, 20, 20},
    {kIdVersion, CtlKind::Static, "Corvel Version ???", 40, 110, 183, 8, SS_NOWORDWRAP},
    {-1, CtlKind::Static, "Synthetic fingerprints with their ground truth.", 39, 125, 219, 8, SS_NOWORDWRAP},
    {kIdLogo, CtlKind::Static, "", 7, 7, 266, 95, SS_NOTIFY | SS_CENTER},
    {1086, CtlKind::Custom, "CLabel", 7, 139, 266, 8},
    {-1, CtlKind::Static, "Corvel web site:", 12, 153, 54, 8, SS_NOWORDWRAP},
    {1089, CtlKind::Custom, "CLabel", 71, 153, 170, 8},
    {-1, CtlKind::Static, "Vantel web site:", 12, 166, 53, 8, SS_NOWORDWRAP},
    {1088, CtlKind::Custom, "CLabel", 71, 166, 133, 8},
};
constexpr DialogTemplate kAboutTemplate{200, "About Corvel", 280, 201, kAboutItems};

// Outlive a single box, like the cursor they follow.
int logoState = -1;
QPoint lastCursorPos(-10, -10);

}  // namespace

// The logo is a static control, so it needs SS_NOTIFY in the template as well as this handler.
CAboutDlg::CAboutDlg(std::string productVersion, QWidget* parent)
    : CDialog(kAboutTemplate, parent), version(std::move(productVersion)) {
    OnClicked(kIdLogo, [this] { OnStnClickedLogo(); });
}

CAboutDlg::~CAboutDlg() = default;

int CAboutDlg::LogoState() {
    return logoState;
}

// Puts both values back to their start together. Resetting only the state would leave CheckCursor
// returning early for a cursor that has not moved.
void CAboutDlg::ResetLogoState() {
    logoState = -1;
    lastCursorPos = QPoint(-10, -10);
}

QWidget* CAboutDlg::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    // The icon is the only Custom item with a negative id, which is what tells it from the labels.
    if (item.id < 0) {  // the program's icon
        auto* icon = new QLabel(parent);
        icon->setPixmap(CorvelIcon().pixmap(DluToPixels(item).size()));
        return icon;
    }
    // Item 1086 gets a label too, but no text and, in OnInitDialog, no link style.
    auto* label = new CLabel(parent);
    if (item.id == 1089)
        label->SetText(QString::fromUtf8(kProductPageAddress));
    if (item.id == 1088)
        label->SetText(QString::fromUtf8(kMakerSiteAddress));
    return label;
}

bool CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(kIdVersion, QStringLiteral("Corvel Version %1").arg(QString::fromStdString(version)));
    SetTimer(kLogoTimer, kLogoPeriodMs);
    // Both pictures are made at the size of the logo's item, so swapping them does not change the
    // layout.
    const QSize logoSize = ItemRect(kIdLogo).size();
    logoHoverBitmap = CorvelLogo(true, logoSize);
    logoNormalBitmap = CorvelLogo(false, logoSize);
    if (auto* logo = Item<QLabel>(kIdLogo)) {
        logo->setPixmap(logoNormalBitmap);
        logo->setAlignment(Qt::AlignCenter);
        logo->setCursor(Qt::PointingHandCursor);
    }
    for (int id : {1088, 1089}) {
        if (auto* link = Item<CLabel>(id))
            link->SetLink(true)
                .SetLinkCursor(QCursor(Qt::PointingHandCursor))
                .SetTextColor(QColor(0, 0, 255))
                .SetFontUnderline(true);
    }
    return true;
}

void CAboutDlg::OnTimer(int id) {
    if (id == kLogoTimer)
        CheckCursor(QCursor::pos());
}

void CAboutDlg::CheckCursor(const QPoint& p) {
    // A cursor at rest costs one comparison per tick.
    if (p == lastCursorPos)
        return;
    auto* logo = Item<QLabel>(kIdLogo);
    // Leaves before the position is recorded, so the same position is examined again once the logo
    // exists.
    if (logo == nullptr)
        return;
    // Screen coordinates, to match QCursor::pos. A logo 200 wide that starts at x = 100 contains
    // 100 to 299.
    const QRect r(logo->mapToGlobal(QPoint(0, 0)), logo->size());  // right and bottom exclusive
    if (r.contains(p)) {
        // setPixmap runs only on a change of state; moving about inside the logo just updates the
        // last position.
        if (logoState != 1) {
            logo->setPixmap(logoHoverBitmap);
            logoState = 1;
        }
    } else if (logoState != 2) {
        logo->setPixmap(logoNormalBitmap);
        logoState = 2;
    }
    lastCursorPos = p;
}

void CAboutDlg::OnStnClickedLogo() {
    // A failure to open the address is ignored.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(kMakerSiteAddress)));
}
