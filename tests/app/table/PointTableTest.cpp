#include "app/Commands.h"
#include "app/DlgMapPara.h"
#include "app/PointEdit.h"
#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "base/Format.h"
#include "points/ControlPointFile.h"
#include "workflow/Assessment.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace velmora {
namespace {

class Table : public testing::Test {
protected:
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    PointTable& table = *app.GetPointTableView();
    ImageViewState& view = *app.GetImageView();
    ControlPointSet& points = doc.points;

    void SetUp() override {
        doc.sourceImage = std::make_unique<Image>();
        doc.sourceImage->Create(1200, 900, 8);
    }

    // A C x R lattice that is an exact affine image of the ground:
    // ground (500000 + 1000c, 3406000 - 1000r), image (100 + 150c, 100 + 120r).
    void MakeLattice(int columns, int rows) {
        points.ResetLattice(columns, rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const int k = r * columns + c;
                points.gridGround[k] = {500000.0 + 1000 * c, 3406000.0 - 1000 * r, k, 0};
                points.gridImage[k] = {100.f + 150 * c, 100.f + 120 * r};
            }
        const int corners[4] = {0, columns - 1, columns * rows - 1, (rows - 1) * columns};
        for (int i = 0; i < 4; ++i) {
            points.cornerGround[i] = {points.gridGround[corners[i]].X, points.gridGround[corners[i]].Y};
            points.cornerImage[i] = points.gridImage[corners[i]];
        }
        points.RecountValid();
    }
    void AddFree(double X, double Y, float x, float y) {
        points.freeGround.push_back({X, Y, -1, 0});
        points.freeImage.push_back({x, y});
    }
    void PointList() {
        table.editCorners = false;
        table.RebuildTable();
    }
    std::string Cell(int row, int column) const { return table.GetItemText(row, column); }
    // Table row of a point number, -1 when not listed.
    int RowOf(int pointNumber) const {
        for (int r = 1; r < table.RowCount(); ++r)
            if (Cell(r, kColNumber) == std::to_string(pointNumber)) return r;
        return -1;
    }
};

TEST_F(Table, PointListNumbersListedLatticePointsThenFreePoints) {
    MakeLattice(7, 7);
    points.gridImage[10] = {-1.f, -1.f};  // not found by the exact location
    points.gridGround[20] = {-1.0, -1.0, -1, 0};
    points.RecountValid();
    AddFree(501234.5, 3401234.25, 300.5f, 400.25f);
    AddFree(-1, -1, 10.f, 20.f);
    PointList();

    EXPECT_EQ(points.gridValidCount, 47);
    ASSERT_EQ(table.RowCount(), 47 + 2 + 1);
    EXPECT_EQ(RowOf(10), -1);
    EXPECT_EQ(RowOf(20), -1);
    const int r9 = RowOf(9);  // row 1, column 2
    ASSERT_GT(r9, 0);
    EXPECT_EQ(Cell(r9, kColPosition), "( 1, 2)");
    EXPECT_EQ(Cell(r9, kColGroundX), " 502000.0000");
    EXPECT_EQ(Cell(r9, kColImageY), "220.00");
    EXPECT_EQ(Cell(48, kColNumber), "49");
    EXPECT_EQ(Cell(48, kColPosition), "49");
    EXPECT_EQ(Cell(48, kColGroundY), "3401234.2500");
    EXPECT_EQ(Cell(48, kColImageX), "300.50");
    EXPECT_EQ(Cell(49, kColNumber), "50");
    EXPECT_EQ(Cell(49, kColGroundX), "     -1.0000");
    EXPECT_EQ(Cell(49, kColImageX), " 10.00");
}

TEST_F(Table, LayoutHeadersWidthsAndCornerForms) {
    table.clientWidth = 701;
    points.cornerGround[0] = {500000, 3406000};
    points.cornerLongitude[0] = 114.3;
    points.cornerImage[2] = {1234.5f, 800.25f};
    table.ShowCorners(true);
    const std::vector<std::string> headers = {"序号", "位置", "地面横坐标", "地面纵坐标",
                                              "影像横坐标", "影像纵坐标", "ΔX(像素)", "ΔY(像素)"};
    ASSERT_EQ(table.RowCount(), 5);
    ASSERT_EQ(table.ColumnCount(), 8);
    for (int c = 0; c < 8; ++c) EXPECT_EQ(Cell(0, c), headers[c]);
    EXPECT_EQ(table.columnWidths, (std::vector<int>{40, 60, 100, 100, 100, 100, 100, 101}));
    EXPECT_EQ(table.fixedRows, 1);
    EXPECT_EQ(table.fixedColumns, 2);
    EXPECT_EQ(Cell(1, kColPosition), "左上");
    EXPECT_EQ(Cell(4, kColPosition), "左下");
    EXPECT_EQ(Cell(1, kColGroundX), " 500000.0000");
    EXPECT_EQ(Cell(3, kColImageX), "1234.50");
    EXPECT_EQ(Cell(2, kColImageY), " -1.00");

    table.ShowCorners(false);
    EXPECT_EQ(Cell(0, kColGroundX), "经度");
    EXPECT_EQ(Cell(0, kColGroundY), "纬度");
    EXPECT_EQ(Cell(1, kColGroundX), "  114.300000");
    EXPECT_EQ(Cell(2, kColGroundY), "   29.000000");

    table.SetClientWidth(1000);  // resizing keeps the rule
    EXPECT_EQ(table.columnWidths[2], 150);
    EXPECT_EQ(table.columnWidths[7], 150);
}

TEST_F(Table, StoreEditAcceptsOnlyDigitsAndPointsAfterLeadingBlanks) {
    MakeLattice(3, 3);
    PointList();
    struct Case {
        const char* text;
        bool valid;
        double stored;
    } cases[] = {
        {"-5", false, 0}, {"12 5", false, 0}, {"12.5 ", false, 0}, {"1e5", false, 0}, {"abc", false, 0},
        {"   12.5", true, 12.5}, {"", true, 0.0}, {"501000", true, 501000.0}, {"1.5.7", true, 1.5}, {".", true, 0.0},
    };
    const int row = RowOf(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        points.gridGround[4].X = 777.0;
        points.gridImage[4].y = 55.5f;
        table.StoreEdit(row, kColGroundX, c.text);
        table.StoreEdit(row, kColImageY, c.text);
        if (c.valid) {
            EXPECT_EQ(points.gridGround[4].X, c.stored);
            EXPECT_EQ(points.gridImage[4].y, static_cast<float>(c.stored));
            EXPECT_EQ(Cell(row, kColGroundX), Format("%12.4f", c.stored));  // the stored value, not the typing
            EXPECT_EQ(Cell(row, kColImageY), Format("%6.2f", c.stored));
        } else {
            EXPECT_EQ(points.gridGround[4].X, 777.0);
            EXPECT_EQ(Cell(row, kColGroundX), "    777.0000");
            EXPECT_EQ(Cell(row, kColImageY), " 55.50");
        }
    }
    // Other columns store nothing and keep their text.
    const std::string residual = Cell(row, kColResidualX);
    table.StoreEdit(row, kColResidualX, "5");
    table.StoreEdit(row, kColNumber, "5");
    EXPECT_EQ(Cell(row, kColResidualX), residual);
    EXPECT_EQ(Cell(row, kColNumber), "4");

    // A free point is addressed by its number.
    AddFree(-1, -1, 5.f, 6.f);
    PointList();
    table.StoreEdit(RowOf(9), kColGroundY, "3400000.5");
    EXPECT_EQ(points.freeGround[0].Y, 3400000.5);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(Table, StoreEditInThePointListNeedsALattice) {
    AddFree(-1, -1, 5.f, 6.f);
    PointList();
    table.StoreEdit(1, kColGroundX, "500000");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请选择角点编辑"});
    EXPECT_EQ(points.freeGround[0].X, -1.0);
    EXPECT_EQ(Cell(1, kColGroundX), "     -1.0000");
}

TEST_F(Table, GeographicCornerEditsKeepThePartnersEqual) {
    table.SetCoordinateMode(0);
    table.ShowCorners(false);
    struct Case {
        int row, column;
        int partner;  // corner that follows
        bool longitude;
    } cases[] = {{1, kColGroundX, 3, true}, {4, kColGroundX, 0, true}, {2, kColGroundX, 2, true},
                 {1, kColGroundY, 1, false}, {3, kColGroundY, 3, false}};
    double v = 114.3;
    for (const Case& c : cases) {
        const std::string text = Format("%.1f", v);
        table.StoreEdit(c.row, c.column, text);
        const double* values = c.longitude ? points.cornerLongitude : points.cornerLatitude;
        EXPECT_EQ(values[c.row - 1], v);
        EXPECT_EQ(values[c.partner], v);
        EXPECT_EQ(Cell(c.row, c.column), Format("%12.6lf", v));
        EXPECT_EQ(Cell(c.partner + 1, c.column), Format("%12.6lf", v));
        v += 1;
    }
    EXPECT_EQ(points.cornerGround[0].X, -1.0);  // the plane values stay

    // Plane form: ground values, no partner.
    table.SetCoordinateMode(1);
    table.ShowCorners(true);
    table.StoreEdit(1, kColGroundX, "500000");
    table.StoreEdit(1, kColImageY, "12.25");
    EXPECT_EQ(points.cornerGround[0].X, 500000.0);
    EXPECT_EQ(points.cornerGround[3].X, -1.0);
    EXPECT_EQ(points.cornerImage[0].y, 12.25f);
    table.StoreEdit(1, kColGroundY, "-3");
    EXPECT_EQ(Cell(1, kColGroundY), "     -1.0000");
}

TEST_F(Table, ArrowKeysZAndXWalkTheLattice) {
    MakeLattice(4, 3);
    points.gridImage[5] = {-1.f, -1.f};  // (1,1) not listed
    AddFree(-1, -1, 5.f, 6.f);
    PointList();
    auto selected = [&] { return std::stoi(Cell(table.selectedPoint + 1, kColNumber)); };
    auto selectNumber = [&](int n) { table.SelectPoint(n); ASSERT_EQ(selected(), n); };

    selectNumber(1);
    table.MoveSelection(1);  // up from the first point of column 1: stays
    EXPECT_EQ(selected(), 1);
    table.MoveSelection(3);  // down: (1,1) is not listed, so (2,1)
    EXPECT_EQ(selected(), 9);
    table.MoveSelection(3);  // below the lattice comes a free point: stays
    EXPECT_EQ(selected(), 9);
    table.MoveSelection(1);
    EXPECT_EQ(selected(), 1);
    table.MoveSelection(0);
    EXPECT_EQ(selected(), 0);
    table.MoveSelection(0);  // not above the first data row
    EXPECT_EQ(selected(), 0);
    selectNumber(12);
    table.MoveSelection(2);  // not below the last row
    EXPECT_EQ(selected(), 12);
    table.MoveSelection(1);  // a free point has no lattice column
    EXPECT_EQ(selected(), 12);

    selectNumber(6);
    table.JumpInRow();  // first of row 1 (index 5 is missing)
    EXPECT_EQ(selected(), 4);
    table.JumpInRow();
    EXPECT_EQ(selected(), 7);
    table.JumpInColumn();  // column 3 from the top
    EXPECT_EQ(selected(), 3);
    table.JumpInColumn();
    EXPECT_EQ(selected(), 11);

    selectNumber(6);
    const GridLineEnds row = table.GetRowEnds();
    EXPECT_EQ(row.index, 1);
    EXPECT_EQ(row.x1, 100.0);
    EXPECT_EQ(row.y1, 220.0);
    EXPECT_EQ(row.x2, 550.0);
    const GridLineEnds column = table.GetColumnEnds();
    EXPECT_EQ(column.index, 2);
    EXPECT_EQ(column.y1, 100.0);
    EXPECT_EQ(column.y2, 340.0);

    table.SetCornerEditing(true);  // none of this works in corner editing
    EXPECT_EQ(table.GetRowEnds().index, -1);
    table.MoveSelection(2);
    EXPECT_EQ(selected(), 6);
}

TEST_F(Table, SelectingARowCentresTheViewAndFeedsTheMagnifier) {
    table.ShowCorners(true);
    points.cornerImage[1] = {700.4f, 99.6f};
    table.ShowCorners(true);
    struct Case {
        int row;
        int x, y;
    } cases[] = {{1, 200, 200}, {2, 700, 100}, {3, 1000, 800}, {4, 200, 800}};
    for (const Case& c : cases) {
        table.SelectRow(c.row);
        EXPECT_EQ(table.selectedPoint, c.row - 1);
        EXPECT_EQ(view.highlightPoint, c.row - 1);
        EXPECT_EQ(view.centreX, c.x);
        EXPECT_EQ(view.centreY, c.y);
        EXPECT_EQ(view.magnifierX, c.x);
        EXPECT_EQ(view.magnifierY, c.y);
    }
    view.globalView = true;
    table.SelectRow(1);
    EXPECT_EQ(view.centreX, 200);  // not scrolled again
    EXPECT_EQ(view.centreY, 800);
    EXPECT_EQ(view.magnifierY, 200);

    // Without a scan only the selection moves.
    doc.sourceImage.reset();
    test::RecordingObserver seen(app.Events());
    table.StepSelection(1);  // needs a scan
    EXPECT_EQ(table.selectedPoint, 0);
    table.SelectRow(3);
    EXPECT_EQ(table.selectedPoint, 2);
    EXPECT_TRUE(seen.magnifierFeeds.empty());
}

TEST_F(Table, ResidualsByMethod) {
    MakeLattice(4, 3);
    points.gridImage[6] = {400.5f, 218.f};  // measured off the affine position (400, 220)
    PointList();
    const int row6 = RowOf(6);

    // The grid facets pass through every point; their points are judged
    // against the bilinear model through all points, as the polynomial's are.
    app.Params().rectificationMethod = RectificationMethod::Grid;
    table.ComputeResiduals();
    std::vector<std::string> facets;
    for (int r = 1; r < table.RowCount(); ++r) facets.push_back(Cell(r, kColResidualX) + Cell(r, kColResidualY));
    EXPECT_NE(Cell(row6, kColResidualX), " 0.000000");

    app.Params().rectificationMethod = RectificationMethod::Affine;  // through the four corners
    table.ComputeResiduals();
    // 2.06 px is 1.37 mm at 1:10 000 (150 px a kilometre): over 0.3 mm, marked.
    EXPECT_EQ(Cell(row6, kColResidualX), "-0.500000 !");
    EXPECT_EQ(Cell(row6, kColResidualY), " 2.000000 !");
    EXPECT_EQ(Cell(RowOf(5), kColResidualX), " 0.000000");

    app.Params().rectificationMethod = RectificationMethod::Polynomial;  // through all points
    table.ComputeResiduals();
    EXPECT_NE(Cell(RowOf(5), kColResidualX), " 0.000000");
    for (int r = 1; r < table.RowCount(); ++r)
        EXPECT_EQ(Cell(r, kColResidualX) + Cell(r, kColResidualY), facets[r - 1]) << r;

    // A method without residuals says so and leaves the columns as they were.
    const std::string kept = Cell(row6, kColResidualX);
    app.Params().rectificationMethod = RectificationMethod::Projective;
    table.ComputeResiduals();
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请选择纠正方法"});
    EXPECT_EQ(Cell(row6, kColResidualX), kept);

    // Degenerate corners: the fit's message, then the table's.
    ui.messages.clear();
    for (auto& c : points.cornerGround) c = {500000, 3400000};
    app.Params().rectificationMethod = RectificationMethod::Affine;
    table.ComputeResiduals();
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"给定控制点不对", "选择控制点错!"}));
}

