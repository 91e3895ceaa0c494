#pragma once
// A UserInterface for tests: records every message, question and progress
// call, and answers from queues (Yes / OK / cancel by default when empty).
#include "app/UserInterface.h"
#include "support/ProgressRecorder.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

class ScriptedUserInterface : public UserInterface, public ProgressRecorder {
public:
    // What happened, in order: "message:...", "yesno:...", "okcancel:...", "open:title", ...
    std::vector<std::string> log;
    std::vector<std::string> messages;   // texts of message() and the questions
    std::deque<bool> yesNoAnswers;       // empty: Yes
    std::deque<bool> okCancelAnswers;    // empty: OK
    std::deque<std::string> files;       // answers to file and folder choices; empty: cancel
    std::vector<FileRequest> fileRequests;
    // Called for each dialog; return false for Cancel. Default: OK unchanged.
    std::function<bool(DialogForm&)> onDialog;
    std::vector<DialogForm> dialogs;
    int waitCursorDepth = 0;

    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool askOkCancel(const std::string& text, const std::string& title) override;
    std::optional<std::string> chooseOpenFile(const FileRequest& request) override;
    std::optional<std::string> chooseSaveFile(const FileRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;
    bool editDialog(DialogForm& form) override;
    ProgressSink* progressSink() override { return this; }
    void setWaitCursor(bool on) override { waitCursorDepth += on ? 1 : -1; }

private:
    std::optional<std::string> nextFile();
};

} // namespace velmora::test
