// The view zooms about the cursor from the whole sheet to 8:1 and averages
// when it shrinks; the magnifier draws the cross on the pixel the stored
// position names, starts its nudges from that position and re-centres on a
// new zoom or size; the lock changes only when asked and says when it
// refuses; hand edits are not lost without a question; focus goes where the
// next step is; the settings come back in the next run.
#include "app/Commands.h"
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/Magnifier.h"
#include "app/PointEdit.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraDoc.h"
#include "gui/GuiTestSupport.h"
#include "gui/ImageView.h"
#include "gui/MagnifierWindow.h"
#include "gui/MainFrame.h"
#include "gui/MapParaPanel.h"
#include "gui/PointTableView.h"
#include "gui/StatusProgress.h"
#include "imagekit/Image.h"
#include "support/ScriptedUserInterface.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QSettings>
#include <QTableView>
#include <QTest>

#include <cmath>

namespace velmora {
namespace {

using gui::MainFrame;

// ---- Zoom and the overview ----

struct ZoomCase {
    const char* name;
    float from;    // scale before (0: the global view)
    float factor;
    float to;      // expected scale after
};

TEST(ViewZoom, ZoomsAboutTheCursorWithinTheWholeSheetAndEightToOne) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    auto scan = std::make_unique<Image>();
    ASSERT_TRUE(scan->Create(4000, 3000, 8));
    app.GetCurrentDocument()->sourceImage = std::move(scan);
    ImageViewState& view = *app.GetImageView();
    view.clientWidth = 800;
    view.clientHeight = 600;
    EXPECT_FLOAT_EQ(view.MinScale(), 0.2f);  // the whole sheet
    const ZoomCase cases[] = {
        {"in from 1:1", 1.0f, 1.25f, 1.25f},
        {"out from 1:1", 1.0f, 0.8f, 0.8f},
        {"stops at 8:1", 7.0f, 1.25f, 8.0f},
        {"stops at the whole sheet", 0.21f, 0.8f, 0.2f},
        {"from the global view", 0.0f, 1.25f, 0.25f},
    };
    for (const ZoomCase& c : cases) {
        SCOPED_TRACE(c.name);
        view.globalView = c.from == 0.0f;
        if (view.globalView) view.ComputeZoom(800, 600);
        else view.scale = c.from;
        int sx = view.globalView ? 0 : 1000, sy = view.globalView ? 0 : 700;
        const int cx = 300, cy = 200;
        int x0 = 0, y0 = 0;
        view.ImagePosition(cx, cy, sx, sy, x0, y0);
        const double u = (sx + cx) / static_cast<double>(view.DisplayScale());
        view.ZoomAbout(c.factor, cx, cy, sx, sy);
        EXPECT_FALSE(view.globalView);
        EXPECT_NEAR(view.scale, c.to, 1e-5);
        // The image point under the cursor stays under it (to a display pixel).
        EXPECT_NEAR((sx + cx) / static_cast<double>(view.scale), u, 1.0 / view.scale + 1e-6);
    }
    // At 8:1 a click names the pixel whose square holds the cursor.
    view.globalView = false;
    view.scale = 8.0f;
    int x = 0, y = 0;
    view.ImagePosition(7, 15, 800, 1600, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 201);
}

TEST(ViewZoom, OverviewAveragesSoAThinLineStaysVisible) {
    test::GuiApp();
    // White, with one black column at x = 1001: a sampling overview at 1:8
    // reads only every eighth column and would miss it.
    Image image;
    ASSERT_TRUE(image.Create(2000, 1000, 24));
    for (int y = 0; y < 1000; ++y) {
        std::fill(image.Row(y), image.Row(y) + image.Stride(), uint8_t{255});
        std::fill(image.Row(y) + 3 * 1001, image.Row(y) + 3 * 1002, uint8_t{0});
    }
    gui::ImagePyramid pyramid;
    int n = -1;
    const QImage& level = pyramid.level(image, 0.125, n);
    EXPECT_EQ(n, 3);
    ASSERT_EQ(level.width(), 250);
    for (int y : {0, 500 / 8, 999 / 8}) {
        EXPECT_EQ(qRed(level.pixel(125, y)), 255 - 255 / 8) << y;  // 1 of 8 columns black: 7/8 grey
        EXPECT_EQ(qRed(level.pixel(124, y)), 255);
    }
    // Between 1:2 and 1:1 the image itself is drawn.
    pyramid.level(image, 0.7, n);
    EXPECT_EQ(n, 0);
    // An inversion in place is seen: the levels are made again.
    for (int y = 0; y < 1000; ++y)
        for (size_t i = 0; i < image.Stride(); ++i) image.Row(y)[i] = static_cast<uint8_t>(255 - image.Row(y)[i]);
    pyramid.check(image);
    EXPECT_EQ(qRed(pyramid.level(image, 0.125, n).pixel(124, 0)), 0);
}

// ---- The windows ----

// What the map panel's form shows in a field.
std::string FormText(MainFrame& frame, const char* field) {
    auto* edit = qobject_cast<QLineEdit*>(frame.panel()->control(field));
    return edit ? edit->text().toStdString() : "(no field)";
}

struct SafetyWindows : testing::Test {
    QApplication& application = test::GuiApp();
    test::ScriptedUserInterface ui;
    std::unique_ptr<MainFrame> frame = std::make_unique<MainFrame>(ui);
    CVelmoraApp& app = frame->app();
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    PointTable& table = *app.GetPointTableView();
    std::vector<QString> asked;
    QMessageBox::StandardButton answer = QMessageBox::Cancel;

