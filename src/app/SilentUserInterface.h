#pragma once
// A UserInterface for runs with no one in front of them (benchmarks, fuzz
// targets): it shows nothing, answers yes, picks no file, and takes every
// dialog as filled in, or as cancelled when asked to.
#include "app/UserInterface.h"

namespace velmora {

class SilentUserInterface : public UserInterface {
public:
    explicit SilentUserInterface(bool acceptDialogs = true) : acceptDialogs_(acceptDialogs) {}
    void message(const std::string&) override {}
    bool askYesNo(const std::string&) override { return true; }
    bool askOkCancel(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> chooseOpenFile(const FileRequest&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileRequest&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    bool editDialog(DialogForm&) override { return acceptDialogs_; }
    ProgressSink* progressSink() override { return nullptr; }
    void setWaitCursor(bool) override {}

private:
    bool acceptDialogs_;
};

} // namespace velmora
