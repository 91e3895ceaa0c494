/*
 * Keeps the control-point table as strings in cells_, with rows_ holding each row's point number
 * and lattice position. Row 0 holds the headers, and data row r shows the point selected as
 * selectedPoint r-1. The table has two modes. With editCorners, rows 1-4 show corners 0-3.
 * Otherwise listed lattice points come first, then free points numbered from LatticeSize() on.
 * Edits, picks and deletions write through to the document's ControlPointSet and raise the app's
 * row, point and table events so the views repaint. LayoutTable must run before the row fills,
 * since it clears the table and writes the headers and corner rows they overwrite.
 */
#include "app/GridView.h"

#include "app/DlgMapPara.h"
#include "app/PointEdit.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "app/DiagnosticMessages.h"
#include "base/Format.h"
#include "app/UserInterface.h"
#include "fitting/LeastSquares.h"
#include "points/ControlPointFile.h"
#include "workflow/Assessment.h"

#include <cstdlib>

namespace velmora {
namespace {

// Header texts for row 0, one per column in column order.
const char* const kHeaders[kGridColumnCount] = {"序号", "位置", "地面横坐标", "地面纵坐标",
                                                "影像横坐标", "影像纵坐标", "ΔX(像素)", "ΔY(像素)"};
const char* const kCornerNames[4] = {"左上", "右上", "右下", "左下"};

// A cell's text as a number, as the C library's atof reads it.
double CellNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Adds 0.5 and truncates, e.g. 12.5 gives 13 and 12.4 gives 12.
int Rounded(double v) { return static_cast<int>(v + 0.5); }

// "(row,col)" of a lattice point; a trailing "?" marks a point the extraction doubts.
std::string LatticePositionText(const ControlPointSet& p, int k) {
    // With 5 grid columns, point 7 reads "( 1, 2)", row 7/5=1 and column 7%5=2.
    return Format("(%2d,%2d)%s", k / p.gridColumns, k % p.gridColumns,
                  p.IsDoubted(k) ? "?" : "");
}

// Optional leading blanks, then only digits and '.'; empty is valid.
bool IsValidEditText(const std::string& text) {
    // A minus sign, an exponent or a blank after the first non-blank makes the text invalid.
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    for (; i < text.size(); ++i)
        if (!(text[i] >= '0' && text[i] <= '9') && text[i] != '.') return false;
    return true;
}

} // namespace

// ---- Grid-control content ----

void CGridView::SetRowCount(int rows) {
    if (rows < 0) rows = 0;
    // New rows get columns_ empty cells; rows_ is resized alongside so the two stay parallel.
    cells_.resize(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(columns_)));
    rows_.resize(static_cast<size_t>(rows));
}

void CGridView::SetColumnCount(int columns) {
    if (columns < 0) columns = 0;
    columns_ = columns;
    // Every existing row is resized, and new column widths start at 0.
    for (auto& row : cells_) row.resize(static_cast<size_t>(columns));
    columnWidths.resize(static_cast<size_t>(columns), 0);
}

const std::string& CGridView::GetItemText(int row, int column) const {
    // Out-of-range reads return a reference to a static empty string, so callers always get a
    // valid reference.
    static const std::string empty;
    if (row < 0 || row >= RowCount() || column < 0 || column >= columns_) return empty;
    return cells_[row][column];
}

void CGridView::SetItemText(int row, int column, const std::string& text) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= columns_) return;
    cells_[row][column] = text;
}

int CGridView::InsertRow() {
    // The new row is appended at the end and its index returned.
    cells_.emplace_back(static_cast<size_t>(columns_));
    rows_.emplace_back();
    return RowCount() - 1;
}

int CGridView::AppendFreePointRow(int pointNumber) {
    const int n = InsertRow();
    rows_[n].point = pointNumber;
    SetItemText(n, kColNumber, Format("%d", pointNumber));
    // A free point shows its number in both the number and position columns; the coordinates are
    // filled only when the document has the point.
    SetItemText(n, kColPosition, Format("%d", pointNumber));
    GroundXY g;
    ImagePoint i;
    if (CVelmoraDoc* doc = Document(); doc && doc->points.GetPoint(pointNumber, g, i)) {
        SetItemText(n, kColGroundX, Format("%12.4f", g.X));
        SetItemText(n, kColGroundY, Format("%12.4f", g.Y));
        WriteImageCells(n, i.x, i.y, "%6.2f");
    }
    app_.Events().TableReset();
    return n;
}

