/*
 * Checks ControlPointSet, which holds four sheet corners with ground, geographic and image
 * positions and a status, a rectangular lattice of points, and free points numbered after the
 * lattice. The tests place corners and lattice points, delete and renumber points, and read single
 * points by number. They check which points, corners or whole-set flag each edit reports to the
 * listener, and how typed values, copies and replacements treat doubt and the valid count.
 */
#include "points/ControlPointSet.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
// Ground corners of a 5 000 m square in the order top-left, top-right, bottom-right, bottom-left;
// the corner estimates below rely on this order.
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
    // Corner 3 is placed at (1000, 7000) at 1:10 000 and resolution 300. With the formula in the
    // next test that is about 0.8467 m per pixel, so the 5 000 m sides span 5905.51 pixels and the
    // other corners land at x 1000 + 5905.51 and y 7000 − 5905.51.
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
    // h is computed from 2500, not 2550, so the estimate only matches if the scale is cut to whole
    // hundreds.
    const float h = static_cast<float>(25 / (300 * 0.39370078740157477));
    EXPECT_NEAR(set.cornerImage[1].x, 5000 / h, 1e-2);
}

TEST(ControlPointSet, NoEstimateWithoutGroundOrBadCorner) {
    ControlPointSet set;
    // A default set has no ground corners, so no estimate is made and corner 0 keeps its −1.
    set.SetCornerImage(2, 100, 100, 10000, 300);
    EXPECT_FLOAT_EQ(set.cornerImage[0].x, -1);
    // Corner indices outside 0..3 are ignored and leave the corner already placed as it was.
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
    // Offsets of 30 on both axes count as near, so the check is per axis and inclusive, not a
    // Euclidean distance of about 42.4.
    EXPECT_TRUE(set.SetGridPointImage(4, 130, 70, 30, no));  // exactly the distance: near
    EXPECT_EQ(asked, 0);
    // From the new position x = 130, a click at 160.5 is 30.5 away, so the callback is asked and
    // its refusal leaves the point at 130.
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
    // Free points take numbers starting at LatticeSize, here 4.
    EXPECT_EQ(set.AppendFreePoint(10, 10), 4);
    EXPECT_EQ(set.AppendFreePoint(20, 20), 5);
    EXPECT_EQ(set.AppendFreePoint(30, 30), 6);
    set.DeletePoint(5);
    ASSERT_EQ(set.FreeCount(), 2);
    EXPECT_FLOAT_EQ(set.freeImage[1].x, 30);  // point 6 became point 5

    // Deleting a lattice point unlists it and lowers the valid count, but the lattice keeps its
    // four slots.
    set.DeletePoint(1);
    EXPECT_EQ(set.gridValidCount, 3);
    EXPECT_EQ(set.LatticeSize(), 4);
    EXPECT_FALSE(set.IsLatticePointListed(1));
    // Numbers past the last point or below zero delete nothing.
    set.DeletePoint(99);
    set.DeletePoint(-3);
    EXPECT_EQ(set.FreeCount(), 2);
}

TEST(ControlPointSet, DeleteAllInCornerAndPointForm) {
    ControlPointSet set = SheetCorners();
    set.ResetLattice(2, 2);
    set.AppendFreePoint(1, 1);
    // true clears only the corners, ground and geographic alike, and keeps the lattice and free
    // points.
    set.DeleteAllPoints(true);
    EXPECT_DOUBLE_EQ(set.cornerGround[0].X, -1);
    EXPECT_DOUBLE_EQ(set.cornerLongitude[2], -1);
    EXPECT_EQ(set.LatticeSize(), 4);
    EXPECT_EQ(set.FreeCount(), 1);

    set = SheetCorners();
    set.ResetLattice(2, 2);
    set.AppendFreePoint(1, 1);
    // false does the reverse: the corners stay and the lattice and free points are emptied.
    set.DeleteAllPoints(false);
    EXPECT_DOUBLE_EQ(set.cornerGround[0].X, 500000);
    EXPECT_EQ(set.LatticeSize(), 0);
    EXPECT_EQ(set.FreeCount(), 0);
}

