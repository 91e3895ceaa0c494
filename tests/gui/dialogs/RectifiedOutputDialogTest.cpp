// The rectified output's settings in the rectification dialog, taken through the Qt port:
// set there, rectified, saved through the save dialog, and the TIFF's layout
// read back with libtiff.
#include "GuiSupport.h"

#include "app/DlgMapPara.h"
#include "app/output/SmallSheet.h"
#include "app/ParamDialogs.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "gui/QtUserInterface.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <functional>
#include <string>

namespace velmora {
namespace {

using test::ClickButton;
using test::ModalDriver;
using test::SetEdit;

// The small sheet rectified at half a metre: the output (about 460 x 350)
// holds one overview and a margin outside the scan.
void LoadSheet(CVelmoraApp& app) { test::LoadSmallSheet(app, 8, 0.5, 600); }

void Check(QWidget* d, const char* key, bool on) { d->findChild<QCheckBox*>(key)->setChecked(on); }

// Every field starts at zero or empty, so a file that cannot be opened reads as all defaults and
// fails the comparisons.
struct Layout {
    bool tiled = false;
    uint32_t tileWidth = 0;
    uint16_t compression = 0, predictor = 0, samples = 0, extraSamples = 0;
    std::string nodata;
    int directories = 0;
    uint8_t firstByte = 0;  // upper-left pixel, outside the scan
};

Layout ReadLayout(const std::string& path) {
    Layout l;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return l;
    l.tiled = TIFFIsTiled(tif);
    // TIFFGetField leaves the field unchanged when the tag is absent. A stripped file therefore
    // keeps tileWidth 0, and an uncompressed one keeps predictor 0.
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
    // The Defaulted variant fills in libtiff's default for a missing tag: no compression, and one
    // sample per pixel.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &l.predictor);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    uint16_t* kinds = nullptr;
    // EXTRASAMPLES returns a count and a pointer to the sample kinds. Only the count is kept.
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &l.extraSamples, &kinds);
    char* nodata = nullptr;
    if (TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &nodata) && nodata) l.nodata = nodata;
    // The buffer holds the first tile or strip. Reading tile (0,0) or strip 0 puts the upper-left
    // pixel's first sample at block[0].
    std::vector<uint8_t> block(static_cast<size_t>(l.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif)));
    if (l.tiled ? TIFFReadTile(tif, block.data(), 0, 0, 0, 0) > 0 : TIFFReadEncodedStrip(tif, 0, block.data(), -1) > 0)
        l.firstByte = block[0];
    // The first directory counts as one, and each further directory libtiff reads adds one. An
    // overview therefore makes two.
    do ++l.directories;
    while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return l;
}

// Each expected Layout lists, in order: tiled, tileWidth, compression, predictor, samples,
// extraSamples, nodata, directories, firstByte. The outside-the-scan first byte is 255 by default
// and becomes 7 when nodata 7 is set. Clipping to the neatline adds one alpha sample.
TEST(RectifiedOutputDialog, SettingsChosenInTheRectificationDialogShapeTheSavedTiff) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> choose;  // on the rectification dialog, before "纠正"
        Layout want;
    } cases[] = {
        {"defaults", [](QWidget*) {}, {false, 0, COMPRESSION_NONE, 0, 1, 0, "", 1, 255}},
        {"nodata-deflate-tiles-overviews",
         [](QWidget* d) {
             d->findChild<QRadioButton*>("noMap1")->click();
             SetEdit(d, "nodata", "7");
             d->findChild<QComboBox*>("compression")->setCurrentText("Deflate");
             Check(d, "tiles", true);
             SetEdit(d, "tileSize", "64");
             Check(d, "overviews", true);
         },
         {true, 64, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 1, 0, "7", 2, 7}},
        {"neatline-alpha-lzw-strips",
         [](QWidget* d) {
             Check(d, "clipNeatline", true);
             d->findChild<QComboBox*>("compression")->setCurrentText("LZW");
         },
         {false, 0, COMPRESSION_LZW, PREDICTOR_HORIZONTAL, 2, 1, "", 1, 255}},
    };
    gui::QtUserInterface ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVelmoraApp app(ui);
        LoadSheet(app);
        CVelmoraDoc& doc = *app.GetCurrentDocument();
        const std::string path = testing::TempDir() + "/" + c.name + ".tif";
        // Two steps: the rectification dialog opened by OnRectify, then the save dialog opened by
        // OnFileSave. The save step writes the temp path into the dialog's file name edit.
        ModalDriver driver({
            [&](QWidget* d) {
                EXPECT_EQ(d->windowTitle(), "纠正参数");
                d->findChild<QRadioButton*>("method1")->click();  // global affine
                c.choose(d);
                EXPECT_TRUE(ClickButton(d, "纠正"));
            },
            [&](QWidget* d) {
                d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(path));
                static_cast<QDialog*>(d)->accept();
            },
        });
        doc.OnRectify();
        ASSERT_TRUE(doc.rectifiedImage);
        doc.OnFileSave();
        EXPECT_TRUE(driver.done());
        // No message box is expected. Any that appeared are joined into the failure text.
        EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join("; ").toStdString();
        ASSERT_TRUE(std::filesystem::exists(path));
        const Layout got = ReadLayout(path);
        EXPECT_EQ(got.tiled, c.want.tiled);
        EXPECT_EQ(got.tileWidth, c.want.tileWidth);
        EXPECT_EQ(got.compression, c.want.compression);
        EXPECT_EQ(got.predictor, c.want.predictor);
        EXPECT_EQ(got.samples, c.want.samples);
        EXPECT_EQ(got.extraSamples, c.want.extraSamples);
        EXPECT_EQ(got.nodata, c.want.nodata);
        EXPECT_EQ(got.directories, c.want.directories);
        EXPECT_EQ(got.firstByte, c.want.firstByte);
    }
}

} // namespace
} // namespace velmora
