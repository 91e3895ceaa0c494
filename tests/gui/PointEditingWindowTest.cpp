// Correcting points through the real widgets: clicks and keys in the view,
// the table and the magnifier stay on one point; doubtful points step with N;
// undo and redo by their keys; the magnifier's placement and its picture over
// a grid intersection of the sample sheet; the status bar's prompts and lock
// indicators; the table fits its columns.
#include "app/Commands.h"
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/Magnifier.h"
#include "app/VelmoraDoc.h"
#include "gui/Cursors.h"
#include "gui/GuiTestSupport.h"
#include "gui/ImageView.h"
#include "gui/MagnifierWindow.h"
#include "gui/MainFrame.h"
#include "gui/MapParaPanel.h"
#include "gui/PointTableModel.h"
#include "gui/PointTableView.h"
#include "gui/StatusProgress.h"
#include "imagekit/Image.h"
#include "support/ScriptedUserInterface.h"

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QStatusTipEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <QToolBar>

namespace velmora {
namespace {

using gui::MainFrame;

struct PointWindows : testing::Test {
    QApplication& application = test::GuiApp();
    test::ScriptedUserInterface ui;
    std::unique_ptr<MainFrame> frame = std::make_unique<MainFrame>(ui);
    CVelmoraApp& app = frame->app();
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    PointTable& table = *app.GetPointTableView();

    // An autosave left by an earlier test on the same scan is not offered back.
    PointWindows() {
        frame->restoreQuestion = [](const QString&) { return false; };
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // A grey scan with a columns x rows lattice at (100 + 150c, 100 + 120r), point list shown.
    void OpenWithLattice(int columns, int rows) {
        Image image;
        ASSERT_TRUE(image.Create(1200, 900, 24));
        for (int y = 0; y < 900; ++y) std::fill(image.Row(y), image.Row(y) + image.Stride(), uint8_t{200});
        const std::string path = testing::TempDir() + "lattice.bmp";
        ASSERT_TRUE(image.Save(path, ImageFormat::Bmp));
        frame->resize(1280, 860);
        frame->show();
        frame->activateWindow();
        (void)QTest::qWaitForWindowActive(frame.get(), 1000);
        ASSERT_TRUE(frame->openDocument(QString::fromStdString(path)));
        ControlPointSet& p = doc.points;
        p.ResetLattice(columns, rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int k = r * columns + c;
                p.gridGround[k] = {500000.0 + 1000 * c, 3406000.0 - 1000 * r, k, 0};
                p.gridImage[k] = {100.f + 150 * c, 100.f + 120 * r};
            }
        table.editCorners = false;
        table.RebuildTable();
        frame->refreshCommandStates();
        Settle();
    }
    QTableView& Grid() { return *frame->tablePane()->table(); }
    QString Cell(int modelRow, int column) {
        return frame->tablePane()->model()->data(frame->tablePane()->model()->index(modelRow, column), Qt::DisplayRole)
            .toString();
    }
    void ClickRow(int modelRow) {
        Grid().scrollTo(frame->tablePane()->model()->index(modelRow, 4));
        const QRect r = Grid().visualRect(frame->tablePane()->model()->index(modelRow, 4));
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, r.center());
        Settle();
    }
    // The main window's keys as the user types them (shortcuts included).
    void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        Settle();
    }
};

TEST_F(PointWindows, ClicksAndKeysMoveTheSelectedPointAndEveryWindowFollows) {
    OpenWithLattice(4, 3);
    gui::ImageView& view = *frame->view();
    gui::MagnifierWindow& magnifier = *frame->magnifier();
    EXPECT_TRUE(magnifier.isVisible());  // a scan brings the magnifier

    // Select point 5 (model row 5) in the table: the view highlights it, the magnifier shows it.
    ClickRow(5);
    EXPECT_EQ(table.RowPointNumber(table.selectedPoint + 1), 5);
    EXPECT_EQ(app.GetImageView()->highlightPoint, 5);
    EXPECT_EQ(doc.magnifier.picture.originX, 250 - 100);
    EXPECT_EQ(doc.magnifier.picture.originY, 220 - 100);
    EXPECT_FLOAT_EQ(doc.magnifier.picture.zoom, 3.0f);

    // Pick mode: a click in the view moves it; the table row shows the new place at once.
    ASSERT_EQ(app.GetImageView()->mouseMode, MouseMode::Pick);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.displayPosition(256, 224));
    Settle();
    EXPECT_FLOAT_EQ(doc.points.gridImage[5].x, 256.f);
    EXPECT_EQ(Cell(5, 4), "  256.00");
    EXPECT_EQ(Cell(5, 5), "  224.00");
    EXPECT_EQ(doc.magnifier.picture.originX, 156);  // fed at the click

