#pragma once
// The console port: messages to stderr, confirmations from flags, progress
// on stderr only when it is a terminal.
#include "app/UserInterface.h"
#include "base/ProgressBar.h"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace velmora::cli {

class ConsoleUserInterface : public UserInterface, public ProgressSink {
public:
    ConsoleUserInterface() = default;
    ConsoleUserInterface(const ConsoleUserInterface&) = delete;
    ConsoleUserInterface& operator=(const ConsoleUserInterface&) = delete;
    ~ConsoleUserInterface() override;

    bool answerYes = true;                 // answer to Yes/No and OK/Cancel questions
    std::deque<std::string> files;         // answers to file choices, in order
    bool quiet = false;                    // messages recorded but not printed, no progress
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

    // A step of the command without a bar of its own ("opening the scan"):
    // shown on the progress line until the next step or bar replaces it.
    void Stage(const std::string& name);
    // A line on stderr, also with `quiet`; a progress line gives way to it.
    void Print(const std::string& text);
    // Clears the progress line of whichever console is showing one, before
    // output printed elsewhere (a table on stdout, an error on stderr).
    static void ClearProgress();

private:
    bool Terminal() const;
    void Draw();
    void ClearLine();

    using Clock = std::chrono::steady_clock;
    std::optional<std::string> nextFile();
    std::string caption_;
    bool open_ = false;        // a bar is running
    bool lineShown_ = false;   // the terminal's last line is ours, without a line end
    int shown_ = -1;
    Clock::time_point start_;
};

} // namespace velmora::cli
