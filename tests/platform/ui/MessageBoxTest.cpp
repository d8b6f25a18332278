/*
 * Checks message boxes and file dialogs at two levels. With CModalScript a real QMessageBox opens
 * and a queued step inspects and clicks it; with CScriptedDialogs no box opens and prepared
 * answers are returned while the requests are recorded. The remaining checks cover plain string
 * helpers for filters and extensions.
 */
#include "platform/ui/MessageBox.h"
#include "platform/ui/ScriptedDialogs.h"
#include "tests/support/ModalScript.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

// One flag combination with the box it must produce. escapeAnswer is what Escape returns; click
// and answer are a button and the code expected for it.
struct BoxCase {
    unsigned flags;
    QMessageBox::Icon icon;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::StandardButton defaultButton;
    int escapeAnswer;
    QMessageBox::StandardButton click;
    int answer;
};

// The real box for each kind of flags: its icon, buttons and default, and the answer of a click.
TEST(MessageBox, RealBoxesMapTheFlagsAndReturnTheClickedAnswer) {
    QtTestApp();
    using B = QMessageBox;
    // Where there is no Cancel button, Escape still has an answer: IDOK for a lone OK, IDNO for
    // Yes/No and IDABORT for Abort/Retry/Ignore. MB_DEFBUTTON2 moves the default from Yes to No
    // and leaves the Escape answer alone.
    const BoxCase cases[] = {
        {MB_OK, B::NoIcon, {B::Ok}, B::Ok, IDOK, B::Ok, IDOK},
        {MB_OK | MB_ICONERROR, B::Critical, {B::Ok}, B::Ok, IDOK, B::Ok, IDOK},
        {MB_OKCANCEL | MB_ICONEXCLAMATION,
         B::Warning,
         {B::Ok, B::Cancel},
         B::Ok,
         IDCANCEL,
         B::Cancel,
         IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, B::Question, {B::Yes, B::No}, B::Yes, IDNO, B::Yes, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, B::Question, {B::Yes, B::No}, B::No, IDNO, B::No, IDNO},
        {MB_YESNOCANCEL | MB_ICONINFORMATION,
         B::Information,
         {B::Yes, B::No, B::Cancel},
         B::Yes,
         IDCANCEL,
         B::No,
         IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR,
         B::Critical,
         {B::Abort, B::Retry, B::Ignore},
         B::Abort,
         IDABORT,
         B::Retry,
         IDRETRY},
        {MB_RETRYCANCEL, B::NoIcon, {B::Retry, B::Cancel}, B::Retry, IDCANCEL, B::Retry, IDRETRY},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(MessageBoxEscapeAnswer(c.flags), c.escapeAnswer);
        CModalScript script;
        // AfxMessageBox does not return while the box is open, so the step is queued before the
        // call and runs from the box's own event loop.
        script.Then([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->text(), "Overwrite /tmp/a.bmp ?");
            EXPECT_EQ(box->windowTitle(), "Corvel");
            std::vector<QMessageBox::StandardButton> shown;
            for (QAbstractButton* b : box->buttons())
                shown.push_back(box->standardButton(b));
            // Only the set of buttons matters, not their order, so both lists are sorted before
            // they are compared.
            std::sort(shown.begin(), shown.end());
            std::vector<QMessageBox::StandardButton> expected = c.buttons;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(shown, expected);
            EXPECT_EQ(box->defaultButton(), box->button(c.defaultButton));
            // This click closes the box; without it the AfxMessageBox call below would not return.
            QTest::mouseClick(box->button(c.click), Qt::LeftButton);
        });
        EXPECT_EQ(AfxMessageBox("Overwrite /tmp/a.bmp ?", c.flags), c.answer);
        EXPECT_TRUE(script.Done());
    }
}

TEST(MessageBox, EscapeOnARealBoxGivesTheCancelAnswer) {
    QtTestApp();
    // Two of these boxes have no Cancel button, so the key cannot simply be mapped to one.
    for (unsigned flags : {MB_OK, MB_YESNO, MB_OKCANCEL | MB_ICONERROR}) {
        CModalScript script;
        script.Then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
        EXPECT_EQ(AfxMessageBox("Leave?", flags), MessageBoxEscapeAnswer(flags)) << flags;
        EXPECT_TRUE(script.Done());
    }
}

