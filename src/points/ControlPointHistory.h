#pragma once
// Undo and redo of control-point edits. Each edit records the whole set as it
// was before: a set is small next to a scan, and a snapshot restores positions,
// lattice ranges and free points exactly, whatever the edit touched.
#include "points/ControlPointSet.h"

#include <cstddef>
#include <deque>

namespace velmora {

class ControlPointHistory {
public:
    explicit ControlPointHistory(size_t limit = 200) : limit_(limit ? limit : 1) {}

    // Call before an edit changes `points`; forgets what could be redone.
    void Record(const ControlPointSet& points);
    // Takes back the last recorded edit; `points` becomes the set before it.
    bool Undo(ControlPointSet& points);
    // Applies again the edit last taken back.
    bool Redo(ControlPointSet& points);
    // A new scan or a loaded point file starts a new history.
    void Clear();

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }

private:
    size_t limit_;
    std::deque<ControlPointSet> undo_, redo_;
};

} // namespace velmora