    std::vector<QString> offers;
    bool restore = false;

    SafetyWindows() { Answering(*frame); }
    void Answering(MainFrame& f) {
        f.editsQuestion = [this](const QString& text, bool) {
            asked.push_back(text);
            return answer;
        };
        f.restoreQuestion = [this](const QString& text) {
            offers.push_back(text);
            return restore;
        };
    }
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    std::string Scan(const char* name, int dark = -1) {
        Image image;
        EXPECT_TRUE(image.Create(1200, 900, 24));
        for (int y = 0; y < 900; ++y) std::fill(image.Row(y), image.Row(y) + image.Stride(), uint8_t{200});
        if (dark >= 0) image.SetPixelColor(dark, dark, Rgb{0, 0, 0, 0});
        const std::string path = testing::TempDir() + name;
        EXPECT_TRUE(image.Save(path, ImageFormat::Bmp));
        return path;
    }
    // A scan with a 3 x 3 lattice, the point list shown, point 4 at (400.34, 300.70) and doubtful.
    void OpenWithLattice(const char* name = "safety.bmp", int dark = -1) {
        frame->resize(1280, 860);
        frame->show();
        frame->activateWindow();
        (void)QTest::qWaitForWindowActive(frame.get(), 1000);
        ASSERT_TRUE(frame->openDocument(QString::fromStdString(Scan(name, dark))));
        ControlPointSet& p = doc.points;
        p.ResetLattice(3, 3);
        for (int k = 0; k < 9; ++k) {
            p.gridGround[k] = {500000.0 + 1000 * (k % 3), 3406000.0 - 1000 * (k / 3), k, 0};
            p.gridImage[k] = {200.f + 200 * (k % 3), 150.f + 150 * (k / 3)};
        }
        p.gridImage[4] = {400.34f, 300.70f};
        p.gridStatus.assign(9, PointStatus::Measured);
        p.gridStatus[4] = PointStatus::Doubtful;
        table.editCorners = false;
        table.RebuildTable();
        frame->refreshCommandStates();
        Settle();
    }
    void MovePointByClick(int x = 405, int y = 305) {
        table.SelectPoint(4);
        app.GetImageView()->mouseMode = MouseMode::Pick;
        gui::ImageView& view = *frame->view();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.displayPosition(x, y));
        Settle();
    }
};