void CGridView::DeleteRow(int row) {
    if (row < 0 || row >= RowCount()) return;
    cells_.erase(cells_.begin() + row);
    rows_.erase(rows_.begin() + row);
}

void CGridView::SetClientWidth(int width) {
    clientWidth = width;
    // Widths are applied only once at least six columns exist.
    if (columns_ >= 6) ApplyColumnWidths();
}

void CGridView::ApplyColumnWidths() {
    // The five coordinate columns share clientWidth-100 in sixths, and the last column takes the
    // rest so the sum is clientWidth; e.g. a width of 700 gives w=100 and the last column
    // 700-500-100=100.
    const int w = static_cast<int>(static_cast<float>(clientWidth - 100) * 0.16666667f);
    const int widths[kGridColumnCount] = {40, 60, w, w, w, w, w, clientWidth - 5 * w - 100};
    for (int c = 0; c < columns_ && c < kGridColumnCount; ++c) columnWidths[c] = widths[c];
}

void CGridView::ClearGrid() {
    cells_.clear();
    rows_.clear();
    // The document's residuals are cleared with the table, since they belong to its rows.
    if (CVelmoraDoc* doc = Document()) doc->residuals.clear();
    columns_ = 0;
    columnWidths.clear();
    fixedRows = fixedColumns = 0;
    focusCell = {};
    selectedRange = {};
    Redraw();
}

// ---- Layout and fills ----

CVelmoraDoc* CGridView::Document() const { return app_.GetCurrentDocument(); }

bool CGridView::HasScan() const {
    const CVelmoraDoc* doc = Document();
    return doc && doc->sourceImage;
}

void CGridView::LayoutTable() {
    cells_.clear();
    rows_.clear();
    if (CVelmoraDoc* doc = Document()) doc->residuals.clear();
    SetColumnCount(kGridColumnCount);
    fixedRows = 1;
    fixedColumns = 2;
    // One header row plus the four corner rows, numbered 0-3, which the point fills later
    // overwrite.
    SetRowCount(5);
    for (int c = 0; c < kGridColumnCount; ++c) cells_[0][c] = kHeaders[c];
    ApplyColumnWidths();
    for (int i = 0; i < 4; ++i) {
        cells_[i + 1][kColNumber] = Format("%d", i);
        cells_[i + 1][kColPosition] = kCornerNames[i];
        rows_[i + 1].point = i;
    }
    focusCell = {};
    selectedRange = {};
}

void CGridView::ShowState() {
    app_.Events().TableStateChanged();
    app_.Events().CommandStatesChanged();
}

void CGridView::Redraw() { app_.Events().TableReset(); }

// Data rows are offset by one from the corner index because of the header row.
void CGridView::WriteCornerRow(int corner, bool plane) {
    const ControlPointSet& p = Document()->points;
    const int row = corner + 1;
    if (plane) {
        SetItemText(row, kColGroundX, Format("%12.4lf", p.cornerGround[corner].X));
        SetItemText(row, kColGroundY, Format("%12.4lf", p.cornerGround[corner].Y));
    } else {
        SetItemText(row, kColGroundX, Format("%12.6lf", p.cornerLongitude[corner]));
        SetItemText(row, kColGroundY, Format("%12.6lf", p.cornerLatitude[corner]));
    }
    SetItemText(row, kColImageX, Format("%6.2f", static_cast<double>(p.cornerImage[corner].x)));
    SetItemText(row, kColImageY, Format("%6.2f", static_cast<double>(p.cornerImage[corner].y)));
    // Only a doubtful corner gets the "?"; LayoutTable already wrote the plain name.
    if (p.cornerStatus[corner] == PointStatus::Doubtful) SetItemText(row, kColPosition, Format("%s?", kCornerNames[corner]));
}

void CGridView::ShowCorners(bool plane) {
    LayoutTable();
    if (!plane) {
        // Geographic mode relabels the two ground columns as longitude and latitude.
        cells_[0][kColGroundX] = "经度";
        cells_[0][kColGroundY] = "纬度";
    }
    if (Document())
        for (int i = 0; i < 4; ++i) WriteCornerRow(i, plane);
    Redraw();
}

