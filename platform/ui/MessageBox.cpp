/*
 * Routes message boxes, file dialogs and folder dialogs either to an installed handler or to a
 * real Qt window. Three process-wide handler slots hold the choice: the Run and Show entry points
 * look at their slot on each call, and an empty one leads to the matching ShowReal function. The
 * button, icon and escape tables turn flag words into Qt terms and back into ID answers. File
 * dialog requests have their filter string rewritten for Qt, and the chosen path gets the default
 * extension. An installed handler receives the request but not the owner window.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace {

// Returns a reference to the slot itself, so the caller that shows a box and the setter that
// replaces the handler work on the same object. As a function-local static it is constructed on
// first use, which makes it usable from other static initialisers.
MessageBoxHandler& BoxHandler() {
    static MessageBoxHandler handler;
    return handler;
}

FileDialogHandler& FileHandler() {
    static FileDialogHandler handler;
    return handler;
}

FolderDialogHandler& FolderHandler() {
    static FolderDialogHandler handler;
    return handler;
}

// The modal widget comes before the active window, so a box raised without an owner is parented to
// the dialog that currently blocks input. The result can still be null when the application has no
// active window.
QWidget* OwnerOrActive(QWidget* owner) {
    if (owner)
        return owner;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// Must know every answer that MessageBoxButtons can return, because NoButton would give
// ShowRealMessageBox no button to add.
QMessageBox::StandardButton StandardButtonOf(int answer) {
    switch (answer) {
        case IDOK:
            return QMessageBox::Ok;
        case IDCANCEL:
            return QMessageBox::Cancel;
        case IDABORT:
            return QMessageBox::Abort;
        case IDRETRY:
            return QMessageBox::Retry;
        case IDIGNORE:
            return QMessageBox::Ignore;
        case IDYES:
            return QMessageBox::Yes;
        case IDNO:
            return QMessageBox::No;
        default:
            return QMessageBox::NoButton;
    }
}

QMessageBox::Icon IconOf(unsigned flags) {
    // Icon values are whole numbers in the masked field, not separate bits: 0x30 is the
    // exclamation icon, not error plus question. The field therefore has to be compared as a unit.
    switch (flags & MB_ICONMASK) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

// The order matters, since the default-button flags index into this list. Unknown types fall back
// to a single OK, so the list has at least one entry.
std::vector<int> MessageBoxButtons(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        default:
            return {IDOK};
    }
}

// Names an answer that MessageBoxButtons also lists for the same type. The two switches must be
// changed together, or the escape button in ShowRealMessageBox is not found.
int MessageBoxEscapeAnswer(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
            return IDCANCEL;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

// Keeps each Qt button beside its ID answer, so the clicked button can be translated back by
// pointer after the box closes.
int ShowRealMessageBox(const MessageBoxRequest& request, QWidget* owner) {
    QMessageBox box(IconOf(request.flags), request.caption, request.text, QMessageBox::NoButton,
                    OwnerOrActive(owner));
    const std::vector<int> answers = MessageBoxButtons(request.flags);
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int answer : answers)
        buttons.emplace_back(box.addButton(StandardButtonOf(answer)), answer);
    // The shift turns the default-button field into an index: MB_DEFBUTTON2 is 0x100, giving 1. An
    // index past the last button is cut to the last one, so MB_OK with MB_DEFBUTTON3 gives min(2,
    // 0) = 0.
    const size_t def = std::min<size_t>((request.flags & MB_DEFMASK) >> 8, answers.size() - 1);
    // The cast holds because addButton with a standard button returns a QPushButton; the vector
    // merely stores it by its base type.
    box.setDefaultButton(static_cast<QPushButton*>(buttons[def].first));
    const int escape = MessageBoxEscapeAnswer(request.flags);
    for (const auto& [button, answer] : buttons) {
        if (answer == escape)
            box.setEscapeButton(button);
    }
    box.exec();
    for (const auto& [button, answer] : buttons) {
        if (box.clickedButton() == button)
            return answer;
    }
    // Reached when the box closed without reporting one of these buttons.
    return escape;
}

// The caption is filled in before the handler is chosen, so a handler sees the same final caption
// as the real window would.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags) {
    MessageBoxRequest request{text, caption.isEmpty() ? QApplication::applicationName() : caption, flags};
    if (const MessageBoxHandler& handler = BoxHandler())
        return handler(request);
    return ShowRealMessageBox(request, owner);
}

int AfxMessageBox(const QString& text, unsigned flags) {
    return ShowMessageBox(nullptr, text, {}, flags);
}

int AfxMessageBox(const std::string& text, unsigned flags) {
    return AfxMessageBox(QString::fromStdString(text), flags);
}

// Splits the string into description and pattern pairs. "Images|*.bmp;*.png||" becomes "Images
// (*.bmp *.png)", with spaces because Qt separates patterns that way.
QStringList FileDialogNameFilters(const QString& filter) {
    QStringList parts = filter.split('|');
    // The closing "||" leaves empty parts at the end, which would otherwise count as another pair.
    while (!parts.isEmpty() && parts.back().isEmpty())
        parts.pop_back();
    QStringList filters;
    // The bound i + 1 drops a description that has no pattern part after it.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // Qt takes the patterns from the last parentheses of a filter.
        if (description.contains('(') && description.endsWith(')')) {
            filters << description;
        } else {
            filters << description + " (" + patterns + ")";
        }
    }
    return filters;
}

// Any existing suffix counts, not just the default one: with "bmp", "scan" becomes "scan.bmp"
// while "scan.png" stays. An extension given as ".bmp" loses its dot first, so the dot is not
// doubled.
QString WithDefaultExtension(const QString& path, const QString& defaultExt) {
    if (defaultExt.isEmpty() || path.isEmpty())
        return path;
    if (!QFileInfo(path).suffix().isEmpty())
        return path;
    QString ext = defaultExt;
    if (ext.startsWith('.'))
        ext.remove(0, 1);
    return path + "." + ext;
}

std::optional<QString> ShowRealFileDialog(const FileDialogRequest& request, QWidget* owner) {
    QFileDialog dialog(OwnerOrActive(owner), request.title);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(request.open && (request.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                                           : QFileDialog::AnyFile);
    // Qt asks before overwriting unless told not to, so the option is set when the flag is absent.
    if (!request.open && !(request.flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = FileDialogNameFilters(request.filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // The dialog gets the suffix itself, and the result still passes through WithDefaultExtension,
    // which leaves a name that already has one alone.
    if (!request.defaultExt.isEmpty())
        dialog.setDefaultSuffix(request.defaultExt);
    if (!request.folder.isEmpty())
        dialog.setDirectory(request.folder);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return WithDefaultExtension(dialog.selectedFiles().front(), request.defaultExt);
}

std::optional<QString> ShowRealFolderDialog(const FolderDialogRequest& request, QWidget* owner) {
    const QString folder = QFileDialog::getExistingDirectory(
        OwnerOrActive(owner), request.title, request.initialFolder, QFileDialog::ShowDirsOnly);
    // Qt reports a cancelled folder dialog as an empty string, translated here to the nullopt that
    // callers test.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

// A handler's path is returned as it is; the default extension is added only on the real-dialog
// route.
std::optional<QString> RunFileDialog(const FileDialogRequest& request, QWidget* owner) {
    if (const FileDialogHandler& handler = FileHandler())
        return handler(request);
    return ShowRealFileDialog(request, owner);
}

std::optional<QString> RunFolderDialog(const FolderDialogRequest& request, QWidget* owner) {
    if (const FolderDialogHandler& handler = FolderHandler())
        return handler(request);
    return ShowRealFolderDialog(request, owner);
}

// The old handler is moved out to the caller, who can put it back later. Nested replacements have
// to be undone in reverse order.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    return std::exchange(BoxHandler(), std::move(handler));
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler) {
    return std::exchange(FileHandler(), std::move(handler));
}

FolderDialogHandler SetFolderDialogHandler(FolderDialogHandler handler) {
    return std::exchange(FolderHandler(), std::move(handler));
}
