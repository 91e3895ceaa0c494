/*
 * Passes a progress bar's caption and position to an optional sink, opening it as "Progress" on
 * construction and ending it on destruction.
 */
#include "base/ProgressBar.h"

#include <algorithm>

namespace velmora {

CProgressBar::CProgressBar(ProgressSink* sink) : sink_(sink) {
    if (sink_) sink_->begin("Progress");
}

CProgressBar::~CProgressBar() {
    if (sink_) sink_->end();
}

void CProgressBar::SetCaption(const std::string& caption) {
    if (sink_) sink_->setCaption(caption);
}

void CProgressBar::SetPos(int position) {
    position = std::clamp(position, 0, 100);
    // A repeated position is not sent again; only 0 is always passed on.
    if (position == position_ && position != 0) return;
    position_ = position;
    if (sink_) sink_->setPosition(position);
}

} // namespace velmora