    // D in the view nudges by a third of a pixel through the magnifier.
    view.setFocus();
    for (int i = 0; i < 3; ++i) Key(&view, Qt::Key_D);
    EXPECT_FLOAT_EQ(doc.points.gridImage[5].x, 257.f);
    EXPECT_EQ(Cell(5, 4), "  257.00");

    // A click in the magnifier's picture: 3 times enlarged, (130, 100) is 10 pixels right of the point.
    gui::MagnifierPictureWidget& picture = *magnifier.picture();
    const float before = doc.points.gridImage[5].x;
    QTest::mouseClick(&picture, Qt::LeftButton, {}, QPoint(doc.magnifier.picture.CrossHairX() + 30, 100));
    Settle();
    EXPECT_NEAR(doc.points.gridImage[5].x, before + 10.f, 0.34f);
    EXPECT_EQ(Cell(5, 4), QString::asprintf("%8.2f", static_cast<double>(doc.points.gridImage[5].x)));

    // The magnifier's ">>" selects the next point; the table follows.
    QTest::mouseClick(magnifier.button(kButtonNext), Qt::LeftButton);
    Settle();
    EXPECT_EQ(Grid().currentIndex().row(), 6);
    EXPECT_EQ(app.GetImageView()->highlightPoint, 6);

    // Ctrl+Z takes the edits back one by one; Ctrl+Y brings the last one again.
    for (int i = 0; i < 5; ++i) Key(frame.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(doc.points.gridImage[5].x, 250.f);
    EXPECT_EQ(Cell(5, 4), "250.00");
    EXPECT_FALSE(frame->action(ID_EDIT_UNDO)->isEnabled());
    Key(frame.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(doc.points.gridImage[5].x, 256.f);
    EXPECT_EQ(Grid().currentIndex().row(), 5);  // the point that changed is selected again

    // Insert and Delete keys change the mode, and the cursor follows.
    view.setFocus();
    Key(&view, Qt::Key_Delete);
    EXPECT_EQ(app.GetImageView()->mouseMode, MouseMode::DeletePoint);
    EXPECT_TRUE(frame->action(ID_MODE_DELETE)->isChecked());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.displayPosition(401, 221));
    Settle();
    EXPECT_FALSE(doc.points.IsLatticePointListed(6));
    EXPECT_EQ(frame->tablePane()->model()->rowCount(), 11);
}

TEST_F(PointWindows, RightClickMovesAMagnifierThatCoversTheView) {
    OpenWithLattice(3, 3);
    gui::MagnifierWindow& magnifier = *frame->magnifier();
    gui::ImageView& view = *frame->view();
    const QPoint viewLeft = view.mapToGlobal(QPoint());
    magnifier.move(viewLeft + QPoint(300, 50));
    Settle();
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(20, 20));
    Settle();
    EXPECT_EQ(app.GetImageView()->mouseMode, MouseMode::Query);
    const QRect f = frame->frameGeometry();
    EXPECT_EQ(magnifier.frameGeometry().topLeft(),
              QPoint(f.left() + 10, f.bottom() - magnifier.frameGeometry().height() - 50));
}

