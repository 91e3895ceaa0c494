/*
 * Keeps the control-point table as a list of row references into the current document's point set
 * and formats each cell's text from that set only when the view asks for it. LayoutTable,
 * ShowCorners and RebuildTable build the rows; row 0 is always the header, so a data index
 * selectedPoint lives at table row selectedPoint + 1. Picks, magnifier placements, typed cells and
 * deletions go through the set's mutators and are then announced through app_.Events(). The set's
 * listener is registered at construction and calls PointsEdited, which re-announces only the rows
 * whose points changed.
 */
#include "app/PointTable.h"

#include "app/DlgMapPara.h"
#include "app/PointEdit.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "app/DiagnosticMessages.h"
#include "base/Format.h"
#include "app/UserInterface.h"
#include "fitting/LeastSquares.h"
#include "points/ControlPointFile.h"
#include "workflow/Assessment.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace velmora {
namespace {

// Indexed by GridColumn; GetItemText swaps the two ground headers for longitude and latitude when
// geographicHeader_ is set.
const char* const kHeaders[kGridColumnCount] = {"序号", "位置", "地面横坐标", "地面纵坐标",
                                                "影像横坐标", "影像纵坐标", "ΔX(像素)", "ΔY(像素)"};
// Indexed by corner index 0..3, the same order as the four corner rows LayoutTable adds as table
// rows 1..4.
const char* const kCornerNames[4] = {"左上", "右上", "右下", "左下"};

// Adds 0.5 and truncates toward zero, so 3.5 gives 4 and 3.49 gives 3; for a negative value such
// as -0.7 the sum -0.2 truncates to 0.
int Rounded(double v) { return static_cast<int>(v + 0.5); }

// "(row,col)" of a lattice point; a trailing "?" marks a point the extraction doubts.
std::string LatticePositionText(const ControlPointSet& p, int k) {
    // The lattice index is row-major over gridColumns: with 5 columns, k = 7 gives "( 1, 2)", each
    // part padded to two places by %2d.
    return Format("(%2d,%2d)%s", k / p.gridColumns, k % p.gridColumns,
                  p.IsDoubted(k) ? "?" : "");
}

// A typed value: optional leading blanks, then only digits and '.'; nothing
// for any other text. The number is what its leading digits and point say
// (empty or "." is 0), read the same in every locale.
std::optional<double> TypedNumber(const std::string& text) {
    // Only blanks are skipped; a tab or any other leading character is refused by the check below.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // Every remaining character must be a digit or '.', so a minus sign, a trailing blank or a
    // letter ("12.5 ", "-3", "1e5") returns nothing and the edit is refused.
    for (size_t k = i; k < text.size(); ++k)
        if (!(text[k] >= '0' && text[k] <= '9') && text[k] != '.') return std::nullopt;
    double v = 0.0;
    // from_chars fails on "" and "." and the value is forced to 0; it stops at a second point, so
    // "1.2.3" reads as 1.2.
    if (std::from_chars(text.data() + i, text.data() + text.size(), v).ec != std::errc()) v = 0.0;
    return v;
}

} // namespace

// ---- Grid-control content ----

PointTable::PointTable(CVelmoraApp& app) : app_(app) {
    // The lambda captures this, which is why the destructor clears the listener on the current
    // document.
    if (CVelmoraDoc* doc = Document()) doc->points.SetListener([this](const PointsChange& c) { PointsEdited(c); });
}

PointTable::~PointTable() {
    if (CVelmoraDoc* doc = Document()) doc->points.SetListener(nullptr);
}

void PointTable::PointsEdited(const PointsChange& change) {
    if (change.whole) return;  // whoever added or removed points lays the rows out again
    // Row 0 is the header and is skipped.
    for (int r = 1; r < RowCount(); ++r) {
        const RowRef& row = rows_[static_cast<size_t>(r)];
        // Corner rows are matched against the changed corner indices and every other row against
        // the changed point numbers, since the two number ranges overlap.
        const std::vector<int>& named = row.kind == RowKind::Corner ? change.corners : change.points;
        if (row.kind == RowKind::Blank || row.kind == RowKind::Header) continue;
        // Each row showing a named point is announced, so a point listed in two rows updates both.
        if (std::find(named.begin(), named.end(), row.point) != named.end()) app_.Events().RowChanged(r);
    }
}

