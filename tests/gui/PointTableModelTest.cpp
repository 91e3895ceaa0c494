// The Qt table model over the core's table: it shows the core's texts, a
// moved point changes one row (no reset), and an edit goes to the point set.
#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "gui/GuiTestSupport.h"
#include "gui/PointTableModel.h"
#include "support/ScriptedUserInterface.h"

#include <QSignalSpy>

namespace velmora {
namespace {

// Each test starts from a 1200 x 900 scan and a 3 x 2 lattice whose point k sits at column k % 3
// and row k / 3, with ground points 1000 apart and image points 150 apart in x and 120 apart in y.
struct TableModel : testing::Test {
    TableModel() {
        doc.sourceImage = std::make_unique<Image>();
        EXPECT_TRUE(doc.sourceImage->Create(1200, 900, 8));
        ControlPointSet& p = doc.points;
        p.ResetLattice(3, 2);
        for (int k = 0; k < 6; ++k) {
            p.gridGround[k] = {500000.0 + 1000 * (k % 3), 3406000.0 - 1000 * (k / 3), k, 0};
            p.gridImage[k] = {100.f + 150 * (k % 3), 100.f + 120 * (k / 3)};
        }
        // The four corners are taken from the lattice in the order 0, 2 on the first row, then 5,
        // 3 on the second.
        const int corners[4] = {0, 2, 5, 3};
        for (int i = 0; i < 4; ++i) {
            p.cornerGround[i] = {p.gridGround[corners[i]].X, p.gridGround[corners[i]].Y};
            p.cornerImage[i] = p.gridImage[corners[i]];
        }
        // With corner editing off the table lists the six lattice points, which is why rowCount is
        // 6.
        table.editCorners = false;
        table.RebuildTable();
    }
    QApplication& application = test::GuiApp();
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    PointTable& table = *app.GetPointTableView();
    // Members are built before the constructor body runs, so the model exists before the lattice
    // is filled and its rows come from the later RebuildTable.
    gui::PointTableModel model{app};
};

TEST_F(TableModel, ShowsTheCoreTextsCentred) {
    ASSERT_EQ(model.rowCount(), 6);
    ASSERT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "序号");
    // Point 4 is at column 4 % 3 = 1 and row 4 / 3 = 1.
    EXPECT_EQ(model.data(model.index(4, 1), Qt::DisplayRole).toString(), "( 1, 1)");
    // Column 4 is point 4's image x: 100 + 150 * 1 = 250.
    EXPECT_EQ(model.data(model.index(4, 4), Qt::DisplayRole).toString(), QString("250.00"));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // The position column is read-only; the image column can be edited.
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
}

TEST_F(TableModel, APickedPointChangesOneRowAndAnEditReachesThePointSet) {
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    table.SelectPoint(4);
    // The pick moves the selected point 4 to (260, 230).
    table.PickPoint(260, 230);
    EXPECT_EQ(reset.count(), 0);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 4);  // point 4: table row 5, model row 4
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 4);
    // Then only the residual columns, which every move may change.
    for (int i = 1; i < changed.count(); ++i) {
        EXPECT_EQ(changed.at(i).at(0).toModelIndex().column(), 6);
        EXPECT_EQ(changed.at(i).at(1).toModelIndex().column(), 7);
    }
    EXPECT_FLOAT_EQ(doc.points.gridImage[4].x, 260.f);

    // Row 1, column 2 is point 1's ground X, so the edit is written to gridGround[1].
    ASSERT_TRUE(model.setData(model.index(1, 2), QString("501234.5"), Qt::EditRole));
    EXPECT_DOUBLE_EQ(doc.points.gridGround[1].X, 501234.5);
    EXPECT_EQ(reset.count(), 0);

    // Residuals come from the point set, not from the table's texts.
    app.Params().rectificationMethod = RectificationMethod::Affine;
    // The affine method with six points lets residuals be computed, so column 6 gets a text.
    table.ComputeResiduals();
    EXPECT_FALSE(model.data(model.index(0, 6), Qt::DisplayRole).toString().isEmpty());
}

} // namespace
} // namespace velmora
