#pragma once

// Answers the message-box and file-dialog seam by script while it lives; restores the
// previous handlers when destroyed. Every request is recorded.
//
//   CScriptedDialogs script;
//   script.AnswerMessageBoxes({IDYES});
//   script.AnswerFileDialogs({QString("/tmp/out.bmp")});   // std::nullopt = Cancel
//   dlg.OnBnClickedSaveImage();
//   EXPECT_EQ(script.MessageBoxes().at(0).text, "Cannot save file");
//
// A request with no scripted answer left gets the Escape answer (MessageBoxEscapeAnswer) or
// Cancel, and counts as unscripted.

#include "platform/ui/MessageBox.h"

#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

class CScriptedDialogs {
  public:
    CScriptedDialogs();
    ~CScriptedDialogs();
    CScriptedDialogs(const CScriptedDialogs&) = delete;
    CScriptedDialogs& operator=(const CScriptedDialogs&) = delete;

    void AnswerMessageBoxes(std::initializer_list<int> answers);
    void AnswerFileDialogs(std::initializer_list<std::optional<QString>> answers);
    void AnswerFolderDialogs(std::initializer_list<std::optional<QString>> answers);

    const std::vector<MessageBoxRequest>& MessageBoxes() const { return boxes_; }
    const std::vector<FileDialogRequest>& FileDialogs() const { return files_; }
    const std::vector<FolderDialogRequest>& FolderDialogs() const { return folders_; }
    // Texts of the message boxes shown, in order.
    QStringList MessageTexts() const;
    int Unscripted() const { return unscripted_; }
    void Clear();

  private:
    // The next scripted path, none for a cancelled dialog or when the script has run out.
    std::optional<QString> NextPath(std::deque<std::optional<QString>>& answers);

    std::deque<int> boxAnswers_;
    std::deque<std::optional<QString>> fileAnswers_;
    std::deque<std::optional<QString>> folderAnswers_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<FileDialogRequest> files_;
    std::vector<FolderDialogRequest> folders_;
    int unscripted_ = 0;
    MessageBoxHandler previousBox_;
    FileDialogHandler previousFile_;
    FolderDialogHandler previousFolder_;
};
