/*
 * Records control-point edits for undo. A PointEdit scope copies the document's point set when the
 * outermost scope opens; when that scope closes and the set differs, the copy goes into the
 * document's history, residuals are refreshed and the document is autosaved. Undo and redo refuse
 * while any scope is open. Otherwise they swap the set through the history, rebuild the table and
 * view, and select the first point that changed.
 */
#include "app/PointEdit.h"

#include "app/PointTable.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"

#include <algorithm>

namespace velmora {

PointEdit::PointEdit(CVelmoraApp& app) : doc_(app.GetCurrentDocument()) {
    // Without a current document the scope does nothing in either direction.
    if (!doc_) return;
    // Post-increment: only a scope that finds the depth at 0 is outermost and copies the set, so
    // nested scopes cost no copy.
    outermost_ = doc_->pointEditDepth++ == 0;
    if (outermost_) before_ = doc_->points;
}

PointEdit::~PointEdit() {
    if (!doc_) return;
    --doc_->pointEditDepth;
    // An unchanged set records nothing, so a click that leaves the point where it was adds no undo
    // step.
    if (outermost_ && !(before_ == doc_->points)) {
        doc_->history.Record(before_);
        doc_->App().GetPointTableView()->RefreshResiduals();
        AutosaveDocument(doc_->App());
    }
}

// Free points are numbered after the lattice: with 16 lattice points, a change in free point 2
// returns 18.
int FirstChangedPoint(const ControlPointSet& a, const ControlPointSet& b, bool corners) {
    if (corners) {
        for (int i = 0; i < 4; ++i)
            if (!(a.cornerImage[i] == b.cornerImage[i]) || !(a.cornerGround[i] == b.cornerGround[i])) return i;
        return -1;
    }
    const int lattice = std::min(a.LatticeSize(), b.LatticeSize());
    for (int k = 0; k < lattice && k < static_cast<int>(std::min(a.gridImage.size(), b.gridImage.size())); ++k)
        if (!(a.gridImage[k] == b.gridImage[k]) || !(a.gridGround[k] == b.gridGround[k])) return k;
    const int frees = std::min(a.FreeCount(), b.FreeCount());
    for (int i = 0; i < frees; ++i)
        if (!(a.freeImage[i] == b.freeImage[i]) || !(a.freeGround[i] == b.freeGround[i])) return a.LatticeSize() + i;
    // An added or removed free point: the first one past the common part.
    if (a.FreeCount() != b.FreeCount()) return a.LatticeSize() + frees;
    return -1;
}

namespace {

bool Restore(CVelmoraApp& app, bool undo) {
    CVelmoraDoc* doc = app.GetCurrentDocument();
    // Refused inside an open scope, whose closing would otherwise record over the restored set.
    if (!doc || doc->pointEditDepth > 0) return false;
    const ControlPointSet was = doc->points;
    // History writes the restored set into the document; false means nothing was changed.
    if (!(undo ? doc->history.Undo(doc->points) : doc->history.Redo(doc->points))) return false;
    PointTable* table = app.GetPointTableView();
    const int changed = FirstChangedPoint(was, doc->points, table->editCorners);
    if (table->editCorners) {
        table->ShowCorners(table->coordinateMode == 1);
        app.Events().TableReset();
    } else {
        table->RebuildTable();
    }
    // Show the point that changed back; a removed point leaves the selection where it was.
    if (changed >= 0) table->SelectPoint(changed);
    app.GetImageView()->Invalidate();
    table->RefreshResiduals();
    AutosaveDocument(app);
    app.Events().PointsChanged();
    app.Events().CommandStatesChanged();
    return true;
}

} // namespace

bool UndoPointEdit(CVelmoraApp& app) { return Restore(app, true); }
bool RedoPointEdit(CVelmoraApp& app) { return Restore(app, false); }

} // namespace velmora
