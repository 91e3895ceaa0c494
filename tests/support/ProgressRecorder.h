#pragma once
// A progress sink for tests: records every caption and position and the
// text the status pane would show.
#include "base/ProgressBar.h"

#include <string>
#include <vector>

namespace velmora::test {

class ProgressRecorder : public ProgressSink {
public:
    std::vector<std::string> captions;
    std::vector<int> positions;
    std::string statusText = kReadyText;
    int progressBegun = 0, progressEnded = 0;

    void begin(const std::string& caption) override {
        ++progressBegun;
        statusText = caption;
    }
    void setCaption(const std::string& caption) override {
        captions.push_back(caption);
        statusText = caption;
    }
    void setPosition(int position) override { positions.push_back(position); }
    void end() override {
        ++progressEnded;
        statusText = kReadyText;
    }
};

} // namespace velmora::test
