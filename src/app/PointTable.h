#pragma once
// The control-point table as a toolkit-free row model: each row names a point
// of the document's set (or a sheet corner), and every cell text is formatted
// from the set and the last assessment when asked for. It also keeps the
// grid control's layout (fixed row and columns, widths, focus cell, selected
// range) and the table's operations. The Qt table view shows it and forwards
// clicks, edits and button presses; edits reach the set through its mutators.
#include "points/ControlPointSet.h"
#include "workflow/Assessment.h"

#include <string>
#include <vector>

namespace velmora {

class CVelmoraApp;
class CVelmoraDoc;
struct ImagePoint;

// Columns of the table.
enum GridColumn {
    kColNumber = 0,    // "序号": point number
    kColPosition = 1,  // "位置": corner name, "(row,col)" or the free point's number
    kColGroundX = 2,   // "地面横坐标" / "经度"
    kColGroundY = 3,   // "地面纵坐标" / "纬度"
    kColImageX = 4,    // "影像横坐标"
    kColImageY = 5,    // "影像纵坐标"
    kColResidualX = 6, // "ΔX"
    kColResidualY = 7, // "ΔY"
    kGridColumnCount = 8,
};

struct GridCellId {
    int row = -1, column = -1;
    bool IsValid() const { return row >= 0 && column >= 0; }
};

struct GridCellRange {
    int minRow = -1, minColumn = -1, maxRow = -1, maxColumn = -1;
    bool IsValid() const { return minRow >= 0 && minColumn >= 0; }
};

// The ends of one lattice row or column as the table lists them.
struct GridLineEnds {
    int index = -1;  // lattice row (column); -1 when there is no usable selection
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

inline constexpr const char* kDeleteAllQuestion = "确定删除所有控制点？";
inline constexpr const char* kDeleteAllTitle = "删除所有点";
inline constexpr const char* kChooseCornerEditing = "请选择角点编辑";
inline constexpr const char* kWrongControlPoints = "选择控制点错!";
inline constexpr const char* kChooseMethod = "请选择纠正方法";

class PointTable {
public:
    explicit PointTable(CVelmoraApp& app);
    ~PointTable();
    PointTable(const PointTable&) = delete;
    PointTable& operator=(const PointTable&) = delete;

    bool editCorners = true;
    bool addPoints = false;
    int selectedPoint = -1;
    int coordinateMode = 1;  // 1 plane, 0 geographic

    // ---- Grid-control content ----
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int ColumnCount() const { return columns_; }
    // New rows are empty; rows that stay keep their points.
    void SetRowCount(int rows);
    void SetColumnCount(int columns);
    int fixedRows = 0, fixedColumns = 0;
    // A cell's text as the table shows it now; empty for a cell outside the grid.
    std::string GetItemText(int row, int column) const;
    // Appends an empty row; returns its index.
    int InsertRow();
    // Appends the row of free point `pointNumber` with its values (a point the view added).
    int AppendFreePointRow(int pointNumber);
    void DeleteRow(int row);
    std::vector<int> columnWidths;
    int clientWidth = 700;  // of the grid control, in pixels
    // The view was resized: with at least 6 columns the widths follow.
    void SetClientWidth(int width);
    GridCellId focusCell;
    GridCellRange selectedRange;
    int ensureVisibleRow = -1;  // last row the control was asked to scroll into sight

    // Removes every row and column of the grid control.
    void ClearGrid();
    // 8 columns with their headers and widths, 1 fixed row, 2 fixed columns and
    // the four corner rows (number and name; values come with ShowCorners).
    void LayoutTable();
    // Shows editCorners / addPoints in the table's controls.
    void ShowState();
    // Corner rows in plane (true) or geographic (false) form.
    void ShowCorners(bool plane);
    // The point list: listed lattice points, then free points.
    void RebuildTable();
    void SetCoordinateMode(int mode);
    void SetCornerEditing(bool on);

    // ---- Selection and navigation ----
    // A data row was clicked or selected (row >= 1).
    void SelectRow(int row);
    // Selects the first row whose number is `pointNumber`, or (-1) the row of
    // selectedPoint again.
    void SelectPoint(int pointNumber);
    // Magnifier "<<" / ">>": the previous or next row.
    void StepSelection(int delta);
    // Arrow keys: 0 previous row, 1 the point above, 2 next row, 3 the point below.
    void MoveSelection(int direction);
    // Key Z: first point of the selected point's lattice row, or its last when already there.
    void JumpInRow();
    // Key X: top-most point of the lattice column, or its bottom-most when already there.
    void JumpInColumn();
    // Selects the next row (after the selected one, wrapping) whose point the
    // extraction doubts, feeding and showing the magnifier; false when none is.
    bool SelectNextDoubtful();
    bool IsRowDoubtful(int row) const;
    GridLineEnds GetRowEnds() const;
    GridLineEnds GetColumnEnds() const;

