/*
 * Builds the main window and runs commands from the core's command table. Actions come from
 * CommandTable, and the menus and tool bar reuse them by id. The client area is a splitter holding
 * the image view over the point table, with the map-parameter panel docked on the left. The
 * magnifier and follow windows float above. Every command goes through runCommand. Long ones go
 * through runLong or runJob, which set running_, lock input, run the work with RunOffThread and
 * then refresh everything. Worker dialogs reach the screen through safeUi_, and core notifications
 * become one queued refresh of panes and command states.
 */
#include "gui/MainFrame.h"

#include "app/Commands.h"
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/WindowPanes.h"
#include "app/VelmoraDoc.h"
#include "gui/AboutBox.h"
#include "gui/Icons.h"
#include "gui/ImageView.h"
#include "gui/KeyboardIndicators.h"
#include "gui/MagnifierWindow.h"
#include "gui/MapParaPanel.h"
#include "gui/PointTableModel.h"
#include "gui/PointTableView.h"
#include "gui/SheetNameExampleWindow.h"
#include "gui/StatusProgress.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace velmora::gui {
namespace {

// Zero marks a gap in kToolBar; it is safe only while no command id is zero.
constexpr int kSeparator = 0;

const std::vector<int> kToolBar = {ID_FILE_OPEN, ID_FILE_SAVE, ID_REPORT,   kSeparator,    ID_VIEW_PANEL,
                                   ID_VIEW_TABLE, ID_MAGNIFIER, ID_GLOBAL_VIEW, kSeparator, ID_MODE_PAN,
                                   ID_MODE_PICK,  ID_MODE_QUERY, ID_MODE_ADD, ID_MODE_DELETE, kSeparator,
                                   ID_ADJUST_ROW, ID_ADJUST_COLUMN, kSeparator, ID_LOCK_POINTS, ID_APP_ABOUT};

// Describes one top-level menu: the title and command ids in order. ID_FILE_MRU becomes the
// recent-files submenu.
struct MenuSpec {
    const char* title;
    std::vector<int> items;  // 0: separator
};

const std::vector<MenuSpec> kMenus = {
    {"文件(&F)",
     {ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_REPORT, 0, ID_SYSTEM_PARAMS, 0, ID_FILE_MRU, 0, ID_APP_EXIT}},
    // "二值化影像" has no other way in: it joins the binarisation menu.
    {"交互二值化(&Y)", {ID_SAMPLE_MODE, ID_CHECK_BINARY, ID_SWAP_BINARY, 0, ID_DELETE_LAST_SAMPLE, ID_DELETE_ALL_SAMPLES}},
    {"扫描影像处理(&I)", {ID_ROTATE_CW, ID_ROTATE_CCW, ID_ROTATE_180, 0, ID_INVERT, ID_INDEX_SCAN, ID_GREY_SCAN}},
    {"纠正影像处理(&J)", {ID_CROP_RECTIFIED, ID_RECTIFY_PARAMS, 0, ID_INDEX_DIALOG}},
    {"控制点编辑(&E)", {ID_EDIT_UNDO, ID_EDIT_REDO, ID_NEXT_DOUBTFUL, 0, ID_MODE_QUERY, ID_MODE_ADD, ID_MODE_DELETE, 0, ID_ADJUST_ROW, ID_ADJUST_COLUMN}},
    {"显示控制(&D)", {ID_SHOW_RECTIFIED, ID_SHOW_SCAN, 0, ID_SHOW_BINARY}},
    {"查看(&V)", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, 0, ID_VIEW_PANEL, ID_VIEW_TABLE, 0, ID_GLOBAL_VIEW}},
    {"帮助(&H)", {ID_APP_ABOUT}},
};

// Commands whose work may take long: they run off the window's thread.
bool IsLongCommand(int id) {
    // Each command listed here goes through runLong, unless runCommand handles it in a case of its
    // own.
    switch (id) {
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_REPORT:
    case ID_ROTATE_CW:
    case ID_ROTATE_CCW:
    case ID_ROTATE_180:
    case ID_INVERT:
    case ID_INDEX_SCAN:
    case ID_GREY_SCAN:
    case ID_INDEX_DIALOG:
    case ID_CHECK_BINARY:
    case ID_SWAP_BINARY:
    case ID_CROP_RECTIFIED: return true;
    default: return false;
    }
}

