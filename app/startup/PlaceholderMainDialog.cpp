/*
 * Builds a small dialog with a version line and two buttons, one opening client mode without
 * automatic connection, the other closing the dialog as accepted.
 */
#include "app/startup/PlaceholderMainDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/clientmode/StartClientMode.h"
#include "app/startup/CCorvelApp.h"

PlaceholderMainDialog::PlaceholderMainDialog() {
    setWindowTitle(QStringLiteral("Corvel"));
    auto* layout = new QVBoxLayout(this);
    // The version is read once, here, so theApp.productVersion must be filled before the dialog is
    // constructed.
    layout->addWidget(new QLabel(QStringLiteral("Corvel %1, synthetic fingerprint generator")
                                     .arg(QString::fromStdString(theApp.productVersion))));
    // Adding this row to the main layout gives its buttons the dialog as parent, which then
    // deletes them.
    auto* buttons = new QHBoxLayout;
    auto* clientMode = new QPushButton(QStringLiteral("Client &mode..."));
    auto* exitButton = new QPushButton(QStringLiteral("E&xit"));
    buttons->addWidget(clientMode);
    buttons->addStretch(1);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);
    connect(clientMode, &QPushButton::clicked, this, [] { StartClientMode(false, nullptr, 0, false); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::accept);
}
