#pragma once
// A UserInterface that answers every question with its default and shows
// nothing: the fuzz targets run the core's flows with no one in front.
#include "base/UserInterface.h"

namespace velmora::fuzz {

class QuietUserInterface : public UserInterface {
public:
    int messages = 0;
    void message(const std::string&) override { ++messages; }
    bool askYesNo(const std::string&) override { return true; }
    bool askOkCancel(const std::string&, const std::string&) override { return true; }
    std::optional<std::string> chooseOpenFile(const FileRequest&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileRequest&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&) override { return std::nullopt; }
    bool editDialog(DialogForm&) override { return false; }
    ProgressSink* progressSink() override { return nullptr; }
    void setWaitCursor(bool) override {}
};

} // namespace velmora::fuzz
