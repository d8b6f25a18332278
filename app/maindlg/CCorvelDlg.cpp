/*
 * Runs the main window: its buttons start the wizard, the database dialog and client mode through
 * hooks, and it shows, copies and saves the current fingerprint. Which buttons are usable is
 * decided in CMainButtonState; the methods here change that state and then call UpdateButtons to
 * carry it to the controls. The image view holds both the picture and the template pointer, and
 * the save commands read them from there. Client mode runs in an event loop nested inside
 * StartClientMode, so that call returns only when the client dialog has ended, while the main
 * window goes on handling events.
 */
#include "app/maindlg/CCorvelDlg.h"

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "app/maindlg/CAboutDlg.h"
#include "app/maindlg/CLabel.h"
#include "app/maindlg/CorvelArtwork.h"
#include "app/maindlg/CorvelLinks.h"
#include "app/views/CStaticBmpView.h"
#include "engine/minutiae/CMinutiaeTemplate.h"

namespace {

// Exit carries IDOK, so it ends the dialog through OnOK and needs no handler in the constructor.
constexpr int kIdExit = IDOK;
constexpr int kIdAbout = 1125;
constexpr int kIdGenerate = 1070;
constexpr int kIdCreateDatabase = 1071;
constexpr int kIdLogo = 1092;
constexpr int kIdSaveImage = 1115;
constexpr int kIdCopyImage = 1033;
constexpr int kIdImageView = 1012;
constexpr int kIdSaveTemplate = 1116;
constexpr int kIdClientMode = 1031;
constexpr int kIdProductLink = 1089;
constexpr int kIdMakerLink = 1088;

// Laid out in dialog units. Create database is hidden in the template and made visible in
// OnInitDialog.
constexpr DlgItem kMainItems[] = {
    {-1, CtlKind::Static, "Corvel web site:", 8, 109, 54, 8, SS_NOWORDWRAP},
    {kIdProductLink, CtlKind::Custom, "CLabel", 68, 109, 170, 8},
    {-1, CtlKind::Static, "Vantel web site:", 8, 122, 53, 8, SS_NOWORDWRAP},
    {kIdMakerLink, CtlKind::Custom, "CLabel", 68, 122, 133, 8},
    {kIdLogo, CtlKind::Static, "", 7, 7, 266, 95, SS_NOTIFY | SS_CENTER},
    {kIdImageView, CtlKind::Custom, "CStaticBmpView", 280, 7, 174, 209},
    {kIdGenerate, CtlKind::PushButton, "&Generate...", 7, 144, 121, 16},
    {kIdCreateDatabase, CtlKind::PushButton, "Create &database...", 7, 163, 121, 16, WS_HIDDEN},
    {kIdClientMode, CtlKind::PushButton, "Client &mode...", 7, 182, 121, 16},
    {kIdCopyImage, CtlKind::PushButton, "&Copy image to clipboard", 150, 144, 121, 16},
    {kIdSaveImage, CtlKind::PushButton, "&Save image to file...", 150, 163, 121, 16},
    {kIdSaveTemplate, CtlKind::PushButton, "Save ISO &template to file...", 150, 182, 121, 16},
    {kIdAbout, CtlKind::PushButton, "&About...", 7, 200, 121, 16},
    {kIdExit, CtlKind::PushButton, "&Exit", 150, 200, 121, 16},
};
constexpr DialogTemplate kMainTemplate{208, "Corvel", 461, 223, kMainItems};

struct SButtonId {
    CMainButtonState::Button button;
    int id;
};
// A button missing from this table would never be enabled or disabled by UpdateButtons, so a new
// value in CMainButtonState needs a row here.
constexpr SButtonId kButtonIds[] = {
    {CMainButtonState::About, kIdAbout},           {CMainButtonState::CreateDatabase, kIdCreateDatabase},
    {CMainButtonState::Generate, kIdGenerate},     {CMainButtonState::Exit, kIdExit},
    {CMainButtonState::ClientMode, kIdClientMode}, {CMainButtonState::CopyImage, kIdCopyImage},
    {CMainButtonState::SaveImage, kIdSaveImage},   {CMainButtonState::SaveTemplate, kIdSaveTemplate},
};

}  // namespace