// Commands the window handles itself.
bool IsWindowCommand(int id) {
    // These commands do not go through the core's GetCommandState: refreshCommandStates sets their
    // states itself.
    switch (id) {
    case ID_FILE_PRINT:
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
    case ID_VIEW_TOOLBAR:
    case ID_VIEW_STATUS_BAR: return true;
    default: return false;
    }
}

// The widest text each read-out pane shows; the panes keep the system's widths
// and their font shrinks until it fits (a colour read-out was clipped).
const char* const kWidestReadout[3] = {"x=500025.000,y=3299950.000", "x=99999,y=99999", "R:255,G:255,B:255"};

// Shrinks the font at most eight times, by half a point or one pixel each time, until the widest
// text fits. For example, a 200-pixel pane with a 1-pixel frame leaves 196 pixels of room, and the
// font can lose at most 4 points.
void FitFont(QLabel& pane, const char* widest) {
    QFont font = pane.font();
    const QString text = QString::fromUtf8(widest);
    const int room = pane.width() - 2 * pane.frameWidth() - 2;
    for (int step = 0; step < 8 && QFontMetrics(font).horizontalAdvance(text) > room; ++step) {
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        else
            font.setPixelSize(font.pixelSize() - 1);
    }
    pane.setFont(font);
}

QString MenuText(const char* text) {
    const QString t = QString::fromUtf8(text);
    // Keeps only the part before a tab, so the menu shows the text alone.
    return t.section('\t', 0, 0);
}

} // namespace

// app_ is built from safeUi_, so safeUi_ must be declared before app_ in the class; otherwise the
// application would get a wrapper that does not exist yet.
MainFrame::MainFrame(UserInterface& ui, QWidget* parent) : QMainWindow(parent), safeUi_(ui), app_(safeUi_) {
    setWindowTitle("Velmora");
    setWindowIcon(ApplicationIcon());
    // Actions are built first, because the menus, the tool bar and the shortcuts all look them up
    // by id.
    buildActions();
    buildMenus();
    buildToolBar();
    buildStatusBar();

    // Client area: the image view above the control-point table; row 1 hidden.
    splitter_ = new QSplitter(Qt::Vertical, this);
    view_ = new ImageView(app_, splitter_);
    table_ = new PointTableView(app_, splitter_);
    splitter_->addWidget(view_);
    splitter_->addWidget(table_);
    splitter_->setChildrenCollapsible(false);
    // The table row starts hidden; syncPanes later shows it when the core's tablePaneVisible flag
    // says so.
    table_->hide();
    setCentralWidget(splitter_);

    buildPanel();
    loadRecent();
    // Autosaves of scans whose folder cannot be written go here.
    app_.Autosave().SetStateFolder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString());

    connect(view_, &ImageView::readoutsChanged, this, &MainFrame::showReadouts);
    connect(view_, &ImageView::modeChanged, this, &MainFrame::refreshCommandStates);

    // The magnifier and the follow window: created hidden, placed by the view's rules.
    magnifier_ = new MagnifierWindow(app_, this);
    magnifier_->hide();
    // The follow window is a child of the view, and takes its state from the view's followWindow
    // core.
    follow_ = new FollowWindow(app_.GetImageView()->followWindow, view_);
    follow_->hide();
    connect(magnifier_, &MagnifierWindow::changed, this, &MainFrame::afterCoreChange);
    connect(magnifier_, &MagnifierWindow::hiddenByUser, this, &MainFrame::refreshCommandStates);
    connect(view_, &ImageView::followWindowChanged, follow_, &FollowWindow::sync);
    connect(view_, &ImageView::rightButtonPressed, this, [this] {
        // A magnifier over the view moves out of the way, to the lower left.
        const int half = magnifier_->frameGeometry().width() / 2;
        if (magnifier_->isVisible() && !(magnifier_->frameGeometry().left() < view_->mapToGlobal(QPoint()).x() - half))
            placeMagnifier();
    });
    connect(view_, &ImageView::resized, this, [this] {
        if (magnifier_->isVisible()) placeMagnifier();
        placeFollowWindow();
    });
    connect(table_, &PointTableView::changed, this, &MainFrame::afterCoreChange);
    connect(table_, &PointTableView::saved, this, &MainFrame::confirmPointsSaved);
    // The table's grid is kept so eventFilter can recognise it; the destructor clears it before
    // teardown.
    tableGrid_ = table_->table();
    tableGrid_->installEventFilter(this);
    // A click or nudge that changed nothing says why.
    connect(view_, &ImageView::refused, this, [this](const QString& why) { progress_->showText(why); });
    connect(magnifier_, &MagnifierWindow::refused, this, [this](const QString& why) { progress_->showText(why); });
    // Restoring settings comes before syncPanes and the refresh, so the first command states match
    // the restored layout.
    app_.Events().Subscribe(this);
    restoreSettings();
    syncPanes();
    refreshCommandStates();
}

