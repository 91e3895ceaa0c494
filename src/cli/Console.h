#pragma once
// The terminal of a command: messages to stderr, progress on stderr only
// when it is a terminal. Knows no application: the sheet job and warp speak
// through it alone; ConsoleUserInterface adds the application's questions.
#include "base/ProgressBar.h"

#include <chrono>
#include <string>
#include <vector>

namespace velmora::cli {

class Console : public ProgressSink {
public:
    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() override;

    bool answerYes = true;                 // answer to Yes/No and OK/Cancel questions
    bool quiet = false;                    // messages recorded but not printed, no progress
    std::vector<std::string> messages;     // every message shown, in order

    // A text of the system's, in the run's language.
    virtual void message(const std::string& text);
    // A Yes/No question of the system's with the answer the run gives.
    bool Answer(const std::string& question);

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
    std::string caption_;
    bool open_ = false;        // a bar is running
    bool lineShown_ = false;   // the terminal's last line is ours, without a line end
    int shown_ = -1;
    Clock::time_point start_;
};

} // namespace velmora::cli
