/*
 * Tests the map-parameter panel by driving it the way its form does. Each step copies the panel's
 * current values, edits one field, hands them all back through TakeFormValues, and then fires the
 * matching On... handler. The fixture shares two things across each test: one scripted user
 * interface, whose messages vector collects each message the panel raises, and the current
 * document's control point set, whose corner arrays the panel fills when it reads a sheet number
 * or projects graticule corners. The cases cover sheet numbers on both datums, the grid spacing
 * rule, unit and datum switches, rectangular sheets, the central meridian button, reset,
 * validation and scrolling to scan areas.
 */
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// An application whose panel is handed values as its form hands them over.
struct PanelFixture : testing::Test {
    // Declared before app because members are initialised in declaration order and app is built
    // from a reference to ui.
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    // panel and points are references into app, so they are bound only after app is built and live
    // exactly as long as the fixture.
    CDlgMapPara& panel = *app.GetMapPanel();
    ControlPointSet& points = app.GetCurrentDocument()->points;

    // The form with one value edited hands everything it shows over.
    template <class F> void Form(F&& edit) {
        // Starting from Values() means every field except the edited one goes back unchanged. No
        // handler is called here, so a value set through Form alone changes nothing else until a
        // caller fires a handler.
        PanelValues v = panel.Values();
        edit(v);
        panel.TakeFormValues(v);
    }
    // The tests below show that the handler reads the number and sets newNumber, scaleCode, scale,
    // grid spacing, central meridian and all four corners.
    void TypeSheet(const char* text) {
        Form([&](PanelValues& v) { v.sheet.sheetNumber = text; });
        panel.OnSheetNumberChanged();
    }
    // When the sheet number is an old-style one, this handler reads it again at the new scale, as
    // ScaleChangeRereadsAnOldNumber shows.
    void TypeScale(double scale) {
        Form([&](PanelValues& v) { v.sheet.scaleDenominator = scale; });
        panel.OnScaleChanged();
    }
};

// H50D012012 framed by 119°30', 120°, 28°20', 28°, projected by PROJ on the
// two ellipsoids about 117°: easting, northing per corner.
constexpr double kXian[4][2] = {
    {745186.9938, 3137923.6709}, {794247.1268, 3139042.1011}, {795161.6922, 3102073.0920}, {745948.7379, 3100963.3017}};
// Same corners on the other ellipsoid; corner 0's northing lies about 54 m north of kXian's
// (3137978.0173 against 3137923.6709).
constexpr double kBeijing[4][2] = {
    {745191.0035, 3137978.0173}, {794251.9388, 3139096.4659}, {795166.5198, 3102126.8243}, {745952.7607, 3101017.0158}};

// Corner order is top-left, top-right, bottom-right, bottom-left, matching the lon/lat arrays used
// below; the tolerance is 1 mm.
void ExpectCorners(const ControlPointSet& p, const double (&expected)[4][2]) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p.cornerGround[i].X, expected[i][0], 1e-3) << "corner " << i;
        EXPECT_NEAR(p.cornerGround[i].Y, expected[i][1], 1e-3) << "corner " << i;
    }
}

// A new-style number, an old-style one and its lower-case spelling all read as the same 1:100,000
// sheet. The old forms select datum 0 with the kBeijing corners, and the new form selects datum 1
// with kXian. The cases run one after another on one panel, so each also shows no state carries
// over from the previous number.
TEST_F(PanelFixture, NewAndOldSheetNumbersGiveTheSameSheetOnTheirDatums) {
    struct Case {
        const char* text;
        int datum;
        // A pointer to the whole 4x2 table lets each case name kXian or kBeijing without copying
        // it.
        const double (*corners)[4][2];
    } cases[] = {{"H50D012012", 1, &kXian}, {"H-50-144", 0, &kBeijing}, {"h-50-144", 0, &kBeijing}};
    for (const auto& c : cases) {
        TypeSheet(c.text);
        EXPECT_TRUE(ui.messages.empty()) << c.text;
        EXPECT_EQ(panel.newNumber, "H50D012012");
        EXPECT_EQ(panel.scaleCode, 3);
        EXPECT_EQ(static_cast<int>(panel.SheetDatum()), c.datum);
        EXPECT_EQ(panel.sheet.scaleDenominator, 100000);
        EXPECT_EQ(panel.sheet.gridSpacing, 10000);
        EXPECT_EQ(panel.sheet.centralMeridian, 117.0);
        ExpectCorners(points, *c.corners);
        // Degree.minute notation: 119.3 is 119°30' and 28.2 is 28°20', the frame given above
        // kXian.
        const double lon[] = {119.3, 120.0, 120.0, 119.3}, lat[] = {28.2, 28.2, 28.0, 28.0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(points.cornerLongitude[i], lon[i], 1e-9);
            EXPECT_NEAR(points.cornerLatitude[i], lat[i], 1e-9);
        }
    }
}