TEST_F(SafetyWindows, MagnifierStartsFromTheStoredPositionAndDrawsTheCrossOnItsPixel) {
    OpenWithLattice("centre.bmp", 700);
    Magnifier& m = doc.magnifier;
    table.SelectPoint(4);
    Settle();
    // The first nudge moves the stored position by one step, not to the 1/3 lattice.
    frame->view()->setFocus();
    QTest::keyClick(frame->view(), Qt::Key_D);
    Settle();
    EXPECT_NEAR(doc.points.gridImage[4].x, 400.34f + 1.0f / 3, 1e-4);
    EXPECT_NEAR(doc.points.gridImage[4].y, 300.70f, 1e-4);

    // Pixel (700, 700) is black; with the point on it the cross runs through the
    // middle of its 3 x 3 block: the control pixels beside the cross are black
    // on both sides, the next ones out are not.
    doc.points.gridImage[4] = {700.f, 700.f};
    table.RebuildTable();
    table.SelectPoint(4);
    Settle();
    gui::MagnifierPictureWidget& picture = *frame->magnifier()->picture();
    const QImage shot = picture.grab().toImage();
    const int cx = m.picture.CrossHairX(), cy = m.picture.CrossHairY();
    auto dark = [&](int x, int y) { return qGreen(shot.pixel(x, y)) < 50; };
    EXPECT_TRUE(dark(cx - 1, cy - 1) && dark(cx + 1, cy + 1) && dark(cx - 1, cy + 1) && dark(cx + 1, cy - 1));
    EXPECT_FALSE(dark(cx - 2, cy - 2));
    EXPECT_FALSE(dark(cx + 2, cy + 2));
    // A click on the cross names the same pixel.
    QTest::mouseClick(&picture, Qt::LeftButton, {}, QPoint(cx, cy));
    Settle();
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 700.f);
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].y, 700.f);

    // A new zoom (1:5 too) and a larger window keep the point in the middle.
    for (int id : {32779, 32775, 32777}) {
        m.OnMenuCommand(id);
        EXPECT_NEAR(m.picture.CrossHairX(), m.picture.controlWidth / 2, m.picture.zoom) << id;
    }
    frame->magnifier()->resize(500, 520);
    Settle();
    EXPECT_GT(m.picture.controlWidth, 400);
    EXPECT_NEAR(m.picture.CrossHairX(), m.picture.controlWidth / 2, m.picture.zoom);
    EXPECT_NEAR(m.picture.CrossHairY(), m.picture.controlHeight / 2, m.picture.zoom);

    // Another scan: the magnifier forgets this one's picture.
    answer = QMessageBox::Discard;
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(Scan("other.bmp"))));
    EXPECT_FALSE(m.picture.HasImage());
}

TEST_F(SafetyWindows, TheLockIsTheUsersAndARefusalIsShown) {
    OpenWithLattice();
    gui::ImageView& view = *frame->view();
    app.Params().lockControlPoints = true;
    for (int i = 0; i < 4; ++i) QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(50, 50));
    Settle();
    EXPECT_TRUE(app.Params().lockControlPoints);
    app.GetImageView()->mouseMode = MouseMode::Pick;
    table.SelectPoint(4);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.displayPosition(405, 305));
    Settle();
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 400.34f);
    EXPECT_EQ(frame->statusProgress()->text(), QString::fromUtf8(ImageViewState::kLockedText));
    frame->view()->setFocus();
    QTest::keyClick(frame->view(), Qt::Key_D);  // a nudge too
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 400.34f);
    frame->statusProgress()->showText("");
    QTest::keyClick(frame->magnifier()->picture(), Qt::Key_A);
    EXPECT_EQ(frame->statusProgress()->text(), QString::fromUtf8(ImageViewState::kLockedText));

    // With the rectified image shown a click is refused (its positions are not
    // the scan's), and the magnifier still shows the scan.
    app.Params().lockControlPoints = false;
    auto rectified = std::make_unique<Image>();
    ASSERT_TRUE(rectified->Create(1200, 900, 24));  // black
    doc.rectifiedImage = std::move(rectified);
    app.GetImageView()->OnShowRectified();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    Settle();
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 400.34f);
    EXPECT_EQ(frame->statusProgress()->text(), QString::fromUtf8(ImageViewState::kRectifiedText));
    app.GetImageView()->FeedMagnifier(400, 300);
    EXPECT_EQ(doc.magnifierImage.GetPixelColor(100, 100).red, 200);
    // Selecting a point goes back to the scan.
    table.SelectPoint(3);
    EXPECT_EQ(app.GetImageView()->displayImage, DisplayImage::Scan);
}