CCorvelDlg::CCorvelDlg(std::string version, SCorvelDlgHooks h, QWidget* parent)
    : CDialog(kMainTemplate, parent), productVersion(std::move(version)), hooks(std::move(h)) {
    setWindowIcon(CorvelIcon());
    OnClicked(kIdGenerate, [this] { OnBnClickedGenerate(); });
    OnClicked(kIdCopyImage, [this] { OnBnClickedCopyImage(); });
    OnClicked(kIdSaveImage, [this] { OnBnClickedSaveImage(); });
    OnClicked(kIdLogo, [this] { ShowAboutBox(); });
    OnClicked(kIdAbout, [this] { ShowAboutBox(); });
    OnClicked(kIdCreateDatabase, [this] { RunCreateDatabaseDialog(); });
    OnClicked(kIdSaveTemplate, [this] { OnBnClickedSaveTemplate(); });
    OnClicked(kIdClientMode, [this] { OnBnClickedClientMode(); });
    // The system menu's "&About Corvel..." as the window's context menu.
    auto* about = new QAction(QStringLiteral("&About Corvel..."), this);
    connect(about, &QAction::triggered, this, [this] { RunGuarded([this] { ShowAboutBox(); }); });
    addAction(about);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

CCorvelDlg::~CCorvelDlg() = default;

// Only three items are of kind Custom: the image view and the two links. Anything that is not the
// view or the product link gets the maker's address.
QWidget* CCorvelDlg::CreateCustomControl(const DlgItem& item, QWidget* parent) {
    if (item.id == kIdImageView)
        return new CStaticBmpView(parent);
    auto* label = new CLabel(parent);
    label->SetText(QString::fromUtf8(item.id == kIdProductLink ? kProductPageAddress : kMakerSiteAddress));
    return label;
}

CStaticBmpView* CCorvelDlg::ImageView() const {
    return Item<CStaticBmpView>(kIdImageView);
}

bool CCorvelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    UpdateButtons();
    // availableGeometry leaves out panels and taskbars, so the window is centred in the part of
    // the screen that is free.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    ShowItem(kIdCreateDatabase, true);
    for (int id : {kIdMakerLink, kIdProductLink}) {
        if (auto* link = Item<CLabel>(id))
            link->SetLink(true)
                .SetLinkCursor(QCursor(Qt::PointingHandCursor))
                .SetTextColor(QColor(0, 0, 255))
                .SetFontUnderline(true);
    }
    if (auto* logo = Item<QLabel>(kIdLogo)) {
        logo->setPixmap(CorvelLogo(true, logo->size()));
        logo->setAlignment(Qt::AlignCenter);
    }
    // Posted, not called: a client started from the command line blocks in its own event loop, and
    // called directly it would hold up the rest of this initialisation.
    Post([this] { OnStartFromCommandLine(); });
    if (CStaticBmpView* view = ImageView())
        view->zoomOnClick = true;
    return true;
}

// Sets every button from the state instead of tracking what changed, so it can be called after any
// change and any number of times.
void CCorvelDlg::UpdateButtons() {
    for (const SButtonId& b : kButtonIds)
        EnableItem(b.id, buttons.IsEnabled(b.button));
}

void CCorvelDlg::SetImageValid(bool valid) {
    buttons.SetImageValid(valid);
    UpdateButtons();
}

// The view keeps the template pointer itself, and Save template reads through it later. The caller
// must keep tpl alive until another pointer replaces it or the dialog is gone.
void CCorvelDlg::ShowFingerprint(const CBmpImage& image, CMinutiaeTemplate* tpl) {
    if (CStaticBmpView* view = ImageView()) {
        view->overlayTemplate = tpl;
        view->CopyData(image);
    }
    SetImageValid(true);
}

