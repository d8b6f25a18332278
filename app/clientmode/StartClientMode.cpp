// Stand-in until client mode exists: says that it is not available.
#include "app/clientmode/StartClientMode.h"

#include <cstdio>

#include "platform/ui/MessageBox.h"

void StartClientMode(bool autoConnect, const char* server, int port, bool lowPriority) {
    (void)lowPriority;
    if (autoConnect) {
        // The console road runs unattended: no window that waits for a click.
        std::fprintf(stderr, "Corvel: client mode is not available in this build (server %s, port %d).\n",
                     server, port);
        return;
    }
    AfxMessageBox("Client mode is not available in this build.", MB_OK | MB_ICONINFORMATION);
}
