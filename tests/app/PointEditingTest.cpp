// Editing points by hand in the core: the mode machine as a table, the lock,
// adding a point, the magnifier's nudges and enhancement, undo and redo of
// every kind of edit, and stepping through the points the extraction doubts.
#include "app/Commands.h"
#include "app/PointTable.h"
#include "app/Magnifier.h"
#include "app/PointEdit.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

// The reference members alias parts of the one app and are bound in declaration order, so they
// must stay below app, which has to exist before they are read from it.
struct Editing : testing::Test {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ImageViewState& view = *app.GetImageView();
    PointTable& table = *app.GetPointTableView();
    ControlPointSet& points = doc.points;

    // Every test needs a 1200 x 900, 24-bit scan as the document's source image; a failed Create
    // stops the test here.
    void SetUp() override {
        doc.sourceImage = std::make_unique<Image>();
        ASSERT_TRUE(doc.sourceImage->Create(1200, 900, 24));
    }
    // A columns x rows lattice at image (100 + 150c, 100 + 120r), listed in the table.
    void Lattice(int columns, int rows) {
        points.ResetLattice(columns, rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Point numbers run row by row, so in a 3 x 3 lattice point 4 is column 1, row 1,
                // at image (250, 220), point 7 is column 1, row 2, at (250, 340), and point 2 is
                // at (400, 100). Easting grows by 1000 per column and northing falls by 1000 per
                // row.
                const int k = r * columns + c;
                points.gridGround[k] = {500000.0 + 1000 * c, 3406000.0 - 1000 * r, k, 0};
                points.gridImage[k] = {100.f + 150 * c, 100.f + 120 * r};
            }
        // Corner editing is switched off so the table and view work on the lattice points;
        // RebuildTable then fills the rows from the new values.
        table.editCorners = false;
        table.RebuildTable();
    }
    // Reads one table row as text, one string per column, so whole rows can be compared at once.
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < table.ColumnCount(); ++c) cells.push_back(table.GetItemText(row, c));
        return cells;
    }
    // A snapshot of every row, compared before and after undo and redo.
    std::vector<std::vector<std::string>> Cells() const {
        std::vector<std::vector<std::string>> all;
        for (int r = 0; r < table.RowCount(); ++r) all.push_back(Row(r));
        return all;
    }
};

// Each case sets the starting mode, corner editing and lock, fires one event, and checks the mode
// and lock afterwards. Across these cases only entering Sample turns the lock on. A right click
// moves Pick to Query, or to Pan when corners are edited, Pan to Pick, and Query or AddPoint to
// Pan, while Sample and Idle stay as they are.
TEST_F(Editing, ModeMachine) {
    // Menu events carry their command ids, while 1, 2 and 3 stand for the right button, Insert and
    // Delete; the switch below sends any other value to RunCommand, so no command id used here may
    // equal 1, 2 or 3.
    enum Event { Pick = ID_MODE_PICK, Pan = ID_MODE_PAN, Query = ID_MODE_QUERY, Add = ID_MODE_ADD,
                 Delete = ID_MODE_DELETE, Sample = ID_SAMPLE_MODE, Right = 1, Insert = 2, Del = 3 };
    struct Case {
        MouseMode from;
        int event;
        bool corners;
        bool lockBefore;
        MouseMode to;
        bool lockAfter;
    } cases[] = {
        {MouseMode::Idle, Pick, false, false, MouseMode::Pick, false},
        {MouseMode::Pick, Pick, false, false, MouseMode::Idle, false},
        {MouseMode::Pick, Pan, false, false, MouseMode::Pan, false},
        {MouseMode::Pan, Pan, false, false, MouseMode::Idle, false},
        {MouseMode::Pick, Query, false, false, MouseMode::Query, false},
        {MouseMode::Query, Query, false, true, MouseMode::Idle, true},
        {MouseMode::Pick, Add, false, true, MouseMode::AddPoint, true},
        {MouseMode::AddPoint, Add, false, false, MouseMode::Idle, false},
        {MouseMode::Pan, Delete, false, false, MouseMode::DeletePoint, false},
        {MouseMode::Pan, Sample, false, false, MouseMode::Sample, true},
        {MouseMode::Sample, Sample, false, true, MouseMode::Sample, true},
        {MouseMode::Pick, Right, false, false, MouseMode::Query, false},
        {MouseMode::Pick, Right, true, false, MouseMode::Pan, false},
        {MouseMode::Pan, Right, false, true, MouseMode::Pick, true},
        {MouseMode::Query, Right, false, true, MouseMode::Pan, true},
        {MouseMode::AddPoint, Right, false, true, MouseMode::Pan, true},
        {MouseMode::Sample, Right, false, true, MouseMode::Sample, true},
        {MouseMode::Idle, Right, false, true, MouseMode::Idle, true},
        {MouseMode::Query, Insert, false, true, MouseMode::AddPoint, true},
        {MouseMode::Sample, Del, false, true, MouseMode::DeletePoint, true},
    };
    // The Sample command is disabled while binarization is automatic, so interactive binarization
    // is switched on once for all cases.
    app.Params().setInteractiveBinarization(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " event " << c.event);
        view.mouseMode = c.from;
        table.editCorners = c.corners;
        app.Params().lockControlPoints = c.lockBefore;
        switch (c.event) {
        case Right: view.OnRightButtonDown(); break;
        case Insert: view.OnKeyDown(ViewKey::Insert); break;
        case Del: view.OnKeyDown(ViewKey::Delete); break;
        default: RunCommand(app, c.event); break;
        }
        EXPECT_EQ(view.mouseMode, c.to);
        EXPECT_EQ(app.Params().lockControlPoints, c.lockAfter);
    }
    // The add box shows whether the mode is 4 after a right click and the add command.
    table.editCorners = false;
    view.mouseMode = MouseMode::Pan;
    view.OnModeCommand(ID_MODE_ADD);
    EXPECT_TRUE(table.addPoints);
    view.OnRightButtonDown();
    EXPECT_EQ(view.mouseMode, MouseMode::Pan);
    EXPECT_FALSE(table.addPoints);
}

