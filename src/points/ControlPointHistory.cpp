/*
 * Keeps snapshots in two deques: Record pushes the set as it was and drops the oldest past the
 * limit, while Undo and Redo move the current set onto the other deque and take the top of theirs.
 */
#include "points/ControlPointHistory.h"

#include <utility>

namespace velmora {

void ControlPointHistory::Record(const ControlPointSet& points) {
    undo_.push_back(points);
    if (undo_.size() > limit_) undo_.pop_front();
    redo_.clear();
}

bool ControlPointHistory::Undo(ControlPointSet& points) {
    if (undo_.empty()) return false;
    redo_.push_back(std::move(points));
    points = std::move(undo_.back());
    undo_.pop_back();
    return true;
}

bool ControlPointHistory::Redo(ControlPointSet& points) {
    if (redo_.empty()) return false;
    undo_.push_back(std::move(points));
    points = std::move(redo_.back());
    redo_.pop_back();
    return true;
}

void ControlPointHistory::Clear() {
    undo_.clear();
    redo_.clear();
}

} // namespace velmora