// An old-style number carries its own scale, so a typed scale only matters where it selects a
// different, valid reading.
TEST_F(PanelFixture, ScaleChangeRereadsAnOldNumber) {
    TypeSheet("H-50-144");
    // The typed 50000 is overridden by the sheet's 100000, and grid spacing and new number stay as
    // first read.
    TypeScale(50000);  // stays the 1:100,000 sheet
    EXPECT_EQ(panel.sheet.scaleDenominator, 100000);
    EXPECT_EQ(panel.sheet.gridSpacing, 10000);
    EXPECT_EQ(panel.newNumber, "H50D012012");
    EXPECT_TRUE(ui.messages.empty());

    TypeScale(500000);  // read as the 1:500,000 sheet H50B072002, which does not exist
    // Both messages come in this order. The typed scale is kept, but scaleCode drops to -1,
    // newNumber empties and the datum falls back to 0.
    EXPECT_EQ(ui.messages, (std::vector<std::string>{"输入的新图号不对",
                                                     "新图号首位从A-Z，旧图号第1，2位从01-22，请按命名原则输入图幅名"}));
    EXPECT_EQ(panel.sheet.scaleDenominator, 500000);
    EXPECT_EQ(panel.scaleCode, -1);
    EXPECT_EQ(panel.newNumber, "");
    EXPECT_EQ(static_cast<int>(panel.SheetDatum()), 0);
}

// Grid spacing follows the scale: exactly 1000 gives 100, 1001 to 99999 give 1000, and 100000 and
// above give 10000. Scales below 1000, such as 999 and 0.5, keep whatever spacing was there.
TEST_F(PanelFixture, GridSpacingRule) {
    Form([](PanelValues& v) { v.sheet.centralMeridian = 0; });  // no sheet to re-read
    const struct {
        double scale;
        int before, after;
    } cases[] = {{1000, 500, 100}, {999, 500, 500}, {1001, 500, 1000}, {99999, 500, 1000},
                 {100000, 500, 10000}, {1000000, 500, 10000}, {0.5, 7, 7}};
    for (const auto& c : cases) {
        // Set the prior spacing first so a case that keeps it shows the before value, e.g. 0.5
        // leaves 7.
        Form([&](PanelValues& v) { v.sheet.gridSpacing = c.before; });
        TypeScale(c.scale);
        EXPECT_EQ(panel.sheet.gridSpacing, c.after) << c.scale;
    }
}

// Switching units changes the caption and the meridian field's enabled state. Going to plane
// projects only corners that have been placed; the defaults at 111/29 are left unprojected.
TEST_F(PanelFixture, FrameSwitchProjectsOnlyPlacedCorners) {
    Form([](PanelValues& v) { v.cornerUnits = CornerUnits::Graticule; });
    panel.OnGraticuleClicked();
    EXPECT_EQ(panel.frameCaption, "单位：经纬度(度.分秒)");
    EXPECT_TRUE(panel.meridianEnabled);
    Form([](PanelValues& v) { v.cornerUnits = CornerUnits::Plane; });
    panel.OnPlaneClicked();  // corners still at 111 / 29: nothing projected
    // The ground corner keeps its unset value of -1 because no projection ran.
    EXPECT_EQ(points.cornerGround[0].X, -1);
    EXPECT_EQ(panel.frameCaption, "单位：高斯投影(米)");
    EXPECT_FALSE(panel.meridianEnabled);

    Form([](PanelValues& v) { v.cornerUnits = CornerUnits::Graticule; });
    panel.OnGraticuleClicked();
    const double lon[] = {119.3, 120.0, 120.0, 119.3}, lat[] = {28.2, 28.2, 28.0, 28.0};
    for (int i = 0; i < 4; ++i) {
        points.cornerLongitude[i] = lon[i];
        points.cornerLatitude[i] = lat[i];
    }
    // Meridian, datum and units go in as separate form edits with no handler, so nothing is
    // projected until OnPlaneClicked.
    Form([](PanelValues& v) { v.sheet.centralMeridian = 117.0; });
    Form([](PanelValues& v) { v.sheet.datum = Datum::Beijing1954; });
    Form([](PanelValues& v) { v.cornerUnits = CornerUnits::Plane; });
    panel.OnPlaneClicked();
    ExpectCorners(points, kBeijing);
    EXPECT_EQ(panel.cornerUnits, CornerUnits::Plane);
}