TEST_F(SafetyWindows, EditsAreNotLostWithoutAQuestion) {
    OpenWithLattice();
    EXPECT_TRUE(frame->windowTitle().startsWith("safety.bmp"));
    EXPECT_FALSE(frame->isWindowModified());
    frame->close();  // nothing edited: no question
    EXPECT_TRUE(asked.empty());
    OpenWithLattice();

    MovePointByClick();
    ASSERT_FLOAT_EQ(doc.points.gridImage[4].x, 405.f);
    EXPECT_TRUE(frame->isWindowModified());
    // Cancel keeps the window and the edit, for closing and for another scan.
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    frame->runCommand(ID_APP_EXIT);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->openDocument(QString::fromStdString(Scan("other.bmp"))));
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 405.f);
    ui.files.push_back(Scan("other.bmp"));
    frame->runCommand(ID_FILE_OPEN);
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 405.f);
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked.front(), QString::fromUtf8(MainFrame::kEditsQuestion));
    ui.files.clear();

    // Loading points over the edits asks too; Cancel keeps them.
    ui.okCancelAnswers.push_back(false);
    table.LoadPoints();
    EXPECT_NE(ui.log.back().find(PointTable::kLoadOverEditsText), std::string::npos);
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 405.f);

    // Save writes the points and lets the window close; the mark goes.
    answer = QMessageBox::Save;
    const std::string saved = testing::TempDir() + "safety-points.txt";
    ui.files.push_back(saved);
    EXPECT_TRUE(frame->close());
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_FALSE(table.PointsModified());

    // Undo back to the saved set is not an edit; a save cancelled keeps the window open.
    OpenWithLattice();
    MovePointByClick(410, 310);
    answer = QMessageBox::Save;
    EXPECT_FALSE(frame->close());  // no file chosen
    EXPECT_TRUE(frame->isVisible());
    UndoPointEdit(app);
    frame->refreshCommandStates();
    EXPECT_FALSE(frame->isWindowModified());
}