MainFrame::~MainFrame() {
    // Unsubscribing first stops core notifications from reaching a half-destroyed window.
    app_.Events().Unsubscribe(this);
    // Cleared so eventFilter no longer matches the grid while the widgets are being deleted.
    tableGrid_ = nullptr;
    // The widgets observe the core: they go before it.
    delete magnifier_;
    delete dock_;
    delete splitter_;
}

// Panes are numbered 1 to 3 from the left; any other number gives null.
QLabel* MainFrame::readoutPane(int pane) const { return pane >= 1 && pane <= 3 ? panes_[pane - 1] : nullptr; }

QAction* MainFrame::action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

const std::vector<int>& MainFrame::toolBarOrder() const { return kToolBar; }

void MainFrame::buildActions() {
    // Each command gets one action, owned by the window. The recent-files entry is skipped because
    // it becomes a submenu.
    for (const CommandInfo& c : CommandTable()) {
        if (c.id == ID_FILE_MRU) continue;
        auto* a = new QAction(this);
        a->setText(MenuText(c.text));
        const QString prompt = QString::fromUtf8(c.prompt);
        // The command's prompt holds the status tip on its first line and the tool tip on its
        // second. Without a second line, the tool tip is the text with its & markers removed.
        a->setStatusTip(prompt.section('\n', 0, 0));
        const QString tip = prompt.section('\n', 1, 1);
        a->setToolTip(tip.isEmpty() ? a->text().remove('&') : tip);
        if (a->text().isEmpty()) a->setText(a->toolTip());
        const QIcon icon = CommandIcon(c.id);
        if (!icon.isNull()) a->setIcon(icon);
        const int id = c.id;
        connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
        actions_[id] = a;
        // Adding the action to the window keeps its shortcut working even when the tool bar is
        // hidden.
        addAction(a);
    }
    // These ids must be in CommandTable, since action() returns null for an unknown id.
    action(ID_FILE_OPEN)->setShortcut(QKeySequence("Ctrl+O"));
    action(ID_FILE_SAVE)->setShortcut(QKeySequence("Ctrl+S"));
    action(ID_FILE_PRINT)->setShortcut(QKeySequence("Ctrl+P"));
    action(ID_FILE_NEW)->setShortcut(QKeySequence("Ctrl+N"));
    // Point editing works from the magnifier's window as well as from the main one.
    const std::pair<int, QList<QKeySequence>> editKeys[] = {
        {ID_EDIT_UNDO, {QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")}},
        {ID_EDIT_REDO, {QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}},
        {ID_NEXT_DOUBTFUL, {QKeySequence("N")}},
    };
    for (const auto& [id, keys] : editKeys) {
        action(id)->setShortcuts(keys);
        // An application-wide context lets these keys work while another window, such as the
        // magnifier, has the focus.
        action(id)->setShortcutContext(Qt::ApplicationShortcut);
    }
}

void MainFrame::buildMenus() {
    for (const MenuSpec& m : kMenus) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(m.title));
        for (int id : m.items) {
            if (id == 0) {
                menu->addSeparator();
            } else if (id == ID_FILE_MRU) {
                // The submenu is filled elsewhere; recentMenu_ is kept so it can be rebuilt and
                // disabled during long runs.
                recentMenu_ = menu->addMenu(QString::fromUtf8(FindCommand(ID_FILE_MRU)->text));
            } else {
                menu->addAction(action(id));
            }
        }
    }
}

