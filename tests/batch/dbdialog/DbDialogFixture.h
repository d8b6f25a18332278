#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "batch/dbdialog/CCreateFingerprintDbDlg.h"
#include "engine/background/CCorvelBackgroundGenerator.h"
#include "foundation/random/Random.h"
#include "platform/ui/ScriptedDialogs.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TestPaths.h"

namespace dbtest {

namespace fs = std::filesystem;

// Folders of one test: a per-user data folder, a program folder and an output folder, all
// empty at the start.
class DbDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QtTestApp();
        RandSeed(1);  // the histograms draw from the process-wide stream
        static const bool backgroundsLoaded = [] {
            g_BackgroundGenerators.LoadFolder(CORVEL_PROGRAM_DIR);
            return true;
        }();
        (void)backgroundsLoaded;
        root = corvel::test::OutputPath("dbdialog/") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root);
        for (const char* sub : {"user", "program", "out"}) {
            fs::create_directories(root / sub);
        }
        folders = {(root / "user").string(), (root / "program").string()};
    }

    // A dialog made as its window opens; the messages of the opening are kept in script.
    std::unique_ptr<CCreateFingerprintDbDlg> Open() {
        auto dlg = std::make_unique<CCreateFingerprintDbDlg>(nullptr, folders);
        dlg->Create();
        return dlg;
    }

    std::string Out() const { return (root / "out").string(); }

    fs::path root;
    SDatabaseDialogFolders folders;
    CScriptedDialogs script;
};

// Runs step on the next modal window that opens (a nested DoModal), from the event loop.
inline void OnNextModal(std::function<void(QWidget*)> step) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            step(modal);
        }
    });
    timer->start();
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dbtest
