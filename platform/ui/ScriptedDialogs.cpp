/*
 * Replaces the three dialog handlers with lambdas that record each request and answer from a
 * queue. The constructor installs them and keeps the previous ones, and the destructor puts those
 * back. Answers are used up in the order they were queued, separately for boxes, files and
 * folders, while one shared counter notes requests that found their queue empty.
 */
#include "platform/ui/ScriptedDialogs.h"

#include <QStringList>

CScriptedDialogs::CScriptedDialogs() {
    // The lambdas capture this, so the object must stay at its address while they are installed.
    previousBox_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
        // Recorded before the queue is examined, so unscripted requests appear in the list too.
        boxes_.push_back(request);
        if (boxAnswers_.empty()) {
            ++unscripted_;
            return MessageBoxEscapeAnswer(request.flags);
        }
        const int answer = boxAnswers_.front();
        boxAnswers_.pop_front();
        return answer;
    });
    previousFile_ = SetFileDialogHandler([this](const FileDialogRequest& request) -> std::optional<QString> {
        files_.push_back(request);
        return NextPath(fileAnswers_);
    });
    previousFolder_ =
        SetFolderDialogHandler([this](const FolderDialogRequest& request) -> std::optional<QString> {
            folders_.push_back(request);
            return NextPath(folderAnswers_);
        });
}

std::optional<QString> CScriptedDialogs::NextPath(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) {
        ++unscripted_;
        return std::nullopt;
    }
    // Copied out as a plain string: moving the optional trips a false uninitialised warning.
    const bool chosen = answers.front().has_value();
    // A cancelled entry and a scripted empty path both give an empty string here; the flag taken
    // above tells them apart. Both are read before pop_front destroys the entry.
    const QString path = answers.front().value_or(QString());
    answers.pop_front();
    if (!chosen)
        return std::nullopt;
    return path;
}

// Overlapping instances must be destroyed in reverse order of construction. Otherwise an older
// instance's handlers, holding a pointer to a destroyed object, would be put back.
CScriptedDialogs::~CScriptedDialogs() {
    SetMessageBoxHandler(std::move(previousBox_));
    SetFileDialogHandler(std::move(previousFile_));
    SetFolderDialogHandler(std::move(previousFolder_));
}

// Appends behind answers not yet used, so several calls build one longer script.
void CScriptedDialogs::AnswerMessageBoxes(std::initializer_list<int> answers) {
    boxAnswers_.insert(boxAnswers_.end(), answers.begin(), answers.end());
}

void CScriptedDialogs::AnswerFileDialogs(std::initializer_list<std::optional<QString>> answers) {
    fileAnswers_.insert(fileAnswers_.end(), answers.begin(), answers.end());
}

void CScriptedDialogs::AnswerFolderDialogs(std::initializer_list<std::optional<QString>> answers) {
    folderAnswers_.insert(folderAnswers_.end(), answers.begin(), answers.end());
}

QStringList CScriptedDialogs::MessageTexts() const {
    QStringList texts;
    for (const MessageBoxRequest& box : boxes_)
        texts << box.text;
    return texts;
}

// Forgets the recorded requests and the count, but keeps the installed handlers and any answers
// still queued.
void CScriptedDialogs::Clear() {
    boxes_.clear();
    files_.clear();
    folders_.clear();
    unscripted_ = 0;
}
