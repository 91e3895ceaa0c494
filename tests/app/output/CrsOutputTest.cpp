// The coordinate system of rectified outputs: the EPSG choice, the GeoKey
// directory (libgeotiff), the .prj (PROJ) and what GDAL makes of them.
#include "app/RectifiedOutput.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/FileUtil.h"
#include "mapsheet/Crs.h"
#include "mapsheet/GaussProjection.h"
#include "support/ScriptedUserInterface.h"
#include "support/Shell.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <proj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace velmora;

namespace {

using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

// Reads a whole file as binary so that world-file text can be compared character by character,
// line ends included.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The GDAL checks skip, rather than fail, when the gdalinfo tool cannot be found.
bool HaveGdal() { return HaveTool("gdalinfo"); }

TEST(MapCrs, ChoosesTheCmCodeOfTheZoneFamily) {
    struct Case {
        int datum;
        double cmDms;
        double scale;
        int epsg;
        int zoneWidth;
    } cases[] = {
        {0, 117.0, 50000, 21460, 6},   // Beijing 1954 / Gauss-Kruger CM 117E
        {0, 117.0, 10000, 2436, 3},    // its 3-degree form
        {1, 117.0, 50000, 2345, 6},    // Xian 1980 / Gauss-Kruger CM 117E
        {1, 117.0, 10000, 2384, 3},
        {1, 117.0, 25000, 2345, 6},    // 1:25 000 is still a six-degree sheet
        {1, 120.0, 50000, 2385, 3},    // no six-degree zone has CM 120: the 3-degree code
        {0, 75.0, 100000, 21453, 6},
        {1, 135.0, 5000, 2390, 3},
        {0, 117.3, 50000, 0, 6},       // 117°30': no code
        {1, 141.0, 50000, 0, 6},       // beyond the codes
        {7, 117.0, 50000, 2345, 6},    // any other datum index is Xian 1980
    };
    for (const Case& c : cases) {
        const MapCrs crs = ChooseMapCrs(c.datum, c.cmDms, c.scale);
        EXPECT_EQ(crs.epsg, c.epsg) << c.datum << " " << c.cmDms << " 1:" << c.scale;
        EXPECT_EQ(crs.zoneWidth, c.zoneWidth) << c.cmDms;
        EXPECT_EQ(crs.geographicEpsg, c.datum == 0 ? 4214 : 4610);
    }
    EXPECT_DOUBLE_EQ(ChooseMapCrs(0, 117.3, 50000).centralMeridian, 117.5);
}

// Every code of the table is the PROJ definition it claims to be.
TEST(MapCrs, EveryCodeIsTheGaussKrugerSystemInProj) {
    // One PROJ context serves the whole loop. Each PJ is destroyed inside the loop, and the
    // context is destroyed at the end.
    PJ_CONTEXT* ctx = proj_context_create();
    for (int datum : {0, 1})
        for (int width : {3, 6})
            for (int cm = 75; cm <= 135; cm += width) {
                const int code = GaussKrugerEpsg(datum, cm, width);
                ASSERT_GT(code, 0) << datum << " " << cm << " " << width;
                PJ* pj = proj_create_from_database(ctx, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0,
                                                   nullptr);
                ASSERT_TRUE(pj) << code;
                // Scale 50000 selects the six-degree family and 10000 the three-degree one,
                // matching the width passed to GaussKrugerEpsg.
                const MapCrs crs = ChooseMapCrs(datum, cm, width == 6 ? 50000 : 10000);
                EXPECT_EQ(crs.epsg, code);
                EXPECT_EQ(crs.name, proj_get_name(pj)) << code;
                const char* def = proj_as_proj_string(ctx, pj, PJ_PROJ_5, nullptr);
                ASSERT_TRUE(def);
                // rfind(want, 0) == 0 is a starts-with test, so extra PROJ parameters after the
                // ellipsoid do not matter. The ellipsoid is krass for datum 0 and IAU76 for datum
                // 1.
                const std::string want = "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(cm) +
                                         " +k=1 +x_0=500000 +y_0=0 +ellps=" + (datum == 0 ? "krass" : "IAU76");
                EXPECT_EQ(std::string(def).rfind(want, 0), 0u) << def;
                proj_destroy(pj);
            }
    // 78 is a three-degree meridian only, and 72 lies below the table's range, so both give 0.
    EXPECT_EQ(GaussKrugerEpsg(0, 78, 6), 0);
    EXPECT_EQ(GaussKrugerEpsg(0, 72, 3), 0);
    proj_context_destroy(ctx);
}

// A rectified image of 40 x 30 pixels of 2.5 m whose upper-left pixel centre
// is the projected corner (32°N, `lon`) of a sheet.
struct Output {
    // Members initialise in declaration order: ui before app, and app before the doc reference
    // taken from it.
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    double cornerLat = 32.0, cornerLon;

