// The table's selection and the moves between its rows: arrow keys, jumps
// along a lattice row or column, the next doubtful point, the view's query.
#include "app/PointTable.h"

#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"

namespace velmora {
namespace {
// Adds 0.5 and truncates toward zero, so 2.5 gives 3.
int Rounded(double v) { return static_cast<int>(v + 0.5); }
} // namespace

// ---- Selection and navigation ----

void PointTable::SelectRow(int row) {
    // Row 0 is the header, so a click on it is ignored.
    if (row < 1 || row >= RowCount()) return;
    // Recorded before the scan check, so the selection is kept even without a scan.
    selectedPoint = row - 1;
    CVelmoraDoc* doc = Document();
    if (!doc || !doc->sourceImage) return;

    double px = 0, py = 0;
    // The result is ignored: a row without an image position keeps (0, 0), which corner mode
    // treats as not yet placed.
    RowImage(row, px, py);
    int x = Rounded(px);
    int y = Rounded(py);
    ImageViewState* view = app_.GetImageView();
    if (editCorners) {
        const int corner = row - 1;
        if ((x <= 0 || y <= 0) && corner < 4) {
            // Not placed yet: a spot near the corner of the scan.
            const int w = doc->sourceImage->Width(), h = doc->sourceImage->Height();
            const bool right = corner == 1 || corner == 2, bottom = corner == 2 || corner == 3;
            // For example, a 6000 × 9000 scan puts the bottom-right corner (2) at (5000, 8000);
            // the left and top corners use 200.
            x = right ? 5 * w / 6 : 200;
            y = bottom ? 8 * h / 9 : 200;
        }
        view->HighlightPoint(corner);
    } else {
        view->HighlightPoint(RowPointNumber(row));
    }
    // Points are edited on the scan, never on the rectified image.
    if (view->displayImage == DisplayImage::Rectified) view->OnShowScan();
    // In the global view the view is not moved.
    if (!view->globalView) view->CentreOnPosition(x, y);
    // The magnifier's point is the stored position itself, not the pixel
    // nearest to it, so that the first nudge moves it by one step.
    const ImagePoint* exact = nullptr;
    const ControlPointSet& pts = doc->points;
    if (editCorners) {
        if (row - 1 < 4) exact = &pts.cornerImage[row - 1];
    } else {
        const int n = RowPointNumber(row), lattice = pts.LatticeSize();
        // A lattice number indexes gridImage directly; a free number is shifted by the lattice
        // size into freeImage.
        if (n >= 0 && n < lattice && n < static_cast<int>(pts.gridImage.size())) exact = &pts.gridImage[n];
        else if (n >= lattice && n - lattice < pts.FreeCount()) exact = &pts.freeImage[n - lattice];
    }
    // The exact position is used only if it rounds to the pixel chosen above, which fails when a
    // default corner spot was substituted.
    if (exact && Rounded(exact->x) == x && Rounded(exact->y) == y)
        view->FeedMagnifierAt(exact->x, exact->y);
    else
        view->FeedMagnifier(x, y);
    view->Invalidate();
}

void PointTable::SelectPoint(int pointNumber) {
    if (pointNumber != -1) {
        int found = -1;
        // The first row with this number is taken, since a number can appear in more than one row.
        for (int r = 1; r < RowCount(); ++r)
            if (RowPointNumber(r) == pointNumber) {
                found = r;
                break;
            }
        // An unknown number leaves the selection as it was.
        if (found < 0) return;
        selectedPoint = found - 1;
    }
    const int row = selectedPoint + 1;
    if (row < 1 || row >= RowCount()) {
        focusCell = {};
        selectedRange = {};
        return;
    }
    // The focus goes to the image X cell, and the selected range covers the row from its position
    // column to the last column.
    focusCell = {row, kColImageX};
    selectedRange = {row, kColPosition, row, ColumnCount() - 1};
    SelectRow(row);
    ensureVisibleRow = row;
    app_.Events().SelectionChanged(row);
}

void PointTable::StepSelection(int delta) {
    if (!HasScan()) return;
    const int next = selectedPoint + delta;
    // Stays within data indices 0..RowCount() - 2; a step past either end does nothing.
    if (next < 0 || next > RowCount() - 2) return;
    selectedPoint = next;
    SelectPoint(-1);
}

void PointTable::MoveSelection(int direction) {
    if (editCorners || !HasSelection()) return;
    const int row = selectedPoint + 1;
    int target = -1;
    int r = 0, c = 0, tr = 0, tc = 0;
    switch (direction) {
    case 0:
        // Directions 0 and 2 move one table row, without regard to the lattice.
        if (row > 1) target = row - 1;
        break;
    case 2:
        if (row < RowCount() - 1) target = row + 1;
        break;
    case 1:
    case 3: {
        if (!RowLatticePosition(row, r, c)) return;
        const int step = direction == 1 ? -1 : 1;
        // The rows are in row-major lattice order, so the next row in this direction with the same
        // lattice column is the point above or below, and unlisted points are skipped.
        for (int t = row + step; t >= 1 && t < RowCount(); t += step) {
            if (!RowLatticePosition(t, tr, tc)) break;  // a free point ends the lattice rows
            if (tc == c) {
                target = t;
                break;
            }
        }
        break;
    }
    default:
        return;
    }
    if (target < 0) return;
    selectedPoint = target - 1;
    SelectPoint(-1);
}

int PointTable::FirstInLatticeRow(int tableRow, int latticeRow) const {
    int r = 0, c = 0;
    int t = tableRow;
    while (t - 1 >= 1 && RowLatticePosition(t - 1, r, c) && r == latticeRow) --t;
    return t;
}

int PointTable::LastInLatticeRow(int tableRow, int latticeRow) const {
    int r = 0, c = 0;
    int t = tableRow;
    while (t + 1 < RowCount() && RowLatticePosition(t + 1, r, c) && r == latticeRow) ++t;
    return t;
}

int PointTable::FirstInLatticeColumn(int latticeColumn) const {
    int r = 0, c = 0;
    // Scans from the top, so the lowest table row holding the lattice column is returned.
    for (int t = 1; t < RowCount(); ++t)
        if (RowLatticePosition(t, r, c) && c == latticeColumn) return t;
    return -1;
}

int PointTable::LastInLatticeColumn(int latticeColumn) const {
    int r = 0, c = 0;
    for (int t = RowCount() - 1; t >= 1; --t)
        if (RowLatticePosition(t, r, c) && c == latticeColumn) return t;
    return -1;
}

void PointTable::JumpInRow() {
    if (editCorners || !HasSelection()) return;
    const int row = selectedPoint + 1;
    int r = 0, c = 0;
    if (!RowLatticePosition(row, r, c)) return;
    int target = FirstInLatticeRow(row, r);
    // When the point is already first in its lattice row it jumps to the last one; a point alone
    // in its row stays where it is.
    if (target == row) target = LastInLatticeRow(row, r);
    selectedPoint = target - 1;
    SelectPoint(-1);
}

void PointTable::JumpInColumn() {
    if (editCorners || !HasSelection()) return;
    const int row = selectedPoint + 1;
    int r = 0, c = 0;
    if (!RowLatticePosition(row, r, c)) return;
    int target = FirstInLatticeColumn(c);
    if (target == row) target = LastInLatticeColumn(c);
    // Guards the selection against a -1 from the column search.
    if (target < 1) return;
    selectedPoint = target - 1;
    SelectPoint(-1);
}

GridLineEnds PointTable::GetRowEnds() const {
    GridLineEnds ends;
    if (editCorners || !HasSelection()) return ends;
    const int row = selectedPoint + 1;
    int r = 0, c = 0;
    if (!RowLatticePosition(row, r, c)) return ends;
    const int first = FirstInLatticeRow(row, r), last = LastInLatticeRow(row, r);
    // index is set even when RowImage finds no position and leaves an end at (0, 0).
    ends.index = r;
    RowImage(first, ends.x1, ends.y1);
    RowImage(last, ends.x2, ends.y2);
    return ends;
}

GridLineEnds PointTable::GetColumnEnds() const {
    GridLineEnds ends;
    if (editCorners || !HasSelection()) return ends;
    const int row = selectedPoint + 1;
    int r = 0, c = 0;
    if (!RowLatticePosition(row, r, c)) return ends;
    const int first = FirstInLatticeColumn(c), last = LastInLatticeColumn(c);
    ends.index = c;
    RowImage(first, ends.x1, ends.y1);
    RowImage(last, ends.x2, ends.y2);
    return ends;
}

bool PointTable::SelectNextDoubtful() {
    if (!HasScan() || RowCount() < 2) return false;
    const int rows = RowCount() - 1;
    // Without a valid selection the search starts at index 0.
    const int from = selectedPoint >= 0 && selectedPoint < rows ? selectedPoint : -1;
    for (int step = 1; step <= rows; ++step) {
        // With 5 data rows and index 3 selected, the search visits 4, 0, 1, 2 and then 3 itself.
        const int index = (from + step) % rows;  // wraps past the last row
        if (!IsRowDoubtful(index + 1)) continue;
        selectedPoint = index;
        SelectPoint(-1);
        // HasScan has already ensured that a document exists.
        Document()->magnifier.visible = true;
        app_.Events().CommandStatesChanged();
        return true;
    }
    return false;
}

void PointTable::QueryPoint(int x, int y) {
    CVelmoraDoc* doc = Document();
    if (editCorners || !doc) return;
    // Only a point found near (x, y) changes the selection, and it is selected by its number.
    if (const auto n = doc->points.FindPointNear(x, y)) SelectPoint(*n);
}

} // namespace velmora