// Each case puts exactly one value out of range: the meridian, one latitude too far south or
// north, or one longitude too far east. ProjectCorners must then fail with that single message,
// which carries the corner's index. Messages and corners are reset per case so only the planted
// value is bad.
TEST_F(PanelFixture, ProjectCornersMessages) {
    const double lon[] = {119.3, 120.0, 120.0, 119.3}, lat[] = {28.2, 28.2, 28.0, 28.0};
    struct Case {
        double meridian;
        int corner;
        double lonValue, latValue;
        const char* message;
    } cases[] = {
        {71.9, 0, 119.3, 28.2, "中央经线已经超出国界!"},
        {117, 0, 119.3, 2.5, "第0点输入的纬度超出国界!"},
        {117, 2, 138.1, 28.0, "第2点输入的经度超出国界!"},
        {117, 3, 119.3, 56.1, "第3点输入的纬度超出国界!"},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        for (int i = 0; i < 4; ++i) {
            points.cornerLongitude[i] = lon[i];
            points.cornerLatitude[i] = lat[i];
        }
        points.cornerLongitude[c.corner] = c.lonValue;
        points.cornerLatitude[c.corner] = c.latValue;
        panel.cornerUnits = CornerUnits::Graticule;
        panel.sheet.centralMeridian = c.meridian;
        // Returns false on the first out-of-range value, without projecting.
        EXPECT_FALSE(panel.ProjectCorners());
        EXPECT_EQ(ui.messages, std::vector<std::string>{c.message});
    }
    panel.cornerUnits = CornerUnits::Plane;  // plane frame: silently nothing
    ui.messages.clear();
    EXPECT_FALSE(panel.ProjectCorners());
    EXPECT_TRUE(ui.messages.empty());
}

// Corners read on Xian 1980 are projected again on the Beijing 1954 ellipsoid when the datum
// changes. Units stay plane, the point table's coordinateMode becomes 1, and the scale is
// untouched.
TEST_F(PanelFixture, DatumChangeReprojectsWithTheNewEllipsoid) {
    TypeSheet("H50D012012");
    ExpectCorners(points, kXian);
    Form([](PanelValues& v) { v.sheet.datum = Datum::Beijing1954; });
    panel.OnDatumChanged();
    ExpectCorners(points, kBeijing);
    EXPECT_EQ(panel.cornerUnits, CornerUnits::Plane);
    EXPECT_EQ(app.GetPointTableView()->coordinateMode, 1);
    EXPECT_EQ(panel.sheet.scaleDenominator, 100000);
    EXPECT_TRUE(ui.messages.empty());
}

