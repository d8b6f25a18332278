#pragma once

// Sent and posted calls, message pumping, the wait cursor and the handler guard.
//
//   PostCall(this, [this] { StartFromCommandLine(); });   // runs after the current handler
//   { CWaitCursor wait; for (...) { Work(); PumpWaitingMessages(); } }
//   button->onClicked = Guarded([this] { OnBnClickedStart(); });
//
// A sent message is a plain call of the receiver's function. A posted one is a queued call:
// it runs once control is back in the event loop (or in a pump), in posting order, and not at
// all when the receiver is gone.

#include <functional>

class QObject;

// receiver null: the application object.
void PostCall(QObject* receiver, std::function<void()> fn);

// Lets the event loop handle every event already waiting, then returns.
void PumpWaitingMessages();
// How many pumps are running now (nested ones included).
int PumpDepth();

// The wait cursor while it lives; balanced under exceptions.
class CWaitCursor {
  public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    // Kept for callers that restore it after a message box; the override stays in place.
    void Restore() {}
};

// Runs fn; an exception it throws is reported in a message box (the error icon) and the
// program goes on. A failed validation (CUserException) was already reported and is silent.
void RunGuarded(const std::function<void()>& fn);
std::function<void()> Guarded(std::function<void()> fn);

// Thrown once a validation failure has been shown to the user.
class CUserException {};
