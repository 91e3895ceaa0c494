// velmora-cli prep keeps what marks the margin of a TIFF: its alpha band
// (turned with a rotation, as it is otherwise) and its NoData value (moved
// with the samples where the operation changes them), so that a pixel
// outside the map stays outside and no map pixel joins it. Read back with
// libtiff and our reader, and as GDAL and ImageMagick see the files.
#include "cli/CliRun.h"
#include "imagekit/Image.h"
#include "support/Shell.h"
#include "support/TiffFields.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velmora {
namespace {

using velmora::clitest::CliStatus;

using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

constexpr int W = 45, H = 30;

enum class Marks { RgbAlpha, GreyAlpha, RgbNoData };

bool Collar(int x, int y) { return x < 6 || y >= H - 3; }

// A rectified-looking sheet whose collar is transparent (with a few partly
// transparent pixels at its edge) or white NoData around near-white paper.
Image Source(Marks marks, std::vector<uint8_t>& alpha) {
    Image im;
    const bool grey = marks == Marks::GreyAlpha;
    EXPECT_TRUE(im.Create(W, H, grey ? 8 : 24));
    alpha.assign(static_cast<size_t>(W) * H, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool paper = (x + y) % 4 == 0;
            const Rgb c = Collar(x, y) && marks == Marks::RgbNoData ? Rgb{255, 255, 255, 0}
                          : paper                                   ? Rgb{252, 252, 252, 0}
                                    : Rgb{uint8_t(x * 5), uint8_t(y * 8), uint8_t(200 - x * 3), 0};
            if (grey)
                im.SetPixelIndex(x, y, GrayOf(c.red, c.green, c.blue));
            else
                im.SetPixelColor(x, y, c);
            if (Collar(x, y)) alpha[y * W + x] = 0;
            if (x == 6 && y % 2 == 0) alpha[y * W + x] = 128;
        }
    im.SetGeoTiePoints({{0, 0, 0, 500000, 3800000, 0}});
    im.SetGeoPixelScale(2, 2, 0);
    GeoTiffCrs crs;
    crs.projectedEpsg = 2384;
    im.SetGeoCrs(crs);
    TiffWriteOptions o;
    if (marks == Marks::RgbNoData)
        o.nodata = 255;
    else
        o.alpha = std::make_shared<const std::vector<uint8_t>>(alpha);
    im.SetTiffWriteOptions(o);
    return im;
}

// Where source pixel (x, y) lands.
void Place(const std::string& op, int x, int y, int& tx, int& ty) {
    tx = x, ty = y;
    if (op == "rotate-cw") tx = H - 1 - y, ty = x;
    if (op == "rotate-ccw") tx = y, ty = W - 1 - x;
    if (op == "rotate-180") tx = W - 1 - x, ty = H - 1 - y;
}

TEST(PrepMarks, EveryOperationKeepsTheAlphaBandAndNoData) {
    struct Case {
        Marks marks;
        const char* op;
        const char* nodata;  // the GDAL NoData text written, "" for none
    } cases[] = {
        {Marks::RgbAlpha, "rotate-cw", ""},     {Marks::RgbAlpha, "rotate-ccw", ""}, {Marks::RgbAlpha, "invert", ""},
        {Marks::RgbAlpha, "grey", ""},          {Marks::RgbAlpha, "index", ""},      {Marks::GreyAlpha, "rotate-180", ""},
        {Marks::GreyAlpha, "invert", ""},       {Marks::RgbNoData, "rotate-cw", "255"},
        {Marks::RgbNoData, "invert", "0"},      {Marks::RgbNoData, "grey", "255"},   {Marks::RgbNoData, "index", "255"},
    };
    const std::string dir = testing::TempDir() + "/prep_marks";
    std::filesystem::create_directories(dir);
    const bool gdal = HaveTool("gdalinfo");
    for (const Case& c : cases) {
        const std::string name = std::string(c.op) + "-" + std::to_string(static_cast<int>(c.marks));
        SCOPED_TRACE(name);
        std::vector<uint8_t> alpha;
        const Image src = Source(c.marks, alpha);
        const std::string in = dir + "/" + name + "-src.tif", out = dir + "/" + name + ".tif";
        ASSERT_TRUE(src.Save(in, ImageFormat::Tiff)) << src.LastError();
        ASSERT_EQ(CliStatus("prep " + std::string(c.op) + " " + in + " " + out), 0);

        const bool hasAlpha = c.marks != Marks::RgbNoData;
        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_TRUE(tif);
        const testsupport::TiffFields fields = testsupport::ReadTiffFields(tif);
        TIFFClose(tif);
        EXPECT_EQ(fields.nodata, c.nodata);
        EXPECT_EQ(fields.extraCount, hasAlpha ? 1 : 0);
        if (hasAlpha) {
            EXPECT_EQ(fields.firstExtra, EXTRASAMPLE_UNASSALPHA);
        }

        Image back;
        ASSERT_TRUE(back.Load(out, ImageFormat::Tiff)) << back.LastError();
        ASSERT_EQ(back.Width() * back.Height(), W * H);
        ASSERT_EQ(static_cast<bool>(back.Alpha()), hasAlpha);
        const auto v = NoDataSample(back);
        int wrongAlpha = 0, collarAsMap = 0, mapAsCollar = 0, wrongColour = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                int tx = 0, ty = 0;
                Place(c.op, x, y, tx, ty);
                if (hasAlpha) {
                    const uint8_t a = (*back.Alpha())[ty * back.Width() + tx];
                    wrongAlpha += a != alpha[y * W + x];
                    // Opaque pixels of a rotation or inversion, exactly.
                    const Rgb was = src.GetPixelColor(x, y), now = back.GetPixelColor(tx, ty);
                    const bool inverted = std::string(c.op) == "invert";
                    if (a == 255 && std::string(c.op) != "grey" && std::string(c.op) != "index")
                        wrongColour += now.red != (inverted ? 255 - was.red : was.red) ||
                                       now.blue != (inverted ? 255 - was.blue : was.blue);
                    if (a == 0) wrongColour += now.red != 255;  // the margin still shows white
                    continue;
                }
                ASSERT_TRUE(v);
                const Rgb now = back.GetPixelColor(tx, ty);
                const bool marked = back.Bpp() == 24 ? now.red == *v && now.green == *v && now.blue == *v
                                                     : back.GetPixelIndex(tx, ty) == *v;
                collarAsMap += Collar(x, y) && !marked;
                mapAsCollar += !Collar(x, y) && marked;
            }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(wrongColour, 0);
        EXPECT_EQ(collarAsMap, 0);
        EXPECT_EQ(mapAsCollar, 0);
        if (!gdal) continue;
        const std::string info = Shell("gdalinfo '" + out + "'");
        EXPECT_EQ(info.find("ColorInterp=Alpha") != std::string::npos, hasAlpha) << info;
        if (*c.nodata) {
            EXPECT_NE(info.find(std::string("NoData Value=") + c.nodata), std::string::npos) << info;
        }
    }
}

