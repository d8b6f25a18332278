/*
 * Runs the main dialog through its buttons, menu action and timers, with hooks in place of the
 * generator, the database dialog and the client dialog. A click reaches a hook, the hook calls
 * back into the dialog or records what it sees, and the test then compares the enabled buttons,
 * written as one string. Calls that run a modal dialog block, so whatever must happen inside them
 * is queued with QTimer beforehand. File dialogs and message boxes are answered and recorded by
 * CScriptedDialogs.
 */
#include "app/maindlg/CCorvelDlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include "app/maindlg/CAboutDlg.h"
#include "app/maindlg/CorvelLinks.h"
#include "app/views/CStaticBmpView.h"
#include "batch/params/CBatchFingGenParams.h"
#include "engine/geometry/ImageGeometry.h"
#include "engine/minutiae/CMinutiaeTemplate.h"
#include "platform/ui/ScriptedDialogs.h"
#include "tests/app/maindlg/UrlRecorder.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kAbout = 1125, kCreateDatabase = 1071, kGenerate = 1070, kExit = 1, kClientMode = 1031,
              kCopyImage = 1033, kSaveImage = 1115, kSaveTemplate = 1116;
// The order must match the letters in Enabled, which pairs the two by index.
constexpr int kButtons[] = {kAbout,      kCreateDatabase, kGenerate,  kExit,
                            kClientMode, kCopyImage,      kSaveImage, kSaveTemplate};

// The enabled buttons in the order About, Create database, Generate, Exit, Client mode, Copy,
// Save image, Save template, one letter each (dash: disabled).
std::string Enabled(const CCorvelDlg& dlg) {
    const char letters[] = "ADGXMCST";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        const QWidget* w = dlg.GetDlgItem(kButtons[i]);
        // A control that does not exist also shows as a dash.
        out += (w != nullptr && w->isEnabled()) ? letters[i] : '-';
    }
    return out;
}

std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small fingerprint stand-in: a distinct value per pixel and a template of two minutiae.
struct SFingerprint {
    // Grey values run from 0 to 199, so 255 in the view cannot come from this image. SetPixel
    // takes the row first: row 10, column 20 holds (20 + 10) % 200 = 30.
    SFingerprint() {
        image.Create(256, 336, 0);
        for (int y = 0; y < 336; ++y)
            for (int x = 0; x < 256; ++x)
                image.SetPixel(y, x, static_cast<uint8_t>((x + y) % 200));
        tpl.SetImageInfo(256, 336, 500);
        tpl.AddMinutia(100, 120, 45.0f, kMinutiaRidgeEnding, 1001);
        tpl.AddMinutia(150, 200, 180.0f, kMinutiaBifurcation, 1002);
    }
    CBmpImage image;
    CMinutiaeTemplate tpl;
};

class CCorvelDlgTest : public testing::Test {
  protected:
    // The image geometry is set through a free function, outside any dialog, so each test starts
    // by setting it again.
    void SetUp() override { SetImageGeometry(0, 1); }
};

TEST_F(CCorvelDlgTest, OpensWithoutAFingerprintAndTheCommandLinePosted) {
    int commandLineRuns = 0;
    SCorvelDlgHooks hooks;
    hooks.startFromCommandLine = [&](CCorvelDlg&) { ++commandLineRuns; };
    CCorvelDlg dlg("1.2.3", hooks);
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    // The three dashes are Copy, Save image and Save template, which need a fingerprint.
    EXPECT_EQ(Enabled(dlg), "ADGXM---");
    EXPECT_TRUE(dlg.GetDlgItem(kCreateDatabase)->isVisible());
    EXPECT_EQ(commandLineRuns, 0);  // posted, not called
    // Delivers the posted start, which must run exactly once.
    QCoreApplication::processEvents();
    EXPECT_EQ(commandLineRuns, 1);
    ASSERT_NE(dlg.ImageView(), nullptr);
    EXPECT_TRUE(dlg.ImageView()->zoomOnClick);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Corvel"));
}

