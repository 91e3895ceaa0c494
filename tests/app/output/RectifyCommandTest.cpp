/*
 * Runs the document's rectify command on the sheet set up by test::LoadSmallSheet and checks what
 * it stores and what it refuses. It then checks the output writers: world-file text, tie points,
 * TIFF tags, per-format world files, and a crop carrying its alpha band or NoData value. Each test
 * builds a Fixture whose app owns the document and the map panel. Choose scripts the rectification
 * dialog's method and resampling before OnRectify is called, and the scripted ui records dialogs
 * and messages for the assertions.
 */
#include "app/DlgMapPara.h"
#include "app/DocImagePrep.h"
#include "app/RectifiedOutput.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "app/output/SmallSheet.h"
#include "support/ScriptedUserInterface.h"
#include "support/TiffFields.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace velmora;

namespace {

// ui is declared first because app is built on it, and doc and panel are references into that app.
struct Fixture {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();

    // The 1.0 and 299.9881 passed here come back below as the world-file pixel size and the output
    // DPI.
    explicit Fixture(int bpp = 8) { test::LoadSmallSheet(app, bpp, 1.0, 299.9881); }
    // Answers the rectification dialog with a method and a resampling.
    void Choose(int method, int resampling) {
        // The lambda captures by value because it is called later, after Choose has returned.
        ui.onDialog = [=](DialogForm& f) {
            f.find("method")->index = method;
            f.find("resampling")->index = resampling;
            return true;
        };
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// Method index 1 is stored as Affine, and resampling index 2 is stored as given.
TEST(RectifyCommand, RunStoresResultOriginLockAndResolution) {
    Fixture f;
    f.Choose(1, 2);
    f.doc.OnRectify();
    ASSERT_EQ(f.ui.dialogs.size(), 1u);
    EXPECT_EQ(f.ui.dialogs[0].id, DialogId::Rectification);
    EXPECT_EQ(f.app.Params().rectificationMethod, RectificationMethod::Affine);
    EXPECT_EQ(f.app.Params().resamplingMethod, 2);
    ASSERT_TRUE(f.doc.rectifiedImage);
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_EQ(f.doc.rectX0, 4965.0);
    // 8852+175 = 9027, the top northing that the later world-file and tie-point checks expect.
    EXPECT_EQ(f.doc.rectYTop, 8852.0 + 175);
    EXPECT_EQ(f.doc.rectifiedImage->Width(), 232);
    // DPI is compared exactly because the source value is carried over unchanged.
    EXPECT_EQ(f.doc.rectifiedImage->XDpi(), 299.9881f);
    EXPECT_EQ(f.doc.rectifiedImage->YDpi(), 299.9881f);
    // The lock is the user's: rectifying leaves it as it was.
    EXPECT_FALSE(f.app.Params().lockControlPoints);
    EXPECT_EQ(f.app.GetImageView()->displayImage, DisplayImage::Rectified);
    // top and bottom are rows counted from the top of the 176-row output: 176-148 = 28 and 176-28
    // = 148.
    EXPECT_EQ(f.doc.cropBox.left, 35);
    EXPECT_EQ(f.doc.cropBox.right, 195);
    EXPECT_EQ(f.doc.cropBox.top, 176 - 148);
    EXPECT_EQ(f.doc.cropBox.bottom, 176 - 28);
    // The affine coefficients stay in the panel for the report.
    EXPECT_NEAR(f.panel.coefficients.term[1].x, 1.0, 1e-9);
}

// Each block builds its own Fixture, so a failure in one cannot leak state into the next.
TEST(RectifyCommand, StopsWithoutChangingTheDocument) {
    {  // cancel in the rectification dialog
        Fixture f;
        f.ui.onDialog = [](DialogForm&) { return false; };
        f.doc.OnRectify();
        EXPECT_FALSE(f.doc.rectifiedImage);
        EXPECT_FALSE(f.app.Params().lockControlPoints);
    }
    {  // corners that fail the check
        Fixture f;
        // Moving one corner's ground X makes the check reject corners 3 and 4. rectX0 staying
        // negative means no origin was set.
        f.doc.points.cornerGround[2].X = 5000;
        f.doc.OnRectify();
        EXPECT_FALSE(f.doc.rectifiedImage);
        ASSERT_EQ(f.ui.messages.size(), 1u);
        EXPECT_EQ(f.ui.messages[0], "第3、4号角点地面横坐标错！");
        EXPECT_LT(f.doc.rectX0, 0);
    }
    {  // a depth the rectifier cannot take
        Fixture f(8);
        // Turning the source into a 4-bit image gives the format error and no result.
        f.doc.sourceImage->Create(64, 64, 4);
        f.doc.OnRectify();
        ASSERT_EQ(f.ui.messages.size(), 1u);
        EXPECT_EQ(f.ui.messages[0], "该图像格式异常");
        EXPECT_FALSE(f.doc.rectifiedImage);
    }
    {  // the previous result goes when the new output cannot be made
        Fixture f;
        f.Choose(1, 0);
        f.doc.OnRectify();
        ASSERT_TRUE(f.doc.rectifiedImage);
        // At 1e-5 units per pixel the output size is refused, and the result from the first run is
        // dropped, not kept.
        f.panel.params.pixelSize = 1e-5;  // a 16 million pixel wide output
        f.doc.OnRectify();
        EXPECT_FALSE(f.doc.rectifiedImage);
        ASSERT_EQ(f.ui.messages.size(), 1u);
        EXPECT_NE(f.ui.messages[0].find("纠正影像尺寸无效"), std::string::npos);
    }
}

TEST(RectifyCommand, IndexedColourIsNearestWithTheScanPalette) {
    Fixture f;
    f.doc.imageKind = kImageIndexed;
    std::vector<Rgb> palette(256);
    // Entry i has red i and blue 255-i, so each index maps to a distinct colour that the output
    // must keep.
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i), 0};
    f.doc.sourcePalette = palette;
    f.doc.sourceImage->SetPalette(palette);
    f.Choose(3, 2);  // projective and bicubic asked for
    f.doc.OnRectify();
    EXPECT_EQ(f.app.Params().rectificationMethod, RectificationMethod::Polynomial);  // projective becomes the polynomial
    // Resampling is forced to index 0, the nearest choice the test name refers to, even though 2
    // was asked for.
    EXPECT_EQ(f.app.Params().resamplingMethod, 0);
    ASSERT_TRUE(f.doc.rectifiedImage);
    EXPECT_EQ(f.doc.rectifiedImage->Palette(), palette);
}

TEST(RectifyCommand, InteractiveBinarisationConvertsTheScanFirst) {
    Fixture f;
    f.app.Params().setInteractiveBinarization(true);
    // A bilevel scan kept as it was opened, with a binarised image beside it.
    f.doc.imageKind = kImageBilevel;
    // Different X and Y DPI catch any swap of the axes while the 1-bit scan is converted to 8
    // bits.
    f.doc.sourceImage->Create(200, 160, 1);
    f.doc.sourceImage->SetXDpi(300);
    f.doc.sourceImage->SetYDpi(200);
    f.doc.binaryImage = std::make_unique<Image>();
    f.doc.binaryImage->Create(200, 160, 1);
    f.Choose(1, 1);
    f.doc.OnRectify();
    ASSERT_FALSE(f.ui.messages.empty());
    EXPECT_EQ(f.ui.messages[0], "需要进行格式转换");
    // The binarised companion image is discarded once the scan itself is converted.
    EXPECT_FALSE(f.doc.binaryImage);
    EXPECT_EQ(f.doc.sourceImage->Bpp(), 8);
    EXPECT_EQ(f.doc.sourceImage->XDpi(), 300.0f);
    EXPECT_EQ(f.doc.sourceImage->YDpi(), 200.0f);
    EXPECT_EQ(f.doc.imageKind, kImageBilevel);
    EXPECT_TRUE(f.doc.rectifiedImage);
}

TEST(RectifiedOutput, WorldFileExampleToTheCharacter) {
    // The first six lines are pixel size, two rotation terms, negative pixel height and origin,
    // with CRLF endings. The corners follow from the size: 500000 + 4000*2.5 = 510000 and 3300000
    // - 3000*2.5 = 3292500.
    EXPECT_EQ(WorldFileText(2.5, 500000, 3300000, 300.0f, 4000, 3000),
              "2.500000\r\n"
              "0.000000\r\n"
              "0.000000\r\n"
              "-2.500000\r\n"
              "500000.000000\r\n"
              "3300000.000000\r\n"
              "DPI=    300.000000\r\n"
              "WIDTH=  4000\r\n"
              "HEIGHT= 3000\r\n"
              "(URx,URy)= 510000.000000 3300000.000000\r\n"
              "(DRx,DRy)= 510000.000000 3292500.000000\r\n"
              "(DLx,DLy)= 500000.000000 3292500.000000\r\n");
    // Tie points at the pixel corners, half a pixel beyond the centres.
    const auto tp = RectifiedTiePoints(2.5, 500000, 3300000, 4000, 3000);
    ASSERT_EQ(tp.size(), 4u);
    // 499998.75 = 500000 - 1.25, half a 2.5 pixel west of the first centre. tp[2] at raster
    // (4000,3000) is 10000 further east.
    EXPECT_EQ(tp[0].x, 499998.75);
    EXPECT_EQ(tp[0].y, 3300001.25);
    EXPECT_EQ(tp[2].i, 4000);
    EXPECT_EQ(tp[2].j, 3000);
    EXPECT_EQ(tp[2].x, 509998.75);
    EXPECT_EQ(tp[2].y, 3292501.25);
    EXPECT_EQ(tp[3].x, 499998.75);
    EXPECT_EQ(tp[1].y, 3300001.25);
}

TEST(RectifiedOutput, SaveWritesImageAndWorldFileOrReportsAndKeepsTheOldOnes) {
    Fixture f;
    f.Choose(1, 0);
    // With no rectified image, and with a name lacking an extension, save returns false without
    // any message.
    EXPECT_FALSE(f.doc.SaveRectified(testing::TempDir() + "/none.tif"));  // nothing rectified: silent
    EXPECT_TRUE(f.ui.messages.empty());
    f.doc.OnRectify();
    ASSERT_TRUE(f.doc.rectifiedImage);
    EXPECT_FALSE(f.doc.SaveRectified("noext"));
    EXPECT_TRUE(f.ui.messages.empty());

    const std::string dir = testing::TempDir();
    const std::string tfw = dir + "/keep.tfw";
    {
        std::ofstream(tfw) << "old world file";
    }
    // An extension that selects no format is reported and leaves the world file alone.
    EXPECT_FALSE(f.doc.SaveRectified(dir + "/keep.gif"));
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_NE(f.ui.messages[0].find("纠正影像保存失败"), std::string::npos);
    EXPECT_EQ(ReadFile(tfw), "old world file");

    // An unwritable place is reported.
    f.ui.messages.clear();
    // A missing directory makes the write fail, and it is reported once.
    EXPECT_FALSE(f.doc.SaveRectified("/nonexistent-dir/out.bmp"));
    EXPECT_EQ(f.ui.messages.size(), 1u);
}

TEST(RectifiedOutput, TiffCarriesTagsAndEveryFormatGetsATfw) {
    Fixture f;
    f.Choose(1, 0);
    f.doc.OnRectify();
    ASSERT_TRUE(f.doc.rectifiedImage);
    const std::string dir = testing::TempDir();
    ASSERT_TRUE(f.doc.SaveRectified(dir + "/map.tif")) << (f.ui.messages.empty() ? "" : f.ui.messages.back());
    // The output is 232 x 176 pixels with origin (4965, 9027).
    const std::string expected = WorldFileText(1.0, 4965.0, 9027.0, 299.9881f, 232, 176);
    EXPECT_EQ(ReadFile(dir + "/map.tfw"), expected);
    Image back;
    ASSERT_TRUE(back.Load(dir + "/map.tif", ImageFormat::Tiff)) << back.LastError();
    ASSERT_EQ(back.GeoTiePoints().size(), 4u);
    // 4964.5 = 4965 - 0.5, half of the 1.0 pixel size; the same corner rule holds for the other
    // tie points.
    EXPECT_EQ(back.GeoTiePoints()[0].x, 4964.5);
    EXPECT_EQ(back.GeoTiePoints()[0].y, 9027.5);
    EXPECT_EQ(back.GeoTiePoints()[2].x, 4964.5 + 232);
    EXPECT_EQ(back.GeoTiePoints()[2].y, 9027.5 - 176);
    ASSERT_EQ(back.GeoPixelScale().size(), 3u);
    EXPECT_EQ(back.GeoPixelScale()[0], 1.0);
    EXPECT_EQ(back.GeoPixelScale()[2], 0.0);
    // The pixel bytes read back are identical to the image in memory.
    EXPECT_EQ(0, std::memcmp(back.Bits(), f.doc.rectifiedImage->Bits(), back.PixelBytes()));

    // Upper-case extension, another format: the world file is still ".tfw".
    std::remove((dir + "/other.tfw").c_str());
    ASSERT_TRUE(f.doc.SaveRectified(dir + "/other.BMP"));
    EXPECT_EQ(ReadFile(dir + "/other.tfw"), expected);
    // Without an origin the image is written and the world file is not.
    std::remove((dir + "/noorigin.tfw").c_str());
    // A negative rectX0 stands for no origin, which suppresses the world file.
    f.doc.rectX0 = -1;
    EXPECT_TRUE(f.doc.SaveRectified(dir + "/noorigin.bmp"));
    EXPECT_FALSE(std::ifstream(dir + "/noorigin.tfw").good());
    EXPECT_TRUE(std::ifstream(dir + "/noorigin.bmp").good());
}

TEST(RectifiedOutput, BilevelDocumentGivesOneBitOutput) {
    Fixture f;
    f.doc.imageKind = kImageBilevel;
    // 128 is black, 129 white.
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) f.doc.sourceImage->Row(y)[x] = x < 100 ? 128 : 129;
    f.Choose(1, 0);
    f.doc.OnRectify();
    ASSERT_TRUE(f.doc.rectifiedImage);
    const Image& out = *f.doc.rectifiedImage;
    EXPECT_EQ(out.Bpp(), 1);
    EXPECT_EQ(out.XDpi(), 299.9881f);
    // Scan column 60 and 140 on scan row 80: output column x - X0 + 4980, row Ytop - 9020 + y.
    const int row = static_cast<int>(9027 - 9020 + 80);
    // Column 75 maps from scan column 60, left of 100, so it is black (0). Column 155 maps from
    // 140, so it is white (1).
    EXPECT_EQ(out.GetPixelIndex(60 + 15, row), 0);
    EXPECT_EQ(out.GetPixelIndex(140 + 15, row), 1);
}