void CCorvelDlg::ClearFingerprint(int width, int height, CMinutiaeTemplate* tpl) {
    if (CStaticBmpView* view = ImageView()) {
        // 255 fills the new image with white.
        view->Create(width, height, 255);
        // The pointer is replaced here as well, so the view does not go on pointing to the
        // template of the previous fingerprint.
        view->overlayTemplate = tpl;
        view->update();
    }
    SetImageValid(false);
}

void CCorvelDlg::ShowAboutBox() {
    CAboutDlg about(productVersion, this);
    about.DoModal();
}

void CCorvelDlg::OnClose() {
    // Only set while StartClientMode is waiting further up the call stack. Closing the client ends
    // that wait and lets the call return.
    if (clientDialog != nullptr) {
        // The close is posted and may run after the client has gone. The QPointer turns null in
        // that case, where a plain pointer would dangle.
        QPointer<QDialog> client = clientDialog;
        PostCall(client, [client] {
            if (client)
                client->close();
        });
    }
    EndDialog(IDOK);
}

void CCorvelDlg::OnBnClickedGenerate() {
    if (hooks.generate)
        hooks.generate(*this);
}

void CCorvelDlg::OnBnClickedCopyImage() {
    CStaticBmpView* view = ImageView();
    // A view that does not exist is reported in the same way as a failed copy.
    if (view == nullptr || !view->CopyToClipboard())
        AfxMessageBox("Cannot copy to the clipboard", MB_ICONERROR);
}

void CCorvelDlg::OnBnClickedSaveImage() {
    FileDialogRequest request;
    request.open = false;
    request.defaultExt = QStringLiteral("bmp");
    request.filter = QStringLiteral("Bitmap files (*.bmp)|*.bmp||");
    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const std::optional<QString> path = RunFileDialog(request, this);
    // No path means that nothing was chosen, so the command ends without a message.
    if (!path)
        return;
    CStaticBmpView* view = ImageView();
    // encodeName turns the path into the byte form the file system uses, because SaveBmp takes a
    // plain character string.
    if (view == nullptr || !view->SaveBmp(QFile::encodeName(*path).constData()))
        AfxMessageBox("Cannot save file", MB_ICONERROR);
}

void CCorvelDlg::OnBnClickedSaveTemplate() {
    FileDialogRequest request;
    request.open = false;
    request.defaultExt = QStringLiteral("ist");
    request.filter = QStringLiteral("ISO templates (*.ist)|*.ist|All files (*.*)|*.*||");
    request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const std::optional<QString> path = RunFileDialog(request, this);
    if (!path)
        return;
    CStaticBmpView* view = ImageView();
    // Saves the template that is drawn over the image, so the file matches what is on screen. With
    // no template set, the user has already chosen a file name and then gets the error message.
    const CMinutiaeTemplate* tpl = view != nullptr ? view->overlayTemplate : nullptr;
    if (tpl == nullptr || !tpl->SaveISO(QFile::encodeName(*path).constData()))
        AfxMessageBox("Cannot save the template file", MB_ICONERROR);
}

void CCorvelDlg::RunCreateDatabaseDialog() {
    // Wrapped afresh for each opening. Both the replacement dialog and the built-in one receive
    // the wrapped runners, so neither can start a run with the buttons still enabled.
    const SDatabaseRunners runners = GuardedDatabaseRunners(hooks.databaseRunners);
    if (hooks.databaseDialog)
        hooks.databaseDialog(this, runners);
    else
        RunCreateFingerprintDatabase(this, runners);
}

SDatabaseRunners CCorvelDlg::GuardedDatabaseRunners(const SDatabaseRunners& runners) {
    auto guard = [this](DatabaseRunner run) -> DatabaseRunner {
        // An empty runner stays empty. Wrapping it would make it look usable and then throw when
        // called.
        if (!run)
            return {};
        // Holds its own copy of the runner but only a pointer to this dialog, so the wrapped
        // runners must not be called after the dialog has been destroyed.
        return [this, run](CBatchFingGenParams& params, const SDatabaseSettings& settings, QWidget* parent) {
            // Lives for exactly one run; its destructor restores the buttons even when the runner
            // leaves by an exception.
            CDatabaseRunScope scope(*this);
            run(params, settings, parent);
        };
    };
    return {guard(runners.local), guard(runners.server)};
}

