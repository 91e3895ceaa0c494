/*
 * Checks the image view one feature at a time: scrolling and zoom, status read-outs, mouse modes
 * and the lock, binarization samples, the delete hit box, drawn overlays, the magnifier's
 * coordinate arithmetic, the frame's view height and the command update rules. Most tests build
 * the app on a scripted user interface and give the document a blank scan of a chosen size and
 * depth. They then call view handlers directly and check the state left on the view, the document
 * and the point table.
 */
#include "app/Commands.h"
#include "app/PointTable.h"
#include "app/WindowPanes.h"
#include "app/Magnifier.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {
struct ViewFixture : testing::Test {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ImageViewState& view = *app.GetImageView();

    // Replaces the source image with a blank one; a failed Create ends the test.
    void GiveScan(int w, int h, int bpp = 24) {
        doc.sourceImage = std::make_unique<Image>();
        ASSERT_TRUE(doc.sourceImage->Create(w, h, bpp));
    }
};
} // namespace

TEST_F(ViewFixture, FirstPaintCentresOnTheTitleArea) {
    GiveScan(6000, 5000, 8);
    view.centreOnNextPaint = true;
    int sx = -1, sy = -1;
    // For a 6000 x 5000 scan in a 1000 x 800 client area, the first paint scrolls to 2242 across
    // and to the top, and the centring flag is used up.
    view.CentreScrollPosition(1000, 800, sx, sy);
    EXPECT_EQ(sx, 2242);
    EXPECT_EQ(sy, 0);
    EXPECT_FALSE(view.centreOnNextPaint);
}

TEST_F(ViewFixture, GlobalViewZoomComesFromTheScan) {
    GiveScan(6000, 5000, 8);
    // The global zoom is the smaller of 1000 / 6000 and 800 / 5000, that is 0.16, so client point
    // (160, 320) maps back to image (1000, 2000).
    view.OnGlobalView(1000, 800);
    EXPECT_TRUE(view.globalView);
    EXPECT_FLOAT_EQ(view.zoom, 0.16f);
    int x, y;
    view.ImagePosition(160, 320, 0, 0, x, y);
    EXPECT_EQ(x, 1000);
    EXPECT_EQ(y, 2000);
    // The rectified image keeps the scan's zoom.
    doc.rectifiedImage = std::make_unique<Image>();
    doc.rectifiedImage->Create(100, 100, 8);
    view.OnShowRectified();
    EXPECT_FLOAT_EQ(view.zoom, 0.16f);
}

TEST_F(ViewFixture, ReadoutsOverTheRectifiedImage) {
    doc.rectifiedImage = std::make_unique<Image>();
    doc.rectifiedImage->Create(100, 100, 24);
    doc.rectifiedImage->SetPixelColor(10, 20, Rgb{3, 2, 1, 0});
    doc.rectX0 = 500000;
    doc.rectYTop = 3300000;
    doc.pixelSize = 2.5;
    view.displayImage = DisplayImage::Rectified;
    // With 2.5 units per pixel, pixel (10, 20) lies at 500000 + 10 x 2.5 = 500025 east and 3300000
    // - 20 x 2.5 = 3299950 north. The colour read-out lists the third Rgb field as R and the first
    // as B.
    StatusReadout r = view.Readouts(10, 20);
    EXPECT_EQ(r.mapPosition, "x=500025.000,y=3299950.000");
    EXPECT_EQ(r.imagePosition, "x= 10,y= 20");
    EXPECT_EQ(r.colour, "R:  1,G:  2,B:  3");
    // Past the 100-pixel width the position is still reported, but no colour is.
    r = view.Readouts(150, 20);  // beyond the right edge
    EXPECT_TRUE(r.imagePosition);
    EXPECT_FALSE(r.colour);
    view.displayImage = DisplayImage::Binary;  // no such image: no read-outs
    EXPECT_FALSE(view.Readouts(1, 1).imagePosition);
}