void PointTable::SetRowCount(int rows) {
    // A negative count is treated as zero; rows beyond the new count are dropped and new ones are
    // Blank.
    if (rows < 0) rows = 0;
    rows_.resize(static_cast<size_t>(rows));
}

void PointTable::SetColumnCount(int columns) {
    if (columns < 0) columns = 0;
    columns_ = columns;
    // New width entries start at 0 until ApplyColumnWidths fills them.
    columnWidths.resize(static_cast<size_t>(columns), 0);
}

std::string PointTable::GetItemText(int row, int column) const {
    // The kGridColumnCount bound keeps kHeaders from being indexed past its end even if more
    // columns were set.
    if (row < 0 || row >= RowCount() || column < 0 || column >= columns_ || column >= kGridColumnCount) return {};
    const RowRef& r = rows_[static_cast<size_t>(row)];
    if (r.kind == RowKind::Header) {
        if (geographicHeader_ && column == kColGroundX) return "经度";
        if (geographicHeader_ && column == kColGroundY) return "纬度";
        return kHeaders[column];
    }
    if (r.kind == RowKind::Blank) return {};
    // Residual columns are filled from the last assessment rather than from the set.
    if (column == kColResidualX || column == kColResidualY) return ResidualText(row, column);
    if (column == kColNumber) return Format("%d", r.point);
    const CVelmoraDoc* doc = Document();
    if (column == kColPosition) {
        // Without a document the corner rows still show their names, but every value cell stays
        // empty.
        if (!doc) return r.kind == RowKind::Corner ? kCornerNames[r.point] : std::string();
        return PositionText(r, doc->points);
    }
    // Corner values stay hidden until ShowCorners sets cornerValues_ with a document present.
    if (!doc || (r.kind == RowKind::Corner && !cornerValues_)) return {};
    return ValueText(r, doc->points, column);
}

std::string PointTable::PositionText(const RowRef& r, const ControlPointSet& p) const {
    switch (r.kind) {
    case RowKind::Corner:
        // The doubt mark appears only once the corner values are shown.
        return Format("%s%s", kCornerNames[r.point],
                      cornerValues_ && p.cornerStatus[r.point] == PointStatus::Doubtful ? "?" : "");
    case RowKind::Lattice: return LatticePositionText(p, r.point);
    case RowKind::Free: return Format("%d", r.point);
    default: return {};
    }
}

std::string PointTable::ValueText(const RowRef& r, const ControlPointSet& p, int column) const {
    // The column fixes two things: ground or image coordinates, and X or Y.
    const bool ground = column == kColGroundX || column == kColGroundY;
    const bool x = column == kColGroundX || column == kColImageX;
    if (r.kind == RowKind::Corner) {
        const ControlPoint c = p.Corner(r.point);
        // Geographic corners show degrees with six decimals; plane ground values use four.
        if (ground && geographicHeader_)
            return Format("%12.6lf", x ? p.cornerLongitude[r.point] : p.cornerLatitude[r.point]);
        if (ground) return Format("%12.4lf", x ? c.ground.X : c.ground.Y);
        // placedWide changes only the field width: 123.456 shows as "  123.46" with %8.2f and as
        // "123.46" with %6.2f.
        return Format(r.placedWide ? "%8.2f" : "%6.2f", static_cast<double>(x ? c.image.x : c.image.y));
    }
    const std::optional<ControlPoint> point = p.Point(r.point);
    // A row whose point no longer exists in the set shows empty value cells.
    if (!point) return {};
    if (ground) return Format("%12.4f", x ? point->ground.X : point->ground.Y);
    return Format(r.placedWide ? "%8.2f" : "%6.2f", static_cast<double>(x ? point->image.x : point->image.y));
}

