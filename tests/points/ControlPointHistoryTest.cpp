/*
 * Checks that ControlPointHistory brings back earlier ControlPointSet states. The caller records
 * the set before each edit. Undo and Redo replace the set with a stored state and return false
 * when there is none. Only image positions and the valid count are compared, so ground values are
 * not checked here.
 */
#include "points/ControlPointHistory.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
// A 5 x 4 lattice with every point placed, plus one free point.
ControlPointSet Lattice() {
    // Ground steps by 1000 m and image by 400 pixels per column and row, each ground Id being the
    // lattice index.
    ControlPointSet set;
    set.ResetLattice(5, 4);
    for (int i = 0; i < set.LatticeSize(); ++i) {
        set.gridGround[i] = {500000.0 + 1000 * (i % 5), 3400000.0 - 1000 * (i / 5), i, 0};
        set.gridImage[i] = {100.0f + 400 * (i % 5), 100.0f + 400 * (i / 5)};
    }
    // Recounting before the free point is added makes gridValidCount match the 20 placed lattice
    // points.
    set.RecountValid();
    set.AppendFreePoint(55.25f, 66.75f);
    return set;
}

// Uses exact float comparison, so a restored fraction of a pixel must match bit for bit.
bool SameImagePositions(const ControlPointSet& a, const ControlPointSet& b) {
    if (a.gridImage.size() != b.gridImage.size() || a.freeImage.size() != b.freeImage.size()) return false;
    for (size_t i = 0; i < a.gridImage.size(); ++i)
        if (a.gridImage[i].x != b.gridImage[i].x || a.gridImage[i].y != b.gridImage[i].y) return false;
    for (size_t i = 0; i < a.freeImage.size(); ++i)
        if (a.freeImage[i].x != b.freeImage[i].x || a.freeImage[i].y != b.freeImage[i].y) return false;
    return a.gridValidCount == b.gridValidCount;
}
} // namespace

TEST(ControlPointHistory, UndoAndRedoRestoreExactPositionsThroughMovesAddsAndDeletes) {
    ControlPointSet points = Lattice();
    ControlPointHistory history;
    // states[k] is the set after k edits. Record is called before each edit, so three Undo calls
    // should reach states 2, 1 and 0.
    std::vector<ControlPointSet> states{points};

    history.Record(points);
    points.SetPointImage(7, 503.125f, 497.5f);  // a move by a fraction of a pixel
    states.push_back(points);
    history.Record(points);
    points.AppendFreePoint(12.5f, 13.5f);
    states.push_back(points);
    history.Record(points);
    points.DeletePoint(12);  // a lattice point leaves the list
    states.push_back(points);

    for (int k = 2; k >= 0; --k) {
        ASSERT_TRUE(history.Undo(points));
        EXPECT_TRUE(SameImagePositions(points, states[k])) << "undo to state " << k;
    }
    EXPECT_FALSE(history.Undo(points));
    for (int k = 1; k <= 3; ++k) {
        ASSERT_TRUE(history.Redo(points));
        EXPECT_TRUE(SameImagePositions(points, states[k])) << "redo to state " << k;
    }
    EXPECT_FALSE(history.Redo(points));
}

TEST(ControlPointHistory, ANewEditForgetsTheRedoAndTheLimitDropsTheOldest) {
    ControlPointSet points = Lattice();
    // Keeps at most two steps: three records push out the first, so two undos reach x = 1, the
    // state before step 2, and no further undo exists.
    ControlPointHistory history(2);
    for (int step = 1; step <= 3; ++step) {
        history.Record(points);
        points.SetPointImage(0, static_cast<float>(step), 0.0f);
    }
    ASSERT_TRUE(history.Undo(points));
    ASSERT_TRUE(history.Undo(points));
    EXPECT_FLOAT_EQ(points.gridImage[0].x, 1.0f);  // the first step fell off
    EXPECT_FALSE(history.CanUndo());

    // Recording after undoing drops the redo steps; undo then returns to x = 1, the state recorded
    // before the move to 9.
    history.Record(points);
    points.SetPointImage(0, 9.0f, 0.0f);
    EXPECT_FALSE(history.CanRedo());
    ASSERT_TRUE(history.Undo(points));
    EXPECT_FLOAT_EQ(points.gridImage[0].x, 1.0f);
}
