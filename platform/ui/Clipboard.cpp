/*
 * Puts SVG text on the system clipboard and writes a widget's picture to a numbered PNG file.
 * Failure comes back as false or an empty path.
 */
#include "platform/ui/Clipboard.h"

#include "platform/system/SystemServices.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <cstdio>

bool SetClipboardSvg(const std::string& svg) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // The clipboard takes ownership of the QMimeData in setMimeData, so it is not deleted here.
    auto* data = new QMimeData;
    const QByteArray bytes = QByteArray::fromStdString(svg);
    data->setData(QStringLiteral("image/svg+xml"), bytes);
    data->setText(QString::fromUtf8(bytes));
    clipboard->setMimeData(data);
    return true;
}

QString CaptureWindowToPng(QWidget* window) {
    static std::atomic<int> counter{0};
    // The number is taken before the checks, so a failed call uses one up: after a first call with
    // a null window, the next picture is frame_0001.png.
    const int number = counter++;
    if (!window)
        return {};
    const std::string temp = PrivateTempFolder();
    if (temp.empty())
        return {};
    const QString folder = QString::fromStdString(temp) + QStringLiteral("/capture");
    if (!QDir().mkpath(folder))
        return {};
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", number);
    const QString path = folder + QString::fromLatin1(name);
    return window->grab().save(path, "PNG") ? path : QString();
}