int PointTable::InsertRow() {
    // The new row is Blank, with no point, until a caller fills it.
    rows_.emplace_back();
    return RowCount() - 1;
}

int PointTable::AppendFreePointRow(int pointNumber) {
    const int n = InsertRow();
    rows_[static_cast<size_t>(n)].kind = RowKind::Free;
    rows_[static_cast<size_t>(n)].point = pointNumber;
    // The whole table is reset, not just the new row, so the view picks up the changed row count.
    app_.Events().TableReset();
    return n;
}

void PointTable::DeleteRow(int row) {
    // An out-of-range row is ignored; the selection and focus are not adjusted here.
    if (row < 0 || row >= RowCount()) return;
    rows_.erase(rows_.begin() + row);
}

void PointTable::SetClientWidth(int width) {
    clientWidth = width;
    // Widths are laid out only once the six data columns exist.
    if (columns_ >= 6) ApplyColumnWidths();
}

void PointTable::ApplyColumnWidths() {
    // One sixth of the width left after the two fixed columns, truncated: a clientWidth of 700
    // gives w = 100.
    const int w = static_cast<int>(static_cast<float>(clientWidth - 100) * 0.16666667f);
    // The last column takes whatever remains, so the total equals clientWidth: with 700 this is 40
    // + 60 + 5·100 + 100.
    const int widths[kGridColumnCount] = {40, 60, w, w, w, w, w, clientWidth - 5 * w - 100};
    for (int c = 0; c < columns_ && c < kGridColumnCount; ++c) columnWidths[c] = widths[c];
}

void PointTable::ClearGrid() {
    rows_.clear();
    // Cleared together with the rows, because residuals are kept per data row.
    if (CVelmoraDoc* doc = Document()) doc->residuals.clear();
    columns_ = 0;
    columnWidths.clear();
    fixedRows = fixedColumns = 0;
    focusCell = {};
    selectedRange = {};
    // Both flags return to plane headers and name-only corners.
    geographicHeader_ = cornerValues_ = false;
    Redraw();
}

// ---- Layout and fills ----

CVelmoraDoc* PointTable::Document() const { return app_.GetCurrentDocument(); }

bool PointTable::HasScan() const {
    const CVelmoraDoc* doc = Document();
    return doc && doc->sourceImage;
}

// Does not redraw; each caller redraws once it has finished filling the rows.
void PointTable::LayoutTable() {
    rows_.clear();
    // Any rebuilt layout starts with no residuals, since the old ones refer to rows that no longer
    // exist.
    if (CVelmoraDoc* doc = Document()) doc->residuals.clear();
    SetColumnCount(kGridColumnCount);
    fixedRows = 1;
    fixedColumns = 2;
    geographicHeader_ = cornerValues_ = false;
    rows_.push_back({RowKind::Header});
    // The corner rows carry corner indices 0..3 as their point numbers.
    for (int i = 0; i < 4; ++i) rows_.push_back({RowKind::Corner, i});
    ApplyColumnWidths();
    focusCell = {};
    selectedRange = {};
}

void PointTable::ShowState() {
    app_.Events().TableStateChanged();
    app_.Events().CommandStatesChanged();
}

void PointTable::Redraw() { app_.Events().TableReset(); }

void PointTable::ShowCorners(bool plane) {
    LayoutTable();
    // Set after LayoutTable, which resets both flags.
    geographicHeader_ = !plane;
    cornerValues_ = Document() != nullptr;
    Redraw();
}

void PointTable::RebuildTable() {
    LayoutTable();
    const CVelmoraDoc* doc = Document();
    if (!doc) return;
    const ControlPointSet& p = doc->points;
    const int lattice = p.HasLattice() ? p.LatticeSize() : 0;
    // Keeps only the header row and drops the four corner rows that LayoutTable just added.
    rows_.resize(1);
    for (int k = 0; k < lattice; ++k)
        if (p.IsLatticePointListed(k)) rows_.push_back({RowKind::Lattice, k, k / p.gridColumns, k % p.gridColumns});
    // Free points are numbered after the lattice: with 20 lattice points, the first free point is
    // number 20.
    for (int k = 0; k < p.FreeCount(); ++k) rows_.push_back({RowKind::Free, p.LatticeSize() + k});
    // An assessment is made only with at least two data rows.
    if (RowCount() >= 3) ShowAssessment(AssessPoints());
    Redraw();
    // Reselects the row of the current selectedPoint, or clears the focus if that index no longer
    // fits the new rows.
    SelectPoint(-1);
}