TEST_F(PointWindows, NStepsThroughDoubtfulPointsWithTheMagnifierOnThem) {
    OpenWithLattice(4, 3);
    doc.points.gridStatus.assign(12, PointStatus::Measured);
    doc.points.gridStatus[5] = doc.points.gridStatus[9] = PointStatus::Doubtful;
    table.RebuildTable();
    frame->refreshCommandStates();
    Settle();
    EXPECT_EQ(Cell(5, 1), "( 1, 1)?");
    EXPECT_TRUE(frame->tablePane()->model()->data(frame->tablePane()->model()->index(9, 0), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(frame->tablePane()->model()->data(frame->tablePane()->model()->index(8, 0), Qt::BackgroundRole).isValid());
    // Drawn in their own colour.
    const QImage shot = frame->view()->viewport()->grab().toImage();
    const QPoint at = frame->view()->displayPosition(250, 220);
    EXPECT_EQ(shot.pixelColor(at + QPoint(10, 0)), QColor(255, 0, 255));

    ClickRow(0);
    frame->magnifier()->hide();
    doc.magnifier.visible = false;
    for (int expected : {5, 9, 5}) {
        Key(frame.get(), Qt::Key_N);
        EXPECT_EQ(Grid().currentIndex().row(), expected);
        EXPECT_EQ(doc.magnifier.picture.originX, static_cast<int>(doc.points.gridImage[expected].x) - 100);
        EXPECT_TRUE(frame->magnifier()->isVisible());
    }
}

TEST_F(PointWindows, MagnifierMenuAndKeys) {
    OpenWithLattice(3, 3);
    ClickRow(4);
    gui::MagnifierWindow& magnifier = *frame->magnifier();
    QMenu* menu = magnifier.popupMenu();
    QStringList checked;
    for (QAction* a : menu->actions())
        if (a->isChecked()) checked << a->text();
    EXPECT_EQ(checked, QStringList{"1:3"});
    menu->actions().at(3)->trigger();  // 1:4
    EXPECT_FLOAT_EQ(doc.magnifier.picture.zoom, 4.0f);
    // Arrow keys in the magnifier move the selection; Escape is "the point below" and keeps the window.
    magnifier.picture()->setFocus();
    Key(magnifier.picture(), Qt::Key_Right);
    EXPECT_EQ(Grid().currentIndex().row(), 5);
    Key(magnifier.picture(), Qt::Key_Escape);
    EXPECT_EQ(Grid().currentIndex().row(), 8);
    EXPECT_TRUE(magnifier.isVisible());
    Key(magnifier.picture(), Qt::Key_W);
    EXPECT_FLOAT_EQ(doc.points.gridImage[8].y, 340.f - 0.25f);
}

TEST_F(PointWindows, StatusBarPromptsLocksAndTableWidths) {
    OpenWithLattice(6, 5);  // more rows than the pane shows: a vertical scroll bar
    // The columns fill the table exactly: no horizontal scroll bar.
    EXPECT_TRUE(Grid().verticalScrollBar()->isVisible());
    EXPECT_EQ(Grid().horizontalScrollBar()->maximum(), 0);

    // The read-out panes keep their widths and show their widest texts whole.
    const char* widest[] = {"x=500025.000,y=3299950.000", "x=99999,y=99999", "R:255,G:255,B:255"};
    for (int pane = 1; pane <= 3; ++pane) {
        QLabel& label = *frame->readoutPane(pane);
        EXPECT_LE(label.fontMetrics().horizontalAdvance(widest[pane - 1]), label.contentsRect().width()) << pane;
    }

    // A fly-by prompt shows in pane 0, and leaving brings "就绪" back.
    QAction* pan = frame->action(ID_MODE_PAN);
    pan->showStatusText(frame->toolBar());
    EXPECT_EQ(frame->statusProgress()->text(), "漫游");
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(frame->toolBar(), &leave);
    EXPECT_EQ(frame->statusProgress()->text(), "就绪");

    // Lock indicators follow the keyboard's modifier mask (Lock = Caps, Mod2 = Num).
    struct Case {
        quint32 mask;
        int key;
        bool caps, num;
    } cases[] = {{0x2, Qt::Key_A, true, false}, {0x10, Qt::Key_A, false, true}, {0x0, Qt::Key_A, false, false},
                 {0x0, Qt::Key_CapsLock, true, false}, {0x12, Qt::Key_NumLock, true, false}};
    for (const Case& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, 38, 0, c.mask);
        QApplication::sendEvent(frame->statusProgress(), &press);
        EXPECT_EQ(frame->indicator(0)->isEnabled(), c.caps) << c.mask;
        EXPECT_EQ(frame->indicator(1)->isEnabled(), c.num) << c.mask;
        EXPECT_FALSE(frame->indicator(2)->isEnabled());
    }
}

TEST_F(PointWindows, BinarisationThroughItsMenuWithTheFollowWindow) {
    OpenWithLattice(3, 3);
    app.Params().setInteractiveBinarization(true);
    frame->refreshCommandStates();
    QMenu* menu = nullptr;
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == "交互二值化(&Y)") menu = a->menu();
    ASSERT_NE(menu, nullptr);
    QList<QAction*> items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items << a;
    ASSERT_EQ(items.size(), 5);
    const int ids[] = {ID_SAMPLE_MODE, ID_CHECK_BINARY, ID_SWAP_BINARY, ID_DELETE_LAST_SAMPLE, ID_DELETE_ALL_SAMPLES};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(items[i], frame->action(ids[i])) << i;
    EXPECT_FALSE(frame->action(ID_SWAP_BINARY)->isEnabled());

    gui::ImageView& view = *frame->view();
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
    frame->action(ID_SAMPLE_MODE)->trigger();
    Settle();
    EXPECT_EQ(app.GetImageView()->mouseMode, MouseMode::Sample);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);  // the drawn MOUSE_SAMPLE
    // Moving over the scan shows the follow window with the cursor's neighbourhood.
    const QPoint at = view.displayPosition(300, 300);
    QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    Settle();
    EXPECT_TRUE(frame->followWindow()->isVisible());
    EXPECT_EQ(app.GetImageView()->followWindow.image, &doc.magnifierImage);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
    Settle();
    EXPECT_EQ(app.GetImageView()->sampleCount, 1);
    EXPECT_TRUE(frame->action(ID_DELETE_LAST_SAMPLE)->isEnabled());

    frame->action(ID_CHECK_BINARY)->trigger();
    Settle();
    ASSERT_NE(doc.binaryImage, nullptr);
    EXPECT_TRUE(frame->action(ID_SWAP_BINARY)->isEnabled());
    frame->action(ID_SWAP_BINARY)->trigger();
    Settle();
    EXPECT_EQ(doc.sourceImage->Bpp(), 1);
    EXPECT_EQ(app.GetImageView()->mouseMode, MouseMode::Idle);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(ModeCursors, EveryEditingModeHasItsOwnDrawnCursor) {
    test::GuiApp();
    const MouseMode modes[] = {MouseMode::Pan, MouseMode::Query, MouseMode::AddPoint, MouseMode::DeletePoint,
                               MouseMode::Sample};
    QImage strip(5 * 40, 40, QImage::Format_ARGB32);
    strip.fill(QColor(120, 160, 200));
    QPainter p(&strip);
    std::vector<QImage> seen;
    for (int i = 0; i < 5; ++i) {
        const QCursor c = gui::ModeCursor(modes[i]);
        ASSERT_EQ(c.shape(), Qt::BitmapCursor) << i;
        const QImage image = c.pixmap().toImage();
        EXPECT_TRUE(QRect(QPoint(), image.size()).contains(c.hotSpot())) << i;
        for (const QImage& other : seen) EXPECT_NE(image, other) << i;
        seen.push_back(image);
        p.drawImage(i * 40 + 4, 4, image);
    }
    p.end();
    strip.save(QString::fromStdString(test::ScreenshotDir() + "cursors.png"));
    EXPECT_EQ(gui::ModeCursor(MouseMode::Pick).shape(), Qt::CrossCursor);
    EXPECT_EQ(gui::ModeCursor(MouseMode::Idle).shape(), Qt::ArrowCursor);
}

