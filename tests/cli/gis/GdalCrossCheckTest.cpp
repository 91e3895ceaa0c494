// Cross-checks with GDAL: our affine + nearest warp against gdalwarp on the
// same four control points, and our GeoTIFF tags and world file as gdalinfo
// reads them. Skipped where GDAL is not installed.
#include "base/FileUtil.h"
#include "base/Format.h"
#include "imagekit/Image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora;

namespace {

bool HaveGdal() { return std::system("command -v gdalwarp >/dev/null 2>&1 && command -v gdalinfo >/dev/null 2>&1") == 0; }

int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// The sheet: scan position of a ground position, an affine map with a small
// rotation and different scales (so the four corners form a parallelogram
// and both least-squares fits are exact).
constexpr double kX0 = 500000, kY1 = 3300000;
void ScanOf(double X, double Y, double& x, double& y) {
    x = 30.0 + 0.8 * (X - kX0) + 0.05 * (kY1 - Y);
    y = 25.0 - 0.04 * (X - kX0) + 0.75 * (kY1 - Y);
}

struct Warped {
    std::string dir, ours, tfw, scan, points;
    double d = 1.25;
};

// Writes a textured 24-bit scan and its POINTS.json, and runs our warp.
Warped WarpWithVelmora() {
    Warped w;
    w.dir = testing::TempDir() + "/gdal-crosscheck";
    std::filesystem::create_directories(w.dir);
    w.scan = w.dir + "/scan.tif";
    w.points = w.dir + "/points.json";
    w.ours = w.dir + "/ours.tif";
    w.tfw = w.dir + "/ours.tfw";
    Image scan;
    scan.Create(320, 260, 24);
    uint32_t seed = 12345;
    for (int y = 0; y < scan.Height(); ++y)
        for (int x = 0; x < scan.Width() * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            scan.Row(y)[x] = static_cast<uint8_t>((seed >> 24) % 250);  // never the marker value
        }
    EXPECT_TRUE(scan.Save(w.scan, ImageFormat::Tiff)) << scan.LastError();
    const double gx[4] = {kX0, kX0 + 300, kX0 + 300, kX0}, gy[4] = {kY1, kY1, kY1 - 260, kY1 - 260};
    nlohmann::json corners = nlohmann::json::array();
    for (int c = 0; c < 4; ++c) {
        double x, y;
        ScanOf(gx[c], gy[c], x, y);
        corners.push_back({{"ground", {gx[c], gy[c]}}, {"image", {x, y}}});
    }
    std::ofstream(w.points) << nlohmann::json{{"corners", corners}}.dump();
    EXPECT_EQ(0, Shell(Format("'%s' warp '%s' --points '%s' --pixel-size %g --dpi 300 --method affine "
                            "--resampling nearest -o '%s'",
                            VELMORA_CLI, w.scan.c_str(), w.points.c_str(), w.d, w.ours.c_str())));
    return w;
}

} // namespace