TEST_F(ViewFixture, ModeTransitionsAndTheLock) {
    GiveScan(100, 100);
    app.GetPointTableView()->editCorners = false;
    struct Step { int command; int mode; };
    // Each command toggles its mode; the lock stays as the user set it.
    view.OnModeCommand(ID_MODE_PICK);
    EXPECT_EQ(view.mouseMode, MouseMode::Idle);
    view.OnModeCommand(ID_MODE_QUERY);
    EXPECT_EQ(view.mouseMode, MouseMode::Query);
    EXPECT_FALSE(app.Params().lockControlPoints);
    view.OnRightButtonDown();  // 3 -> 2
    EXPECT_EQ(view.mouseMode, MouseMode::Pan);
    view.OnRightButtonDown();  // 2 -> 1
    EXPECT_EQ(view.mouseMode, MouseMode::Pick);
    view.OnRightButtonDown();  // 1 -> 3
    EXPECT_EQ(view.mouseMode, MouseMode::Query);
    EXPECT_FALSE(app.Params().lockControlPoints);
    app.Params().lockControlPoints = true;  // set by the user
    view.OnKeyDown(ViewKey::Insert);
    EXPECT_EQ(view.mouseMode, MouseMode::AddPoint);
    EXPECT_TRUE(app.Params().lockControlPoints);  // keys leave the lock alone
    view.OnModeCommand(ID_MODE_ADD);
    EXPECT_EQ(view.mouseMode, MouseMode::Idle);
    app.GetPointTableView()->addPoints = true;
    view.OnRightButtonDown();  // idle stays idle, the add box clears
    EXPECT_EQ(view.mouseMode, MouseMode::Idle);
    EXPECT_FALSE(app.GetPointTableView()->addPoints);

    app.GetPointTableView()->editCorners = true;
    view.mouseMode = MouseMode::Pick;
    view.OnRightButtonDown();  // corner editing: 1 -> 2
    EXPECT_EQ(view.mouseMode, MouseMode::Pan);
}

TEST_F(ViewFixture, SamplesStopAtOneHundredAndNotInGlobalView) {
    GiveScan(200, 200);
    doc.sourceImage->SetPixelColor(5, 7, Rgb{100, 50, 200, 0});  // B, G, R
    view.OnSampleMode();
    EXPECT_EQ(view.mouseMode, MouseMode::Sample);
    view.OnLeftButtonDown(5, 7);
    EXPECT_EQ(doc.sampleX[0], 5);
    // In a 200-row scan, row 7 counts as 200 - 1 - 7 = 192 from the bottom.
    EXPECT_EQ(doc.sampleY[0], 192);  // rows from the bottom
    // Expected grey: 0.11 x 200 + 0.59 x 50 + 0.30 x 100 = 81.5, truncated to 81.
    EXPECT_EQ(doc.sampleGrey[0], static_cast<int>(0.11 * 200 + 0.59 * 50 + 0.30 * 100));
    // These clicks would make 101 samples, but the count stops at 100; in global view a click adds
    // no sample.
    for (int i = 1; i < 101; ++i) view.OnLeftButtonDown(i, i);
    EXPECT_EQ(view.sampleCount, 100);
    view.OnDeleteLastSample();
    EXPECT_EQ(view.sampleCount, 99);
    view.globalView = true;
    view.OnLeftButtonDown(1, 1);
    EXPECT_EQ(view.sampleCount, 99);
}

TEST_F(ViewFixture, DeleteHitBoxAndGridBeforeFree) {
    GiveScan(400, 400);
    ControlPointSet& pts = doc.points;
    pts.ResetLattice(2, 2);
    pts.gridGround[0] = {1000, 1000, 0, 0};
    pts.gridImage[0] = {100.7f, 200.2f};
    pts.RecountValid();
    // 96..105 hit the grid point, 95 and 106 miss it.
    EXPECT_FALSE(view.DeletePointAt(95, 200));
    EXPECT_FALSE(view.DeletePointAt(106, 200));
    pts.AppendFreePoint(101, 200);
    // Both in the box: the grid point goes first, then the free point.
    EXPECT_TRUE(view.DeletePointAt(96, 200));
    EXPECT_FALSE(pts.IsLatticePointListed(0));
    EXPECT_EQ(pts.FreeCount(), 1);
    EXPECT_TRUE(view.DeletePointAt(105, 200));
    EXPECT_EQ(pts.FreeCount(), 0);
}

