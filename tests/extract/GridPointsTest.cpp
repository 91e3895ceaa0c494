// Grid-point location, row refinement, sheet corners and grid generation.
#include "extract/GridGeneration.h"
#include "extract/GridLineDetector.h"
#include "mapsheet/GaussProjection.h"
#include "Said.h"
#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velmora::test {
namespace {

// Light paper with dark 3-pixel grid lines at x = 100, 400, 700 and y = 100, 350, 600.
Image GridScan() {
    Image scan;
    scan.Create(800, 700, 8);
    for (int y = 0; y < 700; ++y) {
        uint8_t* row = scan.Row(y);
        for (int x = 0; x < 800; ++x) {
            const bool line = std::abs(x - 100) <= 1 || std::abs(x - 400) <= 1 || std::abs(x - 700) <= 1 ||
                              std::abs(y - 100) <= 1 || std::abs(y - 350) <= 1 || std::abs(y - 600) <= 1;
            row[x] = line ? 30 : 225;
        }
    }
    return scan;
}

MapParams GridParams() {
    MapParams p;
    p.gridSpacingPixels = 300;
    p.gridSpacing = 1000;
    p.gridColumns = 3;
    p.gridRows = 3;
    return p;
}

// A 3 x 3 lattice whose expected positions are a few pixels off the lines.
GridLattice ExpectedLattice() {
    GridLattice g;
    g.columns = g.rows = 3;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g.image.push_back({100.0f + 300 * c + 3.0f, 100.0f + 250 * r - 4.0f});
    g.rowFirst = {0, 3, 6};
    g.rowLast = {2, 5, 8};
    g.columnFirst = {0, 1, 2};
    g.columnLast = {6, 7, 8};
    g.rowSearchHeight = g.columnSearchWidth = 10;
    return g;
}

TEST(LocateGridPoints, MeasuresIntersectionsAndKeepsCorners) {
    ProgressRecorder progress;
    Diagnostics said;
    const Image scan = GridScan();
    GridLattice lattice = ExpectedLattice();
    lattice.image[4].x = -1.0f;  // no expected position, although its lines are found
    const ImagePoint corners[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    LocateGridPoints(MeasuredScan{&scan, 0, nullptr}, GridParams(), lattice, corners, &said, &progress);

    EXPECT_TRUE(Texts(said).empty());
    EXPECT_EQ(progress.captions.front(), "精确定位格网点...");
    EXPECT_NEAR(lattice.image[5].x, 700, 0.5);
    EXPECT_NEAR(lattice.image[5].y, 350, 0.5);
    EXPECT_NEAR(lattice.image[1].x, 400, 0.5);
    EXPECT_NEAR(lattice.image[1].y, 100, 0.5);
    EXPECT_NEAR(lattice.image[3].x, 100, 0.5);
    EXPECT_NEAR(lattice.image[3].y, 350, 0.5);
    EXPECT_EQ(lattice.image[4].x, -1.0f);
    EXPECT_EQ(lattice.image[4].y, -1.0f);
    EXPECT_EQ(lattice.image[0].x, 1.0f);
    EXPECT_EQ(lattice.image[2].y, 4.0f);
    EXPECT_EQ(lattice.image[8].x, 5.0f);
    EXPECT_EQ(lattice.image[6].y, 8.0f);
}

TEST(LocateGridPoints, RowWithoutListedPointsEndsUnset) {
    const Image scan = GridScan();
    GridLattice lattice = ExpectedLattice();
    lattice.rowFirst[1] = lattice.rowLast[1] = -1;
    const ImagePoint corners[4] = {};
    LocateGridPoints(MeasuredScan{&scan, 0, nullptr}, GridParams(), lattice, corners);
    for (int k = 3; k < 6; ++k) {
        EXPECT_EQ(lattice.image[static_cast<size_t>(k)].x, -1.0f) << k;
        EXPECT_EQ(lattice.image[static_cast<size_t>(k)].y, -1.0f) << k;
    }
    EXPECT_NEAR(lattice.image[7].y, 600, 0.5);
}

// The bottom line erased; in the second case a bar stands 30 px below where
// the line should be (a frame's bar beside a coarse scan's faint line): a line
// found that far from its place is not taken for it.
TEST(LocateGridPoints, MissingLineIsReportedAndKeepsItsExpectedPosition) {
    for (const bool bar : {false, true}) {
        Diagnostics said;
        Image scan = GridScan();
        for (int y = 590; y < 610; ++y)  // erase the bottom line
            for (int x = 0; x < 800; ++x)
                if (std::abs(x - 100) > 1 && std::abs(x - 400) > 1 && std::abs(x - 700) > 1) scan.Row(y)[x] = 225;
        if (bar)
            for (int y = 628; y < 632; ++y) std::fill(scan.Row(y), scan.Row(y) + 800, uint8_t{30});
        GridLattice lattice = ExpectedLattice();
        const ImagePoint corners[4] = {};
        LocateGridPoints(MeasuredScan{&scan, 0, nullptr}, GridParams(), lattice, corners, &said);
        ASSERT_EQ(said.size(), 1u) << bar;
        EXPECT_EQ(said[0].text, "第2行找不到格网线");
        EXPECT_EQ(said[0].code, DiagnosticCode::GridLineNotFound);
        EXPECT_EQ(said[0].points, (std::vector<int>{6, 7, 8}));
        EXPECT_EQ(lattice.status[7], PointStatus::Predicted) << bar;
        if (bar) {
            EXPECT_GT(std::fabs(lattice.image[7].y - 630), 20);
        } else {
            EXPECT_NEAR(lattice.image[7].y, 596, 1.0);
            EXPECT_NEAR(lattice.image[7].x, 400, 0.5);
        }
    }
}

TEST(RefineGridLine, MovesOnlyTheInnerPoints) {
    Diagnostics said;
    const Image scan = GridScan();
    std::vector<ImagePoint> grid = ExpectedLattice().image;
    grid[3] = {100, 352};
    grid[4] = {400, 356};
    grid[5] = {700, 349};
    RefineGridLine(MeasuredScan{&scan, 0, nullptr}, GridParams(), grid, true, 1, 100, 352, 700, 349, &said);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(grid[3].y, 352.0f);
    EXPECT_EQ(grid[5].y, 349.0f);
    EXPECT_EQ(grid[4].x, 400.0f);
    EXPECT_NEAR(grid[4].y, 350, 0.6);

    std::vector<ImagePoint> column = ExpectedLattice().image;
    column[1] = {402, 100};
    column[4] = {397, 350};
    column[7] = {401, 600};
    RefineGridLine(MeasuredScan{&scan, 0, nullptr}, GridParams(), column, false, 1, 402, 100, 401, 600);
    EXPECT_NEAR(column[4].x, 400, 0.6);
    EXPECT_EQ(column[4].y, 350.0f);
    EXPECT_EQ(column[7].x, 401.0f);

    // Shorter than one grid spacing: nothing happens.
    std::vector<ImagePoint> shortRow = grid;
    shortRow[4].y = 356;
    RefineGridLine(MeasuredScan{&scan, 0, nullptr}, GridParams(), shortRow, true, 1, 100, 352, 399, 349);
    EXPECT_EQ(shortRow[4].y, 356.0f);
}

TEST(ExtractSheetCorners, BlankScanGivesTheExpectedFrame) {
    // 8000 x 6000: F = 1000, bottom strip from y = 4992, right strip from x = 6992;
    // with no bar anywhere every edge falls on its expected row.
    Diagnostics said;
    Image scan;
    scan.Create(8000, 6000, 1);  // index 0: paper
    MapParams params;
    params.gridSpacingPixels = 49;  // outer frame only
    const auto corners = ExtractSheetCorners(MeasuredScan{&scan, 1, nullptr}, params, &said);
    // 1-bit vertical strips end at XR = X0 + R - 1.
    EXPECT_NEAR(corners[0].x, 999 - 800, 1e-3);
    EXPECT_NEAR(corners[0].y, 333, 1e-3);
    EXPECT_NEAR(corners[2].x, 7991 - 333, 1e-3);
    EXPECT_NEAR(corners[2].y, 4992 + 666, 1e-3);
    // The stand-in is said: no frame line was found.
    EXPECT_EQ(said.size(), 4u);
    EXPECT_EQ(said.Count(DiagnosticCode::FrameLineNotFound), 4);

    Image sixteen;
    sixteen.Create(400, 300, 4);
    const auto none = ExtractSheetCorners(MeasuredScan{&sixteen, 0, nullptr}, params);
    for (const ImagePoint& p : none) {
        EXPECT_NEAR(p.x, -0.999, 1e-6);
        EXPECT_NEAR(p.y, -0.999, 1e-6);
    }
}

// Ground corners of a sheet and an unrotated image 1 pixel per metre.
ControlPointSet Corners(double west, double east, double south, double north) {
    ControlPointSet set;
    const double X[4] = {west, east, east, west}, Y[4] = {north, north, south, south};
    for (int i = 0; i < 4; ++i) {
        set.cornerGround[i] = {X[i], Y[i]};
        set.cornerImage[i] = {static_cast<float>(X[i] - west + 100), static_cast<float>(north - Y[i] + 100)};
    }
    return set;
}

MapParams GenerationParams() {
    MapParams p;
    p.gridSpacing = 1000;
    p.pixelSize = 0.8467;
    p.gridSpacingPixels = 1181;
    p.scaleDenominator = 10000;
    return p;
}

TEST(GenerateGrid, LaysTheKilometreLinesInsideTheSheet) {
    Image scan;
    scan.Create(8, 8, 8);
    MapParams params = GenerationParams();
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(500500, 505500, 3399200, 3404700),
                             false, false, lattice));
    EXPECT_EQ(params.gridColumns, 7);
    EXPECT_EQ(params.gridRows, 7);
    ASSERT_EQ(lattice.ground.size(), 49u);
    EXPECT_EQ(lattice.ground[7 + 1].X, 501000);
    EXPECT_EQ(lattice.ground[7 + 1].Y, 3404000);
    EXPECT_EQ(lattice.ground[5 * 7 + 5].X, 505000);
    EXPECT_EQ(lattice.ground[5 * 7 + 5].Y, 3400000);
    EXPECT_EQ(lattice.ground[3].Y, 3404700);  // top border point on the chord
    EXPECT_EQ(lattice.ground[3 * 7].X, 500500);
    EXPECT_EQ(lattice.ground[48].Id, 48);
    // Predicted image positions from the corners (1 pixel per metre here).
    EXPECT_NEAR(lattice.image[8].x, 600, 1e-3);
    EXPECT_NEAR(lattice.image[8].y, 800, 1e-3);
    EXPECT_EQ(lattice.rowFirst[1], 7);
    EXPECT_EQ(lattice.rowLast[1], 13);
    EXPECT_EQ(lattice.rowSearchHeight, 10);
    EXPECT_EQ(lattice.columnSearchWidth, 10);