TEST_F(CCorvelDlgTest, GenerateShowsTheResultAndACancelledRunClearsIt) {
    SFingerprint fp;
    // Captured by reference, so the same hook can act as a finished run first and as a cancelled
    // one later.
    bool finish = true;
    SCorvelDlgHooks hooks;
    hooks.generate = [&](CCorvelDlg& d) {
        // Clearing comes before showing, so a run that stops in between leaves an empty view and
        // not the previous fingerprint.
        d.ClearFingerprint(256, 336, &fp.tpl);
        if (finish)
            d.ShowFingerprint(fp.image, &fp.tpl);
    };
    CCorvelDlg dlg("1.2.3", hooks);
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    QTest::mouseClick(dlg.GetDlgItem(kGenerate), Qt::LeftButton);
    EXPECT_EQ(Enabled(dlg), "ADGXMCST");
    EXPECT_EQ(dlg.ImageView()->GetPixel(10, 20), 30);
    // The view holds the caller's own template and no copy, so the template has to live as long as
    // the view uses it.
    EXPECT_EQ(dlg.ImageView()->overlayTemplate, &fp.tpl);

    finish = false;
    QTest::mouseClick(dlg.GetDlgItem(kGenerate), Qt::LeftButton);
    EXPECT_EQ(Enabled(dlg), "ADGXM---");
    // The earlier 30 has been replaced by white, so the second run did clear the view.
    EXPECT_EQ(dlg.ImageView()->GetPixel(10, 20), 255);
}

