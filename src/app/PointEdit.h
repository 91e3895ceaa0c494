#pragma once
// Undo and redo of control-point edits made by hand. Every entry point of an
// edit (a click in the view, a magnifier nudge, a table edit, a row re-fit)
// opens a PointEdit scope; when the scope ends and the set has changed, the set
// as it was before goes on the document's history. Nested scopes record once.
#include "points/ControlPointSet.h"

namespace velmora {

class CVelmoraApp;
class CVelmoraDoc;

class PointEdit {
public:
    explicit PointEdit(CVelmoraApp& app);
    ~PointEdit();
    PointEdit(const PointEdit&) = delete;
    PointEdit& operator=(const PointEdit&) = delete;

private:
    CVelmoraDoc* doc_ = nullptr;
    bool outermost_ = false;
    ControlPointSet before_;
};

// Ctrl+Z / Ctrl+Y: restore the set before the last edit (or redo it), show it
// in the table and the view, and select the point that changed. False when
// there is nothing to take back (or to redo).
bool UndoPointEdit(CVelmoraApp& app);
bool RedoPointEdit(CVelmoraApp& app);

// The point number of the first point whose image or ground position differs
// between the two sets (corners 0..3 first while `corners`), or -1.
int FirstChangedPoint(const ControlPointSet& a, const ControlPointSet& b, bool corners);

} // namespace velmora
