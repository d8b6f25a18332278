#pragma once

// The one seam for message boxes and file and folder dialogs. Every box and file dialog of
// the program goes through these calls; tests install handlers (see ScriptedDialogs.h) that
// record the request and answer it, and no window appears.
//
//   if (AfxMessageBox("Overwrite " + path + " ?", MB_YESNO | MB_ICONQUESTION) == IDNO) ...
//   FileDialogRequest req;
//   req.open = false; req.defaultExt = "bmp"; req.filter = "Bitmap files (*.bmp)|*.bmp||";
//   req.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
//   if (auto path = RunFileDialog(req, this)) ...
//   if (auto folder = RunFolderDialog({"Current Selection", start}, this)) ...

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Buttons.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_ICONMASK = 0xF0;
inline constexpr unsigned MB_ICONHAND = MB_ICONERROR;
inline constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = MB_ICONINFORMATION;
// Default button (the first one unless these say otherwise).
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;
// Answers (also the dialogs' end codes).
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

struct MessageBoxRequest {
    QString text;
    QString caption;  // the application name unless the caller gives one
    unsigned flags = MB_OK;
};

// The answers of a button type in order, e.g. MB_YESNO -> {IDYES, IDNO}.
std::vector<int> MessageBoxButtons(unsigned flags);
// What closing the box without a button gives (Escape, the close box): the Cancel or No
// answer, IDOK for MB_OK, IDABORT for MB_ABORTRETRYIGNORE.
int MessageBoxEscapeAnswer(unsigned flags);

// Shows text with the flags' buttons and icon over owner (the active window when null) and
// returns the answer.
int AfxMessageBox(const QString& text, unsigned flags = MB_OK);
int AfxMessageBox(const std::string& text, unsigned flags = MB_OK);
inline int AfxMessageBox(const char* text, unsigned flags = MB_OK) {
    return AfxMessageBox(QString::fromUtf8(text), flags);
}
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags);

// File dialogs.
inline constexpr unsigned OFN_READONLY = 0x1;
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
inline constexpr unsigned OFN_HIDEREADONLY = 0x4;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;

struct FileDialogRequest {
    bool open = true;    // false: a save-as dialog
    QString title;       // empty: "Open" or "Save As"
    QString defaultExt;  // without the dot; added to a chosen name that has no extension
    QString fileName;    // initial name or path
    QString filter;      // "Description (*.ext)|*.ext|...||"
    unsigned flags = 0;
    QString folder;  // initial folder
};

// The Qt name filters of a filter string: "Bitmap files (*.bmp)|*.bmp||" -> {"Bitmap files (*.bmp)"}.
QStringList FileDialogNameFilters(const QString& filter);
// The chosen name with the default extension added when it has none.
QString WithDefaultExtension(const QString& path, const QString& defaultExt);

// The chosen path, or std::nullopt when the user cancelled.
std::optional<QString> RunFileDialog(const FileDialogRequest& request, QWidget* owner = nullptr);

struct FolderDialogRequest {
    QString title;
    QString initialFolder;
};
std::optional<QString> RunFolderDialog(const FolderDialogRequest& request, QWidget* owner = nullptr);

// Handlers that stand in for the real windows; empty handlers restore them. Each setter
// returns the handler it replaced.
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;
using FileDialogHandler = std::function<std::optional<QString>(const FileDialogRequest&)>;
using FolderDialogHandler = std::function<std::optional<QString>(const FolderDialogRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
FolderDialogHandler SetFolderDialogHandler(FolderDialogHandler handler);

// The real windows, whatever handler is installed.
int ShowRealMessageBox(const MessageBoxRequest& request, QWidget* owner);
std::optional<QString> ShowRealFileDialog(const FileDialogRequest& request, QWidget* owner);
std::optional<QString> ShowRealFolderDialog(const FolderDialogRequest& request, QWidget* owner);