TEST_F(CCorvelDlgTest, DatabaseRunDisablesWhatWouldStartAnotherRun) {
    std::string duringLocal, duringServer;
    int dialogs = 0;
    bool start = true;
    SCorvelDlgHooks hooks;
    // The hooks are handed to the constructor before the dialog exists, so the lambdas reach it
    // through this pointer, which is filled in right after construction.
    CCorvelDlg* main = nullptr;
    hooks.databaseRunners.local = [&](CBatchFingGenParams&, const SDatabaseSettings&, QWidget*) {
        duringLocal = Enabled(*main);
    };
    hooks.databaseRunners.server = [&](CBatchFingGenParams&, const SDatabaseSettings&, QWidget*) {
        duringServer = Enabled(*main);
    };
    // Stands in for the database dialog: Start runs the local set-up, then the server one.
    hooks.databaseDialog = [&](QWidget* parent, const SDatabaseRunners& runners) {
        ++dialogs;
        EXPECT_EQ(parent, main);
        if (!start)
            return IDCANCEL;
        CBatchFingGenParams params;
        SDatabaseSettings settings;
        // The test's own runners only record the buttons. The disabling they see comes from the
        // wrapping the main dialog puts around them before passing them to this hook.
        runners.local(params, settings, parent);
        runners.server(params, settings, parent);
        return IDOK;
    };
    CCorvelDlg dlg("1.2.3", hooks);
    main = &dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    SFingerprint fp;
    // With a fingerprint loaded, the run can be seen to leave the three image buttons enabled.
    dlg.ShowFingerprint(fp.image, &fp.tpl);
    QTest::mouseClick(dlg.GetDlgItem(kCreateDatabase), Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    // Create database, Generate and Client mode are off during the run, while About and Exit stay
    // usable.
    EXPECT_EQ(duringLocal, "A--X-CST");
    EXPECT_EQ(duringServer, "A--X-CST");
    EXPECT_EQ(Enabled(dlg), "ADGXMCST");

    // A cancelled database dialog runs nothing.
    start = false;
    // Emptied so that the string of the first run cannot be mistaken for a new call.
    duringLocal.clear();
    QTest::mouseClick(dlg.GetDlgItem(kCreateDatabase), Qt::LeftButton);
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(duringLocal, "");
    EXPECT_EQ(Enabled(dlg), "ADGXMCST");
}

TEST_F(CCorvelDlgTest, ARunThatThrowsStillEnablesTheButtons) {
    SCorvelDlgHooks hooks;
    hooks.databaseRunners.local = [](CBatchFingGenParams&, const SDatabaseSettings&, QWidget*) {
        throw std::runtime_error("disk full");
    };
    CCorvelDlg dlg("1.2.3", hooks);
    ASSERT_TRUE(dlg.Create());
    // Wraps the runners directly, so the throw can be tested without going through a database
    // dialog.
    const SDatabaseRunners guarded = dlg.GuardedDatabaseRunners(hooks.databaseRunners);
    CBatchFingGenParams params;
    SDatabaseSettings settings;
    // The wrapper lets the exception through to its caller, yet must undo the disabling on the way
    // out.
    EXPECT_THROW(guarded.local(params, settings, &dlg), std::runtime_error);
    EXPECT_EQ(Enabled(dlg), "ADGXM---");
    EXPECT_FALSE(dlg.ButtonState().DatabaseRunRunning());
}

TEST_F(CCorvelDlgTest, ClientModeDisablesEveryButtonUntilItsDialogEnds) {
    SClientModeStart seen;
    SCorvelDlgHooks hooks;
    hooks.makeClientDialog = [&](const SClientModeStart& s) {
        seen = s;
        // Ownership passes to the main dialog, so the test reaches the client dialog only through
        // ClientDialog().
        return std::make_unique<QDialog>();
    };
    CCorvelDlg dlg("1.2.3", hooks);
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    std::string during;
    // Queued before the click because the click returns only once the client dialog has ended; the
    // timer fires while that dialog is running.
    QTimer::singleShot(0, [&] {
        during = Enabled(dlg);
        ASSERT_NE(dlg.ClientDialog(), nullptr);
        EXPECT_TRUE(dlg.ClientDialog()->isVisible());
        // Ends the client dialog; without it the click below would not return.
        dlg.ClientDialog()->done(0);
    });
    QTest::mouseClick(dlg.GetDlgItem(kClientMode), Qt::LeftButton);
    EXPECT_EQ(during, "--------");
    // Starting from the button asks for no automatic connection, unlike the start with a server
    // and port below.
    EXPECT_FALSE(seen.autoConnect);
    EXPECT_EQ(dlg.ClientDialog(), nullptr);
    EXPECT_EQ(Enabled(dlg), "ADGXM---");

    // From the command line: the server and port go to the dialog.
    QTimer::singleShot(0, [&] { dlg.ClientDialog()->done(0); });
    dlg.StartClientMode(true, "10.0.0.5", 30000, true);
    EXPECT_TRUE(seen.autoConnect);
    EXPECT_EQ(seen.server, "10.0.0.5");
    EXPECT_EQ(seen.port, 30000);
    EXPECT_TRUE(seen.lowPriority);
}

// A client-mode stand-in from the desktop layer: made from its template when shown.
constexpr DlgItem kClientItems[] = {{1166, CtlKind::Static, "Not connected", 7, 7, 100, 8}};
constexpr DialogTemplate kClientTemplate{203, "Client mode", 120, 30, kClientItems};

TEST_F(CCorvelDlgTest, ClosingTheMainDialogClosesTheClientDialog) {
    // A QPointer turns null when its dialog is deleted, so it can still be tested after the main
    // dialog has disposed of the client dialog.
    QPointer<CDialog> client;
    bool controlsMade = false;
    SCorvelDlgHooks hooks;
    hooks.makeClientDialog = [&](const SClientModeStart&) -> std::unique_ptr<QDialog> {
        auto d = std::make_unique<CDialog>(kClientTemplate);
        client = d.get();
        return d;
    };
    bool reachable = false;
    QTimer::singleShot(20, [&] {
        // Finding the control proves that the template's controls were made by showing the dialog,
        // as the hook only constructs it.
        controlsMade = client && client->GetDlgItem(1166) != nullptr;
        // Qt gives input only to the modal window and its descendants.
        QWidget* modal = QApplication::activeModalWidget();
        // Walks from the client dialog up through its parents. It can take input if the modal
        // window is the dialog itself or one of its ancestors.
        for (QWidget* w = client; w != nullptr && modal != nullptr; w = w->parentWidget())
            reachable = reachable || w == modal;
        // It must also be a window of its own and not a child drawn inside the main dialog.
        reachable = reachable && client->isWindow();
    });
    CCorvelDlg dlg("1.2.3", hooks);
    int result = -1;
    // Three timers script the run inside DoModal: the click opens the client dialog at once, the
    // check looks at it after 20 ms, and the main dialog is closed after 50 ms.
    QTimer::singleShot(0, [&] { QTest::mouseClick(dlg.GetDlgItem(kClientMode), Qt::LeftButton); });
    QTimer::singleShot(50, [&] { dlg.close(); });
    result = dlg.DoModal();
    // Closing ends the main dialog with IDOK even though the client dialog was still open.
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(controlsMade);
    EXPECT_TRUE(reachable) << "the client dialog must take input while the main dialog runs";
    // Either outcome will do: the client dialog deleted, or still alive but hidden.
    EXPECT_TRUE(client.isNull() || !client->isVisible());
    EXPECT_EQ(dlg.ClientDialog(), nullptr);
}

TEST_F(CCorvelDlgTest, EscapeAndExitEndTheProgramWithOk) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "escape" : "exit");
        CCorvelDlg dlg("1.2.3");
        // Queued first because DoModal blocks until the key or the click ends it.
        QTimer::singleShot(0, [&] {
            if (escape)
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else
                QTest::mouseClick(dlg.GetDlgItem(kExit), Qt::LeftButton);
        });
        // Escape gives IDOK as well, not the IDCANCEL a dialog would usually return.
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
}

