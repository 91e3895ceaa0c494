// The main window through its real widgets: start-up state, opening a scan,
// the split rule, the global view, the read-outs, the sheet-name example,
// a whole session against velmora-cli, and long work that keeps painting and
// can be stopped.
#include "app/Commands.h"
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/VelmoraDoc.h"
#include "gui/ImageView.h"
#include "gui/MainFrame.h"
#include "gui/MapParaPanel.h"
#include "gui/PointTableModel.h"
#include "gui/PointTableView.h"
#include "gui/SheetNameExampleWindow.h"
#include "gui/StatusProgress.h"
#include "gui/GuiTestSupport.h"
#include "imagekit/Image.h"
#include "support/ScriptedUserInterface.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using gui::MainFrame;

// Writes a uniform grey BMP of the given size and bit depth to the test temp folder and returns
// its path; the name carries the size, so scans of one size share a file and later calls overwrite
// it.
std::string WriteScan(int w, int h, int bpp = 24) {
    Image image;
    EXPECT_TRUE(image.Create(w, h, bpp));
    // In an 8-bit image the bytes are palette indices, so the grey palette makes index 200 show as
    // grey 200, the same colour as the 24-bit scans.
    if (bpp == 8) image.SetGreyPalette();
    // Each row is filled across its whole stride, padding included, so every pixel reads as 200.
    for (int y = 0; y < h; ++y) std::fill(image.Row(y), image.Row(y) + image.Stride(), uint8_t{200});
    const std::string path = testing::TempDir() + "scan_" + std::to_string(w) + "x" + std::to_string(h) + ".bmp";
    EXPECT_TRUE(image.Save(path, ImageFormat::Bmp));
    return path;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

struct MainWindow : testing::Test {
    // Members are initialised in declaration order, so the QApplication exists before the
    // MainFrame below builds its widgets.
    QApplication& application = test::GuiApp();  // before any widget
    test::ScriptedUserInterface ui;
    // ui is declared before frame, so the frame is destroyed first and never outlives the
    // interface it was built with.
    std::unique_ptr<MainFrame> frame = std::make_unique<MainFrame>(ui);

    void Show(int w = 1280, int h = 860) {
        frame->resize(w, h);
        frame->show();
        QApplication::processEvents();
    }
    bool Enabled(int id) { return frame->action(id)->isEnabled(); }
    bool Checked(int id) { return frame->action(id)->isChecked(); }
    // Several passes let events posted while handling earlier ones, such as layouts and shows, be
    // delivered before a check.
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
};

TEST_F(MainWindow, StartsWithPanelAndTableHiddenThenOpeningAScanShowsBoth) {
    Show();
    EXPECT_FALSE(frame->dock()->isVisible());
    EXPECT_FALSE(frame->tablePane()->isVisible());
    EXPECT_FALSE(Enabled(ID_VIEW_PANEL));
    EXPECT_FALSE(Enabled(ID_VIEW_TABLE));
    EXPECT_EQ(frame->dock()->windowTitle(), QString("地图参数"));
    EXPECT_EQ(frame->dock()->allowedAreas(), Qt::LeftDockWidgetArea);

    // The tool bar holds the commands in the system's order.
    std::vector<int> ids;
    // Maps each tool bar action back to its command id; actions with no id in toolBarOrder, and
    // zero entries, add nothing, so only commands are compared.
    for (QAction* a : frame->toolBar()->actions())
        for (int id : frame->toolBarOrder())
            if (id && frame->action(id) == a) ids.push_back(id);
    const std::vector<int> expected = {57601, 57603, 32786, 32771, 32772, 32782, 32792, 32780, 32783,
                                       32784, 32793, 32794, 32795, 32796, 32785, 57664};
    EXPECT_EQ(ids, expected);
    // The read-out panes have fixed widths, which later tests rely on to show their widest texts
    // whole.
    EXPECT_EQ(frame->readoutPane(1)->width(), 200);
    EXPECT_EQ(frame->readoutPane(2)->width(), 100);
    EXPECT_EQ(frame->readoutPane(3)->width(), 100);

    // Before any scan both command toggles are disabled; opening one enables and checks them.
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(WriteScan(600, 400))));
    Settle();
    EXPECT_TRUE(frame->dock()->isVisible());
    EXPECT_TRUE(frame->tablePane()->isVisible());
    EXPECT_TRUE(Enabled(ID_VIEW_PANEL) && Checked(ID_VIEW_PANEL));
    EXPECT_TRUE(Enabled(ID_VIEW_TABLE) && Checked(ID_VIEW_TABLE));
    // The table shows the four corner rows, centred.
    EXPECT_EQ(frame->tablePane()->model()->rowCount(), 4);
    EXPECT_EQ(frame->tablePane()->model()->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "地面横坐标");

    // 32772 hides the table pane again and clears its mark.
    frame->action(ID_VIEW_TABLE)->trigger();
    Settle();
    EXPECT_FALSE(frame->tablePane()->isVisible());
    EXPECT_FALSE(Checked(ID_VIEW_TABLE));
}