// Under the grid method every edit brings each row's residual against the
// bilinear model through all points, as the report's assessment has it; a
// residual over 0.3 mm at map scale is marked, and the mark goes with the error.
TEST_F(Table, ResidualsFollowEveryEditAndMarkOutliers) {
    MakeLattice(4, 3);
    app.Params().rectificationMethod = RectificationMethod::Grid;
    PointList();
    const int row6 = RowOf(6);
    auto near0 = [&](int row) { return std::fabs(std::strtod(Cell(row, kColResidualX).c_str(), nullptr)) < 1e-5; };
    EXPECT_FALSE(Cell(row6, kColResidualX).empty());  // shown without asking
    EXPECT_TRUE(near0(row6));
    EXPECT_FALSE(table.IsRowOverTolerance(row6));

    table.SelectPoint(6);
    view.mouseMode = MouseMode::Pick;
    app.Params().lockControlPoints = false;
    view.OnLeftButtonDown(425, 220);  // 25 px off in x
    const Assessment a = Assess(points, RectificationMethod::Grid, app.GetMapPanel()->sheet.scaleDenominator);
    ASSERT_TRUE(a.ok);
    for (int r = 1; r < table.RowCount(); ++r) {
        const int n = table.RowPointNumber(r);
        const auto d = a.ResidualPx(n);
        ASSERT_TRUE(d) << n;
        const std::string mark = table.IsRowOverTolerance(r) ? " !" : "";
        EXPECT_EQ(Cell(r, kColResidualX), Format("%9.6lf", d->x) + mark) << n;
        EXPECT_EQ(Cell(r, kColResidualY), Format("%9.6lf", d->y) + mark) << n;
    }
    EXPECT_TRUE(table.IsRowOverTolerance(row6));
    EXPECT_GT(table.RowResidualMm(row6), 0.3);
    EXPECT_NE(Cell(row6, kColResidualX).find('!'), std::string::npos);

    // Undone: the point is back on the model and nothing is marked.
    ASSERT_TRUE(UndoPointEdit(app));
    for (int r = 1; r < table.RowCount(); ++r) {
        EXPECT_TRUE(near0(r)) << r;
        EXPECT_FALSE(table.IsRowOverTolerance(r)) << r;
    }
}

