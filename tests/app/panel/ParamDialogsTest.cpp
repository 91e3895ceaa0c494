/*
 * Tests the parameter dialogs through the scripted user interface, whose onDialog callback
 * inspects each DialogForm and edits fields by key; its return value confirms or cancels. The
 * cases cover the rectification dialog in its rectify and settings modes, the system parameters
 * dialog and how it hands sheet settings to the map panel, and the rectified-output settings with
 * their stored key/value round trip. They also cover how dialog text is parsed into integers and
 * reals. Where bad input reopens a dialog, a round counter shows how often it was shown, and
 * ui.messages collects the refusals.
 */
#include "app/DlgMapPara.h"
#include "app/ParamDialogs.h"
#include "app/RectifiedOutput.h"
#include "app/SystemParametersStore.h"
#include "app/VelmoraApp.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Helpers that set a choice field by index or a text field by its content.
void Pick(DialogForm& f, const char* key, int index) { f.find(key)->index = index; }
void Type(DialogForm& f, const char* key, const char* text) { f.find(key)->text = text; }

// Each case names the mode, which fixes the buttons, and whether the document is indexed-colour.
// It also names what the user picks, whether they confirm, and what must be stored. The dialog
// opens on method 0 and the stored resampling 1, or 0 for indexed documents. Picking method 3 and
// confirming stores 2, cancelling keeps 0 and 1, and an indexed document stores resampling 0
// whatever was picked.
TEST(RectificationDialog, OpensWithSettingsAndStoresOnConfirm) {
    struct Case {
        RectifyDialogMode mode;
        bool indexed;
        bool confirm;
        int chosenMethod, chosenResampling;
        int shownResampling;
        int storedMethod, storedResampling;
        std::vector<std::string> buttons;
    } cases[] = {
        {RectifyDialogMode::Rectify, false, true, 3, 2, 1, 2, 2, {"纠正", "取消"}},
        {RectifyDialogMode::Settings, false, true, 3, 0, 1, 2, 0, {"确定", "取消"}},
        {RectifyDialogMode::Settings, false, true, 1, 2, 1, 1, 2, {"确定", "取消"}},
        {RectifyDialogMode::Settings, false, false, 1, 2, 1, 0, 1, {"确定", "取消"}},
        {RectifyDialogMode::Rectify, false, false, 1, 2, 1, 0, 1, {"纠正", "取消"}},
        // An indexed-colour document shows and keeps nearest resampling.
        {RectifyDialogMode::Rectify, true, true, 1, 2, 0, 1, 0, {"纠正", "取消"}},
    };
    for (const auto& c : cases) {
        test::ScriptedUserInterface ui;
        SystemParameters s;  // method 0, resampling 1
        ui.onDialog = [&](DialogForm& f) {
            EXPECT_EQ(f.id, DialogId::Rectification);
            EXPECT_EQ(f.caption, "纠正参数");
            EXPECT_EQ(f.buttons, c.buttons);
            EXPECT_EQ(f.find("method")->index, 0);
            EXPECT_EQ(f.find("resampling")->index, c.shownResampling);
            EXPECT_EQ(f.find("method")->choices.back(), "投影变换纠正");
            Pick(f, "method", c.chosenMethod);
            Pick(f, "resampling", c.chosenResampling);
            return c.confirm;
        };
        // The result is whether the user confirmed.
        EXPECT_EQ(EditRectificationParameters(ui, s, c.mode, c.indexed), c.confirm);
        EXPECT_EQ(static_cast<int>(s.rectificationMethod), c.storedMethod);
        EXPECT_EQ(s.resamplingMethod, c.storedResampling);
    }
}

