/*
 * Builds a dialog's controls from its template and turns Qt events into commands keyed by control
 * id. DoModal, Create and CreateChild meet in EnsureCreated, which makes the controls, attaches
 * their callbacks and then runs OnInitDialog. A click, key press or close request ends in
 * SendCommand, which picks the bound handler or falls back to OnOK and OnCancel. Handlers are kept
 * apart from the widgets, so bindings survive when DoModal rebuilds the controls. ending_ marks a
 * dialog whose result is already decided.
 */
#include "platform/ui/Dialog.h"

#include "platform/ui/DataExchange.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

CDialog::CDialog(const DialogTemplate& tpl, QWidget* parent) : QDialog(parent), tpl_(tpl) {
    setWindowTitle(QString::fromUtf8(tpl.caption));
    setFont(DialogFont());
}

CDialog::~CDialog() {
    // Hiding and focus changes while the window goes must reach no handler.
    alive_ = false;
    // Deletes the children while the handler maps still exist; Qt's own child cleanup would run in
    // a base destructor, after those members are gone.
    DestroyControls();
}

bool CDialog::EnsureCreated() {
    if (created_)
        return true;
    // Set before building, so a call to Create from within OnInitDialog finds the window made and
    // does not build it twice.
    created_ = true;
    ending_ = false;
    BuildControls(this, tpl_, controls_,
                  [this](const DlgItem& item, QWidget* parent) { return CreateCustomControl(item, parent); });
    for (const auto& [id, control] : controls_)
        Attach(id, control);
    for (CSliderCtrl* slider : findChildren<CSliderCtrl*>(Qt::FindDirectChildrenOnly)) {
        slider->onScroll = [this](CSliderCtrl* s, int code) {
            RunGuarded([&] {
                if (s->IsVertical()) {
                    OnVScroll(s, code);
                } else {
                    OnHScroll(s, code);
                }
            });
        };
    }
    setFixedSize(DialogClientSize(tpl_));
    RunGuarded([this] { OnInitDialog(); });
    return true;
}

// Timers go too, so none from an earlier run ticks into the next one. handlers_ stays, because
// bindings made in a constructor must serve each run.
void CDialog::DestroyControls() {
    for (auto& [id, timer] : timers_)
        delete timer;
    timers_.clear();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    controls_.clear();
    created_ = false;
}

void CDialog::Attach(int id, QWidget* control) {
    auto command = [this, id] { SendCommand(id); };
    // Looks the handler up when the event fires, not when the control is attached, so a handler
    // may be bound or replaced after creation. The member pointer selects which kind of handler to
    // run.
    auto run = [this, id](std::function<void()> Handlers::*which) {
        return [this, id, which] {
            if (!alive_)
                return;
            auto it = handlers_.find(id);
            if (it != handlers_.end() && it->second.*which)
                RunGuarded(it->second.*which);
        };
    };
    if (auto* b = dynamic_cast<CPushButton*>(control))
        b->onClicked = command;
    if (auto* c = dynamic_cast<CCheckBox*>(control))
        c->onClicked = command;
    if (auto* r = dynamic_cast<CRadioButton*>(control))
        r->onClicked = command;
    if (auto* s = dynamic_cast<CStatic*>(control))
        s->onClicked = command;
    if (auto* combo = dynamic_cast<CComboBox*>(control))
        combo->onSelChange = run(&Handlers::selChange);
    if (auto* list = dynamic_cast<CListBox*>(control))
        list->onSelChange = run(&Handlers::selChange);
    if (auto* multi = dynamic_cast<CMultiLineEdit*>(control))
        multi->onChange = run(&Handlers::editChange);
    if (auto* edit = dynamic_cast<CEdit*>(control)) {
        edit->onChange = run(&Handlers::editChange);
        edit->onKillFocus = run(&Handlers::killFocus);
    }
}

int CDialog::DoModal() {
    if (created_)
        DestroyControls();
    EnsureCreated();
    // OnInitDialog may already have called EndDialog; exec would then show the window and wait for
    // a second ending. result() holds the code that done stored.
    if (ending_)
        return result();
    setModal(true);
    return exec();
}

bool CDialog::Create(QWidget* parent) {
    // Passing the current flags keeps this a window of its own; setParent with the parent alone
    // would embed it.
    if (parent && parent != parentWidget())
        setParent(parent, windowFlags());
    return EnsureCreated();
}

bool CDialog::CreateChild(QWidget* parent, QPoint topLeft) {
    child_ = true;
    // Qt::Widget embeds the dialog in the parent instead of leaving it a window. child_ then makes
    // keyPressEvent pass Enter and Escape on rather than treat them as commands.
    setParent(parent, Qt::Widget);
    move(topLeft);
    return EnsureCreated();
}

void CDialog::EndDialog(int code) {
    // Set before done, so a close event raised while the dialog goes is accepted instead of
    // sending Cancel again.
    ending_ = true;
    done(code);
}

