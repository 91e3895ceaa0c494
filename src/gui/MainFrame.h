#pragma once
// The main window: menus and tool bar built from the core's command table,
// the status bar (pane 0, the three read-out panes, the keyboard indicators),
// the docking panel "地图参数" and the splitter with the image view above the
// control-point table. It owns the application core.
#include "app/AppEvents.h"
#include "app/LongJob.h"
#include "app/VelmoraApp.h"
#include "gui/LongRun.h"

#include <QMainWindow>
#include <QMessageBox>

#include <functional>
#include <map>
#include <optional>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace velmora::gui {

class ImageView;
class MagnifierWindow;
class FollowWindow;
class PointTableView;
class MapParaPanel;
class StatusProgress;
class KeyboardIndicators;

class MainFrame : public QMainWindow, public AppObserver {
    Q_OBJECT
public:
    // `ui` answers the core's questions (the Qt dialogs, or a script in tests).
    explicit MainFrame(UserInterface& ui, QWidget* parent = nullptr);
    ~MainFrame() override;

    CVelmoraApp& app() { return app_; }
    GuiThreadUserInterface& safeUi() { return safeUi_; }
    ImageView* view() const { return view_; }
    MagnifierWindow* magnifier() const { return magnifier_; }
    FollowWindow* followWindow() const { return follow_; }
    PointTableView* tablePane() const { return table_; }
    MapParaPanel* panel() const { return panel_; }
    QDockWidget* dock() const { return dock_; }
    QSplitter* splitter() const { return splitter_; }
    QToolBar* toolBar() const { return toolBar_; }
    StatusProgress* statusProgress() const { return progress_; }
    // Read-out panes 1 (map position), 2 (image position), 3 (colour).
    QLabel* readoutPane(int pane) const;
    // The lock-key indicators CAP, NUM, SCRL (0, 1, 2).
    QLabel* indicator(int index) const { return indicatorLabels_[index]; }
    QAction* action(int commandId) const;
    const std::vector<int>& toolBarOrder() const;

    // Opens a scan as the command line or a recent-file entry does.
    bool openDocument(const QString& path);
    // Runs a command by id as its menu item or button does.
    void runCommand(int id);
    // Runs core work off the window's thread; the window keeps painting and
    // offers the stop button meanwhile. Work that replaces the document
    // (opening a scan) leaves the table empty until it is done.
    void runLong(const std::function<void()>& work, bool replacesDocument = false);
    // Long work in its three steps: prepared here, run off the window's
    // thread, its result applied here.
    void runJob(const std::function<std::optional<LongJob>()>& prepare);
    bool longRunActive() const { return running_; }
    void requestCancel();
    void openSheetNameExample();
    // Enabled/checked of every action from the core's update rules.
    void refreshCommandStates();
    // Before the hand-edited points go (closing, another scan): save, discard
    // or stay. True when the caller may go on.
    bool keepEditsSafe();
    // Asks the question of keepEditsSafe; tests answer it in place of a person.
    std::function<QMessageBox::StandardButton(const QString& text, bool canSave)> editsQuestion;
    static constexpr const char* kEditsQuestion = "控制点已修改，尚未保存。是否保存修改？";
    // After a scan opens: an autosave of edits never saved (a crash, say) is
    // offered back; declined, it goes.
    bool offerAutosave();  // true when the autosave came back
    std::function<bool(const QString& text)> restoreQuestion;
    static constexpr const char* kRestoreQuestion = "%1 有未保存的控制点修改（自动保存）。恢复这些修改吗？";
    // Before 纠正 while doubtful points remain: go on, or go to the first one.
    bool rectifyDespiteDoubts();
    std::function<bool(const QString& text)> doubtfulQuestion;
    // Pane 0 confirms a save of the points.
    void confirmPointsSaved(const QString& path);
    static constexpr const char* kStoppedText = "已停止";
    // The title: the scan's file name with the modified mark, then the program.
    void updateTitle();
    // Window geometry, dock layout and the settings the user chose, kept between runs.
    void restoreSettings();
    void saveSettings();
    // Shows the window as it was left (maximised the first time), with a
    // usable size to come back to from maximised.
    void showAsLastTime();

    // AppObserver
    void commandStatesChanged() override;
    void panelValuesChanged() override;
    void rectifiedSaved(const std::string& path) override;
    void statusText(const std::string& text) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void buildPanel();
    void syncPanes();
    void placeMagnifier();
    void placeFollowWindow();
    void applySplitRule();
    void updateRecentMenu();
    void loadRecent();
    void saveRecent();
    void showReadouts();
    void takeOverPanelButtons();
    void afterCoreChange();
    void focusSheetNumber();
    void enterLongRun();
    void leaveLongRun();

    GuiThreadUserInterface safeUi_;
    CVelmoraApp app_;
    ImageView* view_ = nullptr;
    MagnifierWindow* magnifier_ = nullptr;
    FollowWindow* follow_ = nullptr;
    PointTableView* table_ = nullptr;
    MapParaPanel* panel_ = nullptr;
    QDockWidget* dock_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    StatusProgress* progress_ = nullptr;
    QLabel* panes_[3] = {};
    QToolButton* stop_ = nullptr;
    KeyboardIndicators* indicators_ = nullptr;
    QLabel* indicatorLabels_[3] = {};

    QMenu* recentMenu_ = nullptr;
    QObject* tableGrid_ = nullptr;  // the table's grid, whose W/A/S/D go to the view
    std::map<int, QAction*> actions_;
    bool running_ = false;
    bool refreshQueued_ = false;
};

} // namespace velmora::gui