void CGridView::RebuildTable() {
    LayoutTable();
    CVelmoraDoc* doc = Document();
    if (!doc) return;
    ControlPointSet& p = doc->points;
    const int lattice = p.HasLattice() ? p.LatticeSize() : 0;
    const int freeCount = p.FreeCount();
    // Enough rows for every lattice and free point plus the header; the count is cut back to the
    // rows actually filled afterwards.
    SetRowCount(freeCount + lattice + 1);

    int row = 1;
    for (int k = 0; k < lattice; ++k) {
        // Unlisted lattice points get no row, so the row index and point number can differ.
        if (!p.IsLatticePointListed(k)) continue;
        const GroundPoint& g = p.gridGround[k];
        const ImagePoint& i = p.gridImage[k];
        rows_[row] = {k, k / p.gridColumns, k % p.gridColumns};
        auto& cells = cells_[row++];
        cells[kColNumber] = Format("%d", k);
        cells[kColPosition] = LatticePositionText(p, k);
        cells[kColGroundX] = Format("%12.4f", g.X);
        cells[kColGroundY] = Format("%12.4f", g.Y);
        cells[kColImageX] = Format("%6.2f", static_cast<double>(i.x));
        cells[kColImageY] = Format("%6.2f", static_cast<double>(i.y));
    }
    // gridValidCount is the number of lattice rows shown; PickPoint treats selections below it as
    // lattice rows.
    p.gridValidCount = row - 1;

    for (int k = 0; k < freeCount; ++k) {
        rows_[row] = {p.LatticeSize() + k, -1, -1};
        auto& cells = cells_[row++];
        cells[kColNumber] = cells[kColPosition] = Format("%d", p.LatticeSize() + k);
        cells[kColGroundX] = Format("%12.4lf", p.freeGround[k].X);
        cells[kColGroundY] = Format("%12.4lf", p.freeGround[k].Y);
        cells[kColImageX] = Format("%6.2f", static_cast<double>(p.freeImage[k].x));
        cells[kColImageY] = Format("%6.2f", static_cast<double>(p.freeImage[k].y));
    }
    SetRowCount(row);
    // The assessment runs only with at least two data rows.
    if (row >= 3) ShowAssessment(AssessPoints());
    Redraw();
    // Any previous selection is cleared, since row numbers may no longer match.
    SelectPoint(-1);
}

void CGridView::SetCoordinateMode(int mode) {
    coordinateMode = mode;
    ShowState();
}

void CGridView::SetCornerEditing(bool on) {
    editCorners = on;
    ShowState();
}

// ---- Row texts ----

int CGridView::RowPointNumber(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    return rows_[row].point;
}

bool CGridView::RowLatticePosition(int row, int& latticeRow, int& latticeColumn) const {
    // Free rows carry -1 as lattice row and return false here.
    if (row < 0 || row >= RowCount() || rows_[row].latticeRow < 0) return false;
    latticeRow = rows_[row].latticeRow;
    latticeColumn = rows_[row].latticeColumn;
    return true;
}

