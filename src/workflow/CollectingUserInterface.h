#pragma once
// The steps below the workflow still speak through a UserInterface. This
// adapter stands in for the person: every message becomes a diagnostic, in
// order, with the code the current step gives it; nothing is asked.
#include "base/Diagnostics.h"
#include "base/UserInterface.h"

namespace velmora {

class CollectingUserInterface : public UserInterface {
public:
    CollectingUserInterface(Diagnostics& out, ProgressSink* progress) : out_(out), progress_(progress) {}

    // Code and severity given to the messages that follow.
    void Expect(DiagnosticCode code, Severity severity = Severity::Warning) {
        code_ = code;
        severity_ = severity;
    }

    void message(const std::string& text) override { out_.Add(code_, severity_, text); }
    bool askYesNo(const std::string&) override { return false; }
    bool askOkCancel(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> chooseOpenFile(const FileRequest&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileRequest&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    bool editDialog(DialogForm&) override { return false; }
    ProgressSink* progressSink() override { return progress_; }
    void setWaitCursor(bool) override {}

private:
    Diagnostics& out_;
    ProgressSink* progress_;
    DiagnosticCode code_ = DiagnosticCode::Message;
    Severity severity_ = Severity::Warning;
};

} // namespace velmora
