#pragma once
// The control-point table as a toolkit-free model (grid-control content plus
// the table's own state). The Qt table view shows it.
namespace velmora {

class CVelmoraApp;

class CGridView {
public:
    explicit CGridView(CVelmoraApp& app) : app_(app) {}

    bool editCorners = true;
    bool addPoints = false;
    int selectedPoint = -1;
    int coordinateMode = 1;  // 1 plane, 0 geographic

    // Removes every row and column of the grid control.
    void ClearGrid();
    void LayoutTable();
    // Shows editCorners / addPoints in the table's controls.
    void ShowState();
    // Corner rows in plane (true) or geographic (false) form.
    void ShowCorners(bool plane);
    void SetCoordinateMode(int mode);
    void SetCornerEditing(bool on);

protected:
    CVelmoraApp& app_;
};

} // namespace velmora
