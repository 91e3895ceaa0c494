#include "cli/ConsoleUserInterface.h"

#include <cstdio>
#include <unistd.h>

namespace velmora::cli {

void ConsoleUserInterface::message(const std::string& text) {
    messages.push_back(text);
    if (!quiet) std::fprintf(stderr, "%s\n", text.c_str());
}

bool ConsoleUserInterface::askYesNo(const std::string& text) {
    messages.push_back(text);
    if (!quiet) std::fprintf(stderr, "%s %s\n", text.c_str(), answerYes ? "[Yes]" : "[No]");
    return answerYes;
}

bool ConsoleUserInterface::askOkCancel(const std::string& text, const std::string&) {
    messages.push_back(text);
    if (!quiet) std::fprintf(stderr, "%s %s\n", text.c_str(), answerYes ? "[OK]" : "[Cancel]");
    return answerYes;
}

std::optional<std::string> ConsoleUserInterface::nextFile() {
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ConsoleUserInterface::chooseOpenFile(const FileRequest&) { return nextFile(); }
std::optional<std::string> ConsoleUserInterface::chooseSaveFile(const FileRequest&) { return nextFile(); }
std::optional<std::string> ConsoleUserInterface::chooseFolder(const std::string&) { return nextFile(); }

// Dialogs are answered with the values the command already put into them.
bool ConsoleUserInterface::editDialog(DialogForm&) { return true; }

void ConsoleUserInterface::begin(const std::string& caption) {
    tty_ = !quiet && isatty(STDERR_FILENO);
    caption_ = caption;
    shown_ = -1;
}

void ConsoleUserInterface::setCaption(const std::string& caption) { caption_ = caption; }

void ConsoleUserInterface::setPosition(int position) {
    if (!tty_ || position == shown_) return;
    shown_ = position;
    std::fprintf(stderr, "\r%s %3d%%", caption_.c_str(), position);
    std::fflush(stderr);
}

void ConsoleUserInterface::end() {
    if (tty_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(caption_.size()) + 6, "");
    tty_ = false;
}

} // namespace velmora::cli