// The dialog opens from the stored system parameters (scale 50000, datum index 1), not from the
// panel's 25000 and Beijing values. On confirm every edited field is stored and lockControlPoints,
// which the dialog does not show, keeps its value. Scale, grid spacing and datum are copied to the
// panel, and the panel is shown at least once.
TEST(SystemDialog, StoresEveryFieldAndHandsSheetSettingsToThePanel) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    CDlgMapPara& panel = *app.GetMapPanel();
    panel.sheet.scaleDenominator = 25000;
    panel.sheet.gridSpacing = 500;
    panel.sheet.datum = Datum::Beijing1954;
    test::RecordingObserver seen(app.Events());
    ui.onDialog = [](DialogForm& f) {
        EXPECT_EQ(f.id, DialogId::SystemParameters);
        EXPECT_EQ(f.find("scale")->text, "50000");
        EXPECT_EQ(f.find("datum")->index, 1);
        Pick(f, "interactiveBinarization", 1);
        Pick(f, "method", 3);
        Pick(f, "resampling", 2);
        // A leading space is accepted, as ParseDialogInteger shows for "  -12 ".
        Type(f, "scale", " 10000");
        Type(f, "gridSpacing", "100");
        Pick(f, "datum", 0);
        Pick(f, "magnifierEnhancement", 2);
        Type(f, "pointEditDistance", "12");
        return true;
    };
    app.Params().lockControlPoints = true;
    ASSERT_TRUE(OnSystemParameters(app));
    const SystemParameters& s = app.Params();
    EXPECT_TRUE(s.interactiveBinarization());
    EXPECT_EQ(s.rectificationMethod, RectificationMethod::Projective);  // kept as chosen here
    EXPECT_EQ(s.resamplingMethod, 2);
    EXPECT_EQ(s.scaleDenominator, 10000);
    EXPECT_EQ(s.gridSpacing, 100);
    EXPECT_EQ(s.datum, 0);
    EXPECT_EQ(s.magnifierEnhancement, 2);
    EXPECT_EQ(s.pointEditDistance, 12);
    EXPECT_TRUE(s.lockControlPoints);
    EXPECT_EQ(panel.sheet.scaleDenominator, 10000);
    EXPECT_EQ(panel.sheet.gridSpacing, 100);
    // Dialog datum index 0 reaches the panel as Beijing1954.
    EXPECT_EQ(panel.SheetDatum(), Datum::Beijing1954);
    EXPECT_GE(seen.panelShows, 1);

    // The next rectify command shows the projective method and lowers it.
    ui.onDialog = [](DialogForm& f) {
        EXPECT_EQ(f.find("method")->index, 3);
        return true;
    };
    // Method 3 is shown as stored, and confirming stores Polynomial in its place.
    ASSERT_TRUE(EditRectificationParameters(ui, app.Params(), RectifyDialogMode::Rectify));
    EXPECT_EQ(app.Params().rectificationMethod, RectificationMethod::Polynomial);
}

// With no script the dialog is confirmed as shown, and the panel's 2000, 250 and Beijing values
// are replaced by the stored start values.
TEST(SystemDialog, OkAfterStartGivesThePanelTheStartValues) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    CDlgMapPara& panel = *app.GetMapPanel();
    panel.sheet.scaleDenominator = 2000;
    panel.sheet.gridSpacing = 250;
    panel.sheet.datum = Datum::Beijing1954;
    ASSERT_TRUE(OnSystemParameters(app));
    EXPECT_EQ(panel.sheet.scaleDenominator, 50000);
    EXPECT_EQ(panel.sheet.gridSpacing, 1000);
    EXPECT_EQ(panel.SheetDatum(), Datum::Xian1980);
}

// Cancel returns false and stores nothing, though "1" was typed; neither the parameters nor the
// panel change. Text that does not parse as an int, such as "1e3" or a value beyond int range,
// raises one message and reopens the dialog with the text as typed. "-5" parses and is stored as
// given.
TEST(SystemDialog, CancelChangesNothingAndBadIntegersKeepTheDialogOpen) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    CDlgMapPara& panel = *app.GetMapPanel();
    panel.sheet.scaleDenominator = 2000;
    ui.onDialog = [](DialogForm& f) {
        Type(f, "scale", "1");
        return false;
    };
    EXPECT_FALSE(OnSystemParameters(app));
    EXPECT_EQ(app.Params().scaleDenominator, 50000);
    EXPECT_EQ(panel.sheet.scaleDenominator, 2000);

    int round = 0;
    ui.onDialog = [&](DialogForm& f) {
        ++round;
        if (round == 1) Type(f, "gridSpacing", "1e3");
        if (round == 2) {
            EXPECT_EQ(f.find("gridSpacing")->text, "1e3");  // shown again as typed
            Type(f, "gridSpacing", "2000");
            Type(f, "pointEditDistance", "99999999999");
        }
        if (round == 3) Type(f, "pointEditDistance", "-5");
        return true;
    };
    EXPECT_TRUE(OnSystemParameters(app));
    EXPECT_EQ(round, 3);
    EXPECT_EQ(ui.messages, (std::vector<std::string>{kIntegerRequiredMessage, kIntegerRequiredMessage}));
    EXPECT_EQ(app.Params().gridSpacing, 2000);
    EXPECT_EQ(app.Params().pointEditDistance, -5);
}

