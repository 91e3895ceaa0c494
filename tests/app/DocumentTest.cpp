/*
 * Tests of opening and saving scans through the application and its document, driven by a scripted
 * user interface that records messages, file requests and the wait cursor, and gives back preset
 * yes/no answers and file names. Each fixture builds a fresh application and takes a reference to
 * its current document once, so every check after an open reads the same document object. Scans
 * are written to a temporary folder by WriteScan with a chosen depth, palette and resolution, then
 * opened through OpenDocument. The cases cover the format chosen by extension, the automatic
 * mode's conversions, the reset on a second scan, failures that keep earlier results, the save
 * commands, the defaults and the recent-file list.
 */
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/WindowPanes.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace velmora;

namespace {

// The folder is created on every call, so a caller can write at once; the same name always gives
// the same path, and later writes overwrite earlier ones.
std::string TempPath(const std::string& name) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "velmora_doc";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Writes an image of the given depth with a recognisable palette and resolution.
std::string WriteScan(const std::string& name, int bpp, ImageFormat format, std::vector<Rgb> palette = {},
                      float xdpi = 300, float ydpi = 300) {
    Image image;
    EXPECT_TRUE(image.Create(40, 30, bpp));
    if (!palette.empty()) image.SetPalette(palette);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Indexes are bounded by the depth through 1 << min(bpp, 8): at 1 bit (x + y) % 2
            // gives a checkerboard of 0 and 1, and at 8 bits the largest sum, 39 + 29 = 68, is
            // kept as it is.
            if (bpp == 24)
                image.SetPixelColor(x, y, Rgb{uint8_t(x * 6), uint8_t(y * 8), 200, 0});
            else
                image.SetPixelIndex(x, y, static_cast<uint8_t>((x + y) % (1 << std::min(bpp, 8))));
        }
    // The two resolutions are set apart so the tests can see the automatic mode take the larger
    // one, as with 300 by 400 or 200 by 250 below.
    image.SetXDpi(xdpi);
    image.SetYDpi(ydpi);
    const std::string path = TempPath(name);
    EXPECT_TRUE(image.Save(path, format)) << image.LastError();
    return path;
}

// The three channels differ, so this is not a grey ramp and the scan counts as indexed colour;
// entry 10 is {10, 245, 5}, the value the palette test compares.
std::vector<Rgb> ColourPalette() {
    std::vector<Rgb> p(256);
    for (int i = 0; i < 256; ++i) p[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    return p;
}

// The document reference is bound when the fixture is built; later opens must reuse that document
// rather than replace it.
struct DocFixture : testing::Test {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
};

} // namespace

TEST_F(DocFixture, ExtensionDecidesTheFormat) {
    const std::string tif = WriteScan("Scan.TIF", 24, ImageFormat::Tiff);
    EXPECT_TRUE(app.OpenDocument(tif));
    EXPECT_EQ(doc.sourceImage->Bpp(), 24);
    // The upper-case extension still selects TIFF, and the title keeps the name as written.
    EXPECT_EQ(doc.Title(), "Scan.TIF");
    EXPECT_EQ(app.Recent().Entries().front(), tif);

    // No extension: nothing happens and nothing is said.
    std::filesystem::copy_file(tif, TempPath("scan"), std::filesystem::copy_options::overwrite_existing);
    // A path without extension fails with an empty error, so no message reaches the interface.
    EXPECT_FALSE(app.OpenDocument(TempPath("scan")));
    EXPECT_TRUE(ui.messages.empty());

    // Unknown extension: the message, and the previous scan stays.
    std::filesystem::copy_file(tif, TempPath("scan.tga"), std::filesystem::copy_options::overwrite_existing);
    // An extension with no format fails before any load, leaving the earlier scan and its path in
    // place.
    EXPECT_FALSE(app.OpenDocument(TempPath("scan.tga")));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "系统不支持这种格式");
    ASSERT_TRUE(doc.sourceImage);
    EXPECT_EQ(doc.PathName(), tif);
}

