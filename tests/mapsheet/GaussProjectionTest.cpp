/*
 * Tests CGaussProjection and the packed degree-minute-second helpers. Forward takes latitude,
 * longitude and central meridian in radians, plus a false northing and false easting (here 0 and
 * 500000), and yields northing x and easting y. Inverse takes them back, so each case checks both
 * directions. Fixed points cover two datums and a textbook example, and a grid of points is
 * compared with cs2cs, skipped when it is not installed.
 */
#include "base/Format.h"
#include "mapsheet/GaussProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr double kRad = 0.017453292519943295;

TEST(GaussProjection, KnownPoints) {
    // Expected northing x and easting y are in metres; a point on the central meridian, as in the
    // first case, has easting exactly 500000. The second and third cases are one point under
    // datums 0 and 1, whose northings differ by about 61.3 m. The textbook values are given to the
    // millimetre, hence its 1e-3 tolerance.
    struct Case {
        int datum;
        double B, L, L0;  // degrees
        double x, y, tolerance;
    } cases[] = {
        {0, 30, 117, 117, 3320172.4067, 500000.0, 5e-5},
        {0, 32, 114, 117, 3545851.1836, 216458.5960, 5e-5},
        {1, 32, 114, 117, 3545789.8774, 216463.2252, 5e-5},
        // Textbook example: B = 21°58'47.0845", L = 113°25'31.4880", L0 = 111°.
        {0, 21 + 58 / 60.0 + 47.0845 / 3600, 113 + 25 / 60.0 + 31.4880 / 3600, 111, 2433586.692, 750547.403, 1e-3},
    };
    for (const auto& c : cases) {
        CGaussProjection gk(c.datum);
        double x = 0, y = 0;
        gk.Forward(c.B * kRad, c.L * kRad, c.L0 * kRad, 0, 500000, x, y);
        EXPECT_NEAR(x, c.x, c.tolerance) << c.B << " " << c.L;
        EXPECT_NEAR(y, c.y, c.tolerance) << c.B << " " << c.L;
        double B = 0, L = 0;
        gk.Inverse(x, y, c.L0 * kRad, 0, 500000, B, L);
        // The inverse must return the input to within 1e-9 degrees, about 0.1 mm on the ground.
        EXPECT_NEAR(B / kRad, c.B, 1e-9);
        EXPECT_NEAR(L / kRad, c.L, 1e-9);
    }
}

// A default-built projection gives datum 1's northing, and SetEllipsoid with a = 6378245 and 1/f =
// 298.3 switches it to datum 0's.
TEST(GaussProjection, DefaultIsThe1980EllipsoidAndSetEllipsoidSwitches) {
    CGaussProjection gk;
    double x1 = 0, y1 = 0, x0 = 0, y0 = 0;
    gk.Forward(32 * kRad, 114 * kRad, 117 * kRad, 0, 500000, x1, y1);
    EXPECT_NEAR(x1, 3545789.8774, 5e-5);
    gk.SetEllipsoid(6378245.0, 298.3);
    gk.Forward(32 * kRad, 114 * kRad, 117 * kRad, 0, 500000, x0, y0);
    EXPECT_NEAR(x0, 3545851.1836, 5e-5);
}

TEST(Dms, Conversions) {
    // The packed form is degrees.MMSS: 116.3 is 116°30', which is 116.5 degrees, and 116.30455 is
    // 116°30'45.5".
    EXPECT_NEAR(DmsToDegrees(116.3), 116.5, 1e-11);
    EXPECT_NEAR(DmsToRadians(116.3), 116.5 * kRad, 1e-13);
    EXPECT_EQ(DmsToRadians(-116.3), -DmsToRadians(116.3));
    EXPECT_NEAR(DmsToDegrees(116.30455), 116 + 30 / 60.0 + 45.5 / 3600, 1e-11);
    EXPECT_EQ(Format("%.6f", RadiansToDms(116.5 * kRad)), "116.300000");
    EXPECT_EQ(Format("%.6f", RadiansToDms(DmsToRadians(116.3045))), "116.304500");
    // Whole minutes and degrees do not fall to 59'59.99".
    for (double v : {32.0, 119.3, 28.2, 117.0, 120.0, 31.4, 113.45})
        EXPECT_EQ(Format("%.6f", RadiansToDms(DmsToRadians(v))), Format("%.6f", v)) << v;
}