// Point 4 sits at (250, 220). With the lock on, a pick click leaves it there, does not move the
// magnifier and records no undo step; unlocked, the same click moves it to x = 260 and feeds the
// magnifier that position.
TEST_F(Editing, LockedPickChangesNothingAndDoesNotFeedTheMagnifier) {
    Lattice(3, 3);
    table.SelectPoint(4);
    const int fedX = view.magnifierX;
    app.Params().lockControlPoints = true;
    view.mouseMode = MouseMode::Pick;
    view.OnLeftButtonDown(260, 230);
    EXPECT_FLOAT_EQ(points.gridImage[4].x, 250.f);
    EXPECT_EQ(view.magnifierX, fedX);
    EXPECT_FALSE(doc.history.CanUndo());
    app.Params().lockControlPoints = false;
    view.OnLeftButtonDown(260, 230);
    EXPECT_FLOAT_EQ(points.gridImage[4].x, 260.f);
    EXPECT_EQ(view.magnifierX, 260);
    // Rows are one past point numbers, hence selectedPoint + 1; a picked position is written with
    // leading spaces, unlike an added point's cells.
    EXPECT_EQ(table.GetItemText(table.selectedPoint + 1, kColImageX), "  260.00");
}

// A 5 x 4 lattice uses ids 0 to 19, so the clicked point becomes free point 20. Its row shows
// -1.0000 for the unknown ground values, the clicked image position and two empty cells. Focus
// goes to column 4, the image x cell, and the new point is selected, highlighted and drawn green
// as the last overlay.
TEST_F(Editing, AddedPointGetsTheNextIdAndItsCells) {
    Lattice(5, 4);
    view.mouseMode = MouseMode::AddPoint;
    view.OnLeftButtonDown(333, 444);
    ASSERT_EQ(points.FreeCount(), 1);
    const int n = table.RowCount() - 1;
    EXPECT_EQ(Row(n), (std::vector<std::string>{"20", "20", "     -1.0000", "     -1.0000", "333.00", "444.00", "", ""}));
    EXPECT_EQ(table.selectedPoint, n - 1);
    EXPECT_EQ(table.focusCell.row, n);
    EXPECT_EQ(table.focusCell.column, 4);
    EXPECT_EQ(view.highlightPoint, 20);
    EXPECT_EQ(view.magnifierX, 333);
    const auto overlays = view.Overlays();
    EXPECT_TRUE(overlays.back().green);
}

