#pragma once
// What the core asks of the main window: the two panes it can show and hide.
namespace velmora {

class WindowPanes {
public:
    bool panelVisible = false;      // docking panel "地图参数", hidden after creation
    bool tablePaneVisible = false;  // splitter row 1, the control-point table

    void ShowMapPanel() { panelVisible = true; }
    void ShowTablePane() { tablePaneVisible = true; }
    void OnTogglePanel() { panelVisible = !panelVisible; }       // 32771
    void OnToggleTablePane() { tablePaneVisible = !tablePaneVisible; }  // 32772
    // Row 0 of the splitter (the image view) gets three quarters of the client height.
    static int IdealViewHeight(int clientHeight) { return clientHeight * 3 / 4; }
};

} // namespace velmora
