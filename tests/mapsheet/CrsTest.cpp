/*
 * Checks the Gauss-Krüger systems chosen for Pulkovo 1942 sheets against PROJ in two ways. The
 * first test walks every central meridian of 3 and 6 degree zones. It looks each EPSG code up in
 * PROJ's database through the C API and compares the name, the deprecation flag and the
 * proj-string prefix with what ChooseMapCrs returns. The second parses international sheet
 * numbers, turns their corners into geographic coordinates and compares CGaussProjection's results
 * with the cs2cs tool, skipping when cs2cs is absent.
 */
#include "base/Format.h"
#include "mapsheet/Crs.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/SheetNumber.h"
#include "support/DiagnosticTexts.h"

#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

// Degrees to radians (pi / 180): the sheet fields and projection calls work in radians, while the
// cs2cs text is in degrees.
constexpr double kRad = 0.017453292519943295;

// Every Pulkovo 1942 code is the Gauss-Krüger system PROJ's database names
// for that meridian, on the Krasovsky ellipsoid without a zone prefix.
TEST(PulkovoCrs, EveryCodeIsTheGaussKrugerSystemInProj) {
    PJ_CONTEXT* ctx = proj_context_create();
    int checked = 0;
    // Meridians run from 21 in steps of the zone width, so 6-degree zones stop at 189 and 3-degree
    // ones reach 192, past the antimeridian.
    for (int width : {3, 6})
        for (int cm = 21; cm <= 192; cm += width) {
            const int code = GaussKrugerEpsg(kDatumPulkovo, cm, width);
            ASSERT_GT(code, 0) << cm << " " << width;
            PJ* pj = proj_create_from_database(ctx, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr);
            ASSERT_TRUE(pj) << code;
            // The scale picks the zone width, so 50000 must give the 6-degree code and 10000 the
            // 3-degree one.
            const MapCrs crs = ChooseMapCrs(kDatumPulkovo, cm, width == 6 ? 50000 : 10000);
            EXPECT_EQ(crs.epsg, code);
            EXPECT_EQ(crs.geographicEpsg, 4284);
            EXPECT_EQ(crs.name, proj_get_name(pj)) << code;
            EXPECT_FALSE(proj_is_deprecated(pj)) << code;
            const char* def = proj_as_proj_string(ctx, pj, PJ_PROJ_5, nullptr);
            ASSERT_TRUE(def);
            // Meridians past 180 appear in PROJ's definition as negative longitudes, e.g. 183 as
            // -177.
            const int lon = cm > 180 ? cm - 360 : cm;
            const std::string want =
                "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(lon) + " +k=1 +x_0=500000 +y_0=0 +ellps=krass";
            // rfind at position 0 matches only a prefix, so any parameters PROJ appends after the
            // ellipsoid do not matter.
            EXPECT_EQ(std::string(def).rfind(want, 0), 0u) << def;
            proj_destroy(pj);
            ++checked;
        }
    EXPECT_GT(checked, 0);
    // Deprecated codes (9E, 15E) and meridians between zones have none.
    EXPECT_EQ(GaussKrugerEpsg(kDatumPulkovo, 9, 6), 0);
    EXPECT_EQ(GaussKrugerEpsg(kDatumPulkovo, 24, 6), 0);
    EXPECT_EQ(GaussKrugerEpsg(kDatumPulkovo, 22, 3), 0);
    // The other datums keep their families.
    EXPECT_EQ(GaussKrugerEpsg(0, 117, 6), 21460);
    EXPECT_EQ(GaussKrugerEpsg(1, 117, 6), 2345);
    proj_context_destroy(ctx);
}

// "lat lon" lines through cs2cs between two EPSG systems; empty without cs2cs.
std::vector<std::pair<double, double>> Cs2cs(int from, int to, const std::string& input) {
    const std::string in = testing::TempDir() + "pulkovo_in.txt", out = testing::TempDir() + "pulkovo_out.txt";
    std::ofstream(in) << input;
    const std::string cmd =
        Format("cs2cs -f %%.4f EPSG:%d EPSG:%d < '%s' > '%s' 2>/dev/null", from, to, in.c_str(), out.c_str());
    std::vector<std::pair<double, double>> result;
    // A failing command leaves the result empty, which the caller's size assertion then reports.
    if (std::system(cmd.c_str()) != 0) return result;
    std::ifstream f(out);
    double a = 0, b = 0, h = 0;
    while (f >> a >> b >> h) result.emplace_back(a, b);
    return result;
}

// Corners of international sheets north of 56 and 60 degrees, a joined one
// among them, projected as the panel does and by PROJ on the EPSG system.
TEST(PulkovoCrs, SheetCornersAgreeWithProj) {
    if (std::system("command -v cs2cs >/dev/null 2>&1") != 0) GTEST_SKIP() << "cs2cs not installed";
    for (const char* number : {"O-37-122", "O-37-122-А-б", "P-37-1,2", "R-41-121"}) {
        Diagnostics why;
        SheetInfo info;
        ASSERT_TRUE(ParseSheetNumber(number, 100000, info, &why)) << number;
        ASSERT_EQ(info.numberForm, NumberForm::International) << number;
        const int datum = DatumIndexOf(*info.numberForm);
        const ScaleCodeInfo* sc = ScaleCode(info.scaleCode);
        // The south and east edges come from the sheet's height and width in minutes; e.g. 20
        // minutes is 1/3 degree.
        const double north = info.northLatitude, south = north - sc->heightMinutes / 60.0 * kRad;
        const double west = info.westLongitude, east = west + SheetWidthMinutes(info) / 60.0 * kRad;
        const MapCrs crs = ChooseMapCrs(datum, info.centralMeridian, sc->scaleDenominator);
        ASSERT_GT(crs.epsg, 0) << number;
        const double lat[4] = {north, north, south, south}, lon[4] = {west, east, east, west};
        std::string input;
        for (int i = 0; i < 4; ++i) input += Format("%.12f %.12f\n", lat[i] / kRad, lon[i] / kRad);
        const auto proj = Cs2cs(4284, crs.epsg, input);
        ASSERT_EQ(proj.size(), 4u) << number;
        const CGaussProjection gk(datum);
        for (int i = 0; i < 4; ++i) {
            double x = 0, y = 0;
            gk.Forward(lat[i], lon[i], info.centralMeridian * kRad, 0, 500000, x, y);
            // EPSG's axis order: northing, easting.
            EXPECT_NEAR(x, proj[static_cast<size_t>(i)].first, 0.01) << number << " corner " << i;
            EXPECT_NEAR(y, proj[static_cast<size_t>(i)].second, 0.01) << number << " corner " << i;
        }
    }
}

} // namespace
} // namespace velmora
