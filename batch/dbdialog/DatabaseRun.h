#pragma once

#include <functional>

#include "batch/dbdialog/CCreateFingerprintDbDlg.h"
#include "batch/paramfiles/SDatabaseSettings.h"

class CBatchFingGenParams;
class QWidget;

// What Start leads to: the run of the dialog's settings on this machine, or as the server of
// client machines. A runner gets the parameter set filled from the settings and checked, the
// settings themselves (sensor area, resolution, start finger, port) and the window that owns
// its progress and messages.
using DatabaseRunner =
    std::function<void(CBatchFingGenParams& params, const SDatabaseSettings& settings, QWidget* parent)>;

struct SDatabaseRunners {
    DatabaseRunner local;
    DatabaseRunner server;
};
SDatabaseRunners DefaultDatabaseRunners();

// Runs the settings with the local runner, or the server one in server mode; a parameter set
// that cannot be filled is reported and never run.
void StartDatabaseRun(const SDatabaseSettings& settings, QWidget* parent,
                      const SDatabaseRunners& runners = DefaultDatabaseRunners());

// The database dialog, then the run it set up after Start. Returns the dialog's end code.
int RunCreateFingerprintDatabase(QWidget* parent, const SDatabaseRunners& runners = DefaultDatabaseRunners(),
                                 SDatabaseDialogFolders folders = SystemDatabaseDialogFolders());
