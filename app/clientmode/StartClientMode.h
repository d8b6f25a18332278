#pragma once

// Runs the client-mode dialog until it ends. autoConnect (the console road): connect at once to
// server:port, which the caller has checked (port in 1..65535); otherwise server is null and
// the dialog starts from its own defaults. lowPriority lowers the process's priority.
// The process may end inside, when an automatic client receives the end of the jobs.
void StartClientMode(bool autoConnect, const char* server, int port, bool lowPriority);