TEST(GdalCrossCheck, AffineNearestMatchesGdalwarpOnInteriorPixels) {
    if (!HaveGdal()) GTEST_SKIP() << "GDAL not installed";
    const Warped w = WarpWithVelmora();
    const auto tfw = Lines(ReadFile(w.tfw));
    ASSERT_EQ(tfw.size(), 12u);
    const double x0 = std::stod(tfw[4]), yTop = std::stod(tfw[5]), d = std::stod(tfw[0]);
    const int W = std::stoi(tfw[7].substr(7)), H = std::stoi(tfw[8].substr(7));

    // GDAL's pixel/line count from the outer corner of the first pixel, ours
    // from its centre: the GCPs get half a pixel added.
    std::string gcps;
    const double gx[4] = {kX0, kX0 + 300, kX0 + 300, kX0}, gy[4] = {kY1, kY1, kY1 - 260, kY1 - 260};
    for (int c = 0; c < 4; ++c) {
        double x, y;
        ScanOf(gx[c], gy[c], x, y);
        gcps += Format(" -gcp %.10g %.10g %.10g %.10g", x + 0.5, y + 0.5, gx[c], gy[c]);
    }
    const std::string vrt = w.dir + "/gcp.vrt", gdalOut = w.dir + "/gdal.tif";
    ASSERT_EQ(0, Shell("gdal_translate -of VRT" + gcps + " '" + w.scan + "' '" + vrt + "'"));
    // Same output grid: the extent runs from the outer corners of our corner pixels.
    ASSERT_EQ(0, Shell(Format("gdalwarp -overwrite -order 1 -r near -et 0 -te %.10f %.10f %.10f %.10f -ts %d %d '%s' '%s'",
                            x0 - d / 2, yTop + d / 2 - H * d, x0 - d / 2 + W * d, yTop + d / 2, W, H, vrt.c_str(),
                            gdalOut.c_str())));

    Image ours, gdal;
    ASSERT_TRUE(ours.Load(w.ours, ImageFormat::Tiff)) << ours.LastError();
    ASSERT_TRUE(gdal.Load(gdalOut, ImageFormat::Tiff)) << gdal.LastError();
    ASSERT_EQ(ours.Width(), W);
    ASSERT_EQ(gdal.Width(), W);
    ASSERT_EQ(gdal.Height(), H);
    // Interior: pixels whose scan position is at least two pixels inside the
    // scan, where our coverage rule and GDAL's agree that the scan is there.
    long compared = 0, equal = 0;
    for (int r = 0; r < H; ++r)
        for (int j = 0; j < W; ++j) {
            double x, y;
            ScanOf(x0 + j * d, yTop - r * d, x, y);
            if (x < 2 || y < 2 || x > 320 - 4 || y > 260 - 4) continue;
            ++compared;
            const uint8_t* a = ours.Row(r) + 3 * j;
            const uint8_t* b = gdal.Row(r) + 3 * j;
            equal += a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
        }
    const double agreement = 100.0 * static_cast<double>(equal) / static_cast<double>(compared);
    std::printf("affine+nearest vs gdalwarp -order 1 -r near: %ld of %ld interior pixels equal (%.4f%%)\n", equal,
                compared, agreement);
    EXPECT_GT(compared, 60000);
    EXPECT_GE(agreement, 99.99);
}

TEST(GdalCrossCheck, GeoTiffTagsAndWorldFileAgreeInGdalinfo) {
    if (!HaveGdal()) GTEST_SKIP() << "GDAL not installed";
    const Warped w = WarpWithVelmora();
    const auto tfw = Lines(ReadFile(w.tfw));
    ASSERT_EQ(tfw.size(), 12u);
    const double d = std::stod(tfw[0]), x0 = std::stod(tfw[4]), yTop = std::stod(tfw[5]);
    // Georeferencing from the tags alone, then from the world file alone.
    auto geoTransform = [&](const char* source) {
        const std::string json = w.dir + "/info.json";
        EXPECT_EQ(0, std::system(Format("gdalinfo -json --config GDAL_GEOREF_SOURCES %s '%s' > '%s' 2>/dev/null",
                                        source, w.ours.c_str(), json.c_str())
                                     .c_str()));
        const auto info = nlohmann::json::parse(ReadFile(json), nullptr, false);
        std::vector<double> gt;
        if (info.is_object() && info.contains("geoTransform")) gt = info["geoTransform"].get<std::vector<double>>();
        return gt;
    };
    const auto tags = geoTransform("INTERNAL");
    const auto world = geoTransform("WORLDFILE");
    ASSERT_EQ(tags.size(), 6u);
    ASSERT_EQ(world.size(), 6u);
    EXPECT_EQ(tags[1], d);
    EXPECT_EQ(tags[5], -d);
    // The upper-left corner: half a pixel west and north of the world file's pixel centre.
    EXPECT_NEAR(tags[0], x0 - d / 2, 1e-9);
    EXPECT_NEAR(tags[3], yTop + d / 2, 1e-9);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(tags[k], world[k], 1e-6) << k;
}