    Output(int datum, double cmDms, double scale, double lon) : cornerLon(lon) {
        auto image = std::make_unique<Image>();
        image->Create(40, 30, 8);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) image->Row(y)[x] = static_cast<uint8_t>(x * 6 + y);
        image->SetXDpi(300);
        image->SetYDpi(300);
        doc.rectifiedImage = std::move(image);
        doc.pixelSize = 2.5;
        const double rad = 0.017453292519943295;
        double north = 0, east = 0;
        // The projected corner becomes the upper-left pixel centre, using false easting 500000 and
        // false northing 0.
        CGaussProjection(datum).Forward(cornerLat * rad, lon * rad, DmsToRadians(cmDms), 0, 500000, north, east);
        doc.rectX0 = east;
        doc.rectYTop = north;
        doc.rectifiedCrs = ChooseMapCrs(datum, cmDms, scale);
    }
};

struct OutputCase {
    const char* name;
    int datum;
    double cmDms, scale, lon;
    int epsg;               // 0: user-defined
    const char* projPart;   // what the PROJ string of a user-defined one holds
};

class CrsOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(CrsOutput, TiffKeysPrjAndGdalAgree) {
    const OutputCase& c = GetParam();
    Output o(c.datum, c.cmDms, c.scale, c.lon);
    const std::string base = testing::TempDir() + "/" + c.name;
    // On failure the last message shown by the app is printed with the assertion.
    ASSERT_TRUE(o.doc.SaveRectified(base + ".tif")) << (o.ui.messages.empty() ? "" : o.ui.messages.back());

    // libgeotiff reads the keys back.
    GeoTiffCrs keys;
    ASSERT_TRUE(ReadGeoTiffCrs(base + ".tif", keys));
    EXPECT_EQ(keys.projectedEpsg, c.epsg);
    // A user-defined system has no projected code, so its geographic code, origin longitude, false
    // easting and scale are checked one by one.
    if (!c.epsg) {
        EXPECT_EQ(keys.geographicEpsg, c.datum == 0 ? 4214 : 4610);
        EXPECT_NEAR(keys.originLongitude, DmsToDegrees(c.cmDms), 1e-9);
        EXPECT_EQ(keys.falseEasting, 500000.0);
        EXPECT_EQ(keys.scale, 1.0);
    }
    // The world file is unchanged by all this.
    const Image& img = *o.doc.rectifiedImage;
    // The world file takes 300 DPI and the 40 x 30 size from the image built in Output.
    EXPECT_EQ(ReadFile(base + ".tfw"), WorldFileText(2.5, o.doc.rectX0, o.doc.rectYTop, 300, 40, 30));

    // The .prj is ESRI WKT that PROJ reads; the output's first pixel centre
    // goes back to the sheet corner within a centimetre.
    const std::string prj = ReadFile(base + ".prj");
    ASSERT_EQ(prj.rfind("PROJCS[", 0), 0u) << prj;
    PJ_CONTEXT* ctx = proj_context_create();
    // The transform goes from the .prj system to the datum's geographic system. Normalising puts
    // longitude first, so lpzt.lam is longitude and lpzt.phi is latitude.
    PJ* op = proj_create_crs_to_crs(ctx, prj.c_str(), c.datum == 0 ? "EPSG:4214" : "EPSG:4610", nullptr);
    ASSERT_TRUE(op);
    PJ* norm = proj_normalize_for_visualization(ctx, op);
    const PJ_COORD geo = proj_trans(norm, PJ_FWD, proj_coord(o.doc.rectX0, o.doc.rectYTop, 0, 0));
    // Degrees are turned into metres at about 111 km per degree, with longitude scaled by
    // cos(latitude). An error of 1e-7 degrees is about 1.1 cm.
    const double dNorth = (geo.lpzt.phi - o.cornerLat) * 111000.0;
    const double dEast = (geo.lpzt.lam - o.cornerLon) * 111000.0 * std::cos(o.cornerLat * 0.0174533);
    EXPECT_LT(std::hypot(dNorth, dEast), 0.01) << geo.lpzt.lam << " " << geo.lpzt.phi;
    proj_destroy(norm);
    proj_destroy(op);
    proj_context_destroy(ctx);

