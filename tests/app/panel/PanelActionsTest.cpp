/*
 * These tests drive the map panel's grid and corner actions on a blank 8000 × 8000 scan whose
 * ground corners are typed and whose first image corner is placed. The fixture wires the
 * application, its document, the panel and the point table. Each test calls a panel action, then
 * reads the document's point set, the panel's params, the table's editCorners flag and the
 * messages the scripted interface collected. The last test splits actions into Prepare, run and
 * apply, as a worker would, and checks that nothing visible changes before apply.
 */
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "mapsheet/MapChecks.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;

namespace {
// A 5 km x 5 km sheet at 1:10000, 300 dpi, corners placed on a blank scan.
struct ActionFixture : testing::Test {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();
    // The document, panel and table are references into the application, so the tests and the
    // application share one state.
    PointTable& table = *app.GetPointTableView();

    void SetUp() override {
        doc.sourceImage = std::make_unique<Image>();
        ASSERT_TRUE(doc.sourceImage->Create(8000, 8000, 8));
        panel.sheet.scanDpi = 300;
        panel.sheet.scaleDenominator = 10000;
        panel.sheet.datum = Datum::Xian1980;
        panel.cornerUnits = CornerUnits::Plane;
        panel.sheet.gridSpacing = 1000;
        const double X[4] = {500000, 505000, 505000, 500000}, Y[4] = {3400000, 3400000, 3395000, 3395000};
        for (int i = 0; i < 4; ++i) doc.points.cornerGround[i] = {X[i], Y[i]};
        // Corner 0 is put at scan pixel (1000, 1000) with the sheet's scale and dpi; the lattice
        // positions checked below count from it.
        doc.points.SetCornerImage(0, 1000, 1000, 10000, 300);
    }
};
} // namespace

TEST_F(ActionFixture, InitialGridListsEveryProjectedPoint) {
    panel.ProjectInitialGrid();
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0];
    // Lines every 1000 m across a 5000 m sheet fall at 0, 1000, … 5000 m, six in each direction,
    // so 36 lattice points.
    EXPECT_EQ(doc.points.gridColumns, 6);
    EXPECT_EQ(doc.points.gridRows, 6);
    EXPECT_EQ(panel.params.gridColumns, 6);
    EXPECT_EQ(doc.points.gridValidCount, 36);
    EXPECT_FALSE(table.editCorners);
    // The middle of the sheet lies 2500 m from the corner: 2952.76 scan pixels.
    const ImagePoint& p = doc.points.gridImage[2 * 6 + 2];
    // Column 2 is easting 502000, 2000 m east of corner 0. At 10000 × 25.4 / 300000 = 0.8466667 m
    // per pixel that is about 2362 pixels, so x is near 3362.
    EXPECT_NEAR(p.x, 1000 + 2000 / 0.8466667, 0.5);
}

TEST_F(ActionFixture, GridSpacingTooLargeLeavesTheTableInCornerEditing) {
    // 3000 m spacing on a 5000 m sheet is refused with the corner-order message.
    panel.sheet.gridSpacing = 3000;
    table.editCorners = false;
    // A 3 × 3 lattice set beforehand shows that the refused projection leaves the old lattice in
    // place.
    doc.points.ResetLattice(3, 3);
    panel.ProjectInitialGrid();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], kCornerOrderMessage);
    EXPECT_TRUE(table.editCorners);
    EXPECT_EQ(doc.points.LatticeSize(), 9);  // previous lattice kept
}

TEST_F(ActionFixture, NothingToMeasureInInteractiveModeWithoutBinaryImage) {
    // With interactive binarisation on and no binary image, both extractions return without a
    // message, leaving no lattice and corner 0 unmoved.
    app.Params().setInteractiveBinarization(true);
    panel.ExtractCorners();
    panel.ExtractGrid();
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc.points.LatticeSize(), 0);
    EXPECT_FLOAT_EQ(doc.points.cornerImage[0].x, 1000);
}

TEST_F(ActionFixture, RowAdjustmentOutsideTheLatticeDoesNothing) {
    panel.ProjectInitialGrid();
    const auto before = doc.points.gridImage;
    // For a 6-row lattice, row index gridRows (6) is one past the last row and column -1 is before
    // the first; neither call may move any point.
    panel.RefineGridRow(1000, 1000, 6900, 1000, doc.points.gridRows);
    panel.RefineGridColumn(1000, 1000, 1000, 6900, -1);
    for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_FLOAT_EQ(doc.points.gridImage[k].x, before[k].x);
        EXPECT_FLOAT_EQ(doc.points.gridImage[k].y, before[k].y);
    }
    EXPECT_TRUE(ui.messages.empty());
}

// Prepared for a worker, each action reads copies: the set and the table stay
// as they are through the run and change only when the result is applied.
TEST_F(ActionFixture, PreparedWorkLeavesTheSetAloneUntilApplied) {
    panel.ProjectInitialGrid();
    table.SelectPoint(14);
    // The copy restores the set before each case, so every case starts from the same projected
    // lattice with point 14 selected.
    const ControlPointSet start = doc.points;
    auto texts = [&] {
        std::vector<std::string> all;
        for (int r = 0; r < table.RowCount(); ++r)
            for (int c = 0; c < table.ColumnCount(); ++c) all.push_back(table.GetItemText(r, c));
        return all;
    };
    const auto shown = texts();
    struct Case {
        const char* what;
        std::function<std::optional<LongJob>()> prepare;
        int changes;  // -1: whatever the blank scan gives
    } cases[] = {
        {"grid", [&] { return panel.PrepareExtractGrid(); }, -1},
        {"initial grid", [&] { return panel.PrepareProjectInitialGrid(); }, -1},
        {"row", [&] { return panel.PrepareRefineLine(true, table.GetRowEnds()); }, -1},
        {"corners (the lattice goes)", [&] { return panel.PrepareExtractCorners(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.points = start;
        table.editCorners = false;
        table.RebuildTable();
        table.SelectPoint(14);
        std::optional<LongJob> job = c.prepare();
        ASSERT_TRUE(job);
        job->run();
        // run works on copies taken at Prepare time, so the set and the table's texts must still
        // match the start.
        EXPECT_TRUE(doc.points == start);
        EXPECT_EQ(texts(), shown);
        job->apply();
        if (c.changes >= 0) {
            // Only the corners case has a known effect: its apply drops the lattice, so the set
            // must differ. The other cases depend on what the blank scan yields and are checked
            // only before apply.
            EXPECT_EQ(!(doc.points == start), c.changes == 1);
        }
    }
    // A check that stops the action gives no work to run.
    panel.sheet.scanDpi = 0;
    EXPECT_FALSE(panel.PrepareExtractGrid());
    EXPECT_FALSE(panel.PrepareRectify());
}