void MainFrame::buildToolBar() {
    toolBar_ = addToolBar("工具栏");
    toolBar_->setObjectName("toolbar128");
    toolBar_->setIconSize(QSize(20, 20));
    for (int id : kToolBar) {
        if (id == kSeparator)
            toolBar_->addSeparator();
        else
            toolBar_->addAction(action(id));
    }
}

void MainFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    progress_ = new StatusProgress(bar);
    // Stretch 1 gives the progress area all width not taken by the permanent panes.
    bar->addWidget(progress_, 1);
    const int widths[3] = {200, 100, 100};
    for (int i = 0; i < 3; ++i) {
        panes_[i] = new QLabel(bar);
        panes_[i]->setFixedWidth(widths[i]);
        panes_[i]->setFrameShape(QFrame::Panel);
        panes_[i]->setFrameShadow(QFrame::Sunken);
        // FitFont reads the pane's width, so it must come after setFixedWidth.
        FitFont(*panes_[i], kWidestReadout[i]);
        bar->addPermanentWidget(panes_[i]);
    }
    QLabel* indicators[3] = {};
    int i = 0;
    for (const char* indicator : {"大写", "数字", "滚动"}) {
        auto* l = new QLabel(QString::fromUtf8(indicator), bar);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        bar->addPermanentWidget(l);
        indicators[i++] = l;
    }
    std::copy(std::begin(indicators), std::end(indicators), indicatorLabels_);
    indicators_ = new KeyboardIndicators(indicators[0], indicators[1], indicators[2], this);
    // The stop button stays hidden except between enterLongRun and leaveLongRun.
    stop_ = new QToolButton(bar);
    stop_->setText("停止");
    stop_->setToolTip("停止当前操作 (Esc)");
    stop_->hide();
    bar->addPermanentWidget(stop_);
    connect(stop_, &QToolButton::clicked, this, &MainFrame::requestCancel);
    progress_->showText(QString::fromUtf8(kReadyText));
}

void MainFrame::buildPanel() {
    dock_ = new QDockWidget("地图参数", this);
    dock_->setObjectName("panel125");
    dock_->setAllowedAreas(Qt::LeftDockWidgetArea);
    panel_ = new MapParaPanel(app_, dock_);
    dock_->setWidget(panel_);
    addDockWidget(Qt::LeftDockWidgetArea, dock_);
    // Gives the dock its opening width of 220 pixels, though it starts hidden.
    resizeDocks({dock_}, {220}, Qt::Horizontal);
    dock_->hide();
    connect(dock_, &QDockWidget::visibilityChanged, this, [this](bool) {
        // The close box hides the panel: the core's flag follows.
        if (!dock_->isVisible() && !isMinimized() && isVisible()) app_.GetMainFrame()->panelVisible = false;
        refreshCommandStates();
    });
    connect(panel_, &MapParaPanel::sheetNameExampleRequested, this, &MainFrame::openSheetNameExample);
    connect(panel_, &MapParaPanel::handled, this, [this] { afterCoreChange(); });
    takeOverPanelButtons();
    panel_->installEventFilter(this);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
    // The table types W, A, S and D only into a cell being edited; otherwise
    // they nudge the selected point as they do in the view. (A cell editor has
    // the focus while editing, so its keys never pass through here.)
    if (watched == tableGrid_ && event->type() == QEvent::KeyPress) {
        // Shift is not filtered out, but the copy is sent without modifiers, so the view sees a
        // plain letter.
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            (k == Qt::Key_W || k == Qt::Key_A || k == Qt::Key_S || k == Qt::Key_D || k == Qt::Key_C)) {
            QKeyEvent copy(QEvent::KeyPress, k, Qt::NoModifier, key->text());
            QApplication::sendEvent(view_, &copy);
            // Returning true consumes the key, so the grid never starts editing or moves its
            // current cell because of it.
            return true;
        }
    }
    // A click on the panel brings a magnifier hidden behind it to the view's corner.
    if (watched == panel_ && event->type() == QEvent::MouseButtonPress && magnifier_ && magnifier_->isVisible()) {
        const QPoint viewTopLeft = view_->mapToGlobal(QPoint());
        // The magnifier moves only when its left edge lies left of the view, that is, over the
        // panel.
        if (magnifier_->frameGeometry().left() < viewTopLeft.x()) magnifier_->placeAt(viewTopLeft);
    }
    // All other events follow the normal path.
    return QMainWindow::eventFilter(watched, event);
}