// Clearing the standard-sheet flag shows the rectangle button, disables sheet-number input and
// clears the document's own flag.
TEST_F(PanelFixture, RectangleInput) {
    Form([](PanelValues& v) { v.sheet.standardSheet = false; });
    panel.OnStandardSheetClicked();
    EXPECT_TRUE(panel.rectangleButtonVisible);
    EXPECT_FALSE(panel.sheetInputEnabled);
    EXPECT_FALSE(app.GetCurrentDocument()->standardSheet);

    int round = 0;
    // The dialog is scripted over two rounds: a refused height of 50 reopens it, and the second
    // round supplies valid values.
    ui.onDialog = [&](DialogForm& f) {
        EXPECT_EQ(f.id, DialogId::RectangleSheet);
        ++round;
        if (round == 1) {
            EXPECT_EQ(f.find("width")->text, "5000");
            EXPECT_EQ(f.find("height")->text, "4000");
            EXPECT_EQ(f.find("easting")->text, "1000");
            EXPECT_EQ(f.find("scale")->text, "50000");
            f.find("height")->text = "50";  // below 100: refused, dialog stays
        } else {
            f.find("height")->text = "4000";
            f.find("scale")->text = "1000";
        }
        return true;
    };
    // Returns true only once a round is accepted.
    ASSERT_TRUE(panel.OnRectangleClicked());
    EXPECT_EQ(round, 2);
    // The one message is the refusal of height 50.
    ASSERT_EQ(ui.messages.size(), 1u);
    // Width 5000 and height 4000 from a lower-left corner at (1000, 1000) give the upper-right
    // corner (6000, 5000). Scale 1000 then gives grid spacing 100 by the rule above.
    const double expected[4][2] = {{1000, 5000}, {6000, 5000}, {6000, 1000}, {1000, 1000}};
    ExpectCorners(points, expected);
    EXPECT_EQ(panel.sheet.scaleDenominator, 1000);
    EXPECT_EQ(panel.sheet.gridSpacing, 100);

    // A datum change leaves corners typed in metres alone.
    Form([](PanelValues& v) { v.sheet.datum = Datum::Beijing1954; });
    // Unlike the graticule case in DatumChangeReprojectsWithTheNewEllipsoid, rectangle corners are
    // not re-projected.
    panel.OnDatumChanged();
    ExpectCorners(points, expected);

    // Cancelling returns false and leaves corners as they were; the 7 marks that nothing was
    // rewritten.
    ui.onDialog = [](DialogForm&) { return false; };
    points.cornerGround[0].X = 7;
    EXPECT_FALSE(panel.OnRectangleClicked());
    EXPECT_EQ(points.cornerGround[0].X, 7);
}

// The corners span 113°45' to 114°. The button keeps the meridian while a sheet number is present;
// without one it picks a zone from the frame's width, then switches to plane and projects.
TEST_F(PanelFixture, CentralMeridianButton) {
    const double lon[] = {113.45, 114.0, 114.0, 113.45}, lat[] = {30.0, 30.0, 29.45, 29.45};
    for (int i = 0; i < 4; ++i) {
        points.cornerLongitude[i] = lon[i];
        points.cornerLatitude[i] = lat[i];
    }
    Form([](PanelValues& v) { v.cornerUnits = CornerUnits::Graticule; });
    panel.OnGraticuleClicked();
    Form([](PanelValues& v) { v.sheet.sheetNumber = "H50"; });
    Form([](PanelValues& v) { v.sheet.centralMeridian = 5; });
    panel.OnCentralMeridianClicked();  // a sheet number has set the meridian
    EXPECT_EQ(panel.sheet.centralMeridian, 5);

    Form([](PanelValues& v) { v.sheet.sheetNumber = ""; });
    panel.OnCentralMeridianClicked();  // 15' wide: six-degree zone
    EXPECT_EQ(panel.sheet.centralMeridian, 111);
    EXPECT_EQ(panel.cornerUnits, CornerUnits::Plane);
    // The frame lies east of meridian 111, so its eastings exceed the 500000 m false easting of a
    // Gauss-Krüger zone.
    EXPECT_GT(points.cornerGround[0].X, 500000);

    // Narrower than 7'30": three-degree zone.
    points.cornerLongitude[1] = 113.5;
    Form([](PanelValues& v) { v.cornerUnits = CornerUnits::Graticule; });
    // The previous button press left plane units, so graticule is restored before pressing again.
    // With lon[1] at 113.5 (113°50') the frame is 5' wide, below the 7'30" limit.
    panel.OnGraticuleClicked();
    panel.OnCentralMeridianClicked();
    EXPECT_EQ(panel.sheet.centralMeridian, 114);
}

