#pragma once
// The console port: the application's messages and questions on the
// console, confirmations from flags, file choices from a queue.
#include "app/UserInterface.h"
#include "cli/Console.h"

#include <deque>
#include <string>

namespace velmora::cli {

class ConsoleUserInterface : public UserInterface, public Console {
public:
    std::deque<std::string> files;         // answers to file choices, in order

    void message(const std::string& text) override { Console::message(text); }
    bool askYesNo(const std::string& text) override { return Answer(text); }
    bool askOkCancel(const std::string& text, const std::string& title) override;
    std::optional<std::string> chooseOpenFile(const FileRequest& request) override;
    std::optional<std::string> chooseSaveFile(const FileRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;
    bool editDialog(DialogForm& form) override;
    ProgressSink* progressSink() override { return this; }
    void setWaitCursor(bool) override {}

private:
    std::optional<std::string> nextFile();
};

} // namespace velmora::cli