void MainFrame::takeOverPanelButtons() {
    // The panel's long actions run off the window's thread.
    CDlgMapPara& core = *app_.GetMapPanel();
    struct Action {
        const char* button;
        std::function<std::optional<LongJob>()> prepare;
        bool rectify;         // asks first about points still in doubt
        bool viewTakesKeys;   // after an extraction the next step is in the view (N, the keys)
    };
    const Action actions[] = {
        {"extractCorners", [&core] { return core.PrepareExtractCorners(); }, false, true},
        {"extractGrid", [&core] { return core.PrepareExtractGrid(); }, false, true},
        {"initialGrid", [&core] { return core.PrepareProjectInitialGrid(); }, false, false},
        {"rectify", [&core] { return core.PrepareRectify(); }, true, false},
    };
    for (const Action& action : actions) {
        auto* button = qobject_cast<QPushButton*>(panel_->control(QLatin1String(action.button)));
        if (!button) continue;
        // Both forms of the clicked signal are disconnected so the panel's own handler no longer
        // runs; only the runJob path below remains.
        button->disconnect(SIGNAL(clicked(bool)));
        button->disconnect(SIGNAL(clicked()));
        // The Action is copied into the lambda because the local array ends with this function.
        connect(button, &QPushButton::clicked, this, [this, action] {
            if (action.rectify && !rectifyDespiteDoubts()) return;
            runJob(action.prepare);
            if (action.viewTakesKeys) view_->setFocus(Qt::OtherFocusReason);
        });
    }
    // "1.输入图幅号" asks for the number: the field takes the keys.
    if (auto* number = qobject_cast<QPushButton*>(panel_->control(QStringLiteral("showSheetNumber"))))
        connect(number, &QPushButton::clicked, this, [this] { focusSheetNumber(); }, Qt::QueuedConnection);
}

void MainFrame::focusSheetNumber() {
    QWidget* field = panel_->control(QStringLiteral("sheetNumber"));
    // Nothing happens while the panel is hidden or the field is missing.
    if (!field || !dock_->isVisible()) return;
    activateWindow();
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}

void MainFrame::placeMagnifier() {
    const QRect frame = frameGeometry();
    const int h = magnifier_->frameGeometry().height();
    // 10 pixels in from the main window's left and 50 above its bottom edge, measured by the
    // magnifier's height.
    magnifier_->placeAt(QPoint(frame.left() + 10, frame.bottom() - h - 50));
}

void MainFrame::placeFollowWindow() {
    const QPoint viewTopRight = view_->mapToGlobal(QPoint(view_->width(), 0));
    // The follow window sits 20 pixels in from the view's top-right corner; with the view's right
    // edge at x 1000 and a width of 200, it goes to x 780.
    follow_->move(viewTopRight.x() - follow_->width() - 20, viewTopRight.y());
}

void MainFrame::syncPanes() {
    const velmora::WindowPanes& core = *app_.GetMainFrame();
    // The magnifier shows only when the core wants it and the main window itself is shown.
    const bool magnifierShown = app_.GetCurrentDocument()->magnifier.visible && isVisible();
    if (magnifier_ && magnifier_->isVisible() != magnifierShown) {
        if (magnifierShown) {
            placeMagnifier();
            magnifier_->show();
        } else {
            magnifier_->hide();
        }
    }
    if (dock_->isVisible() != core.panelVisible) dock_->setVisible(core.panelVisible);
    if (table_->isVisible() != core.tablePaneVisible) {
        table_->setVisible(core.tablePaneVisible);
        // The split is set again only when the table row appears or disappears.
        applySplitRule();
    }
}