TEST(MessageBox, ScriptAnswersInOrderAndRestoresThePreviousHandler) {
    QtTestApp();
    // The scripts nest: inner takes over while it lives, and its destructor hands back to outer.
    // The answer IDRETRY must still be waiting for "four", and outer must have recorded that box
    // alone.
    CScriptedDialogs outer;
    outer.AnswerMessageBoxes({IDRETRY});
    {
        CScriptedDialogs inner;
        inner.AnswerMessageBoxes({IDYES, IDNO});
        EXPECT_EQ(AfxMessageBox("one", MB_YESNO), IDYES);
        EXPECT_EQ(AfxMessageBox(std::string("two"), MB_YESNO), IDNO);
        EXPECT_EQ(AfxMessageBox("three", MB_YESNO), IDNO);  // unscripted: the Escape answer
        EXPECT_EQ(inner.Unscripted(), 1);
        EXPECT_EQ(inner.MessageTexts(), (QStringList{"one", "two", "three"}));
    }
    EXPECT_EQ(AfxMessageBox("four", MB_ABORTRETRYIGNORE | MB_ICONERROR), IDRETRY);
    ASSERT_EQ(outer.MessageBoxes().size(), 1u);
    EXPECT_EQ(outer.MessageBoxes()[0].flags, MB_ABORTRETRYIGNORE | MB_ICONERROR);
}

TEST(FileDialogs, RequestsGoThroughTheSeam) {
    QtTestApp();
    CScriptedDialogs script;
    // Answers are used up in order. A path stands for a chosen file and nullopt for a cancelled
    // dialog, which the caller gets back unchanged.
    script.AnswerFileDialogs({QString("/data/out.bmp"), std::nullopt});
    script.AnswerFolderDialogs({QString("/data")});
    FileDialogRequest save;
    save.open = false;
    save.defaultExt = "bmp";
    save.filter = "Bitmap files (*.bmp)|*.bmp||";
    EXPECT_EQ(RunFileDialog(save), QString("/data/out.bmp"));
    EXPECT_EQ(RunFileDialog(save), std::nullopt);
    EXPECT_EQ(RunFolderDialog({"Current Selection", "/"}), QString("/data"));
    ASSERT_EQ(script.FileDialogs().size(), 2u);
    EXPECT_FALSE(script.FileDialogs()[0].open);
    EXPECT_EQ(script.FolderDialogs()[0].initialFolder, "/");
}

// A filter string is a series of description|pattern pairs closed by "||". The pattern is added in
// brackets unless the description already shows it, and ";" between patterns becomes the space Qt
// expects.
TEST(FileDialogs, FiltersAndDefaultExtension) {
    EXPECT_EQ(FileDialogNameFilters("Bitmap files (*.bmp)|*.bmp||"), QStringList{"Bitmap files (*.bmp)"});
    EXPECT_EQ(FileDialogNameFilters("Corvel parameter files|*.cvp|All files|*.*||"),
              (QStringList{"Corvel parameter files (*.cvp)", "All files (*.*)"}));
    EXPECT_EQ(FileDialogNameFilters("Images|*.bmp;*.png||"), QStringList{"Images (*.bmp *.png)"});
    EXPECT_TRUE(FileDialogNameFilters("").isEmpty());
    // The extension may be given with or without its dot. A name that has one keeps it, even a
    // different one, and a dot in a folder name such as "/d.x" does not count.
    EXPECT_EQ(WithDefaultExtension("/d/name", "cvp"), "/d/name.cvp");
    EXPECT_EQ(WithDefaultExtension("/d/name", ".cvp"), "/d/name.cvp");
    EXPECT_EQ(WithDefaultExtension("/d/name.bmp", "cvp"), "/d/name.bmp");
    EXPECT_EQ(WithDefaultExtension("/d.x/name", "cvp"), "/d.x/name.cvp");
}

}  // namespace
