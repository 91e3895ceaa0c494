// The map-parameter panel's actions driven through the application.
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "mapsheet/MapChecks.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace velmora::test {
namespace {

// A 1:50 000 description at 300 dpi: 4.2333 m per pixel, 236 pixels per kilometre.
constexpr double kPixel = 4.2333;
// The frame in plane metres: 5000 m wide and 5500 m tall, which is about 1181 by 1299 pixels at
// kPixel.
constexpr double kWest = 500500, kEast = 505500, kSouth = 3399200, kNorth = 3404700;

// Ground to scan pixels with the frame's north-west corner at pixel (100, 100) and y growing
// southward; kEast maps to about 1281.1 and kSouth to about 1399.2.
double ImageX(double X) { return (X - kWest) / kPixel + 100; }
double ImageY(double Y) { return (kNorth - Y) / kPixel + 100; }

// The inner frame and the kilometre lines, 3 pixels wide; the line of
// northing 3402000 lies `shift` pixels below where the corners put it.
std::unique_ptr<Image> SheetScan(int shift) {
    auto scan = std::make_unique<Image>();
    // 1400 × 1500 holds the frame out to about pixel (1281, 1399) plus the line's half-width and
    // one more pixel of overshoot.
    scan->Create(1400, 1500, 8);
    // A light background of 225 with lines of 30 gives the dark-on-light drawing that extraction
    // looks for.
    for (int y = 0; y < 1500; ++y) std::memset(scan->Row(y), 225, 1400);
    const int left = 100, right = static_cast<int>(std::lround(ImageX(kEast)));
    const int top = 100, bottom = static_cast<int>(std::lround(ImageY(kSouth)));
    auto vertical = [&](int x) {
        // Each frame or kilometre line runs one pixel beyond the frame on both ends, so the
        // frame's corners are closed.
        for (int y = top - 1; y <= bottom + 1; ++y)
            for (int k = -1; k <= 1; ++k) scan->Row(y)[x + k] = 30;
    };
    auto horizontal = [&](int y) {
        for (int x = left - 1; x <= right + 1; ++x)
            for (int k = -1; k <= 1; ++k) scan->Row(y + k)[x] = 30;
    };
    vertical(left), vertical(right), horizontal(top), horizontal(bottom);
    // Eastings 501000..505000 and northings 3400000..3404000 all lie inside the frame, giving five
    // inner lines each way.
    for (int e = 501000; e <= 505000; e += 1000) vertical(static_cast<int>(std::lround(ImageX(e))));
    for (int n = 3400000; n <= 3404000; n += 1000)
        horizontal(static_cast<int>(std::lround(ImageY(n))) + (n == 3402000 ? shift : 0));
    return scan;
}

struct PanelFixture {
    ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();
    PointTable& table = *app.GetPointTableView();

    explicit PanelFixture(int shift = 0) {
        doc.sourceImage = SheetScan(shift);
        panel.sheet.scanDpi = 300;
        panel.sheet.scaleDenominator = 50000;
        panel.sheet.gridSpacing = 1000;
        panel.sheet.datum = Datum::Xian1980;
        panel.cornerUnits = CornerUnits::Plane;
        // Both the panel and the document are marked non-standard so that the corners are read as
        // plane coordinates.
        panel.sheet.standardSheet = doc.standardSheet = false;  // corners typed in plane metres
        const double X[4] = {kWest, kEast, kEast, kWest}, Y[4] = {kNorth, kNorth, kSouth, kSouth};
        for (int i = 0; i < 4; ++i) {
            doc.points.cornerGround[i] = {X[i], Y[i]};
            // The image corners sit exactly where ImageX and ImageY put them, so the prediction
            // and the drawing agree everywhere except on the shifted line.
            doc.points.cornerImage[i] = {static_cast<float>(ImageX(X[i])), static_cast<float>(ImageY(Y[i]))};
        }
    }
    const ImagePoint& Grid(int row, int column) {
        // gridImage is row-major with gridColumns points per row.
        return doc.points.gridImage[static_cast<size_t>(row * doc.points.gridColumns + column)];
    }
};

TEST(ProjectInitialGrid, ListsThePredictedLattice) {
    PanelFixture f;
    f.panel.ProjectInitialGrid();
    EXPECT_TRUE(f.ui.messages.empty());
    // Seven columns are the two frame edges plus the five kilometre lines.
    ASSERT_EQ(f.doc.points.gridColumns, 7);
    EXPECT_EQ(f.panel.params.gridColumns, 7);
    EXPECT_EQ(f.panel.params.gridRows, 7);
    EXPECT_EQ(f.doc.points.gridValidCount, 49);
    EXPECT_FALSE(f.table.editCorners);
    EXPECT_EQ(f.table.RowCount(), 50);
    // rowFirst[1] is 7: the second row starts after the first row's seven points.
    EXPECT_EQ(f.doc.points.rowFirst[1], 7);
    EXPECT_NEAR(f.Grid(3, 3).y, ImageY(3402000), 1e-3);  // the prediction, not the drawn line
}

TEST(ProjectInitialGrid, BadCornersLeaveTheTableInCornerEditing) {
    PanelFixture f;
    f.panel.sheet.gridSpacing = 3000;  // more than half the sheet
    f.table.editCorners = false;
    f.panel.ProjectInitialGrid();
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0], kCornerOrderMessage);
    EXPECT_TRUE(f.table.editCorners);
    EXPECT_FALSE(f.doc.points.HasLattice());
}