// A node whose line was not found stands at its prediction with "?": N
// reaches it, a click in the magnifier places it as that lattice node.
TEST_F(Table, PredictedNodesAreOfferedAndPlacedAsTheirNode) {
    MakeLattice(4, 3);
    points.gridStatus.assign(12, PointStatus::Measured);
    points.gridStatus[5] = points.gridStatus[9] = PointStatus::Predicted;
    PointList();
    EXPECT_EQ(Cell(RowOf(5), kColPosition), "( 1, 1)?");
    EXPECT_EQ(Cell(RowOf(9), kColPosition), "( 2, 1)?");
    EXPECT_EQ(points.CountToReview(), 2);
    EXPECT_TRUE(GetCommandState(app, ID_NEXT_DOUBTFUL).enabled);

    ASSERT_TRUE(table.SelectNextDoubtful());
    EXPECT_EQ(table.RowPointNumber(table.selectedPoint + 1), 5);
    app.Params().lockControlPoints = false;
    doc.magnifier.picture.SetZoom(1.0f);
    view.FeedMagnifierAt(points.gridImage[5].x, points.gridImage[5].y);
    // One click 3 px right of the middle of the picture.
    const MagnifierPicture& pic = doc.magnifier.picture;
    doc.magnifier.OnClick(static_cast<float>(pic.CrossHairX() + 3), static_cast<float>(pic.CrossHairY()));
    EXPECT_EQ(points.gridImage[5].x, 253.0f);
    EXPECT_EQ(points.GridStatus(5), PointStatus::None);
    EXPECT_EQ(Cell(RowOf(5), kColPosition), "( 1, 1)");
    EXPECT_EQ(points.FreeCount(), 0);  // the node itself, not a new point
    EXPECT_EQ(points.CountToReview(), 1);
    ASSERT_TRUE(table.SelectNextDoubtful());
    EXPECT_EQ(table.RowPointNumber(table.selectedPoint + 1), 9);
}

