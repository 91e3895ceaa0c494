#pragma once
// Progress of one long operation: construct, set the caption, move 0..100,
// destroy. The sink shows it (status-bar pane, terminal, test recorder).
#include <string>

namespace velmora {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void begin(const std::string& caption) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    virtual void setPosition(int position) = 0;   // 0..100
    virtual void end() = 0;                       // the pane shows "就绪" again
    // The person asked to stop: long loops end early and their caller keeps
    // nothing of the run. May be read from a worker thread.
    virtual bool cancelRequested() const { return false; }
};

// Whether the person asked a sink to stop (null sinks never do).
inline bool CancelRequested(const ProgressSink* sink) { return sink && sink->cancelRequested(); }

inline constexpr const char* kReadyText = "就绪";

class CProgressBar {
public:
    explicit CProgressBar(ProgressSink* sink);
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    void SetCaption(const std::string& caption);
    void SetPos(int position);
    int Pos() const { return position_; }
    // The person asked to stop the operation.
    bool Cancelled() const { return CancelRequested(sink_); }

private:
    ProgressSink* sink_;
    int position_ = 0;
};

// The same object under the plain name.
using ProgressBar = CProgressBar;

} // namespace velmora