TEST_F(CCorvelDlgTest, SaveImageAndTemplateThroughTheFileDialog) {
    const std::string folder = corvel::test::OutputPath("maindlg");
    std::filesystem::create_directories(folder);
    const std::string bmpPath = folder + "/saved.bmp";
    const std::string istPath = folder + "/saved.ist";
    // Files left by an earlier run would otherwise pass for ones saved now.
    std::filesystem::remove(bmpPath);
    std::filesystem::remove(istPath);

    CCorvelDlg dlg("1.2.3");
    ASSERT_TRUE(dlg.Create());
    SFingerprint fp;
    dlg.ShowFingerprint(fp.image, &fp.tpl);
    CScriptedDialogs script;
    // Answers are used up in order, one per file dialog, so they must match the five commands
    // below: two good paths, a cancel, then two paths in a folder that does not exist.
    script.AnswerFileDialogs({QString::fromStdString(bmpPath), QString::fromStdString(istPath), std::nullopt,
                              QStringLiteral("/no/such/folder/x.bmp"),
                              QStringLiteral("/no/such/folder/x.ist")});
    dlg.SendCommand(kSaveImage);
    dlg.SendCommand(kSaveTemplate);
    dlg.SendCommand(kSaveImage);  // cancelled
    // Neither a successful save nor a cancelled one brings up a message.
    EXPECT_TRUE(script.MessageBoxes().empty());
    dlg.SendCommand(kSaveImage);
    dlg.SendCommand(kSaveTemplate);

    // The cancelled dialog counts too. The assertion also guards the indexing that follows.
    ASSERT_EQ(script.FileDialogs().size(), 5u);
    const FileDialogRequest& bmpRequest = script.FileDialogs()[0];
    EXPECT_FALSE(bmpRequest.open);
    EXPECT_EQ(bmpRequest.defaultExt, QStringLiteral("bmp"));
    EXPECT_EQ(bmpRequest.filter, QStringLiteral("Bitmap files (*.bmp)|*.bmp||"));
    EXPECT_EQ(bmpRequest.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_FALSE(script.FileDialogs()[1].open);

    // The file is the image's own BMP.
    CBmpImage copy(fp.image);
    const std::string reference = folder + "/reference.bmp";
    ASSERT_TRUE(copy.SaveBmp(reference.c_str()));
    EXPECT_EQ(ReadBytes(bmpPath), ReadBytes(reference));
    const std::vector<char> record = ReadBytes(istPath);
    ASSERT_GE(record.size(), 4u);
    // Only the three-letter identifier at the start of the record is compared; the size check
    // keeps this read within the data.
    EXPECT_EQ(std::string(record.data(), 3), "FMR");

    // One box for each of the two saves that could not be written.
    ASSERT_EQ(script.MessageBoxes().size(), 2u);
    EXPECT_EQ(script.MessageBoxes()[0].text, QStringLiteral("Cannot save file"));
    // The mask singles out the icon bits, so the choice of buttons does not affect the comparison.
    EXPECT_EQ(script.MessageBoxes()[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(script.MessageBoxes()[1].flags & MB_ICONMASK, MB_ICONERROR);
}

TEST_F(CCorvelDlgTest, CopyImagePutsTheGreysOnTheClipboard) {
    CCorvelDlg dlg("1.2.3");
    ASSERT_TRUE(dlg.Create());
    SFingerprint fp;
    dlg.ShowFingerprint(fp.image, &fp.tpl);
    CScriptedDialogs script;
    dlg.SendCommand(kCopyImage);
    EXPECT_TRUE(script.MessageBoxes().empty());
    const QImage copied = qvariant_cast<QImage>(QGuiApplication::clipboard()->mimeData()->imageData());
    ASSERT_EQ(copied.size(), QSize(256, 336));
    // QImage::pixel takes x first, the reverse of SetPixel. Column 20, row 10 is 30, and column
    // 199, row 1 is 200 % 200 = 0, where the pattern wraps.
    EXPECT_EQ(qGray(copied.pixel(20, 10)), 30);
    EXPECT_EQ(qGray(copied.pixel(199, 1)), 0);
}

TEST_F(CCorvelDlgTest, LinksOpenTheirOwnText) {
    UrlRecorder urls;
    CCorvelDlg dlg("1.2.3");
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    // The two labels carry different addresses, so opening them in turn shows that each one uses
    // its own.
    QTest::mouseClick(dlg.GetDlgItem(1089), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseClick(dlg.GetDlgItem(1088), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(urls.opened.size(), 2);
    EXPECT_EQ(urls.opened[0], QString::fromUtf8(kProductPageAddress));
    EXPECT_EQ(urls.opened[1], QString::fromUtf8(kMakerSiteAddress));
}

// Opens the About box from the main dialog in each way and checks it as it runs: the version,
// Escape and the close box leave it open, OK closes it.
TEST_F(CCorvelDlgTest, AboutBoxFromTheButtonTheLogoAndTheMenu) {
    CCorvelDlg dlg("1.2.3");
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(true);
    ASSERT_EQ(dlg.actions().size(), 1);
    EXPECT_EQ(dlg.actions()[0]->text(), QStringLiteral("&About Corvel..."));
    // Each opener blocks until the About box is closed, and all three must lead to the same box.
    std::vector<std::function<void()>> openers = {
        [&] { QTest::mouseClick(dlg.GetDlgItem(kAbout), Qt::LeftButton); },
        [&] { QTest::mouseClick(dlg.GetDlgItem(1092), Qt::LeftButton, {}, QPoint(5, 5)); },
        [&] { dlg.actions()[0]->trigger(); },
    };
    for (size_t i = 0; i < openers.size(); ++i) {
        SCOPED_TRACE(i);
        bool seen = false, openAfterEscape = false, openAfterClose = false, closedByOk = false;
        // Runs inside the About box's modal loop. The results go into flags that are checked after
        // the opener has returned.
        QTimer::singleShot(0, [&] {
            // The cast gives null if some other window is modal; the assertion then leaves only
            // this lambda, and seen stays false.
            auto* about = dynamic_cast<CAboutDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(about, nullptr);
            seen = true;
            EXPECT_EQ(about->GetDlgItemText(1124), QStringLiteral("Corvel Version 1.2.3"));
            EXPECT_TRUE(about->HasTimer(2));
            QTest::keyClick(about, Qt::Key_Escape);
            openAfterEscape = about->isVisible();
            about->close();
            openAfterClose = about->isVisible();
            // OK has to come last, since it is the one action here that closes the box and lets
            // the opener return.
            QTest::mouseClick(about->GetDlgItem(IDOK), Qt::LeftButton);
            closedByOk = !about->isVisible();
        });
        openers[i]();
        EXPECT_TRUE(seen);
        EXPECT_TRUE(openAfterEscape);
        EXPECT_TRUE(openAfterClose);
        EXPECT_TRUE(closedByOk);
    }
}

}  // namespace
