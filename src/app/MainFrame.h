#pragma once
// What the core asks of the main window: the two panes it can show.
namespace velmora {

class CMainFrame {
public:
    bool panelVisible = false;      // docking panel "地图参数"
    bool tablePaneVisible = false;  // splitter row 1, the control-point table

    void ShowMapPanel() { panelVisible = true; }
    void ShowTablePane() { tablePaneVisible = true; }
};

} // namespace velmora