    // A border on a grid line skips that line.
    ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(501000, 505500, 3399200, 3404700),
                             false, false, lattice));
    EXPECT_EQ(lattice.ground[lattice.columns + 1].X, 502000);
}

// A line nearer the frame than the detector can tell it from the frame is
// left out of the detector's ranges but stays listed, marked near the frame;
// one on or outside the frame is not listed.
TEST(GenerateGrid, KeepsPointsNearTheBorderOutOfTheDetectorsRanges) {
    Image scan;
    scan.Create(8, 8, 8);
    MapParams params = GenerationParams();
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(500995, 505500, 3399200, 3404700),
                             false, false, lattice));
    ASSERT_EQ(lattice.nearFrame.size(), lattice.ground.size());
    for (int r = 1; r < lattice.rows - 1; ++r) {
        const size_t k = static_cast<size_t>(r * lattice.columns + 1);
        EXPECT_EQ(lattice.ground[k].X, 501000) << r;
        EXPECT_EQ(lattice.nearFrame[k], 1) << r;
        EXPECT_EQ(lattice.nearFrame[k + 1], 0) << r;
    }
    // The border points of that column are not near points: they are dropped.
    EXPECT_EQ(lattice.ground[1].X, -1.0);
    EXPECT_EQ(lattice.columnFirst[1], -1);
    EXPECT_EQ(lattice.rowFirst[1], lattice.columns);      // the left border point
    EXPECT_EQ(lattice.ground[static_cast<size_t>(lattice.columns + 2)].X, 502000);

    // A line exactly on the frame is no inside line.
    GridLattice onFrame;
    ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(501000, 505500, 3399200, 3404700),
                             false, false, onFrame));
    EXPECT_NE(onFrame.ground[static_cast<size_t>(onFrame.columns + 1)].X, 501000);

    // At 150 dpi twenty pixels are 3.4 mm of the map: lines 2.5 and 1.5 mm
    // from the frame are plain to see and sought; one 0.8 mm away is near.
    params.pixelSize = 1.6933;
    params.gridSpacingPixels = 591;
    for (const auto& [west, near] :
         {std::pair{500975.0, false}, std::pair{500985.0, false}, std::pair{500992.0, true}}) {
        GridLattice coarse;
        ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(west, 505500, 3399200, 3404700),
                                 false, false, coarse));
        const size_t k = static_cast<size_t>(coarse.columns + 1);
        EXPECT_EQ(coarse.ground[k].X, 501000) << west;
        EXPECT_EQ(!coarse.nearFrame.empty() && coarse.nearFrame[k], near) << west;
        EXPECT_EQ(coarse.columnFirst[1] >= 0, !near) << west;
    }
}