void PointTable::SetCoordinateMode(int mode) {
    coordinateMode = mode;
    ShowState();
}

void PointTable::SetCornerEditing(bool on) {
    editCorners = on;
    ShowState();
}

// ---- Row texts ----

int PointTable::RowPointNumber(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    // Gives -1 for the header and for Blank rows, whose point field keeps its default.
    return rows_[row].point;
}

bool PointTable::RowLatticePosition(int row, int& latticeRow, int& latticeColumn) const {
    // A latticeRow of -1 marks corner, free, header and blank rows.
    if (row < 0 || row >= RowCount() || rows_[row].latticeRow < 0) return false;
    latticeRow = rows_[row].latticeRow;
    latticeColumn = rows_[row].latticeColumn;
    return true;
}

bool PointTable::RowImage(int row, double& x, double& y) const {
    const CVelmoraDoc* doc = Document();
    const int n = RowPointNumber(row);
    if (!doc || n < 0) return false;
    const ControlPointSet& p = doc->points;
    // While corners are being edited, the row's number is a corner index, and only 0..3 have an
    // image position.
    if (editCorners) {
        if (n > 3) return false;
        x = p.cornerImage[n].x;
        y = p.cornerImage[n].y;
        return true;
    }
    GroundXY g;
    ImagePoint i;
    if (!p.GetPoint(n, g, i)) return false;
    x = i.x;
    y = i.y;
    return true;
}

// ---- Placing points ----

void PointTable::PickPoint(int x, int y) {
    CVelmoraDoc* doc = Document();
    if (!doc || !HasSelection()) return;
    ControlPointSet& p = doc->points;
    // HasSelection keeps selectedPoint + 1 within the rows.
    RowRef& picked = rows_[static_cast<size_t>(selectedPoint + 1)];
    // Remembered so that a refused move can restore the row's format.
    const bool wasWide = picked.placedWide;
    if (editCorners) {
        if (selectedPoint > 3) return;
        const CDlgMapPara* panel = app_.GetMapPanel();
        // The first placed corner may estimate the others: they show in the narrow form.
        for (int i = 0; i < 4 && i + 1 < RowCount(); ++i) {
            RowRef& corner = rows_[static_cast<size_t>(i + 1)];
            // Only corners that are wide and not being picked are narrowed and announced.
            if (i == selectedPoint || !corner.placedWide) continue;
            corner.placedWide = false;
            app_.Events().RowChanged(i + 1);
        }
        picked.placedWide = true;  // in the pick's form when the set announces the row
        // The corner's image position is set together with the map panel's scale denominator and
        // scan resolution.
        p.SetCornerImage(selectedPoint, static_cast<float>(x), static_cast<float>(y), panel->sheet.scaleDenominator,
                         panel->sheet.scanDpi);
    } else {
        if (picked.kind != RowKind::Lattice) return;  // lattice points only
        UserInterface& ui = app_.UI();
        picked.placedWide = true;
        // The move is checked against pointEditDistance; a farther move asks the user through the
        // callback, and a refusal returns false.
        if (!p.SetGridPointImage(picked.point, static_cast<float>(x), static_cast<float>(y),
                                 app_.Params().pointEditDistance, [&ui] { return ui.askYesNo(kFarMoveQuestion); })) {
            // The refused pick leaves the row in the format it had before.
            picked.placedWide = wasWide;
            return;
        }
    }
    // Reached only after a corner pick or an accepted lattice move.
    app_.Events().PointsChanged();
}