    // ---- Placing points ----
    // The image view's pick: moves the selected corner or lattice point.
    void PickPoint(int x, int y);
    // The image view's query: selects the point-list row near (x, y).
    void QueryPoint(int x, int y);
    // The magnifier's placement of the selected point.
    void SetSelectedImage(float x, float y);

    // ---- Buttons ----
    // 1032 was clicked: flips editCorners and shows the corners or the point list.
    void ToggleCornerEditing();
    // 1038 was clicked: flips addPoints (forced off in corner editing).
    void ToggleAddPoints();
    void DeleteSelectedPoint();  // 1040
    void DeleteAll();            // 1033
    void ComputeResiduals();     // 1022
    // After an edit in the point list: every row's residual again, in place.
    void RefreshResiduals();
    // A row whose residual exceeds the tolerance at map scale, and by how much (mm).
    bool IsRowOverTolerance(int row) const;
    double RowResidualMm(int row) const;
    // 1008: true when the points went to a file.
    bool SavePoints();
    // 1009: over hand edits not yet saved it asks first.
    void LoadPoints();
    // The selected point is right where it stands: its doubt is cleared and
    // its position kept (the lock does not matter, nothing moves). False when
    // the selection is not a doubtful point.
    bool ConfirmSelectedPoint();
    // Hand edits since the points were opened, loaded or saved: the document's
    // edit history holds something and the set differs from the one saved.
    bool PointsModified() const;
    // The point file last saved or loaded; empty for none.
    const std::string& SavedPointsPath() const { return savedPath_; }
    void SetSavedPointsPath(const std::string& path) { savedPath_ = path; }
    void ForgetSavedPoints() {
        saved_ = {};
        savedPath_.clear();
    }
    static constexpr const char* kLoadOverEditsText = "控制点已修改，尚未保存。装载将放弃这些修改，继续吗？";
    // End of an in-place edit of `text`: stored in the set, or refused (the
    // cell then shows the value it had).
    void StoreEdit(int row, int column, const std::string& text);

    // The residuals of every data row (rows without one read 0).
    void ResidualColumns(std::vector<double>& dx, std::vector<double>& dy) const;
    // The point a row shows (corner index while editing corners), or -1.
    int RowPointNumber(int row) const;

protected:
    CVelmoraApp& app_;

private:
    enum class RowKind : unsigned char { Blank, Header, Corner, Lattice, Free };
    // What a row shows: its point, and for lattice points where it sits.
    struct RowRef {
        RowKind kind = RowKind::Blank;
        int point = -1;  // the corner's index for corner rows
        int latticeRow = -1, latticeColumn = -1;
        double overToleranceMm = 0;  // residual length on the map when over the tolerance
        bool placedWide = false;     // placed on the scan since it was listed: "%8.2f"
    };
    std::vector<RowRef> rows_;
    int columns_ = 0;
    bool geographicHeader_ = false;  // "经度", "纬度" over the ground columns
    bool cornerValues_ = false;      // the corner rows show their values (not just their names)
    ControlPointSet saved_;  // the set as last written to a point file
    std::string savedPath_;

    CVelmoraDoc* Document() const;
    bool HasScan() const;
    void Redraw();
    void ApplyColumnWidths();
    std::string PositionText(const RowRef& r, const ControlPointSet& p) const;
    std::string ValueText(const RowRef& r, const ControlPointSet& p, int column) const;
    std::string ResidualText(int row, int column) const;
    // The set changed: the rows showing what changed are announced.
    void PointsEdited(const PointsChange& change);
    Assessment AssessPoints() const;
    void ShowAssessment(const Assessment& assessment);
    void FollowTypedPosition(int row, const ImagePoint& at);
    // The image position a row's point has now; false when there is none.
    bool RowImage(int row, double& x, double& y) const;
    // Lattice row and column of a row's point; false for free points and corners.
    bool RowLatticePosition(int row, int& latticeRow, int& latticeColumn) const;
    bool HasSelection() const { return selectedPoint >= 0 && selectedPoint <= RowCount() - 2; }
    int FirstInLatticeRow(int tableRow, int latticeRow) const;
    int LastInLatticeRow(int tableRow, int latticeRow) const;
    int FirstInLatticeColumn(int latticeColumn) const;
    int LastInLatticeColumn(int latticeColumn) const;
};

} // namespace velmora
