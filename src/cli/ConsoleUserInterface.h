#pragma once
// The console port: messages to stderr, confirmations from flags, a progress
// bar on stderr only when it is a terminal.
#include "base/ProgressBar.h"
#include "base/UserInterface.h"

#include <deque>
#include <string>
#include <vector>

namespace velmora::cli {

class ConsoleUserInterface : public UserInterface, public ProgressSink {
public:
    bool answerYes = true;                 // answer to Yes/No and OK/Cancel questions
    std::deque<std::string> files;         // answers to file choices, in order
    bool quiet = false;                    // messages recorded but not printed
    std::vector<std::string> messages;     // every message shown, in order

    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool askOkCancel(const std::string& text, const std::string& title) override;
    std::optional<std::string> chooseOpenFile(const FileRequest& request) override;
    std::optional<std::string> chooseSaveFile(const FileRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;
    bool editDialog(DialogForm& form) override;
    ProgressSink* progressSink() override { return this; }
    void setWaitCursor(bool) override {}

    void begin(const std::string& caption) override;
    void setCaption(const std::string& caption) override;
    void setPosition(int position) override;
    void end() override;

private:
    std::optional<std::string> nextFile();
    std::string caption_;
    bool tty_ = false;
    int shown_ = -1;
};

} // namespace velmora::cli