TEST_F(MainWindow, ImageViewGetsThreeQuartersOfTheClientHeight) {
    Show();
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(WriteScan(300, 200))));
    Settle();
    // The difference is the height of everything outside the splitter, so resizing to 803 plus it
    // makes the splitter exactly 803 high.
    const int extra = frame->height() - frame->splitter()->height();
    frame->resize(frame->width(), 803 + extra);
    Settle();
    ASSERT_EQ(frame->splitter()->height(), 803);
    // Three quarters of 803 is 602.25, and the image view gets 602.
    EXPECT_EQ(frame->splitter()->sizes().at(0), 602);
}

TEST_F(MainWindow, GlobalViewFitsTheScanAndDrawsPointsScaled) {
    Show();
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(WriteScan(6000, 5000, 8))));
    Settle();
    // A second view on the same core with a client area of 1000 x 800.
    gui::ImageView view(frame->app());
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(1000, 800);
    view.show();
    Settle();
    ASSERT_EQ(view.viewport()->size(), QSize(1000, 800));
    // The core fits to this view's client area (the frame's own view shares the core).
    frame->app().GetImageView()->clientWidth = view.viewport()->width();
    frame->app().GetImageView()->clientHeight = view.viewport()->height();

    CVelmoraApp& app = frame->app();
    // The first paint at 1:1 brings the sheet's title area to the centre.
    app.GetImageView()->centreOnNextPaint = true;
    view.viewport()->repaint();
    EXPECT_EQ(view.scrollPosition(), QPoint(2242, 0));
    EXPECT_FALSE(app.GetImageView()->centreOnNextPaint);

    app.GetCurrentDocument()->points.cornerImage[0] = {1000.0f, 2000.0f};
    // The global view of this view's 1000 x 800 client area (the frame's
    // action would fit the frame's own view).
    frame->hide();  // its own view would fit the core to its own size when it paints
    Settle();
    app.GetImageView()->OnGlobalView(view.viewport()->width(), view.viewport()->height());
    view.viewport()->repaint();
    Settle();
    // 0.16 is 800 / 5000, the smaller of the two ratios (1000 / 6000 is about 0.167), so the whole
    // scan fits; the corner at (1000, 2000) lands at (160, 320) and the scan's 6000 columns become
    // 960 pixels.
    EXPECT_FLOAT_EQ(app.GetImageView()->zoom, 0.16f);
    EXPECT_EQ(view.displayPosition(1000, 2000), QPoint(160, 320));
    const QImage shot = view.viewport()->grab().toImage();
    // Five pixels right of the corner's display position, on the cross's horizontal arm.
    EXPECT_EQ(shot.pixelColor(165, 320), QColor(255, 0, 0));  // the corner's red cross
    EXPECT_EQ(shot.pixelColor(100, 100), QColor(200, 200, 200));  // the scan, reduced
    EXPECT_NE(shot.pixelColor(980, 400), QColor(200, 200, 200));  // beyond 960 pixels: background
}