// A program killed after an edit: the next one, opening the same scan, offers
// the edit back; declined, the autosave goes; a discard at closing removes it.
TEST_F(SafetyWindows, AnEditSurvivesACrashThroughTheRestoreOffer) {
    OpenWithLattice("crash.bmp");
    const std::string scan = doc.PathName();
    EXPECT_TRUE(offers.empty());
    // The sheet as the panel describes it goes into the autosave with the points
    // (described while the focus is on the image, as after extracting).
    frame->view()->setFocus();
    Settle();
    CDlgMapPara& described = *frame->app().GetMapPanel();
    described.sheet.sheetNumber = "J50G040040";
    described.sheet.scaleDenominator = 10000;
    described.sheet.centralMeridian = 117;
    described.ShowValues();
    EXPECT_EQ(FormText(*frame, "sheetNumber"), "J50G040040");
    MovePointByClick();
    ASSERT_FLOAT_EQ(doc.points.gridImage[4].x, 405.f);
    const ControlPointSet edited = doc.points;
    ASSERT_TRUE(std::filesystem::exists(PointsAutosave::BesidePath(scan)));
    frame->editsQuestion = nullptr;
    frame.reset();  // no close, no question: as if the program were killed

    auto again = std::make_unique<MainFrame>(ui);
    Answering(*again);
    restore = true;
    ASSERT_TRUE(again->openDocument(QString::fromStdString(scan)));
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_TRUE(offers[0].startsWith("crash.bmp"));
    CVelmoraDoc& d = *again->app().GetCurrentDocument();
    EXPECT_TRUE(d.points == edited);
    EXPECT_TRUE(again->isWindowModified());
    EXPECT_EQ(again->statusProgress()->text(), QString::fromUtf8("已恢复自动保存的控制点"));
    EXPECT_EQ(again->app().GetPointTableView()->GetItemText(5, kColImageX), "405.00");
    // The form shows the restored description, not a fresh window's defaults.
    EXPECT_EQ(FormText(*again, "sheetNumber"), "J50G040040");
    EXPECT_EQ(FormText(*again, "scale"), "10000");
    EXPECT_EQ(FormText(*again, "centralMeridian"), "117");
    // Focus goes to the image, not to the number field, whose leaving would
    // put the table back to the corners: the next click still edits the lattice.
    Settle();
    EXPECT_NE(QApplication::focusWidget(), again->panel()->control("sheetNumber"));
    again->app().GetPointTableView()->SelectPoint(4);
    again->app().GetImageView()->mouseMode = MouseMode::Pick;
    QTest::mouseClick(again->view()->viewport(), Qt::LeftButton, {}, again->view()->displayPosition(410, 305));
    Settle();
    EXPECT_FLOAT_EQ(d.points.gridImage[4].x, 410.f);
    EXPECT_FALSE(again->app().GetPointTableView()->editCorners);
    EXPECT_EQ(again->app().GetMapPanel()->sheet.sheetNumber, "J50G040040");

    // Closing without saving removes it: the next start asks nothing.
    answer = QMessageBox::Discard;
    EXPECT_TRUE(again->close());
    EXPECT_FALSE(std::filesystem::exists(PointsAutosave::BesidePath(scan)));
    ASSERT_TRUE(again->openDocument(QString::fromStdString(scan)));
    EXPECT_EQ(offers.size(), 1u);
}

TEST_F(SafetyWindows, FocusGoesToTheNextStepAndKeysToTheirPlace) {
    OpenWithLattice();
    // After opening, the sheet number is asked for.
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), frame->panel()->control("sheetNumber"))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    frame->view()->setFocus();
    QTest::mouseClick(frame->panel()->control("showSheetNumber"), Qt::LeftButton);
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), frame->panel()->control("sheetNumber"));

    // The table does not type W/A/S/D into a cell: they nudge the point.
    table.SelectPoint(4);
    QTableView& grid = *frame->tablePane()->table();
    grid.setFocus();
    Settle();
    QTest::keyClick(&grid, Qt::Key_A);
    Settle();
    EXPECT_NEAR(doc.points.gridImage[4].x, 400.34f - 1.0f / 3, 1e-4);
    EXPECT_FALSE(grid.indexWidget(grid.currentIndex()));

    // C confirms the doubtful point where it stands.
    doc.points.gridStatus[4] = PointStatus::Doubtful;
    const ImagePoint at = doc.points.gridImage[4];
    frame->view()->setFocus();
    ASSERT_EQ(table.RowPointNumber(table.selectedPoint + 1), 4);
    QTest::keyClick(frame->view(), Qt::Key_C);
    EXPECT_EQ(doc.points.GridStatus(4), PointStatus::None);
    EXPECT_EQ(doc.points.gridImage[4], at);
    EXPECT_FALSE(table.GetItemText(table.selectedPoint + 1, kColPosition).find('?') != std::string::npos);

    // 纠正 with doubtful points left: going to the first one instead.
    doc.points.gridStatus[7] = PointStatus::Doubtful;
    QString question;
    frame->doubtfulQuestion = [&](const QString& text) {
        question = text;
        return false;
    };
    table.SelectPoint(0);
    EXPECT_FALSE(frame->rectifyDespiteDoubts());
    EXPECT_TRUE(question.contains("1"));
    EXPECT_EQ(table.RowPointNumber(table.selectedPoint + 1), 7);
}