void MainFrame::applySplitRule() {
    // With the table hidden, the view fills the splitter and needs no sizes.
    if (!splitter_ || !table_->isVisible()) return;
    const int client = splitter_->height();
    const int top = velmora::WindowPanes::IdealViewHeight(client);
    // The handle between the rows comes out of the table's share.
    splitter_->setSizes({top, std::max(1, client - top - splitter_->handleWidth())});
}

void MainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A scan opened before the window showed brings its magnifier now.
    QTimer::singleShot(0, this, [this] { syncPanes(); });
}

void MainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applySplitRule();
}

void MainFrame::commandStatesChanged() {
    // Many notifications in one burst lead to a single queued refresh; refreshQueued_ stays set
    // until that refresh runs.
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshQueued_ = false;
            if (running_) return;  // the core is busy on the worker: refreshed when it ends
            syncPanes();
            refreshCommandStates();
        },
        Qt::QueuedConnection);
}

void MainFrame::refreshCommandStates() {
    for (auto& [id, a] : actions_) {
        if (IsWindowCommand(id)) {
            if (id == ID_VIEW_TOOLBAR || id == ID_VIEW_STATUS_BAR) {
                a->setCheckable(true);
                // Before the window shows, its bars report that they are hidden, so the checks are
                // forced on until then.
                a->setChecked(id == ID_VIEW_TOOLBAR ? toolBar_->isVisible() || !isVisible()
                                                    : statusBar()->isVisible() || !isVisible());
            }
            // During a long run, only About stays enabled among the window's own commands.
            a->setEnabled(!running_ || id == ID_APP_ABOUT);
            continue;
        }
        const CommandState s = GetCommandState(app_, id);
        a->setEnabled(s.enabled && !running_);
        // An action becomes checkable the first time the core reports it checked, and stays
        // checkable after that.
        const bool checkable = s.checked || a->isCheckable();
        a->setCheckable(checkable);
        a->setChecked(s.checked);
    }
    if (recentMenu_) recentMenu_->setEnabled(!running_);
    updateTitle();
}

void MainFrame::afterCoreChange() {
    syncPanes();
    refreshCommandStates();
    view_->viewport()->update();
}

void MainFrame::runCommand(int id) {
    // Reentry is refused while a long run's event loop is still delivering clicks.
    if (running_) return;
    // Taken before the command runs, so a changed generation later shows that a new scan was
    // opened.
    const unsigned scanBefore = app_.GetCurrentDocument()->scanGeneration;
    switch (id) {
    case ID_FILE_PRINT: view_->print(); return;
    case ID_APP_EXIT: close(); return;
    case ID_FILE_OPEN:
    case ID_FILE_NEW:
        // Opening or starting anew is dropped if keepEditsSafe returns false.
        if (!keepEditsSafe()) return;
        break;
    case ID_APP_ABOUT: {
        AboutBox box(this);
        box.exec();
        return;
    }
    case ID_VIEW_TOOLBAR: toolBar_->setVisible(!toolBar_->isVisible()); break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(!statusBar()->isVisible()); break;
    case ID_ADJUST_ROW:
    // These commands use runJob, so the core can ask its questions on this thread before the work
    // goes to the worker.
    case ID_ADJUST_COLUMN: runJob([this, id] { return PrepareLongCommand(app_, id); }); break;
    default:
        if (IsLongCommand(id))
            runLong([this, id] { RunCommand(app_, id); }, id == ID_FILE_OPEN);
        else
            RunCommand(app_, id);
        break;
    }
    if (id == ID_FILE_OPEN || id == ID_FILE_NEW) {
        updateRecentMenu();
        saveRecent();
    }
    afterCoreChange();
    // The sheet-number field gets the keys only when a new scan came in and offerAutosave returned
    // false.
    if (id == ID_FILE_OPEN && app_.GetCurrentDocument()->scanGeneration != scanBefore && !offerAutosave())
        focusSheetNumber();
}