// A sheet far from its central meridian: the left frame slants across the
// 501 000 easting, which enters the sheet through that frame, not the top.
// Its points more than 1 mm inside are listed, though its top border point,
// left of the top-left corner, is not.
TEST(GenerateGrid, ALineEnteringThroughTheSideFrameKeepsItsInsidePoints) {
    Image scan;
    scan.Create(8, 8, 8);
    MapParams params = GenerationParams();
    ControlPointSet set = Corners(500500, 505500, 3399200, 3404700);
    set.cornerGround[0].X = 501200;  // top-left, 200 m east of the bottom-left
    set.cornerImage[0].x += 700;
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, set, false, false, lattice));
    const int C = lattice.columns;
    auto at = [&](int r, int c) { return lattice.ground[static_cast<size_t>(r * C + c)]; };
    EXPECT_EQ(at(0, 1).X, -1.0);  // the top border point lies outside the sheet
    int listed = 0;
    for (int r = 1; r < lattice.rows - 1; ++r) {
        const GroundPoint p = at(r, 1);
        // The frame's easting at this northing; inside points 1 mm (10 m) in.
        const double frame = 500500 + 700 * (p.Y - 3399200) / 5500;
        if (p.X == -1.0) continue;
        EXPECT_EQ(p.X, 501000);
        EXPECT_GE(p.X - frame, 10.0);
        ++listed;
    }
    EXPECT_EQ(listed, 4);  // 3 403 000 down to 3 400 000
    EXPECT_GE(lattice.columnFirst[1], 0);
}