// The state changes first and the controls follow; in the other order UpdateButtons would apply
// the old state. The destructor keeps the same order.
CCorvelDlg::CDatabaseRunScope::CDatabaseRunScope(CCorvelDlg& d) : dlg(d) {
    dlg.buttons.BeginDatabaseRun();
    dlg.UpdateButtons();
}

CCorvelDlg::CDatabaseRunScope::~CDatabaseRunScope() {
    dlg.buttons.EndDatabaseRun();
    dlg.UpdateButtons();
}

void CCorvelDlg::OnBnClickedClientMode() {
    StartClientMode(false, std::string(), 0, false);
}

void CCorvelDlg::StartClientMode(bool autoConnect, const std::string& server, int port, bool lowPriority) {
    // One client at a time: a second request during a run is dropped, as is any request without a
    // hook. Nothing has changed by this point, so leaving needs no clean-up.
    if (!hooks.makeClientDialog || clientDialog != nullptr)
        return;
    SClientModeStart start;
    start.autoConnect = autoConnect;
    // For a start from the button, server and port keep their defaults, an empty string and 0,
    // whatever the caller passed.
    if (autoConnect) {
        start.server = server;
        start.port = port;
    }
    start.lowPriority = lowPriority;
    std::unique_ptr<QDialog> dialog = hooks.makeClientDialog(start);
    // Checked before clientDialog and the button state are touched; otherwise the buttons would
    // stay disabled with no client to end that.
    if (!dialog)
        return;
    clientDialog = dialog.get();
    buttons.BeginClientMode();
    UpdateButtons();

    QEventLoop loop;
    // Tells after the wait whether the dialog still exists. The unique_ptr cannot: it would keep
    // the old address after the object was destroyed.
    QPointer<QDialog> watched = clientDialog;
    // Connected before the dialog is shown, so an end during the loop is not missed. Both signals
    // are needed, because a dialog deleted without finishing sends only destroyed.
    connect(clientDialog, &QDialog::finished, &loop, &QEventLoop::quit);
    connect(clientDialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->setModal(false);
    // A window of its own, but a child of this one: while this dialog runs modally, Qt takes
    // input only for it and its children.
    if (dialog->parentWidget() == nullptr)
        dialog->setParent(this, dialog->windowFlags() | Qt::Dialog);
    // A dialog of the desktop layer makes its controls when it is created.
    if (auto* templated = dynamic_cast<CDialog*>(dialog.get());
        templated != nullptr && !templated->IsCreated())
        templated->Create();
    // Sized before it is placed, since the position below depends on the final width and height.
    dialog->adjustSize();
    // Centred over the main window, or on the screen while that window is hidden. With the centre
    // at x = 960 and a dialog 300 wide, the left edge lands at 810.
    const QRect over = isVisible() ? frameGeometry() : (screen() ? screen()->availableGeometry() : QRect());
    if (over.isValid())
        dialog->move(over.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    dialog->show();
    // An automatic client may end while it is being shown. A quit sent before exec has no effect,
    // so entering the loop then would wait for a signal that has already passed.
    if (watched && dialog->isVisible())
        loop.exec();

    // Cleared before the dialog is deleted at the end of this function, so ClientDialog and
    // OnClose cannot see a dead pointer. It also allows the next start.
    clientDialog = nullptr;
    buttons.EndClientMode();
    UpdateButtons();
    // The QPointer is null, so the object is already gone; releasing keeps the unique_ptr from
    // deleting it a second time. In the normal case the unique_ptr deletes the dialog on return.
    if (!watched)
        (void)dialog.release();  // destroyed by its own code
}

// Runs from the call posted in OnInitDialog. The hook receives this dialog, so it can call
// StartClientMode on it.
void CCorvelDlg::OnStartFromCommandLine() {
    if (hooks.startFromCommandLine)
        hooks.startFromCommandLine(*this);
}