TEST_F(MainWindow, ReadoutsOfTheRectifiedImage) {
    Show();
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(WriteScan(300, 200))));
    Settle();
    CVelmoraDoc& doc = *frame->app().GetCurrentDocument();
    doc.rectifiedImage = std::make_unique<Image>();
    ASSERT_TRUE(doc.rectifiedImage->Create(50, 40, 24));
    doc.rectX0 = 500000;
    doc.rectYTop = 3300000;
    doc.pixelSize = 2.5;
    // Triggering a disabled QAction does nothing, so command states are refreshed after the
    // rectified image is attached.
    frame->refreshCommandStates();
    frame->action(ID_SHOW_RECTIFIED)->trigger();
    Settle();
    gui::ImageView& view = *frame->view();
    // With the scroll at the origin, viewport points are counted from the image's top left.
    view.setScrollPosition({0, 0});
    auto move = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    };
    move({10, 20});
    // Worked: x = 500000 + 10 × 2.5 = 500025 and y = 3300000 − 20 × 2.5 = 3299950, y falling as
    // rows go down.
    EXPECT_EQ(frame->readoutPane(1)->text(), "x=500025.000,y=3299950.000");
    EXPECT_EQ(frame->readoutPane(2)->text(), "x= 10,y= 20");
    EXPECT_EQ(frame->readoutPane(3)->text(), "R:  0,G:  0,B:  0");
    // Beyond the image: pane 2 moves on, pane 3 keeps its text.
    frame->readoutPane(3)->setText("kept");
    // Column 120 lies beyond the 50-pixel-wide rectified image.
    move({120, 20});
    EXPECT_EQ(frame->readoutPane(2)->text(), "x=120,y= 20");
    EXPECT_EQ(frame->readoutPane(3)->text(), "kept");
}

TEST_F(MainWindow, SheetNameExampleOpensOnce) {
    Show();
    frame->openSheetNameExample();
    // current() names the one open example window; a second open must return that same window and
    // create no other.
    gui::SheetNameExampleWindow* first = gui::SheetNameExampleWindow::current();
    ASSERT_NE(first, nullptr);
    frame->openSheetNameExample();
    EXPECT_EQ(gui::SheetNameExampleWindow::current(), first);
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<gui::SheetNameExampleWindow*>(w)) ++windows;
    EXPECT_EQ(windows, 1);
    // Closed here so later tests in the process don't find it among the top-level widgets.
    first->close();
}


void Screenshot(MainFrame& frame, const char* name) {
    // Pending paints are delivered first so the grab shows the current state.
    QApplication::processEvents();
    frame.grab().save(QString::fromStdString(test::ScreenshotDir() + name));
}

TEST_F(MainWindow, ScriptedSessionWritesWhatTheCommandLineToolWrites) {
    const std::string scan = test::SampleScan();
    ASSERT_FALSE(scan.empty());
    const std::string d = testing::TempDir() + "session/";
    fs::create_directories(d);
    // The command-line tool's output on the same scan, sheet and resolution is the reference the
    // window session must match.
    ASSERT_EQ(0, test::Cli(std::string("rectify ") + scan + " --sheet " + test::kSampleSheet + " --dpi " +
                           std::to_string(test::kSampleDpi) + " -o " + d + "cli.tif"));

    Show(1280, 860);
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(scan)));
    Settle();
    Screenshot(*frame, "1-opened.png");
    gui::MapParaPanel& panel = *frame->panel();
    test::DescribeSample(panel);
    test::Press(panel, "extractCorners");  // "自动提取图幅角点"
    test::Press(panel, "extractGrid");  // "自动提取格网点"
    Settle();
    ASSERT_TRUE(frame->app().GetCurrentDocument()->points.HasLattice());
    EXPECT_GT(frame->tablePane()->model()->rowCount(), 4);
    Screenshot(*frame, "2-grid.png");

    // The scripted interface answers dialogs through this hook: only the rectification dialog is
    // accepted, any other is declined.
    ui.onDialog = [](DialogForm& f) { return f.id == DialogId::Rectification; };  // "纠正" confirmed
    test::Press(panel, "rectify");
    Settle();
    ASSERT_NE(frame->app().GetCurrentDocument()->rectifiedImage, nullptr);
    EXPECT_TRUE(Checked(ID_SHOW_RECTIFIED));
    Screenshot(*frame, "3-rectified.png");

    // Queued path returned to the save command in place of a file dialog.
    ui.files.push_back(d + "gui.tif");
    frame->action(ID_FILE_SAVE)->trigger();
    Settle();
    ASSERT_TRUE(fs::exists(d + "gui.tif"));
    EXPECT_EQ(frame->statusProgress()->text(), QString::fromUtf8("纠正影像已保存到 gui.tif"));
    // Both the image and its world file must match the tool's byte for byte; EXPECT_TRUE keeps a
    // mismatch from printing both files' bytes.
    EXPECT_TRUE(FileBytes(d + "gui.tif") == FileBytes(d + "cli.tif"));
    EXPECT_EQ(FileBytes(d + "gui.tfw"), FileBytes(d + "cli.tfw"));
}

