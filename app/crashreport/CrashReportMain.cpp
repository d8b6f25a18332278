// Shows the crash report written beside this program: which program failed, the files of the
// report, and the log's text. The one argument is the file name of the program that failed.
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crash/CrashReport.h"

namespace {

// The path is shown in either case, so the user can see where a missing file was expected.
QString FileLine(const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!QFileInfo::exists(path))
        return QCoreApplication::translate("CrashReport", "%1 (not written)")
            .arg(QDir::toNativeSeparators(path));
    return QCoreApplication::translate("CrashReport", "%1 (%2 bytes)")
        .arg(QDir::toNativeSeparators(path))
        .arg(QFileInfo(path).size());
}

// A variable that is set but empty counts as not set.
bool HasValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Without a screen (a render node running the console client offscreen) nobody could close
// the window: say where the report is and end.
bool CanShowWindow() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr &&
        (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0))
        return false;
    // Any other platform named in QT_QPA_PLATFORM counts as able to show windows, even when
    // neither display variable is set.
    return HasValue("QT_QPA_PLATFORM") || HasValue("DISPLAY") || HasValue("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, since Qt ends the process when it cannot open
    // a display. For the same reason this branch uses only the C and C++ libraries and finds its
    // folder through /proc.
    if (!CanShowWindow()) {
        char folder[4096] = {};
        // readlink writes no terminating zero, so the length comes from its result; it is zero or
        // less on failure, and the path is then empty.
        const ssize_t n = readlink("/proc/self/exe", folder, sizeof folder - 1);
        std::string path = n > 0 ? std::string(folder, static_cast<std::size_t>(n)) : std::string();
        // Keeps the last slash: "/opt/x/report" becomes "/opt/x/". Without a slash, npos + 1 wraps
        // to 0 and the path becomes empty, so the bare file names are printed.
        path = path.substr(0, path.rfind('/') + 1);
        std::fprintf(stderr, "%s ended because of an error; its crash report is in %s%s and %s%s\n",
                     argc > 1 ? argv[1] : "Corvel", path.c_str(), kCrashLogName, path.c_str(),
                     kCrashDumpName);
        return 0;
    }
    QApplication app(argc, argv);
    QString program = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Corvel");
    // Removes one pair of surrounding quotes. The length check keeps a lone quote, which both
    // starts and ends the text, from being treated as a pair.
    if (program.size() >= 2 && program.startsWith(u'"') && program.endsWith(u'"'))
        program = program.mid(1, program.size() - 2);
    // applicationDirPath needs the application object, so this cannot move above it. The button's
    // handler below holds a reference to this folder, which therefore has to live until exec
    // returns.
    const QDir folder(QCoreApplication::applicationDirPath());

    // Lives on the stack and owns the widgets placed in its layout, so they are created with new
    // and not deleted here.
    QDialog window;
    window.setWindowTitle(QCoreApplication::translate("CrashReport", "Corvel crash report"));
    auto* layout = new QVBoxLayout(&window);
    auto* intro = new QLabel(
        QCoreApplication::translate("CrashReport",
                                    "%1 ended because of an error. It wrote a crash report into these files:")
            .arg(program));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* files = new QLabel(FileLine(folder, kCrashLogName) + u'\n' + FileLine(folder, kCrashDumpName));
    files->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(files);

    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QFile log(folder.filePath(QString::fromLatin1(kCrashLogName)));
    // When the log cannot be opened, the text box stays empty and the file line above it tells
    // whether the log exists. Carriage returns are dropped so that CR LF line ends show as single
    // breaks.
    if (log.open(QIODevice::ReadOnly))
        text->setPlainText(QString::fromLocal8Bit(log.readAll()).remove(u'\r'));
    layout->addWidget(text, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* open = buttons->addButton(QCoreApplication::translate("CrashReport", "Open folder"),
                                           QDialogButtonBox::ActionRole);
    QObject::connect(open, &QPushButton::clicked,
                     [&folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absolutePath())); });
    // The Close button has the reject role, so it arrives as rejected, not as clicked on a button
    // of its own.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QDialog::reject);
    layout->addWidget(buttons);

    window.resize(760, 560);
    window.show();
    // Returns once the window is closed, since Qt quits by default when the last visible window
    // goes.
    return app.exec();
}
