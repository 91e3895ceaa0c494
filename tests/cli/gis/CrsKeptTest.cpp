// Every command that writes a georeferenced image from one keeps its
// coordinate system: the GeoKey directory, the .prj, and for JPEG, PNG and
// BMP the .aux.xml GDAL reads. Cross-checked with gdalsrsinfo where present.
#include "cli/CliRun.h"
#include "imagekit/Image.h"
#include "imageprep/TiffDirectory.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/wait.h>

namespace velmora {
namespace {

using velmora::clitest::CliStatus;

using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

namespace fs = std::filesystem;

// Writes a georeferenced colour GeoTIFF with a given coordinate system, runs crop, prep and
// ConvertTiffDirectory on it, and checks that each output still names that system. TIFF outputs
// are checked through their GeoKeys, other formats through an .aux.xml, every output through a
// .prj, and all of them through gdalsrsinfo and gdalinfo where installed. The CrsKept fixture
// empties its temp folder before each test, and WriteSource builds the 64 by 48 source at a fixed
// tie point with 2 m pixels. A reader test also checks that loading a file without keys clears the
// system the image held before.
bool HaveGdal() { return HaveTool("gdalsrsinfo"); }

class CrsKept : public testing::Test {
protected:
    fs::path dir = fs::path(testing::TempDir()) / "crs_kept";
    void SetUp() override {
        // Emptying the folder first stops files left by an earlier test from passing the existence
        // checks.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    // A rectified-looking colour GeoTIFF in Xian 1980 3-degree GK CM 117E.
    void WriteSource(const std::string& name, GeoTiffCrs crs) {
        Image im;
        ASSERT_TRUE(im.Create(64, 48, 24));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) im.SetPixelColor(x, y, {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x ^ y) * 3), 0});
        // Pixel 0,0 is tied to 500000, 3800000, the origin the gdalinfo check later expects.
        im.SetGeoTiePoints({{0, 0, 0, 500000, 3800000, 0}});
        im.SetGeoPixelScale(2, 2, 0);
        im.SetGeoCrs(std::move(crs));
        ASSERT_TRUE(im.Save(P(name), ImageFormat::Tiff)) << im.LastError();
    }
};

GeoTiffCrs Epsg2384() {
    GeoTiffCrs crs;
    crs.projectedEpsg = 2384;
    crs.citation = "Xian 1980 / 3-degree Gauss-Kruger CM 117E";
    return crs;
}

TEST_F(CrsKept, ReaderHandsTheGeoKeysOnToTheImage) {
    GeoTiffCrs userDefined;
    userDefined.geographicEpsg = 4214;
    userDefined.originLongitude = 117.5;
    userDefined.falseEasting = 500000;
    userDefined.citation = "Beijing 1954 / GK CM 117.5E";
    // Both systems are written in turn to the same src.tif and loaded back: one given by a
    // projected EPSG code, one by a geographic code plus projection parameters.
    for (const GeoTiffCrs& crs : {Epsg2384(), userDefined}) {
        WriteSource("src.tif", crs);
        Image im;
        ASSERT_TRUE(im.Load(P("src.tif"), ImageFormat::Tiff));
        EXPECT_EQ(im.GeoCrs().projectedEpsg, crs.projectedEpsg);
        EXPECT_EQ(im.GeoCrs().geographicEpsg, crs.geographicEpsg);
        EXPECT_DOUBLE_EQ(im.GeoCrs().originLongitude, crs.originLongitude);
        EXPECT_EQ(im.GeoCrs().citation, crs.citation);
        // A file without keys leaves none behind from the image loaded before.
        Image plain;
        ASSERT_TRUE(plain.Create(4, 4, 8));
        ASSERT_TRUE(plain.Save(P("plain.tif"), ImageFormat::Tiff));
        // Loads into the same Image that still holds the system from the previous load.
        ASSERT_TRUE(im.Load(P("plain.tif"), ImageFormat::Tiff));
        EXPECT_FALSE(im.GeoCrs().IsSet());
    }
}

TEST_F(CrsKept, CropPrepAndDirectoryConversionKeepTheSystem) {
    WriteSource("src.tif", Epsg2384());
    struct Case {
        std::string args, output;
        bool tiff;
    } cases[] = {
        {"crop " + P("src.tif") + " 4 4 40 30 " + P("crop.tif"), "crop.tif", true},
        {"crop " + P("src.tif") + " 4 4 40 30 " + P("crop.jpg"), "crop.jpg", false},
        {"crop " + P("src.tif") + " 4 4 40 30 " + P("crop.png"), "crop.png", false},
        {"prep index " + P("src.tif") + " " + P("index.png"), "index.png", false},
        {"prep grey " + P("src.tif") + " " + P("grey.tif"), "grey.tif", true},
        {"prep index " + P("src.tif") + " " + P("index.tif"), "index.tif", true},
        {"prep invert " + P("src.tif") + " " + P("invert.png"), "invert.png", false},
        {"prep grey " + P("src.tif") + " " + P("grey.bmp"), "grey.bmp", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CliStatus(c.args), 0) << c.args;
        const std::string out = P(c.output);
        // Every output, TIFF or not, needs a .prj beside it, named with the output's extension
        // replaced.
        EXPECT_TRUE(fs::exists(fs::path(out).replace_extension(".prj"))) << c.output;
        if (c.tiff) {
            GeoTiffCrs crs;
            EXPECT_TRUE(ReadGeoTiffCrs(out, crs)) << c.output;
            EXPECT_EQ(crs.projectedEpsg, 2384) << c.output;
        } else {
            // Formats without GeoKeys carry the system in a side file named after the full output
            // name plus .aux.xml.
            EXPECT_TRUE(fs::exists(out + ".aux.xml")) << c.output;
        }
        if (HaveGdal()) {
            EXPECT_NE(Shell("gdalsrsinfo -o epsg '" + out + "'").find("EPSG:2384"), std::string::npos) << c.output;
        }
    }
    // A PNG out of prep is placed by its world file, as GDAL reads it.
    if (std::system("gdalinfo --version >/dev/null 2>&1") == 0) {
        const std::string info = Shell("gdalinfo '" + P("invert.png") + "'");
        EXPECT_NE(info.find("Origin = (500000.000000000000000,3800000.000000000000000)"), std::string::npos) << info;
    }

    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    fs::copy_file(P("src.tif"), dir / "in" / "sheet.tif");
    // The input folder also holds a .prj beside the sheet, and the output folder must end up with
    // one too.
    std::FILE* prj = std::fopen((dir / "in" / "sheet.prj").c_str(), "w");
    ASSERT_TRUE(prj);
    std::fputs("PROJCS[\"x\"]", prj);
    std::fclose(prj);
    const DirectoryConversion r = ConvertTiffDirectory((dir / "in").string(), (dir / "out").string(), nullptr);
    ASSERT_EQ(r.status, DirectoryConversion::Status::Done);
    GeoTiffCrs crs;
    EXPECT_TRUE(ReadGeoTiffCrs((dir / "out" / "sheet.tif").string(), crs));
    EXPECT_EQ(crs.projectedEpsg, 2384);
    EXPECT_TRUE(fs::exists(dir / "out" / "sheet.prj"));
}

} // namespace
} // namespace velmora
