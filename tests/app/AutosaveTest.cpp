// Nothing lost: the autosave reads back exactly, goes beside the scan or to
// the state folder, is offered only while newer than the saved point file,
// and follows the document's edits, saves and a restart after a crash.
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/PointEdit.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "imagekit/Image.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

ControlPointSet RichSet() {
    ControlPointSet p;
    for (int i = 0; i < 4; ++i) {
        p.cornerGround[i] = {500000.125 + i, 3400000.0 + 0.1 * i};
        p.cornerImage[i] = {100.33f + i, 200.67f * i};
        p.cornerLongitude[i] = 114.3 + i;
        p.cornerStatus[i] = static_cast<PointStatus>(i);
        p.cornerResidual[i] = 0.1f * i;
    }
    p.ResetLattice(3, 2);
    for (int k = 0; k < 6; ++k) {
        p.gridGround[k] = {500000.0 + 1000 * (k % 3), 3401000.0 - 1000 * (k / 3), k, 0};
        p.gridImage[k] = {100.0f / 3 + k, 1e-7f * k};
    }
    p.gridStatus = {PointStatus::Measured, PointStatus::Predicted, PointStatus::Doubtful,
                    PointStatus::None, PointStatus::Measured, PointStatus::Measured};
    p.gridResidual = {0.f, 1.5f, 2.25f, 0.f, 0.f, 0.f};
    p.rowFirst = {0, 3};
    p.rowLast = {2, 5};
    p.gridValidCount = 6;
    p.AppendFreePoint(12.5f, 13.75f);
    p.freeGround[0] = {500123.456789, 3400987.654321, 6, 0};
    return p;
}

TEST(AutosaveFile, ReadsBackExactlyAndRefusesDamage) {
    AutosaveContent c;
    c.scanPath = "/data/sheet 1.tif";
    c.savedPointsPath = "/data/points.txt";
    c.editingCorners = false;
    c.panel.sheet = {false, "H-50-5-(3)", 25000.0, Datum::Beijing1954, 1000, 114.3, 300.5f};
    c.panel.cornerUnits = CornerUnits::Graticule;
    c.points = RichSet();
    const std::string text = EncodeAutosave(c);
    const auto back = DecodeAutosave(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scanPath, c.scanPath);
    EXPECT_EQ(back->savedPointsPath, c.savedPointsPath);
    EXPECT_FALSE(back->editingCorners);
    EXPECT_EQ(back->panel, c.panel);
    EXPECT_TRUE(back->points == c.points);

    // Cut short, an unknown line, a broken number, a lattice without its points,
    // a datum or corner unit the panel does not know: no content.
    const std::string cases[] = {text.substr(0, text.size() / 2), "not an autosave\n",
                                 "velmora-autosave 1\nbogus 1\nend\n",
                                 "velmora-autosave 1\ncorner 0 1 2 x 4 5 6 0 0\nend\n",
                                 "velmora-autosave 1\nlattice 2 2 4 0 0\nend\n",
                                 "velmora-autosave 1\npanel 1 3 1 10000 1000 111 0\nend\n",
                                 "velmora-autosave 1\npanel 1 1 2 10000 1000 111 0\nend\n"};
    for (const std::string& damaged : cases) EXPECT_FALSE(DecodeAutosave(damaged)) << damaged;
}

struct AutosaveFiles : testing::Test {
    fs::path dir = fs::path(testing::TempDir()) / "autosave";
    std::string scan;
    PointsAutosave autosave;
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir / "scans");
        scan = (dir / "scans" / "sheet.tif").string();
        std::ofstream(scan) << "scan";
        autosave.SetStateFolder((dir / "state").string());
    }
    AutosaveContent Content(float x) const {
        AutosaveContent c;
        c.scanPath = scan;
        c.points.cornerImage[0] = {x, 7.0f};
        return c;
    }
};

