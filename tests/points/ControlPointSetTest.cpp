#include "points/ControlPointSet.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
ControlPointSet SheetCorners() {
    ControlPointSet set;
    set.cornerGround[0] = {500000, 3400000};
    set.cornerGround[1] = {505000, 3400000};
    set.cornerGround[2] = {505000, 3395000};
    set.cornerGround[3] = {500000, 3395000};
    return set;
}
} // namespace

TEST(ControlPointSet, FirstPlacedCornerEstimatesTheOthers) {
    ControlPointSet set = SheetCorners();
    set.SetCornerImage(3, 1000, 7000, 10000, 300);
    EXPECT_NEAR(set.cornerImage[1].x, 6905.51, 0.01);
    EXPECT_NEAR(set.cornerImage[1].y, 1094.49, 0.01);
    EXPECT_NEAR(set.cornerImage[0].x, 1000, 0.01);
    EXPECT_NEAR(set.cornerImage[0].y, 1094.49, 0.01);
    EXPECT_NEAR(set.cornerImage[2].x, 6905.51, 0.01);
    EXPECT_NEAR(set.cornerImage[2].y, 7000, 0.01);

    // A second placement moves only its own corner.
    set.SetCornerImage(0, 10, 20, 10000, 300);
    EXPECT_FLOAT_EQ(set.cornerImage[0].x, 10);
    EXPECT_NEAR(set.cornerImage[1].x, 6905.51, 0.01);
}

TEST(ControlPointSet, CornerEstimateUsesWholeHundredsOfTheScale) {
    // 1:2550 counts as 1:2500: h = 25 / (300 * 0.3937...) m per pixel.
    ControlPointSet set = SheetCorners();
    set.SetCornerImage(0, 0, 0, 2550, 300);
    const float h = static_cast<float>(25 / (300 * 0.39370078740157477));
    EXPECT_NEAR(set.cornerImage[1].x, 5000 / h, 1e-2);
}

TEST(ControlPointSet, NoEstimateWithoutGroundOrBadCorner) {
    ControlPointSet set;
    set.SetCornerImage(2, 100, 100, 10000, 300);
    EXPECT_FLOAT_EQ(set.cornerImage[0].x, -1);
    set.SetCornerImage(4, 1, 1, 10000, 300);
    set.SetCornerImage(-1, 1, 1, 10000, 300);
    EXPECT_FLOAT_EQ(set.cornerImage[2].x, 100);
}

TEST(ControlPointSet, GridPointMoveNeedsConfirmationBeyondDistance) {
    ControlPointSet set;
    set.ResetLattice(3, 3);
    set.gridGround[4] = {1000, 2000, 4, 0};
    set.gridImage[4] = {100, 100};
    int asked = 0;
    auto no = [&] { ++asked; return false; };
    EXPECT_TRUE(set.SetGridPointImage(4, 130, 70, 30, no));  // exactly the distance: near
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(set.SetGridPointImage(4, 160.5f, 70, 30, no));
    EXPECT_EQ(asked, 1);
    EXPECT_FLOAT_EQ(set.gridImage[4].x, 130);
    EXPECT_TRUE(set.SetGridPointImage(4, 300, 300, 30, [] { return true; }));
    // A lattice point without an image position is never moved by a click.
    EXPECT_FALSE(set.SetGridPointImage(0, 5, 5, 30, [] { return true; }));
    EXPECT_FLOAT_EQ(set.gridImage[0].x, -1);
}

TEST(ControlPointSet, DeletionRenumbersFreePointsAndKeepsLatticeSize) {
    ControlPointSet set;
    set.ResetLattice(2, 2);
    for (int k = 0; k < 4; ++k) {
        set.gridGround[k] = {double(k), double(k), k, 0};
        set.gridImage[k] = {float(k), float(k)};
    }
    set.RecountValid();
    EXPECT_EQ(set.AppendFreePoint(10, 10), 4);
    EXPECT_EQ(set.AppendFreePoint(20, 20), 5);
    EXPECT_EQ(set.AppendFreePoint(30, 30), 6);
    set.DeletePoint(5);
    ASSERT_EQ(set.FreeCount(), 2);
    EXPECT_FLOAT_EQ(set.freeImage[1].x, 30);  // point 6 became point 5

    set.DeletePoint(1);
    EXPECT_EQ(set.gridValidCount, 3);
    EXPECT_EQ(set.LatticeSize(), 4);
    EXPECT_FALSE(set.IsLatticePointListed(1));
    set.DeletePoint(99);
    set.DeletePoint(-3);
    EXPECT_EQ(set.FreeCount(), 2);
}

TEST(ControlPointSet, DeleteAllInCornerAndPointForm) {
    ControlPointSet set = SheetCorners();
    set.ResetLattice(2, 2);
    set.AppendFreePoint(1, 1);
    set.DeleteAllPoints(true);
    EXPECT_DOUBLE_EQ(set.cornerGround[0].X, -1);
    EXPECT_DOUBLE_EQ(set.cornerLongitude[2], -1);
    EXPECT_EQ(set.LatticeSize(), 4);
    EXPECT_EQ(set.FreeCount(), 1);

    set = SheetCorners();
    set.ResetLattice(2, 2);
    set.AppendFreePoint(1, 1);
    set.DeleteAllPoints(false);
    EXPECT_DOUBLE_EQ(set.cornerGround[0].X, 500000);
    EXPECT_EQ(set.LatticeSize(), 0);
    EXPECT_EQ(set.FreeCount(), 0);
}