// A progress sink that stops the run as soon as the rectification begins.
struct StoppingUi : test::ScriptedUserInterface {
    std::function<void(const std::string&)> onCaption;
    // The base call runs first so the scripted interface still records the caption, then the hook
    // sees it.
    void setCaption(const std::string& caption) override {
        ScriptedUserInterface::setCaption(caption);
        if (onCaption) onCaption(caption);
    }
};

// Proves the event loop keeps running while work runs through runLong, that a cancel request
// reaches the worker, and that a cancelled rectification leaves nothing to save.
TEST(LongRun, WindowRepaintsMeanwhileAndAStopKeepsNothing) {
    test::GuiApp();
    StoppingUi ui;
    MainFrame frame(ui);
    frame.resize(1000, 700);
    frame.show();
    ASSERT_TRUE(frame.openDocument(QString::fromStdString(WriteScan(400, 300))));

    // Paints of the view while work runs on another thread.
    struct PaintCounter : QObject {
        int paints = 0;
        // Returning false lets each paint go through; the filter only counts.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counter;
    frame.view()->viewport()->installEventFilter(&counter);
    std::atomic<bool> stopped{false};
    QTimer ticker;
    // Each tick runs on the window's thread, so its firing while runLong is active shows the event
    // loop turning; after three paints it asks the work to stop.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        frame.view()->viewport()->repaint();
        if (counter.paints >= 3) frame.requestCancel();
    });
    ticker.start(10);
    frame.runLong([&] {
        CProgressBar bar(frame.app().UI().progressSink());
        bar.SetCaption("测试...");
        // At most 2000 × 5 ms, about ten seconds, unless the cancel arrives first and ends the
        // loop early.
        for (int i = 0; i < 2000 && !bar.Cancelled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Atomic because it is written by the worker thread and read by the test after runLong
        // returns.
        stopped = bar.Cancelled();
    });
    ticker.stop();
    EXPECT_TRUE(stopped);
    EXPECT_GE(counter.paints, 3);

    // A rectification stopped as it starts leaves no rectified image, and
    // saving then writes nothing.
    CVelmoraApp& app = frame.app();
    const std::string scan = test::SampleScan();
    ASSERT_FALSE(scan.empty());
    ASSERT_TRUE(frame.openDocument(QString::fromStdString(scan)));
    gui::MapParaPanel& panel = *frame.panel();
    test::DescribeSample(panel);
    test::Press(panel, "extractCorners");
    test::Press(panel, "extractGrid");
    ASSERT_TRUE(app.GetCurrentDocument()->points.HasLattice());
    ui.onDialog = [](DialogForm& f) { return f.id == DialogId::Rectification; };
    // Cancels as soon as the rectification's caption appears, before any result can be applied.
    ui.onCaption = [&](const std::string& caption) {
        if (caption.find("纠正") != std::string::npos) frame.requestCancel();
    };
    test::Press(panel, "rectify");
    // A stopped rectification must not leave a partial image in the document.
    EXPECT_EQ(app.GetCurrentDocument()->rectifiedImage, nullptr);
    const std::string out = testing::TempDir() + "stopped.tif";
    ui.files.push_back(out);
    frame.action(ID_FILE_SAVE)->trigger();
    // Neither the image nor its world file may be written when there is no rectified image.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(testing::TempDir() + "stopped.tfw"));
}

} // namespace
} // namespace velmora
