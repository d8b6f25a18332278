#pragma once

#include <memory>

class QDialog;
struct SClientModeStart;

// The client-mode dialog for one start of client mode (the main dialog shows it modeless and
// waits until it finishes), or null when none can run. An automatic start (the console road)
// connects at once to start.server and start.port, which the caller has checked.
std::unique_ptr<QDialog> MakeClientModeDialog(const SClientModeStart& start);