// DoDataExchange stops a failed exchange by throwing CUserException, which becomes false here;
// OnOK then leaves the dialog open. Other exceptions pass on to the caller.
bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(dx);
    } catch (const CUserException&) {
        return false;
    }
    return true;
}

QWidget* CDialog::GetDlgItem(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CDialog::SetDlgItemText(int id, const QString& text) {
    SetWindowText(GetDlgItem(id), text);
}

QString CDialog::GetDlgItemText(int id) const {
    return WindowText(GetDlgItem(id));
}

void CDialog::SetDlgItemInt(int id, int value) {
    SetDlgItemText(id, FormatInt(value));
}

void CDialog::CheckDlgButton(int id, int state) {
    if (auto* b = Item<QAbstractButton>(id))
        b->setChecked(state != BST_UNCHECKED);
}

int CDialog::IsDlgButtonChecked(int id) const {
    const auto* b = Item<QAbstractButton>(id);
    return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CDialog::EnableItem(int id, bool enable) {
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

void CDialog::ShowItem(int id, bool show) {
    if (QWidget* w = GetDlgItem(id))
        w->setVisible(show);
}

QRect CDialog::ItemRect(int id) const {
    const QWidget* w = GetDlgItem(id);
    return w ? w->geometry() : QRect();
}

void CDialog::GotoDlgCtrl(int id) {
    QWidget* w = GetDlgItem(id);
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    if (auto* edit = dynamic_cast<QLineEdit*>(w))
        edit->selectAll();
    if (auto* multi = dynamic_cast<QPlainTextEdit*>(w))
        multi->selectAll();
}

int CDialog::DefaultButtonId() const {
    for (const auto& [id, control] : controls_) {
        if (auto* b = dynamic_cast<const QPushButton*>(control); b && b->isDefault())
            return id;
    }
    return IDOK;
}

void CDialog::OnClicked(int id, std::function<void()> fn) {
    handlers_[id].clicked = std::move(fn);
}

void CDialog::OnSelChange(int id, std::function<void()> fn) {
    handlers_[id].selChange = std::move(fn);
}

void CDialog::OnEditChange(int id, std::function<void()> fn) {
    handlers_[id].editChange = std::move(fn);
}

void CDialog::OnKillFocus(int id, std::function<void()> fn) {
    handlers_[id].killFocus = std::move(fn);
}

// A bound handler replaces the default action: one bound to IDOK must itself call OnOK or
// EndDialog for the window to end. Without a handler, ids other than IDOK and IDCANCEL do nothing.
void CDialog::SendCommand(int id) {
    if (!alive_)
        return;
    auto it = handlers_.find(id);
    if (it != handlers_.end() && it->second.clicked) {
        RunGuarded(it->second.clicked);
    } else if (id == IDOK) {
        RunGuarded([this] { OnOK(); });
    } else if (id == IDCANCEL) {
        RunGuarded([this] { OnCancel(); });
    }
}

void CDialog::SetTimer(int id, int milliseconds) {
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (alive_)
                RunGuarded([this, id] { OnTimer(id); });
        });
    }
    timer->start(milliseconds);
}

void CDialog::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    delete it->second;
    timers_.erase(it);
}

bool CDialog::HasTimer(int id) const {
    return timers_.count(id) != 0;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange&) {}

void CDialog::OnOK() {
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(int) {}

void CDialog::OnHScroll(CSliderCtrl*, int) {}

void CDialog::OnVScroll(CSliderCtrl*, int) {}

QWidget* CDialog::CreateCustomControl(const DlgItem&, QWidget*) {
    return nullptr;
}

// Qt's accept takes the command path so that OnOK can validate first. OnOK ends through done,
// because calling accept there would lead straight back here.
void CDialog::accept() {
    SendCommand(IDOK);
}

void CDialog::reject() {
    SendCommand(IDCANCEL);
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    if (child_) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    // The keypad's Enter carries KeypadModifier, so that one modifier still counts as plain.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        int id = DefaultButtonId();
        // A focused push button takes Enter from the default button; with the focus in an edit or
        // check box the default id stays.
        for (const auto& [controlId, control] : controls_) {
            if (control == focusWidget() && dynamic_cast<QPushButton*>(control))
                id = controlId;
        }
        SendCommand(id);
        return;
    }
    if (plain && key == Qt::Key_Escape) {
        SendCommand(IDCANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialog::closeEvent(QCloseEvent* event) {
    if (ending_ || child_) {
        event->accept();
        return;
    }
    // The close box is Cancel; the handler decides whether the window ends.
    event->ignore();
    SendCommand(IDCANCEL);
}

void CDialog::showEvent(QShowEvent* event) {
    // A dialog shown again after EndDialog without a rebuild needs this cleared, or its close box
    // would close it without asking the Cancel handler.
    ending_ = false;
    QDialog::showEvent(event);
}