bool PointTable::IsRowDoubtful(int row) const {
    const CVelmoraDoc* doc = Document();
    const int n = RowPointNumber(row);
    if (!doc || n < 0) return false;
    const ControlPointSet& p = doc->points;
    // In corner mode the row's number is a corner index, and its doubt comes from cornerStatus.
    if (editCorners) return n < 4 && p.cornerStatus[n] == PointStatus::Doubtful;
    // Only lattice rows can be doubtful in the point list; free rows never are.
    return rows_[row].latticeRow >= 0 && p.IsDoubted(n);
}

bool PointTable::ConfirmSelectedPoint() {
    CVelmoraDoc* doc = Document();
    if (!doc || !HasSelection()) return false;
    const int row = selectedPoint + 1;
    if (!IsRowDoubtful(row)) return false;
    {
        PointEdit edit(app_);
        const int n = RowPointNumber(row);
        if (editCorners)
            doc->points.ConfirmCorner(n);
        else
            doc->points.ConfirmPoint(n);
    }
    app_.Events().PointsChanged();
    app_.GetImageView()->Invalidate();
    return true;
}

void PointTable::SetSelectedImage(float x, float y) {
    CVelmoraDoc* doc = Document();
    if (!doc || !HasSelection()) return;
    ControlPointSet& p = doc->points;
    // Corner indices above 3 have no corner to place.
    if (editCorners && selectedPoint > 3) return;
    // Set before the set changes, so that the row announced by the listener shows the wide form.
    rows_[static_cast<size_t>(selectedPoint + 1)].placedWide = true;
    if (editCorners) {
        p.PlaceCorner(selectedPoint, x, y);
    } else {
        p.SetPointImage(RowPointNumber(selectedPoint + 1), x, y);
    }
    app_.GetImageView()->Invalidate();
    app_.Events().PointsChanged();
}

// ---- Buttons ----

void PointTable::ToggleCornerEditing() {
    editCorners = !editCorners;
    // The selection is dropped because the row meanings change between corners and points.
    selectedPoint = -1;
    CVelmoraDoc* doc = Document();
    if (editCorners) {
        // coordinateMode 1 is the plane form.
        ShowCorners(coordinateMode == 1);
    } else {
        // The list is rebuilt only if some free point exists or at least one lattice point is
        // listed.
        bool anyPoint = doc && doc->points.FreeCount() > 0;
        if (doc && !anyPoint)
            for (int k = 0; k < doc->points.LatticeSize() && !anyPoint; ++k)
                anyPoint = doc->points.IsLatticePointListed(k);
        if (anyPoint) {
            RebuildTable();
        } else {
            LayoutTable();  // headers "地面横坐标", "地面纵坐标"
            // Only the header row is left.
            SetRowCount(1);
            Redraw();
        }
    }
    app_.GetImageView()->Invalidate();
}

void PointTable::ToggleAddPoints() {
    if (editCorners) {
        // Adding points is forced off while corners are edited, and the controls are updated to
        // show it.
        addPoints = false;
        ShowState();
        return;
    }
    addPoints = !addPoints;
    ImageViewState* view = app_.GetImageView();
    if (addPoints) {
        view->mouseMode = MouseMode::AddPoint;
        // Turning adding on also clears lockControlPoints.
        app_.Params().lockControlPoints = false;
    } else {
        view->mouseMode = MouseMode::Idle;
    }
}

void PointTable::DeleteSelectedPoint() {
    CVelmoraDoc* doc = Document();
    if (editCorners || !doc || !HasSelection()) return;
    PointEdit edit(app_);
    ControlPointSet& p = doc->points;
    const int row = selectedPoint + 1;
    const int n = RowPointNumber(row);
    // A drop in FreeCount shows that a free point was removed, which renumbers the free points
    // after it.
    const int freeBefore = p.FreeCount();
    p.DeletePoint(n);
    // A deleted free point moves the later ones up: their numbers drop by one,
    // so the rows below must show (and address) the new numbers.
    if (p.FreeCount() < freeBefore)
        for (int r = row + 1; r < RowCount(); ++r) {
            const int m = RowPointNumber(r);
            // For example, with free points 20, 21 and 22, deleting 21 makes the row that showed
            // 22 show 21.
            if (m > n) rows_[r].point = m - 1;
        }
    focusCell = {};
    selectedRange = {};
    // selectedPoint is left unchanged, so it now names the row that followed the deleted one.
    DeleteRow(row);
    Redraw();
    app_.GetImageView()->Invalidate();
}