TEST_F(Editing, MagnifierNudgesAndEnhancement) {
    Lattice(3, 3);
    table.SelectPoint(4);  // feeds the magnifier at (250, 220)
    Magnifier& m = doc.magnifier;
    m.picture.SetZoom(3);
    view.FeedMagnifier(250, 220);
    EXPECT_TRUE(m.IsMenuChecked(32777));
    EXPECT_TRUE(m.IsMenuEnabled(32807));
    // At zoom 3 each nudge moves the point a third of a pixel, so three nudges take x from 250 to
    // 251 with y unchanged.
    for (int i = 0; i < 3; ++i) m.OnButton(kButtonNudgeRight);
    EXPECT_FLOAT_EQ(points.gridImage[4].x, 251.f);  // three thirds, in single precision
    EXPECT_FLOAT_EQ(points.gridImage[4].y, 220.f);

    // "增强" works on the picture in place, so it accumulates.
    Image& picture = doc.magnifierImage;
    // The five grey values cover the middle of the range and both clipping ends: 9 falls to 0 and
    // 180 rises to 255.
    const uint8_t values[] = {128, 9, 0, 180, 255};
    for (int i = 0; i < 5; ++i) picture.SetPixelColor(i, 0, Rgb{values[i], values[i], values[i], 0});
    m.OnMenuCommand(32807);
    const int once[] = {178, 0, 0, 255, 255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(picture.GetPixelColor(i, 0).red, once[i]) << i;
    // Applied again to the enhanced pixel, 178 becomes 252, not 178 again.
    m.OnMenuCommand(32807);
    EXPECT_EQ(picture.GetPixelColor(0, 0).red, 252);
}

// Each case starts from a 3 x 3 lattice plus free points 9 at (600, 700) and 10 at (610, 710) with
// an empty history. It makes one edit, then checks that undo restores the points and every cell
// exactly and that redo restores the edited points. Undo and redo must each be enabled only while
// there is a step to take.
TEST_F(Editing, UndoAndRedoRestoreExactPositionsAndCells) {
    struct Case {
        const char* name;
        std::function<void(Editing&)> edit;
    } cases[] = {
        {"pick", [](Editing& f) {
             f.table.SelectPoint(4);
             f.view.mouseMode = MouseMode::Pick;
             // Moves point 4 from (250, 220) to (263, 229).
             f.view.OnLeftButtonDown(263, 229);
         }},
        {"nudge", [](Editing& f) {
             f.table.SelectPoint(7);
             f.doc.magnifier.picture.SetZoom(3);
             f.view.FeedMagnifier(250, 340);
             // The W key nudges point 7 through the magnifier fed at the point's own position
             // (250, 340).
             f.view.OnKeyDown(ViewKey::W);
         }},
        {"add", [](Editing& f) {
             f.view.mouseMode = MouseMode::AddPoint;
             f.view.OnLeftButtonDown(40, 50);
         }},
        {"delete by click", [](Editing& f) {
             f.view.mouseMode = MouseMode::DeletePoint;
             // (401, 341) falls in the hit box of point 8 at (400, 340).
             f.view.OnLeftButtonDown(401, 341);
         }},
        {"delete a free point in the table", [](Editing& f) {
             // Point 10 is the second free point.
             f.table.SelectPoint(10);
             f.table.DeleteSelectedPoint();
         }},
        {"table edit", [](Editing& f) { f.table.StoreEdit(2, kColImageX, "123.5"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lattice(3, 3);
        points.AppendFreePoint(600, 700);
        points.AppendFreePoint(610, 710);
        table.RebuildTable();
        doc.history.Clear();
        const ControlPointSet before = points;
        const auto cellsBefore = Cells();
        c.edit(*this);
        // An edit that left the points as they were would let the undo checks pass without testing
        // anything.
        ASSERT_FALSE(points == before) << "the edit changed nothing";
        const ControlPointSet after = points;
        const auto cellsAfter = Cells();
        EXPECT_TRUE(GetCommandState(app, ID_EDIT_UNDO).enabled);

        ASSERT_TRUE(RunCommand(app, ID_EDIT_UNDO));
        EXPECT_TRUE(points == before);
        EXPECT_EQ(Cells(), cellsBefore);
        EXPECT_FALSE(GetCommandState(app, ID_EDIT_UNDO).enabled);
        EXPECT_TRUE(GetCommandState(app, ID_EDIT_REDO).enabled);

        ASSERT_TRUE(RunCommand(app, ID_EDIT_REDO));
        EXPECT_TRUE(points == after);
        // The picked row's cells use the pick's format; a rebuilt table uses the list's.
        EXPECT_EQ(Cells().size(), cellsAfter.size());
        EXPECT_FALSE(GetCommandState(app, ID_EDIT_REDO).enabled);
    }
    // Nothing recorded for a click that changes nothing, and a new scan forgets.
    Lattice(3, 3);
    doc.history.Clear();
    view.mouseMode = MouseMode::DeletePoint;
    // (5, 5) is far from every lattice point, so the delete click finds nothing and records
    // nothing, while an add at the same place does record a step.
    view.OnLeftButtonDown(5, 5);
    EXPECT_FALSE(doc.history.CanUndo());
    view.mouseMode = MouseMode::AddPoint;
    view.OnLeftButtonDown(5, 5);
    EXPECT_TRUE(doc.history.CanUndo());
    // Resetting the results clears the history.
    doc.ResetResults();
    EXPECT_FALSE(doc.history.CanUndo());
}

// All nine points start doubtful. Typing an image x into point 4's row, row 5, moves the magnifier
// to the truncated value 262 with y kept at 220. It also drops the doubt mark from that row's
// position cell, while an edit to another row leaves the magnifier alone.
TEST_F(Editing, APositionTypedIntoTheSelectedRowMovesTheMagnifier) {
    Lattice(3, 3);
    points.gridStatus.assign(9, PointStatus::Doubtful);
    table.RebuildTable();
    table.SelectPoint(4);
    table.StoreEdit(5, kColImageX, "262.4");
    EXPECT_EQ(view.magnifierX, 262);
    EXPECT_EQ(view.magnifierY, 220);
    EXPECT_EQ(table.GetItemText(5, kColPosition), "( 1, 1)");  // placed by hand: no longer doubted
    table.StoreEdit(2, kColImageY, "101");  // another row: the magnifier stays
    EXPECT_EQ(view.magnifierY, 220);
}

// Undoing the pick puts point 4 back at (250, 220) and selects it again, even though point 0 was
// selected in between; the magnifier follows to the old position.
TEST_F(Editing, UndoSelectsThePointThatChangedBack) {
    Lattice(3, 3);
    table.SelectPoint(4);
    view.mouseMode = MouseMode::Pick;
    view.OnLeftButtonDown(255, 225);
    table.SelectPoint(0);
    UndoPointEdit(app);
    EXPECT_EQ(table.RowPointNumber(table.selectedPoint + 1), 4);
    EXPECT_EQ(view.magnifierX, 250);
    EXPECT_EQ(view.magnifierY, 220);
}

// Points 2 and 7 are doubtful. A doubtful row ends its position cell, written as (row, column),
// with a question mark, and its overlay is flagged. The next-doubtful command steps forward from
// the selection, wraps past the end, and shows the magnifier each time.
TEST_F(Editing, StepsThroughDoubtfulPointsAndAMoveClearsTheMark) {
    Lattice(3, 3);
    points.gridStatus.assign(9, PointStatus::Measured);
    points.gridStatus[2] = points.gridStatus[7] = PointStatus::Doubtful;
    table.RebuildTable();
    EXPECT_EQ(table.GetItemText(3, kColPosition), "( 0, 2)?");
    EXPECT_TRUE(table.IsRowDoubtful(3));
    EXPECT_FALSE(table.IsRowDoubtful(2));
    EXPECT_TRUE(GetCommandState(app, ID_NEXT_DOUBTFUL).enabled);
    auto overlays = view.Overlays();
    EXPECT_TRUE(overlays[2].doubtful);
    EXPECT_FALSE(overlays[1].doubtful);

    table.SelectPoint(4);
    doc.magnifier.visible = false;
    const int expected[] = {7, 2, 7};  // from point 4 on, wrapping
    for (int n : expected) {
        ASSERT_TRUE(RunCommand(app, ID_NEXT_DOUBTFUL));
        EXPECT_EQ(table.RowPointNumber(table.selectedPoint + 1), n);
        EXPECT_EQ(view.highlightPoint, n);
        EXPECT_EQ(view.magnifierX, static_cast<int>(points.gridImage[n].x));
        EXPECT_TRUE(doc.magnifier.visible);
    }
    // Correcting it by hand takes the mark away everywhere.
    view.mouseMode = MouseMode::Pick;
    // The last step left point 7 selected; this click near its position (250, 340) moves it, and
    // its cell in row 8 loses the mark.
    view.OnLeftButtonDown(252, 342);
    EXPECT_EQ(table.GetItemText(8, kColPosition), "( 2, 1)");
    EXPECT_FALSE(table.IsRowDoubtful(8));
    table.SelectPoint(2);
    doc.magnifier.picture.SetZoom(3);
    // Point 2 is at (400, 100); a nudge on it clears its mark too, so no doubtful point is left
    // and stepping has nowhere to go.
    view.FeedMagnifier(400, 100);
    doc.magnifier.OnButton(kButtonNudgeLeft);
    EXPECT_EQ(points.CountDoubtful(), 0);
    EXPECT_FALSE(GetCommandState(app, ID_NEXT_DOUBTFUL).enabled);
    EXPECT_FALSE(table.SelectNextDoubtful());
}

} // namespace
} // namespace velmora