TEST(ExtractGrid, LocatesEveryIntersectionOnTheDrawnLines) {
    // One line a pixel off its prediction: within what the sheet's smooth
    // transform allows, so it is measured where it is drawn.
    PanelFixture f(1);
    f.panel.ExtractGrid();
    EXPECT_TRUE(f.ui.messages.empty());
    ASSERT_EQ(f.doc.points.gridRows, 7);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            // The four frame corners are skipped here and checked against cornerImage below.
            if ((r == 0 || r == 6) && (c == 0 || c == 6)) continue;
            // Edge columns and rows use the frame's coordinates and inner ones the kilometre
            // lines; for example c = 1 gives 501000 and r = 3 gives 3402000, the line drawn one
            // pixel low.
            const double X = c == 0 ? kWest : c == 6 ? kEast : 500000 + 1000 * c;
            const double Y = r == 0 ? kNorth : r == 6 ? kSouth : 3405000 - 1000 * r;
            const double expectedY = std::lround(ImageY(Y)) + (Y == 3402000 ? 1 : 0);
            EXPECT_NEAR(f.Grid(r, c).x, std::lround(ImageX(X)), 0.6) << r << "," << c;
            EXPECT_NEAR(f.Grid(r, c).y, expectedY, 0.6) << r << "," << c;
        }
    // A lattice corner takes the corner image position exactly.
    EXPECT_EQ(f.Grid(0, 0).x, f.doc.points.cornerImage[0].x);
    EXPECT_EQ(f.Grid(6, 6).y, f.doc.points.cornerImage[2].y);
}

TEST(ExtractGrid, ALineFarFromTheSmoothTransformIsDoubtfulAndSaid) {
    // A 3-pixel shift is more than extraction accepts: row 3's five inner points become Doubtful
    // and a message is shown, while row 2 stays Measured.
    PanelFixture f(3);
    f.panel.ExtractGrid();
    ASSERT_EQ(f.doc.points.gridRows, 7);
    EXPECT_FALSE(f.ui.messages.empty());
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(f.doc.points.GridStatus(3 * 7 + c), PointStatus::Doubtful) << c;
        EXPECT_EQ(f.doc.points.GridStatus(2 * 7 + c), PointStatus::Measured) << c;
    }
}

TEST(RefineGridRow, MovesTheInnerPointsOntoTheLine) {
    // The row's line lies 2 pixels below the prediction; the ends passed are
    // on the line, as the table lists them after a measurement.
    PanelFixture f(2);
    f.panel.ProjectInitialGrid();
    const ImagePoint first = f.Grid(3, 0), last = f.Grid(3, 6);
    f.panel.params.gridColumns = f.panel.params.gridRows = 2;  // stale: the set's lattice counts
    // The ends are passed 2 pixels below their projections, on the drawn line; row 3 is northing
    // 3402000, the shifted one.
    f.panel.RefineGridRow(first.x, first.y + 2, last.x, last.y + 2, 3);
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(f.Grid(3, 0).y, first.y);  // the end segments never move points
    EXPECT_EQ(f.Grid(3, 6).y, last.y);
    for (int c = 1; c <= 5; ++c) EXPECT_NEAR(f.Grid(3, c).y, std::lround(ImageY(3402000)) + 2, 0.6) << c;
    EXPECT_FALSE(f.table.editCorners);

    // A row index beyond the lattice does nothing.
    const ImagePoint before = f.Grid(6, 3);
    // In a 7-row lattice, row 7 is one past the last.
    f.panel.RefineGridRow(first.x, first.y, last.x, last.y, 7);
    EXPECT_EQ(f.Grid(6, 3).y, before.y);
}

TEST(ExtractCorners, NeedsTheBinarisedImageInInteractiveMode) {
    PanelFixture f;
    // No binary image has been made, so the extraction returns quietly and the wait cursor must
    // end balanced at depth 0.
    f.app.Params().setInteractiveBinarization(true);
    f.panel.ExtractCorners();
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(f.doc.points.cornerImage[0].x, 100.0f);
    EXPECT_EQ(f.ui.waitCursorDepth, 0);
}

TEST(ExtractCorners, GraticuleCornersOutsideTheCountryStopEverything) {
    PanelFixture f;
    f.panel.cornerUnits = CornerUnits::Graticule;
    f.panel.sheet.centralMeridian = 117;
    // Latitudes 60 and 59.5 are out of range; the message names point 0, the panel keeps graticule
    // units and corner 0 stays at its typed pixel.
    for (int i = 0; i < 4; ++i) {
        f.doc.points.cornerLongitude[i] = 117.3;
        f.doc.points.cornerLatitude[i] = i < 2 ? 60.0 : 59.5;
    }
    f.panel.ExtractCorners();
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0], "第0点输入的纬度超出国界!");
    EXPECT_EQ(f.panel.cornerUnits, CornerUnits::Graticule);
    EXPECT_EQ(f.doc.points.cornerImage[0].x, 100.0f);
}

TEST(ExtractCorners, DropsTheLatticeAndShowsTheCorners) {
    PanelFixture f;
    f.panel.ProjectInitialGrid();
    f.panel.ExtractCorners();
    EXPECT_FALSE(f.doc.points.HasLattice());
    // Without a lattice the panel's counts fall back to 2 × 2, the four corners.
    EXPECT_EQ(f.panel.params.gridColumns, 2);
    EXPECT_EQ(f.panel.params.gridRows, 2);
    EXPECT_TRUE(f.table.editCorners);
    EXPECT_EQ(f.ui.waitCursorDepth, 0);
    EXPECT_NE(f.doc.points.cornerImage[0].x, 100.0f);  // measured, not the typed position
}

TEST(StartRectify, StopsAtTheParameterCheck) {
    PanelFixture f;
    // A dpi of 0 is caught by the parameter check before any dialog opens.
    f.panel.sheet.scanDpi = 0;
    f.panel.StartRectify();
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0], "影像分辨率参数错！");
    EXPECT_TRUE(f.ui.dialogs.empty());
}

} // namespace
} // namespace velmora::test