TEST(GenerateGrid, RefusesSpacingsAndSheetsWithoutInsideLines) {
    Image scan;
    scan.Create(8, 8, 8);
    GridLattice lattice;
    MapParams params = GenerationParams();
    params.gridSpacing = 9;
    EXPECT_FALSE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(500500, 505500, 3399200, 3404700),
                              false, false, lattice));
    params.gridSpacing = 1000;
    EXPECT_FALSE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, Corners(500100, 500900, 3399200, 3404700),
                              false, false, lattice));
    EXPECT_FALSE(GenerateGrid(params, MeasuredScan{nullptr, 0, nullptr}, Corners(500500, 505500, 3399200, 3404700),
                              false, false, lattice));
    EXPECT_EQ(lattice.columns, 0);
    EXPECT_EQ(params.gridColumns, 2);
}

// Corners at the given degrees-minutes on the 1980 datum, projected on the
// central meridian `cm`, imaged at 10 m a pixel north up from (100, 100).
ControlPointSet GeographicCorners(double cm, const double lon[4], const double lat[4]) {
    const CGaussProjection projection(1);
    ControlPointSet set;
    for (int i = 0; i < 4; ++i) {
        double x, y;
        projection.Forward(DmsToRadians(lat[i]), DmsToRadians(lon[i]), DmsToRadians(cm), 0.0, 500000.0, x, y);
        set.cornerGround[i] = {y, x};
        set.cornerLongitude[i] = lon[i];
        set.cornerLatitude[i] = lat[i];
    }
    for (int i = 0; i < 4; ++i)
        set.cornerImage[i] = {static_cast<float>((set.cornerGround[i].X - set.cornerGround[0].X) / 10 + 100),
                              static_cast<float>((set.cornerGround[0].Y - set.cornerGround[i].Y) / 10 + 100)};
    return set;
}

