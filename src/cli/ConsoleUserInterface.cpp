/*
 * Answers the application's questions without a person: OK/Cancel and Yes/No both return
 * answerYes, printed after the question unless quiet. Every file or folder choice takes the next
 * path from the files queue, and nothing once the queue is empty.
 */
#include "cli/ConsoleUserInterface.h"

#include "cli/Messages.h"

namespace velmora::cli {

bool ConsoleUserInterface::askOkCancel(const std::string& text, const std::string&) {
    messages.push_back(Say(text));
    if (!quiet) Print(messages.back() + (answerYes ? Words(" [OK]", " [确定]") : Words(" [Cancel]", " [取消]")));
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

} // namespace velmora::cli