namespace {
// A 2 x 2 lattice, the second point doubted, and one free point.
ControlPointSet SmallSet() {
    ControlPointSet set = SheetCorners();
    set.ResetLattice(2, 2);
    for (int k = 0; k < 4; ++k) {
        set.gridGround[k] = {500000.0 + k, 3400000.0 + k, k, 0};
        set.gridImage[k] = {10.f * k, 20.f * k};
    }
    set.gridStatus.assign(4, PointStatus::Measured);
    set.gridResidual.assign(4, 0.25f);
    set.gridStatus[1] = PointStatus::Doubtful;
    set.cornerStatus[1] = PointStatus::Doubtful;
    set.RecountValid();
    set.AppendFreePoint(7, 8);
    return set;
}

// Records every change the set reports, in order.
struct Heard {
    std::vector<PointsChange> changes;
    PointsListener Listener() {
        return [this](const PointsChange& c) { changes.push_back(c); };
    }
};
} // namespace

TEST(ControlPointSet, ReadsOnePointByNumberOrCorner) {
    const ControlPointSet set = SmallSet();
    // Numbers below LatticeSize address the lattice and 4 is the first free point. A free point
    // has no ground (−1, −1) and no status, and 5 is past the single free point.
    const auto p = set.Point(1);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ground, (GroundXY{500001, 3400001}));
    EXPECT_EQ(p->id, 1);
    EXPECT_EQ(p->image, (ImagePoint{10, 20}));
    EXPECT_EQ(p->status, PointStatus::Doubtful);
    EXPECT_FLOAT_EQ(p->residual, 0.25f);
    const auto free = set.Point(4);
    ASSERT_TRUE(free);
    EXPECT_EQ(free->image, (ImagePoint{7, 8}));
    EXPECT_EQ(free->ground, (GroundXY{-1, -1}));
    EXPECT_EQ(free->status, PointStatus::None);
    EXPECT_FALSE(set.Point(5));
    EXPECT_FALSE(set.Point(-1));
    EXPECT_EQ(set.Corner(1).ground, (GroundXY{505000, 3400000}));
    EXPECT_EQ(set.Corner(1).status, PointStatus::Doubtful);
    // An out-of-range corner reads as a default corner.
    EXPECT_EQ(set.Corner(4).image, ImagePoint{});
}

TEST(ControlPointSet, EditsTellTheListenerWhichPointsChanged) {
    ControlPointSet set = SmallSet();
    Heard heard;
    set.SetListener(heard.Listener());
    struct Case {
        const char* what;
        std::function<void(ControlPointSet&)> edit;
        std::vector<int> points, corners;
        bool whole;
    } cases[] = {
        {"replaced", [](ControlPointSet& s) { s.Replace(SmallSet()); }, {}, {}, true},
        {"typed ground", [](ControlPointSet& s) { s.SetPointValue(2, PointField::GroundX, 12.5); }, {2}, {}, false},
        {"typed free image", [](ControlPointSet& s) { s.SetPointValue(4, PointField::ImageY, 3); }, {4}, {}, false},
        {"nothing named", [](ControlPointSet& s) { s.SetPointValue(9, PointField::ImageY, 3); }, {}, {}, false},
        {"corner value", [](ControlPointSet& s) { s.SetCornerValue(2, PointField::ImageX, 5); }, {}, {2}, false},
        {"longitude", [](ControlPointSet& s) { s.SetCornerGeographic(0, true, 114.5); }, {}, {0, 3}, false},
        {"latitude", [](ControlPointSet& s) { s.SetCornerGeographic(2, false, 29.5); }, {}, {2, 3}, false},
        {"magnifier corner", [](ControlPointSet& s) { s.PlaceCorner(3, 1, 2); }, {}, {3}, false},
        {"confirmed", [](ControlPointSet& s) { s.ConfirmPoint(1); }, {1}, {}, false},
        {"moved", [](ControlPointSet& s) { s.SetPointImage(3, 1, 1); }, {3}, {}, false},
        {"added", [](ControlPointSet& s) { s.AppendFreePoint(1, 1); }, {5}, {}, true},
        {"deleted", [](ControlPointSet& s) { s.DeletePoint(4); }, {4}, {}, true},
    };
    // The cases run in order on the one set, so each sees the edits before it. After "added" there
    // are free points 4 and 5, and "deleted" removes 4. Setting corner 0's longitude also sets
    // corner 3's, and corner 2's latitude corner 3's, which the last two checks read back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.changes.clear();
        c.edit(set);
        // An edit that names no existing point must not call the listener at all.
        if (c.points.empty() && c.corners.empty() && !c.whole) {
            EXPECT_TRUE(heard.changes.empty());
            continue;
        }
        ASSERT_EQ(heard.changes.size(), 1u);
        EXPECT_EQ(heard.changes[0].points, c.points);
        EXPECT_EQ(heard.changes[0].corners, c.corners);
        EXPECT_EQ(heard.changes[0].whole, c.whole);
    }
    EXPECT_EQ(set.cornerLongitude[3], 114.5);
    EXPECT_EQ(set.cornerLatitude[3], 29.5);
}