// A corner corrected in corner editing loses its "?".
TEST_F(Table, ACorrectedCornerLosesItsMark) {
    MakeLattice(2, 2);
    points.cornerStatus[0] = PointStatus::Doubtful;
    table.ShowCorners(true);
    EXPECT_EQ(Cell(1, kColPosition), "左上?");
    table.SelectPoint(0);
    view.mouseMode = MouseMode::Pick;
    app.Params().lockControlPoints = false;
    view.OnLeftButtonDown(104, 102);
    EXPECT_EQ(points.cornerStatus[0], PointStatus::None);
    EXPECT_EQ(Cell(1, kColPosition), "左上");
}

TEST_F(Table, ResidualsWithoutALatticeUseTheCorners) {
    MakeLattice(2, 2);
    points.DropLattice();
    points.cornerImage[2].x += 3;
    AddFree(1, 2, 3.f, 4.f);
    table.ShowCorners(true);
    app.Params().rectificationMethod = RectificationMethod::Affine;
    table.ComputeResiduals();
    for (int r = 1; r <= 4; ++r) EXPECT_NE(Cell(r, kColResidualX), "") << r;
    std::vector<double> dx, dy;
    table.ResidualColumns(dx, dy);
    ASSERT_EQ(dx.size(), 4u);
    EXPECT_NEAR(dx[0] + dx[1] + dx[2] + dx[3], 0.0, 1e-5);  // least squares: residuals sum to zero
    EXPECT_NEAR(dx[2], -0.75, 1e-5);  // a quarter of the 3 px error stays at the moved corner
}

