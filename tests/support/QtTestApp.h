#pragma once

// One QApplication for a test program, made on first use. Windows stay offscreen unless the
// environment asks for a platform.
//
//   TEST(MyDialog, ...) { QtTestApp(); CMyDialog dlg; ... }

#include <QApplication>

#include <cstdlib>

inline QApplication& QtTestApp() {
    static int argc = 1;
    static char name[] = "corvel-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto* created = new QApplication(argc, argv);
        QApplication::setApplicationName("Corvel");
        return created;
    }();
    return *app;
}
