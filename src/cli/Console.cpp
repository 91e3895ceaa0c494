/*
 * Draws at most one progress line on stderr, and only when stderr is a terminal and quiet is off;
 * messages go to stderr unless quiet. A progress line is written without a line end and is redrawn
 * from column 0. Every printed line, Stage and drawing clear it first. g_lineOwner records the
 * console that drew last, so ClearProgress can erase its line before output printed elsewhere.
 */
#include "cli/Console.h"

#include "base/Format.h"
#include "cli/Messages.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace velmora::cli {

namespace {
// Time left is shown once an operation has run this long, when it can be guessed.
constexpr double kLongSeconds = 2.0;

std::string Duration(double seconds) {
    // Rounds to whole seconds: 65 gives "1:05" and 3725.4 gives "1:02:05".
    const long s = static_cast<long>(seconds + 0.5);
    return s >= 3600 ? Format("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60) : Format("%ld:%02ld", s / 60, s % 60);
}
// The console whose line is on the terminal; one at a time shows progress.
std::atomic<Console*> g_lineOwner{nullptr};
} // namespace

Console::~Console() {
    ClearLine();
    Console* self = this;
    // Resets the owner only if it is still this console, so a console that drew later keeps its
    // place.
    g_lineOwner.compare_exchange_strong(self, nullptr);
}

void Console::ClearProgress() {
    if (Console* owner = g_lineOwner.load()) owner->ClearLine();
}

bool Console::Terminal() const { return !quiet && isatty(STDERR_FILENO); }

void Console::ClearLine() {
    if (!lineShown_) return;
    // Pending stdout is flushed before the erase, so that text on a shared terminal stays in
    // order.
    std::fflush(stdout);
    // \r returns to column 0 and ESC[K erases to the end of the line.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    lineShown_ = false;
}

void Console::Print(const std::string& text) {
    ClearLine();
    std::fprintf(stderr, "%s\n", text.c_str());
}

void Console::message(const std::string& text) {
    messages.push_back(Say(text));
    if (!quiet) Print(messages.back());
}

bool Console::Answer(const std::string& question) {
    messages.push_back(Say(question));
    if (!quiet) Print(messages.back() + (answerYes ? Words(" [Yes]", " [是]") : Words(" [No]", " [否]")));
    return answerYes;
}

void Console::Stage(const std::string& name) {
    // Ignored while a bar is open, so a step never overwrites the bar.
    if (!Terminal() || open_) return;
    ClearLine();
    std::fprintf(stderr, "%s ...", name.c_str());
    std::fflush(stderr);
    lineShown_ = true;
    g_lineOwner.store(this);
}

void Console::begin(const std::string& caption) {
    open_ = true;
    caption_ = Say(caption);
    // -1 means nothing is drawn yet, so setCaption waits for the first position.
    shown_ = -1;
    start_ = Clock::now();
}

void Console::setCaption(const std::string& caption) {
    caption_ = Say(caption);
    if (shown_ >= 0) Draw();
}

void Console::setPosition(int position) {
    // Redraws only when the percentage changes.
    if (!open_ || position == shown_) return;
    shown_ = position;
    Draw();
}

void Console::Draw() {
    if (!Terminal()) return;
    std::string line = caption_ + Format(" %3d%%", shown_);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // Remaining time is elapsed × (100 − p) / p: 30 s at 25% gives 90 s, shown as "1:30 left"; it
    // appears only after 2 s and for 1 to 99%.
    if (elapsed >= kLongSeconds && shown_ > 0 && shown_ < 100)
        line += "  " + Duration(elapsed * (100 - shown_) / shown_) + " left";
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    lineShown_ = true;
    g_lineOwner.store(this);
}

void Console::end() {
    // A long operation leaves its line, with the time it took; a short one goes.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // A kept line ends with a newline and lineShown_ is cleared, so a later ClearLine cannot erase
    // it.
    if (open_ && shown_ >= 0 && lineShown_ && elapsed >= kLongSeconds) {
        std::fprintf(stderr, "\r%s %3d%%  %s\033[K\n", caption_.c_str(), shown_, Duration(elapsed).c_str());
        lineShown_ = false;
    } else {
        ClearLine();
    }
    open_ = false;
    shown_ = -1;
}

} // namespace velmora::cli