void PointTable::DeleteAll() {
    // The question comes before any document check.
    if (!app_.UI().askOkCancel(kDeleteAllQuestion, kDeleteAllTitle)) return;
    CVelmoraDoc* doc = Document();
    if (!doc) return;
    doc->points.DeleteAllPoints(editCorners);
    if (editCorners) {
        ShowCorners(coordinateMode == 1);  // the rows show the cleared corners
    } else {
        // The point list keeps only its header, and the map panel's lattice goes back to 2 × 2.
        SetRowCount(1);
        focusCell = {};
        selectedRange = {};
        selectedPoint = -1;
        app_.GetMapPanel()->params.gridColumns = 2;
        app_.GetMapPanel()->params.gridRows = 2;
        Redraw();
    }
    app_.GetImageView()->Invalidate();
}

void PointTable::StoreEdit(int row, int column, const std::string& text) {
    CVelmoraDoc* doc = Document();
    // Row 0, the header, is never editable.
    if (!doc || row < 1 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
    PointEdit edit(app_);
    ControlPointSet& p = doc->points;
    // With no lattice and no corner editing there is nothing to edit, so the user is told to
    // choose corner editing instead.
    if (!editCorners && p.LatticeSize() == 0) {
        app_.UI().message(kChooseCornerEditing);
        return;
    }
    const int corner = row - 1;
    if (editCorners && corner > 3) return;
    const bool image = column == kColImageX || column == kColImageY;
    // A typed position shows in the form a rebuilt table gives it.
    if (image) rows_[static_cast<size_t>(row)].placedWide = false;
    const std::optional<double> typed = TypedNumber(text);
    // Refused when the text is not a number or the column is not a ground or image coordinate; a
    // number typed into another column is still followed by a PointsChanged.
    if (!typed || !(column == kColGroundX || column == kColGroundY || image)) {
        app_.Events().RowChanged(row);  // refused: the cell shows the value it had
        if (typed) app_.Events().PointsChanged();
        return;
    }
    const double v = *typed;
    // The first three columns are tested explicitly, so any other column that reaches this point
    // is ImageY.
    const PointField field = column == kColGroundX   ? PointField::GroundX
                             : column == kColGroundY ? PointField::GroundY
                             : column == kColImageX  ? PointField::ImageX
                                                     : PointField::ImageY;
    if (editCorners) {
        // In geographic mode a typed ground value is a longitude or latitude; plane values and
        // image positions are stored directly.
        if (coordinateMode != 1 && !image)
            p.SetCornerGeographic(corner, field == PointField::GroundX, v);  // the partner corner follows
        else
            p.SetCornerValue(corner, field, v);
        if (image) FollowTypedPosition(row, p.cornerImage[corner]);
        Redraw();
        app_.Events().PointsChanged();
        return;
    }
    // If the set refuses the value, nothing is announced.
    if (!p.SetPointValue(RowPointNumber(row), field, v)) return;
    if (image)
        if (const auto point = p.Point(RowPointNumber(row))) FollowTypedPosition(row, point->image);
    app_.Events().RowChanged(row);
    app_.Events().PointsChanged();
}

void PointTable::FollowTypedPosition(int row, const ImagePoint& at) {
    // A position typed into the selected row moves the magnifier and the view's cross with it.
    ImageViewState* view = app_.GetImageView();
    // The magnifier follows only the selected row, and only when a scan is loaded; the view is
    // repainted in every case.
    if (row == selectedPoint + 1 && HasScan()) view->FeedMagnifier(Rounded(at.x), Rounded(at.y));
    view->Invalidate();
}

} // namespace velmora