TEST_F(DocFixture, BilevelScanTurnsGreyOnlyInAutomaticMode) {
    const std::string path = WriteScan("bilevel.bmp", 1, ImageFormat::Bmp, {}, 300, 400);
    ASSERT_TRUE(app.OpenDocument(path));
    EXPECT_EQ(doc.imageKind, kImageBilevel);
    // In the automatic mode the 1-bit scan becomes 8-bit grey while its kind stays bilevel, and
    // both axes take the larger 400 dpi, which the panel's resolution follows.
    EXPECT_EQ(doc.sourceImage->Bpp(), 8);
    // BMP keeps pixels per metre, so 400 dpi comes back to within 0.01.
    EXPECT_NEAR(doc.sourceImage->XDpi(), 400, 0.01);
    EXPECT_FLOAT_EQ(doc.sourceImage->YDpi(), doc.sourceImage->XDpi());
    EXPECT_FLOAT_EQ(app.GetMapPanel()->sheet.scanDpi, doc.sourceImage->XDpi());

    // With interactive binarization on, the automatic mode's conversions are skipped, so the same
    // file stays at 1 bit.
    app.Params().setInteractiveBinarization(true);
    ASSERT_TRUE(app.OpenDocument(path));
    EXPECT_EQ(doc.imageKind, kImageBilevel);
    EXPECT_EQ(doc.sourceImage->Bpp(), 1);
}

TEST_F(DocFixture, PaletteScanAsksAndEitherAnswerHolds) {
    const std::string path = WriteScan("palette.bmp", 8, ImageFormat::Bmp, ColourPalette(), 200, 250);
    // The answers are used in order: yes for the first open gives an ordinary 24-bit scan with no
    // palette kept, and no for the second keeps it indexed with its palette.
    ui.yesNoAnswers = {true, false};
    ASSERT_TRUE(app.OpenDocument(path));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "打开影像是索引色影像，是否转化成24位彩色影像？");
    EXPECT_EQ(doc.imageKind, kImageOrdinary);
    EXPECT_EQ(doc.sourceImage->Bpp(), 24);
    EXPECT_NEAR(doc.sourceImage->XDpi(), 250, 0.02);
    EXPECT_FLOAT_EQ(doc.sourceImage->YDpi(), doc.sourceImage->XDpi());
    EXPECT_FALSE(doc.sourcePalette);

    ASSERT_TRUE(app.OpenDocument(path));
    EXPECT_EQ(doc.imageKind, kImageIndexed);
    EXPECT_EQ(doc.sourceImage->Bpp(), 8);
    ASSERT_TRUE(doc.sourcePalette);
    EXPECT_EQ((*doc.sourcePalette)[10], ColourPalette()[10]);
}

TEST_F(DocFixture, NonIdentityGreyPaletteIsOrdinary) {
    std::vector<Rgb> greys(256);
    // Only the first 16 entries are set and the rest stay black; the scan is still ordinary, and
    // the indexed question is never asked.
    for (int i = 0; i < 16; ++i) greys[i] = {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0};
    ASSERT_TRUE(app.OpenDocument(WriteScan("greys.bmp", 8, ImageFormat::Bmp, greys)));
    EXPECT_EQ(doc.imageKind, kImageOrdinary);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocFixture, SecondScanResetsEverything) {
    const std::string path = WriteScan("first.tif", 24, ImageFormat::Tiff);
    ASSERT_TRUE(app.OpenDocument(path));
    doc.points.cornerGround[0] = {500000, 3400000};
    doc.points.cornerImage[0] = {10, 10};
    doc.points.cornerLongitude[0] = 117.3;
    doc.points.ResetLattice(3, 3);
    doc.points.AppendFreePoint(5, 5);
    doc.rectifiedImage = std::make_unique<Image>(*doc.sourceImage);
    doc.binaryImage = std::make_unique<Image>(*doc.sourceImage);
    doc.rectX0 = 1;
    app.GetImageView()->mouseMode = MouseMode::Pan;
    app.GetImageView()->displayImage = DisplayImage::Rectified;
    app.GetPointTableView()->editCorners = false;

    // The second open clears the scan's results and views: corners and rectX0 go back to -1,
    // lattice and free points empty, and mouse mode, display, corner editing and panes return to
    // their starting states.
    ASSERT_TRUE(app.OpenDocument(WriteScan("second.tif", 8, ImageFormat::Tiff)));
    EXPECT_FALSE(doc.rectifiedImage);
    EXPECT_FALSE(doc.binaryImage);
    EXPECT_DOUBLE_EQ(doc.points.cornerGround[0].X, -1);
    EXPECT_FLOAT_EQ(doc.points.cornerImage[0].x, -1);
    EXPECT_DOUBLE_EQ(doc.points.cornerLongitude[0], 117.3);  // kept
    EXPECT_EQ(doc.points.LatticeSize(), 0);
    EXPECT_EQ(doc.points.FreeCount(), 0);
    EXPECT_DOUBLE_EQ(doc.rectX0, -1);
    EXPECT_EQ(app.GetImageView()->mouseMode, MouseMode::Pick);
    EXPECT_EQ(app.GetImageView()->displayImage, DisplayImage::Scan);
    EXPECT_TRUE(app.GetImageView()->centreOnNextPaint);
    EXPECT_TRUE(app.GetPointTableView()->editCorners);
    EXPECT_TRUE(app.GetMainFrame()->panelVisible);
    EXPECT_TRUE(app.GetMainFrame()->tablePaneVisible);
    EXPECT_TRUE(doc.magnifier.visible);
}