// The turned alpha band against ImageMagick's own quarter turn of the file.
TEST(PrepMarks, RotatedAlphaMatchesImageMagick) {
    if (!HaveTool("convert") || !HaveTool("compare")) GTEST_SKIP() << "no ImageMagick";
    const std::string dir = testing::TempDir() + "/prep_marks_im";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> alpha;
    const Image src = Source(Marks::RgbAlpha, alpha);
    ASSERT_TRUE(src.Save(dir + "/src.tif", ImageFormat::Tiff)) << src.LastError();
    ASSERT_EQ(CliStatus("prep rotate-cw " + dir + "/src.tif " + dir + "/cw.tif"), 0);
    Shell("convert '" + dir + "/src.tif' -rotate 90 -alpha extract '" + dir + "/want.png'");
    Shell("convert '" + dir + "/cw.tif' -alpha extract '" + dir + "/got.png'");
    // compare says the number of differing pixels on its error stream.
    auto differing = [&](const std::string& got) {
        const std::string n = Shell("(compare -metric AE '" + dir + "/want.png' '" + got + "' null: 2>&1)");
        return n.substr(0, n.find_first_of(" \n"));
    };
    EXPECT_EQ(differing(dir + "/got.png"), "0");
    // GDAL reads the same band as the file's alpha.
    if (HaveTool("gdal_translate")) {
        Shell("gdal_translate -q -b 4 -of PNG '" + dir + "/cw.tif' '" + dir + "/gdal.png'");
        EXPECT_EQ(differing(dir + "/gdal.png"), "0");
    }
}

// The directory conversion keeps the marks too: the indexed colour file
// its NoData entry or its alpha band, a grey file copied as it is its band.
TEST(PrepMarks, DirectoryConversionKeepsTheMarks) {
    const std::string dir = testing::TempDir() + "/prep_marks_dir";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/in");
    std::filesystem::create_directories(dir + "/out");
    for (Marks marks : {Marks::RgbAlpha, Marks::GreyAlpha, Marks::RgbNoData}) {
        std::vector<uint8_t> alpha;
        const Image src = Source(marks, alpha);
        ASSERT_TRUE(src.Save(dir + "/in/" + std::to_string(static_cast<int>(marks)) + ".tif", ImageFormat::Tiff));
    }
    ASSERT_EQ(CliStatus("index-dir " + dir + "/in " + dir + "/out"), 0);
    for (Marks marks : {Marks::RgbAlpha, Marks::GreyAlpha, Marks::RgbNoData}) {
        SCOPED_TRACE(static_cast<int>(marks));
        Image back;
        ASSERT_TRUE(back.Load(dir + "/out/" + std::to_string(static_cast<int>(marks)) + ".tif", ImageFormat::Tiff));
        std::vector<uint8_t> alpha;
        Source(marks, alpha);
        if (marks == Marks::RgbNoData) {
            EXPECT_EQ(back.NoData(), 255.0);
            EXPECT_FALSE(back.Alpha());
            continue;
        }
        ASSERT_TRUE(back.Alpha());
        EXPECT_EQ(*back.Alpha(), alpha);
    }
}

} // namespace
} // namespace velmora