// The settings command also stores Polynomial when method 3 is picked, and a cancelled pick leaves
// that in place.
TEST(RectificationDialog, SettingsCommandLowersProjectiveAndCancelKeeps) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    ui.onDialog = [](DialogForm& f) {
        Pick(f, "method", 3);
        return true;
    };
    OnRectificationParameters(app);
    EXPECT_EQ(app.Params().rectificationMethod, RectificationMethod::Polynomial);
    ui.onDialog = [](DialogForm& f) {
        Pick(f, "method", 1);
        return false;
    };
    OnRectificationParameters(app);
    EXPECT_EQ(app.Params().rectificationMethod, RectificationMethod::Polynomial);
}

// Default settings give no marks and no layout. The script then walks four rounds, each refusing
// one bad field: nodata 256 is outside 0..255, tile size 100 is refused, and "high" is not an
// integer. The remaining edits are kept, and the three messages come in the order of the refusals.
TEST(RectificationDialog, OutputSettingsStartPlainAndRefuseEditsOutOfRange) {
    test::ScriptedUserInterface ui;
    SystemParameters s;
    // Today's plain striped, uncompressed file with white outside the map.
    EXPECT_FALSE(RectifiedTiffLayout(s.output, RectifierMarks(s.output)));
    EXPECT_FALSE(RectifierMarks(s.output).Any());

    int round = 0;
    ui.onDialog = [&](DialogForm& f) {
        ++round;
        if (round == 1) {
            // Marking index 1 is the one stored as NoMapMarking::NoData.
            EXPECT_EQ(f.find("noMap")->choices, (std::vector<std::string>{"白色", "无数据值", "透明通道"}));
            EXPECT_EQ(f.find("compression")->index, 0);
            EXPECT_EQ(f.find("jpegQuality")->text, "75");
            EXPECT_EQ(f.find("tileSize")->text, "512");
            Pick(f, "noMap", 1);
            Type(f, "nodata", "256");
            Pick(f, "compression", 4);  // JPEG
            Pick(f, "tiles", 1);
            Pick(f, "cog", 1);
        }
        if (round == 2) {
            EXPECT_EQ(f.find("nodata")->text, "256");  // shown again as typed
            EXPECT_EQ(f.find("compression")->index, 4);
            Type(f, "nodata", "0");
            Type(f, "tileSize", "100");
        }
        if (round == 3) {
            Type(f, "tileSize", "256");
            Type(f, "jpegQuality", "high");
        }
        if (round == 4) Type(f, "jpegQuality", "60");
        return true;
    };
    ASSERT_TRUE(EditRectificationParameters(ui, s, RectifyDialogMode::Rectify));
    EXPECT_EQ(ui.messages, (std::vector<std::string>{IntegerRangeMessage(0, 255), kTileSizeMessage,
                                                     kIntegerRequiredMessage}));
    EXPECT_EQ(round, 4);
    EXPECT_EQ(s.output.marking, NoMapMarking::NoData);
    EXPECT_EQ(s.output.compression, TiffCompression::Jpeg);
    EXPECT_EQ(s.output.jpegQuality, 60);
    EXPECT_EQ(s.output.tileSize, 256);
    EXPECT_TRUE(s.output.tiles && s.output.cog && !s.output.overviews && !s.output.clipNeatline);

    const RectifierOutputOptions marks = RectifierMarks(s.output);
    // The marks carry nodata as a byte, while the layout carries it as a double.
    EXPECT_EQ(marks.nodata, std::optional<uint8_t>(0));
    EXPECT_FALSE(marks.alpha);
    const std::optional<TiffWriteOptions> layout = RectifiedTiffLayout(s.output, marks);
    ASSERT_TRUE(layout);
    // Overviews stay off in the settings, yet the layout has them once cog is on.
    EXPECT_TRUE(layout->Tiled() && layout->WithOverviews());
    EXPECT_EQ(layout->compression, TiffCompression::Jpeg);
    EXPECT_EQ(layout->quality, 60);
    EXPECT_EQ(layout->nodata, std::optional<double>(0));

    // A cancelled dialog keeps the settings; the neatline alone asks for alpha.
    ui.onDialog = [](DialogForm& f) {
        Pick(f, "compression", 0);
        return false;
    };
    EXPECT_FALSE(EditRectificationParameters(ui, s, RectifyDialogMode::Settings));
    EXPECT_EQ(s.output.compression, TiffCompression::Jpeg);
    RectifiedOutputSettings clip;
    clip.clipNeatline = true;
    // A default object with only clipNeatline set still yields a layout.
    EXPECT_TRUE(RectifiedTiffLayout(clip, RectifierMarks(clip)));
}