TEST_F(Table, PickingMovesTheSelectedPoint) {
    MakeLattice(3, 3);
    AddFree(-1, -1, 5.f, 6.f);
    PointList();
    table.SelectPoint(4);  // image (250, 220)
    ui.yesNoAnswers = {false};
    table.PickPoint(300, 220);  // 50 px away: asks, No
    EXPECT_EQ(ui.messages, std::vector<std::string>{"移动距离太远，要移这一点吗(Yes/No?)"});
    EXPECT_EQ(points.gridImage[4].x, 250.f);
    table.PickPoint(270, 250);  // within 30 px
    EXPECT_EQ(points.gridImage[4].x, 270.f);
    EXPECT_EQ(Cell(RowOf(4), kColImageX), "  270.00");
    EXPECT_EQ(ui.messages.size(), 1u);

    table.SelectPoint(9);  // free points are not picked
    table.PickPoint(1, 1);
    EXPECT_EQ(points.freeImage[0].x, 5.f);
    table.SetSelectedImage(7.5f, 8.25f);  // the magnifier places any point
    EXPECT_EQ(points.freeImage[0].x, 7.5f);
    EXPECT_EQ(Cell(RowOf(9), kColImageY), "    8.25");

    // Corner editing: the first placed corner estimates the others, which show too.
    points.ResetCornerPositions();
    points.cornerGround[0] = {500000, 3400000};
    points.cornerGround[1] = {505000, 3400000};
    points.cornerGround[2] = {505000, 3395000};
    points.cornerGround[3] = {500000, 3395000};
    app.GetMapPanel()->sheet.scaleDenominator = 10000;
    app.GetMapPanel()->sheet.scanDpi = 300;
    table.SetCornerEditing(true);
    table.ShowCorners(true);
    table.SelectRow(4);
    table.PickPoint(1000, 7000);
    EXPECT_EQ(Cell(4, kColImageX), " 1000.00");
    EXPECT_EQ(Cell(2, kColImageX), "6905.51");
    EXPECT_EQ(Cell(1, kColImageY), "1094.49");
    table.SelectRow(1);
    table.SetSelectedImage(11.f, 12.f);
    EXPECT_EQ(points.cornerImage[0].x, 11.f);
    EXPECT_EQ(points.gridImage[0].x, 100.f);  // corner 0 is not lattice point 0
}