TEST(ControlPointSet, TypedImageValuesClearTheDoubtAndTheCountIsTheSetsOwn) {
    ControlPointSet set = SmallSet();
    EXPECT_EQ(set.gridValidCount, 4);
    // Lattice point 1 is the top-right sheet corner: its doubt goes with it.
    set.SetPointValue(1, PointField::ImageX, 11);
    EXPECT_EQ(set.GridStatus(1), PointStatus::None);
    EXPECT_EQ(set.cornerStatus[1], PointStatus::None);
    set.SetPointValue(0, PointField::GroundY, -1);  // no longer listed
    EXPECT_EQ(set.gridValidCount, 3);
    // Corner ground edits leave the lattice's valid count alone.
    set.SetCornerValue(0, PointField::GroundX, 1);
    EXPECT_EQ(set.gridValidCount, 3);

    set.cornerStatus[2] = PointStatus::Doubtful;
    set.SetCornerValue(2, PointField::GroundY, 7);  // ground: the doubt stays
    EXPECT_EQ(set.cornerStatus[2], PointStatus::Doubtful);
    set.SetCornerValue(2, PointField::ImageY, 7);
    EXPECT_EQ(set.cornerStatus[2], PointStatus::None);

    // An extraction's set, counted as extracted (every node), is counted again.
    ControlPointSet extracted = SmallSet();
    extracted.gridImage[2] = {-1, -1};
    extracted.gridValidCount = extracted.LatticeSize();
    // Replace recounts instead of trusting the copied count: 4 claimed, one node without an image,
    // so 3.
    set.Replace(extracted);
    EXPECT_EQ(set.gridValidCount, 3);
}

TEST(ControlPointSet, CopiesAndComparisonsLeaveTheListenerOut) {
    ControlPointSet set = SmallSet();
    Heard heard;
    set.SetListener(heard.Listener());
    ControlPointSet copy = set;
    EXPECT_TRUE(copy == set);
    copy.SetPointValue(0, PointField::ImageX, 1);
    EXPECT_TRUE(heard.changes.empty());  // the copy does not speak for the set
    set = copy;  // an assignment keeps the set's own listener
    set.SetPointValue(0, PointField::ImageX, 2);
    EXPECT_EQ(heard.changes.size(), 1u);

    const std::array<ImagePoint, 4> image = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
    const std::array<PointStatus, 4> status = {PointStatus::Measured, PointStatus::Doubtful, PointStatus::Measured,
                                               PointStatus::Measured};
    const std::array<float, 4> residual = {0.1f, 0.9f, 0.2f, 0.3f};
    // One call sets the image, status and residual of all four corners and reports corners 0–3 in
    // a single change.
    set.SetMeasuredCorners(image, status, &residual);
    EXPECT_EQ(set.Corner(1).image, (ImagePoint{3, 4}));
    EXPECT_EQ(set.Corner(1).status, PointStatus::Doubtful);
    EXPECT_FLOAT_EQ(set.Corner(1).residual, 0.9f);
    EXPECT_EQ(heard.changes.back().corners, (std::vector<int>{0, 1, 2, 3}));
}