TEST(MagnifierScreenshot, OverAGridIntersectionOfTheSampleSheet) {
    test::GuiApp();
    test::ScriptedUserInterface ui;
    MainFrame frame(ui);
    frame.resize(1280, 860);
    frame.show();
    const std::string scan = test::SampleScan();
    ASSERT_FALSE(scan.empty());
    ASSERT_TRUE(frame.openDocument(QString::fromStdString(scan)));
    CVelmoraApp& app = frame.app();
    gui::MapParaPanel& panel = *frame.panel();
    test::DescribeSample(panel);
    test::Press(panel, "extractCorners");  // "自动提取图幅角点"
    test::Press(panel, "extractGrid");  // "自动提取格网点"
    QApplication::processEvents();
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ASSERT_TRUE(doc.points.HasLattice());
    // An inner intersection: the middle of the lattice.
    const int k = (doc.points.gridRows / 2) * doc.points.gridColumns + doc.points.gridColumns / 2;
    ASSERT_TRUE(doc.points.IsLatticePointListed(k));
    app.GetPointTableView()->SelectPoint(k);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    gui::MagnifierWindow& magnifier = *frame.magnifier();
    ASSERT_TRUE(magnifier.isVisible());
    const QImage shot = magnifier.grab().toImage();
    shot.save(QString::fromStdString(test::ScreenshotDir() + "magnifier.png"));
    // The red cross-hair on the point, and the two grid lines (grey, blurred by
    // the scan, well below the paper's ~235) running along it.
    const int cx = doc.magnifier.picture.CrossHairX(), cy = doc.magnifier.picture.CrossHairY();
    EXPECT_EQ(shot.pixelColor(cx, 10), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(10, cy), QColor(255, 0, 0));
    int dark = 0;
    for (int d = 4; d < 60; ++d)
        for (const QPoint p : {QPoint(cx + d, cy + 1), QPoint(cx - d, cy + 1), QPoint(cx + 1, cy + d), QPoint(cx + 1, cy - d)})
            if (qGray(shot.pixel(p)) < 170) ++dark;
    EXPECT_GT(dark, 150) << "no grid lines meet at the point";

    // A point pushed off its row, then the row measured again: undo
    // takes back the re-fit, then the push, to the exact extracted positions.
    const std::vector<ImagePoint> extracted = doc.points.gridImage;
    const ImagePoint p = extracted[static_cast<size_t>(k)];
    app.GetImageView()->mouseMode = MouseMode::Pick;
    app.GetImageView()->OnLeftButtonDown(static_cast<int>(p.x) + 6, static_cast<int>(p.y) + 5);
    const std::vector<ImagePoint> pushed = doc.points.gridImage;
    ASSERT_NE(pushed[static_cast<size_t>(k)].x, p.x);
    frame.refreshCommandStates();
    frame.runCommand(ID_ADJUST_ROW);
    // The row's line is measured again: the point is back on it across the row.
    EXPECT_LT(std::abs(doc.points.gridImage[static_cast<size_t>(k)].y - p.y), 1.5f);
    frame.runCommand(ID_EDIT_UNDO);
    EXPECT_TRUE(doc.points.gridImage == pushed);
    frame.runCommand(ID_EDIT_UNDO);
    EXPECT_TRUE(doc.points.gridImage == extracted);
}

} // namespace
} // namespace velmora
