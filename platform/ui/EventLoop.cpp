/*
 * Catches what callbacks throw before it reaches Qt's event dispatch, and lets long work process
 * waiting events. Posted and wrapped calls both end in RunGuarded, which reports unexpected
 * failures in a message box.
 */
#include "platform/ui/EventLoop.h"

#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <new>

void PostCall(QObject* receiver, std::function<void()> fn) {
    if (!receiver)
        receiver = QCoreApplication::instance();
    // Queued even on the receiver's own thread, so fn waits for the event loop, and Qt drops it if
    // the receiver is destroyed first.
    QMetaObject::invokeMethod(
        receiver, [fn = std::move(fn)] { RunGuarded(fn); }, Qt::QueuedConnection);
}

namespace {
int g_pumpDepth = 0;
}

void PumpWaitingMessages() {
    ++g_pumpDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --g_pumpDepth;
}

int PumpDepth() {
    return g_pumpDepth;
}

CWaitCursor::CWaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor() {
    QApplication::restoreOverrideCursor();
}

// CUserException ends the callback silently. bad_alloc is caught before its base std::exception,
// or its own text would not show.
void RunGuarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CUserException&) {
    } catch (const std::bad_alloc&) {
        AfxMessageBox(QStringLiteral("Out of memory."), MB_ICONERROR);
    } catch (const std::exception& e) {
        AfxMessageBox(QString::fromLocal8Bit(e.what()), MB_ICONERROR);
    } catch (...) {
        AfxMessageBox(QStringLiteral("An unexpected error occurred."), MB_ICONERROR);
    }
}

std::function<void()> Guarded(std::function<void()> fn) {
    return [fn = std::move(fn)] { RunGuarded(fn); };
}