TEST_F(Table, QuerySelectsTheLastNearPointOfThePointList) {
    MakeLattice(3, 3);
    AddFree(-1, -1, 120.f, 110.f);
    PointList();
    points.cornerImage[0] = {400.f, 400.f};  // corners are not in the point list
    table.QueryPoint(110, 105);
    EXPECT_EQ(Cell(table.selectedPoint + 1, kColNumber), "9");
    table.QueryPoint(400, 400);
    EXPECT_EQ(Cell(table.selectedPoint + 1, kColNumber), "9");
    table.QueryPoint(255, 225);
    EXPECT_EQ(Cell(table.selectedPoint + 1, kColNumber), "4");
}

TEST_F(Table, DeletingPoints) {
    MakeLattice(3, 3);
    AddFree(1, 1, 5.f, 6.f);
    AddFree(2, 2, 7.f, 8.f);
    AddFree(3, 3, 9.f, 10.f);
    PointList();
    table.SelectPoint(10);  // the second free point
    table.DeleteSelectedPoint();
    ASSERT_EQ(points.FreeCount(), 2);
    ASSERT_EQ(table.RowCount(), 12);
    // The third free point is now number 10, and the table says so.
    EXPECT_EQ(Cell(11, kColNumber), "10");
    EXPECT_EQ(Cell(11, kColPosition), "10");
    table.StoreEdit(11, kColGroundX, "33");
    EXPECT_EQ(points.freeGround[1].X, 33.0);
    EXPECT_EQ(points.freeGround[0].X, 1.0);

    table.SelectPoint(4);
    table.DeleteSelectedPoint();
    EXPECT_EQ(points.gridValidCount, 8);
    EXPECT_EQ(RowOf(4), -1);
    EXPECT_EQ(points.gridImage[4].x, -1.f);

    ui.okCancelAnswers = {false, true};
    table.DeleteAll();
    EXPECT_TRUE(points.HasLattice());
    table.DeleteAll();
    EXPECT_EQ(ui.log.back(), "okcancel:删除所有点:确定删除所有控制点？");
    EXPECT_FALSE(points.HasLattice());
    EXPECT_EQ(points.FreeCount(), 0);
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(points.cornerImage[0].x, 100.f);  // the corners stay
}