TEST_F(SafetyWindows, SettingsComeBackInTheNextRun) {
    OpenWithLattice();
    table.SelectPoint(4);
    doc.magnifier.OnMenuCommand(32779);  // 1:5
    frame->magnifier()->resize(420, 450);
    app.Params().rectificationMethod = RectificationMethod::Polynomial;
    app.Params().resamplingMethod = kResampleBicubic;
    // The third datum too: it must not come back as another.
    app.GetMapPanel()->sheet.datum = Datum::Pulkovo1942;
    frame->close();
    Settle();

    test::ScriptedUserInterface ui2;
    MainFrame next(ui2);
    EXPECT_FLOAT_EQ(next.app().GetCurrentDocument()->magnifier.picture.zoom, 5.0f);
    EXPECT_EQ(next.magnifier()->size(), QSize(420, 450));
    EXPECT_EQ(next.app().Params().rectificationMethod, RectificationMethod::Polynomial);
    EXPECT_EQ(next.app().Params().resamplingMethod, kResampleBicubic);
    EXPECT_EQ(next.app().Params().datum, 2);
    EXPECT_EQ(next.app().GetMapPanel()->sheet.datum, Datum::Pulkovo1942);
    EXPECT_FALSE(QSettings().value("MainWindow/geometry").toByteArray().isEmpty());
    // The first window has a usable size to come back to from maximised.
    EXPECT_GE(next.width(), 800);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Pictures to look at: the overview of a sheet, the magnifier at 1:5 over a
// corner, the close question as it comes.
TEST_F(SafetyWindows, Screenshots) {
    const std::string scan = test::SampleScan();
    ASSERT_FALSE(scan.empty());
    frame->resize(1280, 860);
    frame->show();
    (void)QTest::qWaitForWindowExposed(frame.get(), 1000);
    ASSERT_TRUE(frame->openDocument(QString::fromStdString(scan)));
    Settle();
    frame->runCommand(ID_GLOBAL_VIEW);
    Settle();
    const std::string dir = test::ScreenshotDir();
    EXPECT_TRUE(frame->grab().save(QString::fromStdString(dir + "zoom-overview.png")));
    // Zoomed in twice about a point of the sheet, then the whole sheet again by the wheel's way.
    gui::ImageView& view = *frame->view();
    for (int i = 0; i < 12; ++i) view.zoomAbout(1.25f, QPoint(200, 150));
    Settle();
    EXPECT_TRUE(view.grab().save(QString::fromStdString(dir + "zoom-in.png")));

    // The magnifier at 1:5 over the sheet's upper-left frame corner, as a person enlarges it.
    frame->runCommand(ID_GLOBAL_VIEW);
    gui::MapParaPanel& panel = *frame->panel();
    test::DescribeSample(panel);
    test::Press(panel, "extractCorners");  // "自动提取图幅角点"
    Settle();
    ASSERT_TRUE(table.editCorners);
    table.SelectPoint(0);
    doc.magnifier.OnMenuCommand(32779);
    frame->magnifier()->resize(420, 445);
    Settle();
    EXPECT_TRUE(frame->magnifier()->grab().save(QString::fromStdString(dir + "magnifier-1to5.png")));

    // The close question with an edit pending.
    OpenWithLattice();
    MovePointByClick();
    frame->editsQuestion = nullptr;
    bool seen = false;
    QTimer::singleShot(300, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        seen = true;
        box->grab().save(QString::fromStdString(dir + "close-question.png"));
        frame->grab().save(QString::fromStdString(dir + "close-window.png"));
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
            if (b->text() == QString::fromUtf8("取消")) b->click();
    });
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(seen);
}

} // namespace
} // namespace velmora