TEST(GenerateGrid, StandardSheetBordersFollowTheParallels) {
    // 119°30' to 120°, 31°40' to 32°, central meridian 117°: the northern
    // parallel bends south of the chord, by about 27 m at mid-border.
    const double lon[4] = {119.30, 120.0, 120.0, 119.30}, lat[4] = {32.0, 32.0, 31.40, 31.40};
    const ControlPointSet set = GeographicCorners(117.0, lon, lat);
    Image scan;
    scan.Create(8, 8, 8);
    for (bool standard : {true, false}) {
        MapParams params = GenerationParams();
        params.scaleDenominator = 100000;
        params.centralMeridian = 117.0;
        params.datum = 1;
        GridLattice lattice;
        ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, set, standard, false, lattice));
        const int mid = lattice.columns / 2;
        const GroundPoint& p = lattice.ground[static_cast<size_t>(mid)];
        const GroundXY* g = set.cornerGround;
        const double chord = g[0].Y + (p.X - g[0].X) * (g[1].Y - g[0].Y) / (g[1].X - g[0].X);
        if (standard)
            EXPECT_NEAR(chord - p.Y, 27, 4);
        else
            EXPECT_EQ(chord, p.Y);
    }
}

TEST(GenerateGrid, APointOutsideTheChordButInsideTheParallelStaysListed) {
    // N51E001001 (120° to 120°15', 55°50' to 56°, central meridian 123°):
    // the 6 194 000 northing meets the 314 000 easting 2 m inside the southern
    // parallel but outside the chord between the corners.
    const double lon[4] = {120.0, 120.15, 120.15, 120.0}, lat[4] = {56.0, 56.0, 55.50, 55.50};
    const ControlPointSet set = GeographicCorners(123.0, lon, lat);
    Image scan;
    scan.Create(8, 8, 8);
    for (bool standard : {true, false}) {
        MapParams params = GenerationParams();
        params.scaleDenominator = 50000;
        params.pixelSize = 6.35;  // 200 dpi
        params.gridSpacingPixels = 157;
        params.centralMeridian = 123.0;
        params.datum = 1;
        GridLattice lattice;
        ASSERT_TRUE(GenerateGrid(params, MeasuredScan{&scan, 0, nullptr}, set, standard, false, lattice));
        size_t k = 0;
        while (k < lattice.ground.size() && (lattice.ground[k].X != 314000 || lattice.ground[k].Y != 6194000)) ++k;
        if (!standard) {
            EXPECT_EQ(k, lattice.ground.size()) << "outside the chord";
            continue;
        }
        ASSERT_LT(k, lattice.ground.size());
        ASSERT_EQ(lattice.nearFrame.size(), lattice.ground.size());
        EXPECT_EQ(lattice.nearFrame[k], 1);
    }
}

} // namespace
} // namespace velmora::test