bool MainFrame::openDocument(const QString& path) {
    if (!keepEditsSafe()) return false;
    bool ok = false;
    // An absolute path is used, so the recent list holds one entry per file.
    const std::string p = QFileInfo(path).absoluteFilePath().toStdString();
    runLong([&] { ok = app_.OpenDocument(p); }, true);
    // A file that failed to open is dropped from the recent list.
    if (!ok) app_.Recent().Remove(p);
    updateRecentMenu();
    saveRecent();
    afterCoreChange();
    if (ok && !offerAutosave()) focusSheetNumber();
    return ok;
}

void MainFrame::runLong(const std::function<void()>& work, bool replacesDocument) {
    if (running_) return;
    enterLongRun();
    // A new document is laid out as it opens, on the worker: the table has nothing to read meanwhile.
    if (replacesDocument) table_->model()->standAside(true);
    RunOffThread(work);
    if (replacesDocument) table_->model()->standAside(false);
    leaveLongRun();
}

void MainFrame::runJob(const std::function<std::optional<LongJob>()>& prepare) {
    if (running_) return;
    enterLongRun();
    // The checks and the questions first, then the workflow off the window's
    // thread (the table keeps reading the set, which nothing changes), then
    // the result goes into the document here.
    std::optional<LongJob> job = prepare();
    if (job && job->run) RunOffThread(job->run);
    if (job && job->apply) job->apply();
    leaveLongRun();
}

void MainFrame::enterLongRun() {
    running_ = true;
    // Cleared before the run, so a stop request from an earlier run does not end this one at once.
    safeUi_.clearCancel();
    view_->freeze(true);
    menuBar()->setEnabled(false);
    toolBar_->setEnabled(false);
    dock_->setEnabled(false);
    table_->setEnabled(false);
    stop_->show();
}

void MainFrame::leaveLongRun() {
    // Read before anything else, while the run's cancel state is still as the work left it.
    const bool stopped = safeUi_.cancelRequested();
    stop_->hide();
    table_->setEnabled(true);
    dock_->setEnabled(true);
    toolBar_->setEnabled(true);
    menuBar()->setEnabled(true);
    running_ = false;
    view_->freeze(false);
    // The panel reloads from the core, which the work may have changed.
    panel_->refreshFromCore();
    afterCoreChange();
    // The Esc (or the stop button) was heard: say that the work stopped.
    if (stopped) progress_->showText(QString::fromUtf8(kStoppedText));
}

void MainFrame::requestCancel() {
    // A stop outside a long run is ignored, so the next run does not start cancelled.
    if (running_) safeUi_.requestCancel();
}

bool MainFrame::event(QEvent* event) {
    // Fly-by prompts of menu items and tool buttons show in pane 0; leaving
    // them brings back the idle text.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // An empty tip means the pointer left the item, so the ready text comes back.
        progress_->showText(tip.isEmpty() ? QString::fromUtf8(kReadyText) : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void MainFrame::keyPressEvent(QKeyEvent* event) {
    // Escape cancels only during a long run; otherwise it goes to the window's default handling.
    if (event->key() == Qt::Key_Escape && running_) {
        requestCancel();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainFrame::closeEvent(QCloseEvent* event) {
    if (running_) {
        // Stop first; the window closes once the work has ended.
        requestCancel();
        // Ignoring the event keeps the window open; the person must close again once the work has
        // stopped.
        event->ignore();
        return;
    }
    if (!keepEditsSafe()) {
        event->ignore();
        return;
    }
    // Recent files and settings are saved only after edits have been kept safe and the close will
    // go ahead.
    saveRecent();
    saveSettings();
    QMainWindow::closeEvent(event);
}

void MainFrame::openSheetNameExample() {
    SheetNameExampleWindow::open(this, view_->mapToGlobal(QPoint(0, 0)));
}

void MainFrame::showReadouts() {
    const StatusReadout& r = view_->lastReadout();
    // A read-out without a value leaves its pane's previous text in place.
    if (r.mapPosition) panes_[0]->setText(QString::fromStdString(*r.mapPosition));
    if (r.imagePosition) panes_[1]->setText(QString::fromStdString(*r.imagePosition));
    if (r.colour) panes_[2]->setText(QString::fromStdString(*r.colour));
}

} // namespace velmora::gui