// Runs cs2cs on "lon lat" lines; empty when PROJ is not installed.
std::vector<std::pair<double, double>> RunCs2cs(const std::string& args, const std::string& input) {
    const std::string in = testing::TempDir() + "gk_cs2cs_in.txt";
    const std::string out = testing::TempDir() + "gk_cs2cs_out.txt";
    std::ofstream(in) << input;
    // Input lines hold longitude then latitude; cs2cs prints easting, northing and height, and the
    // height is dropped below.
    const std::string cmd = "cs2cs -f %.6f " + args + " < '" + in + "' > '" + out + "' 2>/dev/null";
    std::vector<std::pair<double, double>> result;
    if (std::system(cmd.c_str()) != 0) return result;
    std::ifstream f(out);
    double e = 0, n = 0, h = 0;
    while (f >> e >> n >> h) result.emplace_back(e, n);
    return result;
}

TEST(GaussProjection, AgreesWithProj) {
    if (std::system("command -v cs2cs >/dev/null 2>&1") != 0) GTEST_SKIP() << "cs2cs not installed";
    const double L0 = 117.0;
    for (int datum : {0, 1}) {
        // Both sides of the cs2cs transform use the datum's own ellipsoid, so only the projection
        // formulas can differ.
        const Ellipsoid e = EllipsoidOfDatum(datum);
        const std::string ell = Format("+a=%.1f +rf=%.3f +no_defs", e.semiMajorAxis, e.inverseFlattening);
        const std::string args = "+proj=longlat " + ell + " +to +proj=tmerc +lat_0=0 +lon_0=117 +k=1 +x_0=500000 +y_0=0 " + ell;
        std::vector<std::pair<double, double>> points;  // lat, dl in degrees
        std::ostringstream input;
        // 54 latitudes from 3 to 56 and 29 offsets from -3.5 to 3.5 degrees give 1566 points per
        // datum.
        for (double lat = 3.0; lat <= 56.0; lat += 1.0)
            for (double dl = -3.5; dl <= 3.5; dl += 0.25) {
                points.emplace_back(lat, dl);
                input << Format("%.12f %.12f\n", L0 + dl, lat);
            }
        const auto proj = RunCs2cs(args, input.str());
        ASSERT_EQ(proj.size(), points.size()) << "cs2cs failed";
        CGaussProjection gk(datum);
        double nearMax = 0, farMax = 0, roundTripMax = 0;
        for (size_t i = 0; i < points.size(); ++i) {
            const auto [lat, dl] = points[i];
            double x = 0, y = 0;
            gk.Forward(lat * kRad, (L0 + dl) * kRad, L0 * kRad, 0, 500000, x, y);
            // cs2cs returns easting first, so x is compared with the second value and y with the
            // first.
            const double d = std::hypot(x - proj[i].second, y - proj[i].first);
            (std::fabs(dl) <= 1.5 ? nearMax : farMax) = std::max(std::fabs(dl) <= 1.5 ? nearMax : farMax, d);
            // Within 1.5 degrees of the meridian the projection must agree to 1 mm, and beyond it
            // to 2 cm.
            EXPECT_LE(d, std::fabs(dl) <= 1.5 ? 0.001 : 0.02) << "datum " << datum << " lat " << lat << " dl " << dl;
            double B = 0, L = 0;
            gk.Inverse(x, y, L0 * kRad, 0, 500000, B, L);
            const double back = std::max(std::fabs(B / kRad - lat), std::fabs(L / kRad - (L0 + dl)));
            roundTripMax = std::max(roundTripMax, back);
            // The forward series stops at l^5 in the easting; its truncation
            // alone reaches 2e-9 degrees beyond 3 degrees from the meridian.
            EXPECT_LE(back, std::fabs(dl) <= 3.0 ? 1e-9 : 3e-9) << "datum " << datum << " lat " << lat << " dl " << dl;
        }
        std::printf("datum %d: largest difference to PROJ %.2f mm within 1.5 deg, %.2f mm beyond; "
                    "round trip %.1e deg\n",
                    datum, nearMax * 1000, farMax * 1000, roundTripMax);
    }
}

} // namespace
} // namespace velmora