TEST_F(DocFixture, FailedDecodeLeavesNoScanButKeepsResults) {
    ASSERT_TRUE(app.OpenDocument(WriteScan("good.bmp", 24, ImageFormat::Bmp)));
    doc.rectifiedImage = std::make_unique<Image>(*doc.sourceImage);
    doc.points.AppendFreePoint(1, 2);
    const std::string bad = TempPath("bad.bmp");
    // The header passes the format check by extension, but decoding fails, so only the scan is
    // dropped.
    std::ofstream(bad, std::ios::binary) << "BM this is not a bitmap";
    EXPECT_FALSE(app.OpenDocument(bad));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(ui.messages[0].empty());
    EXPECT_FALSE(doc.sourceImage);
    EXPECT_TRUE(doc.rectifiedImage);
    EXPECT_EQ(doc.points.FreeCount(), 1);
    // A depth of zero shows that the wait cursor was restored after the failed load.
    EXPECT_EQ(ui.waitCursorDepth, 0);
}

TEST_F(DocFixture, MissingFileIsReportedAndChangesNothing) {
    // The readability check reports a missing file once, and the document gains no scan.
    EXPECT_FALSE(app.OpenDocument(TempPath("does-not-exist.tif")));
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(doc.sourceImage);
}

TEST_F(DocFixture, SaveCommands) {
    // With no rectified image the plain save only shows its message and never asks for a file.
    doc.OnFileSave();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "没有产生纠正影像");
    EXPECT_TRUE(ui.fileRequests.empty());

    // Save as shows its dialog even without a rectified image, then writes nothing.
    const std::string target = TempPath("nothing.tif");
    std::filesystem::remove(target);
    ui.files = {target};
    doc.OnFileSaveAs();
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].title, "另存为...");
    EXPECT_FALSE(std::filesystem::exists(target));

    ASSERT_TRUE(app.OpenDocument(WriteScan("H50E001001.tif", 24, ImageFormat::Tiff)));
    // The suggested name is the scan's path without extension, followed by _r.
    EXPECT_EQ(doc.SuggestedSaveName(), TempPath("H50E001001_r"));
}

TEST_F(DocFixture, NewDocumentClearsOnlyPathAndTitle) {
    ASSERT_TRUE(app.OpenDocument(WriteScan("keep.tif", 24, ImageFormat::Tiff)));
    app.OnFileNew();
    EXPECT_TRUE(doc.PathName().empty());
    EXPECT_TRUE(doc.Title().empty());
    EXPECT_TRUE(doc.sourceImage);
}

// The datum default of 1 is Xian1980's index, and the panel starts hidden.
TEST(Application, DefaultsAndLockToggle) {
    test::ScriptedUserInterface ui;
    CVelmoraApp app(ui);
    const SystemParameters& p = app.Params();
    EXPECT_FALSE(p.interactiveBinarization());
    EXPECT_EQ(p.resamplingMethod, 1);
    EXPECT_EQ(p.rectificationMethod, RectificationMethod::Grid);
    EXPECT_EQ(p.gridSpacing, 1000);
    EXPECT_EQ(p.scaleDenominator, 50000);
    EXPECT_EQ(p.datum, 1);
    EXPECT_EQ(p.magnifierEnhancement, 0);
    EXPECT_EQ(p.pointEditDistance, 30);
    EXPECT_FALSE(app.GetMainFrame()->panelVisible);
    app.OnLockControlPoints();
    EXPECT_TRUE(app.IsLockChecked());
    app.OnLockControlPoints();
    EXPECT_FALSE(app.IsLockChecked());
    // A cancelled open dialog changes nothing.
    EXPECT_FALSE(app.OnFileOpen());
    EXPECT_EQ(ui.fileRequests.at(0).title, "选择打开的影像");
}

TEST(RecentFiles, FourEntriesMostRecentFirst) {
    RecentFiles recent;
    // Four entries are kept, newest first: "e" drops "a", and adding "c" again moves it to the
    // front instead of duplicating it, giving c, e, d, b.
    for (const char* p : {"a", "b", "c", "d", "e", "c"}) recent.Add(p);
    EXPECT_EQ(recent.Entries(), (std::vector<std::string>{"c", "e", "d", "b"}));
}