// A text too short to read raises a message and leaves scaleCode and datum as they were. An
// unreadable old-style number resets scaleCode to -1 and datum to 0, but keeps the frame bounds
// and meridian of the last good sheet.
TEST_F(PanelFixture, SheetNumberFailureKeepsBoundsAndShortTextChangesNothing) {
    TypeSheet("H50D012012");
    const double north = panel.northLatitude;
    TypeSheet("X");
    EXPECT_EQ(ui.messages, std::vector<std::string>{"输入的图幅名错"});
    EXPECT_EQ(panel.scaleCode, 3);
    EXPECT_EQ(static_cast<int>(panel.SheetDatum()), 1);
    TypeSheet("H-99");
    EXPECT_EQ(panel.scaleCode, -1);
    EXPECT_EQ(static_cast<int>(panel.SheetDatum()), 0);
    EXPECT_EQ(panel.northLatitude, north);
    EXPECT_EQ(panel.sheet.centralMeridian, 117.0);
}

// Reset restores the defaults checked below, including a zero scan resolution; SetScanDpi writes
// the resolution directly.
TEST_F(PanelFixture, ResetAndDefaults) {
    TypeSheet("H50D012012");
    Form([](PanelValues& v) { v.sheet.scanDpi = 400; });
    panel.ResetPanel();
    EXPECT_EQ(panel.sheet.sheetNumber, "");
    EXPECT_EQ(panel.newNumber, "");
    EXPECT_EQ(panel.sheet.centralMeridian, 111.0);
    EXPECT_EQ(panel.sheet.scaleDenominator, 50000);
    EXPECT_EQ(panel.sheet.gridSpacing, 1000);
    EXPECT_EQ(static_cast<int>(panel.SheetDatum()), 1);
    EXPECT_EQ(panel.sheet.scanDpi, 0);
    panel.SetScanDpi(300);
    EXPECT_EQ(panel.sheet.scanDpi, 300);
}

// Pixel size 0.8467 m matches 300 dpi at 1:10000: 0.0254/300 m per pixel times 10000 is 0.84667.
// The unchanged 1000 m grid spacing divided by 0.8467 gives about 1181 pixels.
TEST_F(PanelFixture, ValidateMapParamsSetsTheDocumentPixelSize) {
    Form([](PanelValues& v) { v.sheet.scanDpi = 300; });
    Form([](PanelValues& v) { v.sheet.scaleDenominator = 10000; });
    ASSERT_TRUE(panel.ValidateMapParams());
    EXPECT_DOUBLE_EQ(app.GetCurrentDocument()->pixelSize, 0.8467);
    EXPECT_EQ(panel.params.gridSpacingPixels, 1181);
    // No scan: the corner check fails without a message.
    EXPECT_FALSE(panel.ValidateCorners());
    EXPECT_TRUE(ui.messages.empty());
}

// With no scan image nothing scrolls. On a 1000 x 1600 image the scale area centres at x 500, half
// the width, and y 1500, 100 above the bottom.
TEST_F(PanelFixture, ShowAreasCentreTheViewOnTheScan) {
    test::RecordingObserver seen(app.Events());
    panel.OnShowSheetNumberArea();
    EXPECT_TRUE(seen.scrolls.empty());  // no scan
    app.GetCurrentDocument()->sourceImage = std::make_unique<Image>();
    ASSERT_TRUE(app.GetCurrentDocument()->sourceImage->Create(1000, 1600, 8));
    panel.OnShowSheetNumberArea();
    panel.OnShowScaleArea();
    EXPECT_EQ(seen.scrolls, (std::vector<std::pair<int, int>>{{365, 100}, {500, 1500}}));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Each example's old number, read from the same starting scale of 50000, must give the same new
// number and scale as reading that new number directly, with no message on any of them.
TEST_F(PanelFixture, ExampleWindowNumbersAgree) {
    for (const auto& e : kSheetNameExamples) {
        Form([](PanelValues& v) { v.sheet.scaleDenominator = 50000; });
        TypeSheet(e.oldNumber);
        const std::string fromOld = panel.newNumber;
        const double scale = panel.sheet.scaleDenominator;
        TypeSheet(e.newNumber);
        EXPECT_EQ(fromOld, e.newNumber) << e.oldNumber;
        EXPECT_EQ(panel.newNumber, e.newNumber);
        EXPECT_EQ(scale, panel.sheet.scaleDenominator) << e.scale;
    }
    EXPECT_TRUE(ui.messages.empty());
}

} // namespace
} // namespace velmora
