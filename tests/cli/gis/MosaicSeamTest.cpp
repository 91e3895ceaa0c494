// Two neighbouring sheets rectified from the command line with the neatline
// clip and mosaicked by GDAL: along the seam no pixel of one sheet covers a
// valid pixel of the other, no pixel is left between them, and the kilometre
// lines run on across it.
#include "cli/CliRun.h"
#include "imagekit/Image.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace velmora;
using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

namespace {

using velmora::clitest::CliStatus;

// Upper-left pixel centre of a world file.
bool WorldOrigin(const std::string& path, double& x, double& y, double& ps) {
    std::ifstream in(path);
    double v[6];
    for (double& d : v)
        if (!(in >> d)) return false;
    ps = v[0];
    x = v[4];
    y = v[5];
    return true;
}

// One band of a GeoTIFF as an 8-bit image, through GDAL.
Image Band(const std::string& tif, int band, const std::string& out) {
    Image image;
    if (std::system(("gdal_translate -q -b " + std::to_string(band) + " '" + tif + "' '" + out + "' >/dev/null 2>&1")
                        .c_str()) == 0)
        image.Load(out, ImageFormat::Tiff);
    return image;
}

// Centres of the dark runs of a column profile: the printed lines, well
// below the paper (about 230) and its noise.
std::vector<double> DarkRuns(const std::vector<int>& profile) {
    std::vector<double> centres;
    for (size_t i = 0; i < profile.size();) {
        if (profile[i] < 0 || profile[i] >= 185) {
            ++i;
            continue;
        }
        const size_t first = i;
        while (i < profile.size() && profile[i] >= 0 && profile[i] < 185) ++i;
        centres.push_back((first + i - 1) / 2.0);
    }
    return centres;
}

TEST(MosaicSeam, ClippedNeighboursMeetWithoutOverlapOrGapAndTheKilometreLinesRunOn) {
    if (!HaveTool("gdalbuildvrt") || !HaveTool("gdal_translate")) GTEST_SKIP() << "GDAL not installed";
    const std::string d = testing::TempDir() + "/";
    const std::string sheets[2] = {"J50G040040", "J50G040041"};  // west, east
    struct Placed {
        Image alpha;
        long left = 0, top = 0;  // in the mosaic's pixels
    } placed[2];
    double x[2], y[2], ps = 0;
    for (int k = 0; k < 2; ++k) {
        const std::string& s = sheets[k];
        ASSERT_EQ(0, CliStatus("synth --sheet " + s + " --dpi 100 --no-content --grid-width 0.3 --seed " +
                         std::to_string(k + 3) + " -o " + d + s + ".tif --truth " + d + s + ".json"));
        ASSERT_EQ(0, CliStatus("rectify " + d + s + ".tif --dpi 100 --clip-neatline -o " + d + "r" + s + ".tif"));
        ASSERT_TRUE(WorldOrigin(d + "r" + s + ".tfw", x[k], y[k], ps));
        placed[k].alpha = Band(d + "r" + s + ".tif", 4, d + "alpha" + s + ".tif");
        ASSERT_TRUE(placed[k].alpha.IsValid()) << s;
    }
    ASSERT_EQ(0, std::system(("gdalbuildvrt -q '" + d + "pair.vrt' '" + d + "r" + sheets[0] + ".tif' '" + d + "r" +
                              sheets[1] + ".tif' >/dev/null 2>&1").c_str()));
    const Image red = Band(d + "pair.vrt", 1, d + "mosaic_red.tif");
    const Image alpha = Band(d + "pair.vrt", 4, d + "mosaic_alpha.tif");
    ASSERT_TRUE(red.IsValid() && alpha.IsValid());
    // Both sheets on one lattice: their offsets in the mosaic are whole pixels.
    const double west = std::min(x[0], x[1]), north = std::max(y[0], y[1]);
    for (int k = 0; k < 2; ++k) {
        const double cols = (x[k] - west) / ps, rows = (north - y[k]) / ps;
        EXPECT_NEAR(cols, std::round(cols), 1e-6);
        EXPECT_NEAR(rows, std::round(rows), 1e-6);
        placed[k].left = std::lround(cols);
        placed[k].top = std::lround(rows);
    }
    // Per mosaic row: the west sheet's last valid column, the east sheet's first.
    std::map<long, long> lastWest, firstEast;
    std::map<std::pair<long, long>, int> owners;
    for (int k = 0; k < 2; ++k) {
        const Placed& p = placed[k];
        for (int r = 0; r < p.alpha.Height(); ++r)
            for (int c = 0; c < p.alpha.Width(); ++c) {
                if (p.alpha.Row(r)[c] == 0) continue;
                const long gx = p.left + c, gy = p.top + r;
                ++owners[{gx, gy}];
                if (k == 0) lastWest[gy] = lastWest.count(gy) ? std::max(lastWest[gy], gx) : gx;
                else firstEast[gy] = firstEast.count(gy) ? std::min(firstEast[gy], gx) : gx;
            }
    }
    for (const auto& [pixel, count] : owners) ASSERT_EQ(count, 1) << "both sheets at " << pixel.first << "," << pixel.second;
    // Beside the seam, 4 pixels into each sheet: the horizontal kilometre
    // lines cross it, dark on both sides at the same rows.
    std::vector<int> westProfile(static_cast<size_t>(red.Height()), -1), eastProfile = westProfile;
    int seamRows = 0;
    for (const auto& [gy, w] : lastWest) {
        const auto e = firstEast.find(gy);
        if (e == firstEast.end() || gy >= red.Height()) continue;
        ASSERT_EQ(e->second, w + 1) << "gap or overlap in row " << gy;
        ++seamRows;
        const int row = static_cast<int>(gy);
        if (alpha.Row(row)[w - 4] && alpha.Row(row)[e->second + 4]) {
            westProfile[row] = red.Row(row)[w - 4];
            eastProfile[row] = red.Row(row)[e->second + 4];
        }
    }
    EXPECT_GT(seamRows, 1500);  // the sheets are about 1800 rows high at 100 dpi
    const std::vector<double> westLines = DarkRuns(westProfile), eastLines = DarkRuns(eastProfile);
    ASSERT_GE(westLines.size(), 3u);  // kilometre lines every 1000 m across about 4.6 km
    ASSERT_EQ(westLines.size(), eastLines.size());
    for (size_t i = 0; i < westLines.size(); ++i)
        EXPECT_LE(std::abs(westLines[i] - eastLines[i]), 1.0) << "line " << i << " at row " << westLines[i];
}

} // namespace