bool CGridView::RowImage(int row, double& x, double& y) const {
    const CVelmoraDoc* doc = Document();
    const int n = RowPointNumber(row);
    if (!doc || n < 0) return false;
    const ControlPointSet& p = doc->points;
    if (editCorners) {
        // In corner mode the row's point number is the corner index, so anything past 3 has no
        // corner.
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

void CGridView::WriteImageCells(int row, float x, float y, const char* format) {
    SetItemText(row, kColImageX, Format(format, static_cast<double>(x)));
    SetItemText(row, kColImageY, Format(format, static_cast<double>(y)));
}

// ---- Placing points ----

void CGridView::PickPoint(int x, int y) {
    CVelmoraDoc* doc = Document();
    if (!doc || !HasSelection()) return;
    ControlPointSet& p = doc->points;
    if (editCorners) {
        // Only rows 1-4 in corner mode are corners; the scale and DPI let the first placed corner
        // estimate the rest.
        if (selectedPoint > 3) return;
        const CDlgMapPara* panel = app_.GetMapPanel();
        p.SetCornerImage(selectedPoint, static_cast<float>(x), static_cast<float>(y), panel->sheet.scaleDenominator,
                         panel->sheet.scanDpi);
        // The first placed corner may have estimated the others: show them too.
        for (int i = 0; i < 4 && i + 1 < RowCount(); ++i) {
            if (i == selectedPoint) continue;
            WriteImageCells(i + 1, p.cornerImage[i].x, p.cornerImage[i].y, "%6.2f");
            app_.Events().RowChanged(i + 1);
        }
    } else {
        // Free points cannot be moved by a pick.
        if (selectedPoint >= p.gridValidCount) return;  // lattice points only
        UserInterface& ui = app_.UI();
        // SetGridPointImage may ask the yes/no question for a far move; a false result leaves the
        // point and the row unchanged.
        if (!p.SetGridPointImage(RowPointNumber(selectedPoint + 1), static_cast<float>(x), static_cast<float>(y),
                                 app_.Params().pointEditDistance, [&ui] { return ui.askYesNo(kFarMoveQuestion); }))
            return;
    }
    // Picked and set positions are written with two decimals in an 8-character field, unlike the
    // 6-character fill.
    WriteImageCells(selectedPoint + 1, static_cast<float>(x), static_cast<float>(y), "%8.2f");
    RefreshDoubtfulMark(selectedPoint + 1);
    app_.Events().RowChanged(selectedPoint + 1);
    app_.Events().PointsChanged();
}

void CGridView::RefreshDoubtfulMark(int row) {
    const CVelmoraDoc* doc = Document();
    if (!doc || row < 1 || row >= RowCount()) return;
    if (editCorners) {
        const int corner = row - 1;
        if (corner < 4)
            SetItemText(row, kColPosition, Format("%s%s", kCornerNames[corner],
                                                  doc->points.cornerStatus[corner] == PointStatus::Doubtful ? "?" : ""));
        return;
    }
    // Free rows have no doubt mark to refresh.
    if (rows_[row].latticeRow < 0) return;
    SetItemText(row, kColPosition, LatticePositionText(doc->points, rows_[row].point));
}

bool CGridView::IsRowDoubtful(int row) const {
    const CVelmoraDoc* doc = Document();
    const int n = RowPointNumber(row);
    if (!doc || n < 0) return false;
    const ControlPointSet& p = doc->points;
    if (editCorners) return n < 4 && p.cornerStatus[n] == PointStatus::Doubtful;
    return rows_[row].latticeRow >= 0 && p.IsDoubted(n);
}

bool CGridView::ConfirmSelectedPoint() {
    CVelmoraDoc* doc = Document();
    if (!doc || !HasSelection()) return false;
    const int row = selectedPoint + 1;
    if (!IsRowDoubtful(row)) return false;
    {
        PointEdit edit(app_);
        const int n = RowPointNumber(row);
        if (editCorners)
            doc->points.cornerStatus[n] = PointStatus::None;
        else
            doc->points.ClearStatus(n);
    }
    RefreshDoubtfulMark(row);
    app_.Events().RowChanged(row);
    app_.Events().PointsChanged();
    app_.GetImageView()->Invalidate();
    return true;
}

void CGridView::SetSelectedImage(float x, float y) {
    CVelmoraDoc* doc = Document();
    if (!doc || !HasSelection()) return;
    ControlPointSet& p = doc->points;
    if (editCorners) {
        if (selectedPoint > 3) return;
        p.cornerImage[selectedPoint] = {x, y};
        p.cornerStatus[selectedPoint] = PointStatus::None;
    } else {
        p.SetPointImage(RowPointNumber(selectedPoint + 1), x, y);
    }
    WriteImageCells(selectedPoint + 1, x, y, "%8.2f");
    RefreshDoubtfulMark(selectedPoint + 1);
    app_.GetImageView()->Invalidate();
    app_.Events().RowChanged(selectedPoint + 1);
    app_.Events().PointsChanged();
}

// ---- Buttons ----

void CGridView::ToggleCornerEditing() {
    editCorners = !editCorners;
    selectedPoint = -1;
    CVelmoraDoc* doc = Document();
    if (editCorners) {
        ShowCorners(coordinateMode == 1);
    } else {
        // Leaving corner mode rebuilds only when some free or listed lattice point exists;
        // otherwise the table keeps just its header row.
        bool anyPoint = doc && doc->points.FreeCount() > 0;
        if (doc && !anyPoint)
            for (int k = 0; k < doc->points.LatticeSize() && !anyPoint; ++k)
                anyPoint = doc->points.IsLatticePointListed(k);
        if (anyPoint) {
            RebuildTable();
        } else {
            LayoutTable();  // headers "地面横坐标", "地面纵坐标"
            SetRowCount(1);
            Redraw();
        }
    }
    app_.GetImageView()->Invalidate();
}

void CGridView::ToggleAddPoints() {
    if (editCorners) {
        // Adding points is not possible while corners are edited, so it is forced off.
        addPoints = false;
        ShowState();
        return;
    }
    addPoints = !addPoints;
    CVelmoraView* view = app_.GetImageView();
    if (addPoints) {
        view->mouseMode = MouseMode::AddPoint;
        // Turning adding on also unlocks the control points.
        app_.Params().lockControlPoints = false;
    } else {
        view->mouseMode = MouseMode::Idle;
    }
}

void CGridView::DeleteSelectedPoint() {
    CVelmoraDoc* doc = Document();
    if (editCorners || !doc || !HasSelection()) return;
    PointEdit edit(app_);
    ControlPointSet& p = doc->points;
    const int row = selectedPoint + 1;
    const int n = RowPointNumber(row);
    const int freeBefore = p.FreeCount();
    // A lattice point keeps its number when deleted, so only a drop in FreeCount renumbers the
    // rows below.
    p.DeletePoint(n);
    // A deleted free point moves the later ones up: their numbers drop by one,
    // so the rows below must show (and address) the new numbers.
    if (p.FreeCount() < freeBefore)
        for (int r = row + 1; r < RowCount(); ++r) {
            const int m = RowPointNumber(r);
            if (m > n) {
                // E.g. with 10 lattice points, deleting free point 10 makes the rows showing 11
                // and 12 show and address 10 and 11.
                rows_[r].point = m - 1;
                cells_[r][kColNumber] = cells_[r][kColPosition] = Format("%d", m - 1);
            }
        }
    focusCell = {};
    selectedRange = {};
    // Focus and range are cleared before the row goes, so neither points past the shortened table.
    DeleteRow(row);
    Redraw();
    app_.GetImageView()->Invalidate();
}

void CGridView::DeleteAll() {
    if (!app_.UI().askOkCancel(kDeleteAllQuestion, kDeleteAllTitle)) return;
    CVelmoraDoc* doc = Document();
    if (!doc) return;
    doc->points.DeleteAllPoints(editCorners);
    if (editCorners) {
        ShowCorners(coordinateMode == 1);  // the rows show the cleared corners
    } else {
        SetRowCount(1);
        focusCell = {};
        selectedRange = {};
        selectedPoint = -1;
        // Deleting all points also resets the panel's lattice to 2 by 2.
        app_.GetMapPanel()->params.gridColumns = 2;
        app_.GetMapPanel()->params.gridRows = 2;
        Redraw();
    }
    app_.GetImageView()->Invalidate();
}

void CGridView::StoreEdit(int row, int column, const std::string& text) {
    CVelmoraDoc* doc = Document();
    if (!doc || row < 1 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
    PointEdit edit(app_);
    // The typed text goes into the cell before any check, so a refused edit is overwritten below
    // from the document.
    SetItemText(row, column, text);
    ControlPointSet& p = doc->points;
    if (!editCorners && p.LatticeSize() == 0) {
        // Without a lattice the text is kept in the cell but nothing reaches the document.
        app_.UI().message(kChooseCornerEditing);
        return;
    }
    const bool plane = coordinateMode == 1;
    const int corner = row - 1;
    if (editCorners && corner > 3) return;

    if (!IsValidEditText(text)) {
        if (editCorners) {
            // Invalid text is replaced by the stored value of the edited column, in the same
            // format the fill uses.
            if (column == kColGroundX)
                SetItemText(row, column, plane ? Format("%12.4lf", p.cornerGround[corner].X)
                                               : Format("%12.6lf", p.cornerLongitude[corner]));
            if (column == kColGroundY)
                SetItemText(row, column, plane ? Format("%12.4lf", p.cornerGround[corner].Y)
                                               : Format("%12.6lf", p.cornerLatitude[corner]));
            if (column == kColImageX)
                SetItemText(row, column, Format("%6.2f", static_cast<double>(p.cornerImage[corner].x)));
            if (column == kColImageY)
                SetItemText(row, column, Format("%6.2f", static_cast<double>(p.cornerImage[corner].y)));
        } else {
            GroundXY g;
            ImagePoint i;
            if (!p.GetPoint(RowPointNumber(row), g, i)) return;
            if (column == kColGroundX) SetItemText(row, column, Format("%12.4lf", g.X));
            if (column == kColGroundY) SetItemText(row, column, Format("%12.4lf", g.Y));
            if (column == kColImageX) SetItemText(row, column, Format("%6.2f", static_cast<double>(i.x)));
            if (column == kColImageY) SetItemText(row, column, Format("%6.2f", static_cast<double>(i.y)));
        }
        app_.Events().RowChanged(row);
        return;
    }

    const double v = CellNumber(text);
    if (editCorners) {
        // Geographic corners share edges: longitude pairs corners 0 with 3 and 1 with 2, latitude
        // pairs 0 with 1 and 2 with 3, e.g. a longitude typed for corner 0 also sets corner 3 and
        // row 4's cell.
        static const int kLongitudePartner[4] = {3, 2, 1, 0};
        static const int kLatitudePartner[4] = {1, 0, 3, 2};
        switch (column) {
        case kColGroundX:
            if (plane) {
                p.cornerGround[corner].X = v;
            } else {
                const int partner = kLongitudePartner[corner];
                p.cornerLongitude[corner] = p.cornerLongitude[partner] = v;
                SetItemText(partner + 1, column, text);
            }
            break;
        case kColGroundY:
            if (plane) {
                p.cornerGround[corner].Y = v;
            } else {
                const int partner = kLatitudePartner[corner];
                p.cornerLatitude[corner] = p.cornerLatitude[partner] = v;
                SetItemText(partner + 1, column, text);
            }
            break;
        case kColImageX: p.cornerImage[corner].x = static_cast<float>(v); break;
        case kColImageY: p.cornerImage[corner].y = static_cast<float>(v); break;
        default: break;
        }
        if (column == kColImageX || column == kColImageY) {
            // A typed corner image position clears its doubtful status, like a set position.
            p.cornerStatus[corner] = PointStatus::None;
            FollowTypedPosition(row, p.cornerImage[corner]);
        }
        Redraw();  // a geographic edit also shows in the partner corner's row
        app_.Events().PointsChanged();
        return;
    }

    const int n = RowPointNumber(row);
    const int lattice = p.LatticeSize();
    GroundPoint* g = nullptr;
    ImagePoint* i = nullptr;
    // Point numbers from LatticeSize() on address free points, lower ones lattice points; a number
    // matching neither leaves the edit only in the cell.
    if (n >= lattice && n - lattice < p.FreeCount()) {
        g = &p.freeGround[n - lattice];
        i = &p.freeImage[n - lattice];
    } else if (n >= 0 && n < lattice && n < static_cast<int>(p.gridGround.size())) {
        g = &p.gridGround[n];
        i = &p.gridImage[n];
    }
    if (!g) return;
    switch (column) {
    case kColGroundX: g->X = v; break;
    case kColGroundY: g->Y = v; break;
    case kColImageX: i->x = static_cast<float>(v); break;
    case kColImageY: i->y = static_cast<float>(v); break;
    default: break;
    }
    if (column == kColImageX || column == kColImageY) {
        // Only lattice points have a status to clear; the row's mark is refreshed either way.
        if (n < lattice) p.ClearStatus(n);
        RefreshDoubtfulMark(row);
        FollowTypedPosition(row, *i);
    }
    app_.Events().RowChanged(row);
    app_.Events().PointsChanged();
}

void CGridView::FollowTypedPosition(int row, const ImagePoint& at) {
    // A position typed into the selected row moves the magnifier and the view's cross with it.
    CVelmoraView* view = app_.GetImageView();
    // The magnifier follows only a position typed into the selected row, and only when a scan is
    // loaded; the view repaints in every case.
    if (row == selectedPoint + 1 && HasScan()) view->FeedMagnifier(Rounded(at.x), Rounded(at.y));
    view->Invalidate();
}

} // namespace velmora