// A run that marks the margin keeps the mark through a crop: the saved TIFF
// carries the cut alpha band (the run's bytes under the kept pixels) or the
// NoData value. The cut starts 10 columns into the margin outside the scan.
TEST(RectifiedOutput, CropKeepsTheAlphaBandOrNoDataOfTheRun) {
    // The alpha case writes two samples (value plus alpha) and no NoData tag. The NoData case
    // writes one sample and the tag text "7".
    struct Case {
        const char* name;
        NoMapMarking marking;
        uint16_t samples;
        const char* nodata;
    } cases[] = {{"alpha", NoMapMarking::Alpha, 2, ""}, {"nodata", NoMapMarking::NoData, 1, "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.app.Params().output.marking = c.marking;
        f.app.Params().output.nodata = 7;
        f.Choose(1, 0);
        f.doc.OnRectify();
        ASSERT_TRUE(f.doc.rectifiedImage);
        const int width = f.doc.rectifiedImage->Width();
        // A copy of the run's full-width band is taken before the crop, for comparison; it stays
        // empty for NoData marking.
        const std::vector<uint8_t> alpha = f.doc.rectifiedAlpha ? *f.doc.rectifiedAlpha : std::vector<uint8_t>{};
        ASSERT_EQ(alpha.empty(), c.marking != NoMapMarking::Alpha);
        // Cutting {5,3,120,90} leaves 120-5 = 115 columns and 90-3 = 87 rows, the sizes checked
        // below.
        ASSERT_TRUE(CropRectified(f.app, {5, 3, 120, 90}));
        const std::string path = testing::TempDir() + "/cut-" + c.name + ".tif";
        ASSERT_TRUE(f.doc.SaveRectifiedAsSet(path)) << (f.ui.messages.empty() ? "" : f.ui.messages.back());

        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_TRUE(tif);
        const testsupport::TiffFields fields = testsupport::ReadTiffFields(tif);
        const uint32_t w = fields.width, h = fields.height;
        EXPECT_EQ(w, 115u);
        EXPECT_EQ(h, 87u);
        EXPECT_EQ(fields.samples, c.samples);
        EXPECT_EQ(fields.nodata, c.nodata);
        if (c.marking == NoMapMarking::Alpha) {
            ASSERT_EQ(fields.extraCount, 1);
            EXPECT_EQ(fields.firstExtra, EXTRASAMPLE_UNASSALPHA);
            std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
            int clear = 0, wrong = 0;
            for (uint32_t y = 0; y < h; ++y) {
                ASSERT_GE(TIFFReadScanline(tif, line.data(), y, 0), 0);
                for (uint32_t x = 0; x < w; ++x) {
                    // The wanted value sits at source row 3+y and column 5+x of the uncropped
                    // band.
                    const uint8_t want = alpha[(3 + y) * static_cast<size_t>(width) + 5 + x];
                    // Samples are interleaved, so each pixel's alpha is the odd byte 2x+1 of the
                    // scanline.
                    wrong += line[2 * x + 1] != want;
                    clear += want == 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            // At least 10 transparent columns on each of the 87 rows come from the margin.
            EXPECT_GE(clear, 10 * 87);  // the margin left of the scan
        }
        TIFFClose(tif);
        // Saved as PNG the cut carries the same band.
        const std::string png = testing::TempDir() + "/cut-" + c.name + ".png";
        ASSERT_TRUE(f.doc.SaveRectifiedAsSet(png)) << (f.ui.messages.empty() ? "" : f.ui.messages.back());
        Image back;
        ASSERT_TRUE(back.Load(png, ImageFormat::Png)) << back.LastError();
        ASSERT_EQ(static_cast<bool>(back.Alpha()), c.marking == NoMapMarking::Alpha);
        if (back.Alpha()) {
            // The crop has replaced rectifiedAlpha with the cut band, which the PNG must carry
            // byte for byte.
            EXPECT_EQ(*back.Alpha(), *f.doc.rectifiedAlpha);
        }
    }
}
