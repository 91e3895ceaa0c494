/*
 * Each call first appends a tagged entry to log, so a test can check the order of prompts. It then
 * answers from the front of the matching queue, and falls back to Yes, OK or cancel once that
 * queue is empty.
 */
#include "support/ScriptedUserInterface.h"

namespace velmora::test {

void ScriptedUserInterface::message(const std::string& text) {
    log.push_back("message:" + text);
    messages.push_back(text);
}

bool ScriptedUserInterface::askYesNo(const std::string& text) {
    log.push_back("yesno:" + text);
    messages.push_back(text);
    // Because an empty queue answers true, a test only has to script the questions it cares about.
    if (yesNoAnswers.empty()) return true;
    const bool a = yesNoAnswers.front();
    yesNoAnswers.pop_front();
    return a;
}

bool ScriptedUserInterface::askOkCancel(const std::string& text, const std::string& title) {
    log.push_back("okcancel:" + title + ":" + text);
    messages.push_back(text);
    if (okCancelAnswers.empty()) return true;
    const bool a = okCancelAnswers.front();
    okCancelAnswers.pop_front();
    return a;
}

// Open, save and folder choices all draw from one files queue, so the answers are used in call
// order across the three kinds.
std::optional<std::string> ScriptedUserInterface::nextFile() {
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedUserInterface::chooseOpenFile(const FileRequest& request) {
    log.push_back("open:" + request.title);
    fileRequests.push_back(request);
    return nextFile();
}

std::optional<std::string> ScriptedUserInterface::chooseSaveFile(const FileRequest& request) {
    log.push_back("save:" + request.title);
    fileRequests.push_back(request);
    return nextFile();
}

std::optional<std::string> ScriptedUserInterface::chooseFolder(const std::string& title) {
    log.push_back("folder:" + title);
    return nextFile();
}

bool ScriptedUserInterface::editDialog(DialogForm& form) {
    log.push_back(std::string("dialog:") + DialogName(form.id));
    // The form is stored after onDialog has run, so dialogs holds the values the callback left,
    // even when it cancelled.
    const bool ok = onDialog ? onDialog(form) : true;
    dialogs.push_back(form);
    return ok;
}

} // namespace velmora::test
