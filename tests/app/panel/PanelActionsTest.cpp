#include "app/DlgMapPara.h"
#include "app/GridView.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "mapsheet/MapChecks.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
// A 5 km x 5 km sheet at 1:10000, 300 dpi, corners placed on a blank scan.
struct ActionFixture : testing::Test {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();
    CGridView& table = *app.GetPointTableView();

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
        doc.points.SetCornerImage(0, 1000, 1000, 10000, 300);
    }
};
} // namespace

TEST_F(ActionFixture, InitialGridListsEveryProjectedPoint) {
    panel.ProjectInitialGrid();
    ASSERT_TRUE(ui.messages.empty()) << ui.messages[0];
    EXPECT_EQ(doc.points.gridColumns, 6);
    EXPECT_EQ(doc.points.gridRows, 6);
    EXPECT_EQ(panel.params.gridColumns, 6);
    EXPECT_EQ(doc.points.gridValidCount, 36);
    EXPECT_FALSE(table.editCorners);
    // The middle of the sheet lies 2500 m from the corner: 2952.76 scan pixels.
    const ImagePoint& p = doc.points.gridImage[2 * 6 + 2];
    EXPECT_NEAR(p.x, 1000 + 2000 / 0.8466667, 0.5);
}

TEST_F(ActionFixture, GridSpacingTooLargeLeavesTheTableInCornerEditing) {
    panel.sheet.gridSpacing = 3000;
    table.editCorners = false;
    doc.points.ResetLattice(3, 3);
    panel.ProjectInitialGrid();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], kCornerOrderMessage);
    EXPECT_TRUE(table.editCorners);
    EXPECT_EQ(doc.points.LatticeSize(), 9);  // previous lattice kept
}

TEST_F(ActionFixture, NothingToMeasureInInteractiveModeWithoutBinaryImage) {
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
    panel.RefineGridRow(1000, 1000, 6900, 1000, doc.points.gridRows);
    panel.RefineGridColumn(1000, 1000, 1000, 6900, -1);
    for (size_t k = 0; k < before.size(); ++k) {
        EXPECT_FLOAT_EQ(doc.points.gridImage[k].x, before[k].x);
        EXPECT_FLOAT_EQ(doc.points.gridImage[k].y, before[k].y);
    }
    EXPECT_TRUE(ui.messages.empty());
}