// Writing every key/value from OutputSettingValues into a default object reproduces the same
// values, Zstd included. Out-of-range values and unknown keys are each ignored, so the defaults
// remain.
TEST(RectificationDialog, OutputSettingsComeBackFromTheStoreAndBadStoredValuesAreLeft) {
    RectifiedOutputSettings chosen;
    chosen.marking = NoMapMarking::Alpha;
    chosen.nodata = 9;
    chosen.clipNeatline = true;
    chosen.compression = TiffCompression::Zstd;
    chosen.jpegQuality = 40;
    chosen.tiles = chosen.overviews = chosen.cog = true;
    chosen.tileSize = 256;
    RectifiedOutputSettings back;
    for (const auto& [key, value] : OutputSettingValues(chosen)) SetOutputSettingValue(back, key, value);
    EXPECT_EQ(OutputSettingValues(back), OutputSettingValues(chosen));
    EXPECT_EQ(back.compression, TiffCompression::Zstd);

    // A store edited by hand, or written by another version, keeps the defaults.
    RectifiedOutputSettings kept;
    const std::pair<const char*, int> bad[] = {{"marking", 3},      {"nodata", 256},   {"compression", 5},
                                               {"compression", -1}, {"jpegQuality", 0}, {"tileSize", 100},
                                               {"tileSize", 8192},  {"tiles", 2},      {"unknown", 1}};
    for (const auto& [key, value] : bad) SetOutputSettingValue(kept, key, value);
    EXPECT_EQ(OutputSettingValues(kept), OutputSettingValues(RectifiedOutputSettings{}));
}

// An empty optional means refused. Integers accept surrounding spaces and a sign, but refuse
// decimals, exponents, trailing text, inf, nan and values beyond int range. Reals accept decimals,
// exponents and large values, but refuse inf and nan.
TEST(DialogEdits, NumbersAreReadAsTheFrameworkReadsThem) {
    struct Case {
        const char* text;
        std::optional<int> integer;
        std::optional<double> real;
    } cases[] = {
        {"50000", 50000, 50000.0}, {"  -12 ", -12, -12.0}, {"+7", 7, 7.0},       {"111.3045", {}, 111.3045},
        {"1e3", {}, 1000.0},       {"", {}, {}},            {"  ", {}, {}},      {"abc", {}, {}},
        {"12x", {}, {}},           {"1:5万", {}, {}},       {"inf", {}, {}},     {"nan", {}, {}},
        {"99999999999", {}, 99999999999.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDialogInteger(c.text), c.integer) << c.text;
        EXPECT_EQ(ParseDialogReal(c.text), c.real) << c.text;
    }
}


} // namespace
} // namespace velmora