    // The PROJ checks above have already run; only the GDAL part is skipped.
    if (!HaveGdal()) GTEST_SKIP() << "GDAL not installed";
    const std::string epsg = Shell("gdalsrsinfo -o epsg " + base + ".tif");
    if (c.epsg) {
        EXPECT_NE(epsg.find("EPSG:" + std::to_string(c.epsg)), std::string::npos) << epsg;
    } else {
        const std::string proj4 = Shell("gdalsrsinfo -o proj4 " + base + ".tif");
        // projPart holds the central meridian in decimal degrees: 117.3 becomes 117.5 and 101.15
        // becomes 101.25.
        EXPECT_NE(proj4.find(c.projPart), std::string::npos) << proj4;
        EXPECT_NE(proj4.find("+x_0=500000"), std::string::npos) << proj4;
    }
    // The corners GDAL reports (to the millimetre) are the pixel corners the tie points name.
    const auto info = nlohmann::json::parse(Shell("gdalinfo -json " + base + ".tif"));
    const auto& ul = info["cornerCoordinates"]["upperLeft"];
    const auto& lr = info["cornerCoordinates"]["lowerRight"];
    // A corner lies half a pixel (1.25) west and north of the first pixel centre. The lower right
    // is 40*2.5=100 east and 30*2.5=75 south of that corner.
    EXPECT_NEAR(ul[0].get<double>(), o.doc.rectX0 - 1.25, 1e-3);
    EXPECT_NEAR(ul[1].get<double>(), o.doc.rectYTop + 1.25, 1e-3);
    EXPECT_NEAR(lr[0].get<double>(), o.doc.rectX0 - 1.25 + 40 * 2.5, 1e-3);
    EXPECT_NEAR(lr[1].get<double>(), o.doc.rectYTop + 1.25 - 30 * 2.5, 1e-3);
    EXPECT_EQ(info["metadata"][""]["AREA_OR_POINT"], "Area");
    (void)img;
}

// The name lambda labels each instance by its case name, which also names its output files.
INSTANTIATE_TEST_SUITE_P(
    BothDatumsBothZoneWidths, CrsOutput,
    testing::Values(OutputCase{"bj54_6", 0, 117.0, 50000, 117.75, 21460, ""},
                    OutputCase{"bj54_3", 0, 117.0, 10000, 117.05, 2436, ""},
                    OutputCase{"xa80_6", 1, 117.0, 100000, 116.5, 2345, ""},
                    OutputCase{"xa80_3", 1, 120.0, 5000, 119.98, 2385, ""},
                    OutputCase{"bj54_user", 0, 117.3, 50000, 117.8, 0, "+lon_0=117.5"},
                    OutputCase{"xa80_user", 1, 101.15, 50000, 101.2, 0, "+lon_0=101.25"}),
    [](const testing::TestParamInfo<OutputCase>& p) { return std::string(p.param.name); });

TEST(WorldFiles, JpegAndBmpGetTheSixLineFileGisProgramsLookFor) {
    Output o(1, 117.0, 50000, 117.2);
    const std::string dir = testing::TempDir();
    // The upper-case ".JPG" still yields a lower-case ".jgw" world file beside it.
    ASSERT_TRUE(o.doc.SaveRectified(dir + "/placed.JPG"));
    ASSERT_TRUE(o.doc.SaveRectified(dir + "/placed.bmp"));
    const std::string six = SixLineWorldFileText(2.5, o.doc.rectX0, o.doc.rectYTop);
    EXPECT_EQ(ReadFile(dir + "/placed.jgw"), six);
    EXPECT_EQ(ReadFile(dir + "/placed.bpw"), six);
    // The twelve-line .tfw starts with the same six lines.
    EXPECT_EQ(ReadFile(dir + "/placed.tfw").rfind(six, 0), 0u);
    EXPECT_EQ(std::count(six.begin(), six.end(), '\n'), 6);
    // TIFF and PCX keep their .tfw only.
    ASSERT_TRUE(o.doc.SaveRectified(dir + "/only.pcx"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/only.pcw"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/only.tfw"));

    if (!HaveGdal()) GTEST_SKIP() << "GDAL not installed";
    const auto info = nlohmann::json::parse(Shell("gdalinfo -json " + dir + "/placed.JPG"));
    ASSERT_TRUE(info.contains("geoTransform")) << info.dump();
    // geoTransform[0] and [3] are the upper-left corner, half a pixel beyond the centre. [5] is
    // the negative pixel height of a north-up image.
    EXPECT_NEAR(info["geoTransform"][0].get<double>(), o.doc.rectX0 - 1.25, 1e-6);
    EXPECT_NEAR(info["geoTransform"][3].get<double>(), o.doc.rectYTop + 1.25, 1e-6);
    EXPECT_NEAR(info["geoTransform"][5].get<double>(), -2.5, 1e-12);
}

TEST(WorldFiles, WithoutACoordinateSystemNoPrjAndNoKeys) {
    Output o(1, 117.0, 50000, 117.2);
    // With rectifiedCrs reset, the TIFF still carries its four tie points but no GeoKeys, so
    // ReadGeoTiffCrs reports false.
    o.doc.rectifiedCrs.reset();
    const std::string base = testing::TempDir() + "/nocrs";
    ASSERT_TRUE(o.doc.SaveRectified(base + ".tif"));
    EXPECT_FALSE(std::filesystem::exists(base + ".prj"));
    GeoTiffCrs keys;
    EXPECT_FALSE(ReadGeoTiffCrs(base + ".tif", keys));
    Image back;
    ASSERT_TRUE(back.Load(base + ".tif", ImageFormat::Tiff));
    EXPECT_EQ(back.GeoTiePoints().size(), 4u);
}

} // namespace