TEST_F(AutosaveFiles, BesideTheScanOrInTheStateFolder) {
    ASSERT_TRUE(autosave.Write(Content(1)));
    EXPECT_TRUE(fs::exists(PointsAutosave::BesidePath(scan)));
    ASSERT_TRUE(autosave.Find(scan));
    EXPECT_EQ(autosave.Find(scan)->points.cornerImage[0].x, 1.0f);
    autosave.Remove(scan);
    EXPECT_FALSE(autosave.Find(scan));

    // Nothing can be written beside the scan (a folder stands in the way): the state folder takes it.
    fs::create_directories(PointsAutosave::BesidePath(scan));
    ASSERT_TRUE(autosave.Write(Content(2)));
    EXPECT_TRUE(fs::exists(autosave.StatePath(scan)));
    ASSERT_TRUE(autosave.Find(scan));
    EXPECT_EQ(autosave.Find(scan)->points.cornerImage[0].x, 2.0f);
    EXPECT_FALSE(autosave.Find((dir / "scans" / "other.tif").string()));
    autosave.Remove(scan);
    EXPECT_FALSE(fs::exists(autosave.StatePath(scan)));
}

TEST_F(AutosaveFiles, OfferedOnlyWhileNewerThanTheSavedPoints) {
    const std::string saved = (dir / "points.txt").string();
    std::ofstream(saved) << "points";
    AutosaveContent c = Content(3);
    c.savedPointsPath = saved;
    ASSERT_TRUE(autosave.Write(c));
    const auto now = fs::last_write_time(PointsAutosave::BesidePath(scan));
    fs::last_write_time(saved, now - std::chrono::seconds(10));
    EXPECT_TRUE(autosave.Find(scan));
    fs::last_write_time(saved, now + std::chrono::seconds(10));
    EXPECT_FALSE(autosave.Find(scan));
    // A point file that is gone no longer holds the edits.
    fs::remove(saved);
    EXPECT_TRUE(autosave.Find(scan));
}

// The document: an edit writes it, a restart finds and restores it, a save removes it.
TEST_F(AutosaveFiles, FollowsTheDocumentAcrossACrash) {
    Image image;
    ASSERT_TRUE(image.Create(300, 200, 24));
    const std::string tif = (dir / "scans" / "map.tif").string();
    ASSERT_TRUE(image.Save(tif, ImageFormat::Tiff));
    const ControlPointSet edited = [&] {
        test::ScriptedUserInterface ui;
        CVelmoraApp app{ui};
        app.Autosave().SetStateFolder((dir / "state").string());
        EXPECT_TRUE(app.OpenDocument(tif));
        app.GetMapPanel()->sheet.sheetNumber = "H-50-5-(3)";
        app.GetMapPanel()->sheet.scaleDenominator = 25000;
        {
            PointEdit edit(app);
            app.GetCurrentDocument()->points.cornerImage[1] = {250.5f, 20.25f};
        }
        EXPECT_TRUE(fs::exists(PointsAutosave::BesidePath(tif)));
        return app.GetCurrentDocument()->points;
    }();  // the program ends without a word: the autosave stays

    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    ASSERT_TRUE(app.OpenDocument(tif));
    const auto found = app.Autosave().Find(tif);
    ASSERT_TRUE(found);
    RestoreAutosave(app, *found);
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    EXPECT_TRUE(doc.points == edited);
    EXPECT_EQ(app.GetMapPanel()->sheet.sheetNumber, "H-50-5-(3)");
    EXPECT_EQ(app.GetMapPanel()->sheet.scaleDenominator, 25000);
    PointTable& table = *app.GetPointTableView();
    EXPECT_TRUE(table.PointsModified());
    EXPECT_EQ(table.GetItemText(2, kColImageX), "250.50");

    // Saved: the point file holds it all and the autosave goes.
    table.SetCornerEditing(false);
    table.RebuildTable();
    ui.files.push_back((dir / "points.txt").string());
    ASSERT_TRUE(table.SavePoints());
    EXPECT_FALSE(fs::exists(PointsAutosave::BesidePath(tif)));
    EXPECT_FALSE(app.Autosave().Find(tif));
}

} // namespace
} // namespace velmora