TEST_F(Table, CheckBoxes) {
    table.ToggleAddPoints();  // forced off in corner editing
    EXPECT_FALSE(table.addPoints);

    table.ToggleCornerEditing();  // off, nothing to list: header row only
    EXPECT_FALSE(table.editCorners);
    EXPECT_EQ(table.RowCount(), 1);
    EXPECT_EQ(Cell(0, kColGroundX), "地面横坐标");

    app.Params().lockControlPoints = true;
    table.ToggleAddPoints();
    EXPECT_TRUE(table.addPoints);
    EXPECT_EQ(view.mouseMode, MouseMode::AddPoint);
    EXPECT_FALSE(app.Params().lockControlPoints);
    table.ToggleAddPoints();
    EXPECT_EQ(view.mouseMode, MouseMode::Idle);

    MakeLattice(3, 3);
    table.ToggleCornerEditing();
    EXPECT_EQ(table.RowCount(), 5);
    table.ToggleCornerEditing();
    EXPECT_EQ(table.RowCount(), 10);
    EXPECT_EQ(table.selectedPoint, -1);
}

TEST_F(Table, SaveAndLoadThroughTheTable) {
    const std::string path = testing::TempDir() + "/table_points.txt";
    MakeLattice(3, 3);
    AddFree(1, 2, 3.f, 4.f);
    table.ShowCorners(true);
    ui.files = {path};
    table.SavePoints();  // corner editing: nothing, not even a dialog
    table.LoadPoints();
    EXPECT_TRUE(ui.log.empty());

    PointList();
    table.SavePoints();
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].filter, "格网点坐标文件(*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(ui.fileRequests[0].defaultExtension, "txt");

    points.DeleteAllPoints(false);
    table.RebuildTable();
    ui.files = {path};
    table.LoadPoints();
    EXPECT_EQ(ui.fileRequests[1].filter, "控制点坐标文件(*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(points.gridColumns, 3);
    EXPECT_EQ(app.GetMapPanel()->params.gridColumns, 3);
    EXPECT_EQ(points.FreeCount(), 0);  // the free section is not read
    EXPECT_EQ(table.RowCount(), 10);
    EXPECT_TRUE(ui.messages.empty());

    // A broken file loads what matched and says so.
    std::ofstream(path, std::ios::binary) << "0\r\n" << FormatPointFile(points).substr(0, 0)
                                          << "\xd7\xd4\xd3\xc9\xbf\xd8\xd6\xc6\xb5\xe3\xca\xfd=   2\r\nhdr\r\n"
                                          << "   0    1.00    2.00        3.0000        4.0000\r\n   1  x\r\n";
    ui.files = {path};
    table.LoadPoints();
    EXPECT_FALSE(points.HasLattice());
    EXPECT_EQ(points.FreeCount(), 1);
    EXPECT_EQ(table.RowCount(), 2);
    ASSERT_EQ(ui.messages.size(), 1u);

    ui.files = {testing::TempDir() + "/no_such_points.txt"};
    table.LoadPoints();
    EXPECT_EQ(points.FreeCount(), 1);
    EXPECT_EQ(ui.messages.size(), 2u);
}

} // namespace
} // namespace velmora