// Corner editing is on by default, so only the one set corner is drawn, with an arm of 20. With it
// off, the highlighted free point, id 2 after lattice ids 0 and 1, is the last of two overlays,
// green and with an arm of 10.
TEST_F(ViewFixture, OverlaysFollowModeAndTable) {
    GiveScan(400, 400);
    doc.points.cornerImage[1] = {50, 60};
    auto overlays = view.Overlays();  // corner editing
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0].arm, 20);
    app.GetPointTableView()->editCorners = false;
    doc.points.ResetLattice(2, 1);
    doc.points.gridGround[1] = {1, 1, 1, 0};
    doc.points.gridImage[1] = {10, 10};
    doc.points.RecountValid();
    doc.points.AppendFreePoint(5, 5);
    view.highlightPoint = 2;
    overlays = view.Overlays();
    ASSERT_EQ(overlays.size(), 2u);
    EXPECT_FALSE(overlays[0].green);
    EXPECT_TRUE(overlays[1].green);
    EXPECT_EQ(overlays[1].arm, 10);
}

TEST(Magnifier, OffsetsClicksAndNudges) {
    Image picture;
    ASSERT_TRUE(picture.Create(200, 200, 24));
    MagnifierPicture s;
    s.zoom = 3;
    s.SetImage(&picture, 1000, 2000);
    EXPECT_EQ(s.offsetX, 67);
    EXPECT_EQ(s.offsetY, 67);
    // The cross sits on the centre of the point's pixel (centred at control 99).
    EXPECT_EQ(s.CrossHairX(), 99);
    EXPECT_EQ(s.CrossHairY(), 99);
    int left = 0, top = 0, right = 0, bottom = 0;
    s.PictureRect(left, top, right, bottom);
    EXPECT_EQ(left, -202);  // picture pixel 100 covers control 98..100
    // The picture rect spans 200 pixels x zoom 3 = 600 control units, and left = 98 - 3 x 100 =
    // -202.
    EXPECT_EQ(right - left, 600);

    s.zoom = 4;
    s.offsetX = s.offsetY = 75;
    // The click leaves pointX at 100 and moves pointY to 105, and offsetY follows by the same 5;
    // the reported values add the 1000 and 2000 passed to SetImage.
    s.Click(100, 120);
    EXPECT_FLOAT_EQ(s.pointX, 100);
    EXPECT_FLOAT_EQ(s.pointY, 105);
    EXPECT_FLOAT_EQ(s.ReportedX(), 1100);
    EXPECT_FLOAT_EQ(s.ReportedY(), 2105);
    EXPECT_EQ(s.offsetX, 75);
    EXPECT_EQ(s.offsetY, 80);
}

TEST(Frame, IdealViewHeight) { EXPECT_EQ(WindowPanes::IdealViewHeight(803), 602); }

// A fresh app has no scan, so the panel and table commands are off while the report command is on.
// Query is off because corner editing is on by default, and Sample stays off until interactive
// binarization is chosen.
TEST_F(ViewFixture, CommandRules) {
    EXPECT_FALSE(GetCommandState(app, ID_VIEW_PANEL).enabled);
    EXPECT_FALSE(GetCommandState(app, ID_VIEW_TABLE).enabled);
    EXPECT_TRUE(GetCommandState(app, ID_REPORT).enabled);
    GiveScan(10, 10);
    app.GetMainFrame()->ShowMapPanel();
    EXPECT_EQ(GetCommandState(app, ID_VIEW_PANEL).enabled, true);
    EXPECT_EQ(GetCommandState(app, ID_VIEW_PANEL).checked, true);
    EXPECT_FALSE(GetCommandState(app, ID_SHOW_RECTIFIED).enabled);
    EXPECT_FALSE(GetCommandState(app, ID_MODE_QUERY).enabled);  // corner editing on
    EXPECT_FALSE(GetCommandState(app, ID_SAMPLE_MODE).enabled);  // automatic mode
    app.Params().setInteractiveBinarization(true);
    EXPECT_TRUE(GetCommandState(app, ID_SAMPLE_MODE).enabled);
    // The lock starts off, so one call turns it on and the lock command shows checked.
    app.OnLockControlPoints();
    EXPECT_TRUE(GetCommandState(app, ID_LOCK_POINTS).checked);
    ASSERT_NE(FindCommand(ID_ADJUST_ROW), nullptr);
    EXPECT_STREQ(FindCommand(ID_MODE_PAN)->prompt, "漫游\n漫游");
}
