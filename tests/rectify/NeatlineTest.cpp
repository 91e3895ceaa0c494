// NoData, the alpha band and the neatline clip: pixels outside the scan or
// outside the sheet's inner frame hold no map, and two neighbouring sheets
// clipped to their frames share no pixel and leave no gap.
#include "imagekit/Image.h"
#include "mapsheet/GaussProjection.h"
#include "rectify/Rectifier.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace velmora;

namespace {

using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

// A 200 x 160 scan whose frame (20..180, 20..140) shows ground 5000..5160
// east, 8880..9000 north at one metre per pixel: x = X - 4980, y = 9020 - Y.
uint8_t Pattern(int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % 200); }

// Builds an 8-bit grey image and fills every pixel with Pattern. Pattern gives values 0..199, so
// some scan pixels are 0, for example (0,0), and none are 255.
Image MakeScan(int w, int h) {
    Image img;
    img.Create(w, h, 8);
    img.SetGreyPalette();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.Row(y)[x] = Pattern(x, y);
    return img;
}

// Gives the corners in the order upper-left, upper-right, lower-right, lower-left, with scan
// positions from x = X - 4980, y = 9020 - Y. Corner 0 at (5000, 9000) lands on scan (20, 20), and
// corner 2 at (5160, 8880) lands on (180, 140).
ControlPointSet FramePoints() {
    ControlPointSet s;
    const double gx[4] = {5000, 5160, 5160, 5000}, gy[4] = {9000, 9000, 8880, 8880};
    for (int c = 0; c < 4; ++c) {
        s.cornerGround[c] = {gx[c], gy[c]};
        s.cornerImage[c] = {static_cast<float>(gx[c] - 4980), static_cast<float>(9020 - gy[c])};
    }
    return s;
}

// Holds what one run leaves behind. alpha stays null when the options ask for no band, which the
// last check of the first test relies on.
struct Outcome {
    Image out;
    OutputGrid grid;
    std::shared_ptr<const std::vector<uint8_t>> alpha;
};

// Runs with kernel 0, not bilevel and one thread; method 1 is the global affine run and method 0
// the facet run. EXPECT_TRUE rather than ASSERT lets a failed run still copy out its grid and
// alpha, so the caller's own checks report what went wrong.
Outcome Rectify(const Image& scan, const ControlPointSet& points, const MapParams& params, RectifierOutputOptions o,
            int method = 1) {
    Outcome r;
    Rectifier rect(nullptr, &scan, params, points, {method, 0, false, 1});
    rect.SetOutputOptions(o);
    TransformCoefficients c;
    EXPECT_TRUE(rect.Rectify(&r.out, c)) << rect.Error();
    r.grid = rect.Grid();
    r.alpha = rect.Alpha();
    return r;
}

// At one ground metre per output pixel, as the tests use it, X0 + j and Ytop - row are the ground
// coordinates of a pixel centre.
MapParams Params(double ps) {
    MapParams p;
    p.pixelSize = ps;
    p.outputDpi = 254.0;
    return p;
}

// With NoData 0 and an alpha band, both methods must agree pixel by pixel: alpha 0 exactly where
// the value is 0. Map pixels must never read 0, even where the scan itself holds 0.
TEST(OutputMarks, NoDataAndAlphaMarkThePixelsOutsideTheScan) {
    const Image scan = MakeScan(200, 160);
    for (int method : {0, 1}) {
        RectifierOutputOptions o;
        o.nodata = 0;
        o.alpha = true;
        const Outcome r = Rectify(scan, FramePoints(), Params(1), o, method);
        ASSERT_TRUE(r.alpha);
        ASSERT_EQ(r.alpha->size(), static_cast<size_t>(r.out.Width()) * r.out.Height());
        int outside = 0, nudged = 0;
        for (int row = 0; row < r.out.Height(); ++row)
            for (int j = 0; j < r.out.Width(); ++j) {
                // Pixel centre in ground, then truncated to the scan position it comes from.
                const double X = r.grid.X0 + j, Y = r.grid.Ytop - row;
                const int x = static_cast<int>(X - 4980), y = static_cast<int>(9020 - Y);
                // At least one pixel from the scan's left and top edges and two from its right and
                // bottom. This is the same margin the affine nearest run in RectifierTest fills,
                // so the alpha of method 1 can be predicted exactly.
                const bool covered = x >= 1 && x <= 197 && y >= 1 && y <= 157;
                const uint8_t a = (*r.alpha)[static_cast<size_t>(row) * r.out.Width() + j];
                const uint8_t v = r.out.Row(row)[j];
                // Only the affine run has a predicted coverage; the facet run is checked only for
                // alpha and value agreeing.
                if (method == 1) {
                    ASSERT_EQ(a, covered ? 255 : 0) << j << "," << row;
                }
                if (a == 0) {
                    ASSERT_EQ(v, 0) << j << "," << row;
                    ++outside;
                } else {
                    ASSERT_NE(v, 0) << "a map pixel reads as NoData at " << j << "," << row;
                    // Counts map pixels whose scan value was 0 yet came out nonzero. nudged > 0
                    // proves the test met the case where a true 0 had to be moved off the NoData
                    // value.
                    nudged += Pattern(x, y) == 0;
                }
            }
        EXPECT_GT(outside, 0);
        EXPECT_GT(nudged, 0);
    }
    // No options: no band, and the white background as before.
    const Outcome plain = Rectify(scan, FramePoints(), Params(1), {});
    EXPECT_FALSE(plain.alpha);
    EXPECT_EQ(plain.out.Row(0)[0], 255);
}

// clipNeatline alone still produces an alpha band. It is 255 exactly for pixel centres in the
// half-open frame [5000, 5160) x [8880, 9000). A centre at X = 5159 is kept and one at 5160 is
// dropped, so the clipped sheet is 160 columns by 120 rows at one metre.
TEST(OutputMarks, NeatlineClipKeepsThePixelCentresInsideTheFrame) {
    const Image scan = MakeScan(200, 160);
    RectifierOutputOptions o;
    o.clipNeatline = true;  // alone: an alpha band
    for (int method : {0, 1}) {
        const Outcome r = Rectify(scan, FramePoints(), Params(1), o, method);
        ASSERT_TRUE(r.alpha);
        for (int row = 0; row < r.out.Height(); ++row)
            for (int j = 0; j < r.out.Width(); ++j) {
                const double X = r.grid.X0 + j, Y = r.grid.Ytop - row;
                // West and south edges belong to the sheet, east and north to its neighbours.
                const bool inside = X >= 5000 && X < 5160 && Y >= 8880 && Y < 9000;
                ASSERT_EQ((*r.alpha)[static_cast<size_t>(row) * r.out.Width() + j], inside ? 255 : 0)
                    << method << ": " << X << "," << Y;
            }
    }
}

// Two 1:5000 sheets side by side on the Xian 1980 ellipsoid, CM 117E: their
// shared meridian is curved in the plane.
struct Sheet {
    // In d.mmss, 117.01525 reads as 117°01'52.5" and 30.0115 as 30°01'15".
    double west, east, south, north;  // d.mmss
};

// Projects the four corners (UL, UR, LR, LL, as in FramePoints) with datum 1, central meridian
// 117°, false northing 0 and false easting 500000. Forward returns northing then easting. minX and
// maxY come back as the westernmost easting and northernmost northing, and anchor the scan
// positions.
ControlPointSet SheetPoints(const Sheet& s, double ps, double& minX, double& maxY) {
    ControlPointSet p;
    const CGaussProjection gk(1);
    const double lon[4] = {s.west, s.east, s.east, s.west}, lat[4] = {s.north, s.north, s.south, s.south};
    // Extreme starting values, so the first corner replaces both.
    minX = 1e18, maxY = -1e18;
    for (int c = 0; c < 4; ++c) {
        p.cornerLongitude[c] = lon[c];
        p.cornerLatitude[c] = lat[c];
        double north = 0, east = 0;
        gk.Forward(DmsToRadians(lat[c]), DmsToRadians(lon[c]), DmsToRadians(117.0), 0, 500000, north, east);
        p.cornerGround[c] = {east, north};
        minX = std::min(minX, east), maxY = std::max(maxY, north);
    }
    // The scan shows the sheet at the output's scale, 40 pixels in.
    for (int c = 0; c < 4; ++c)
        p.cornerImage[c] = {static_cast<float>((p.cornerGround[c].X - minX) / ps + 40),
                            static_cast<float>((maxY - p.cornerGround[c].Y) / ps + 40)};
    return p;
}

// Clips two neighbouring sheets on the same 4 m lattice. Global pixel keys are column X0/ps + j
// and row Ytop/ps - row, so a pixel from either run that lies on the same ground spot gets the
// same key.
TEST(OutputMarks, NeighbouringClippedSheetsShareNoPixelAndLeaveNoGap) {
    const double ps = 4.0;
    MapParams params = Params(ps);
    params.datum = 1;
    params.centralMeridian = 117.0;
    // Both sheets span the same latitudes; the first one's east edge is the second one's west
    // edge.
    const Sheet sheets[2] = {{117.0, 117.01525, 30.0, 30.0115}, {117.01525, 117.0345, 30.0, 30.0115}};
    std::map<std::pair<long, long>, int> owners;  // global pixel -> sheets holding it
    Outcome runs[2];
    for (int k = 0; k < 2; ++k) {
        double minX = 0, maxY = 0;
        const ControlPointSet points = SheetPoints(sheets[k], ps, minX, maxY);
        // 900 x 700 leaves room for a sheet of about 580 rows placed 40 pixels in.
        const Image scan = MakeScan(900, 700);
        RectifierOutputOptions o;
        o.clipNeatline = true;
        o.alpha = true;
        runs[k] = Rectify(scan, points, params, o, 0);
        const Outcome& r = runs[k];
        ASSERT_TRUE(r.alpha);
        // Both outputs lie on the same global pixel lattice.
        EXPECT_DOUBLE_EQ(std::fmod(r.grid.X0, ps), 0.0);
        EXPECT_DOUBLE_EQ(std::fmod(r.grid.Ytop, ps), 0.0);
        for (int row = 0; row < r.out.Height(); ++row)
            for (int j = 0; j < r.out.Width(); ++j)
                if ((*r.alpha)[static_cast<size_t>(row) * r.out.Width() + j])
                    ++owners[{std::lround(r.grid.X0 / ps) + j, std::lround(r.grid.Ytop / ps) - row}];
    }
    // No pixel in both; along the seam every row goes straight from one sheet
    // into the other.
    for (const auto& [pixel, count] : owners) ASSERT_EQ(count, 1) << pixel.first << "," << pixel.second;
    // For each global row, the easternmost column held by the west sheet and the westernmost held
    // by the east sheet.
    std::map<long, long> lastWest, firstEast;  // global row -> column
    for (int k = 0; k < 2; ++k) {
        const Outcome& r = runs[k];
        for (int row = 0; row < r.out.Height(); ++row)
            for (int j = 0; j < r.out.Width(); ++j) {
                if (!(*r.alpha)[static_cast<size_t>(row) * r.out.Width() + j]) continue;
                const long gx = std::lround(r.grid.X0 / ps) + j, gy = std::lround(r.grid.Ytop / ps) - row;
                if (k == 0) lastWest[gy] = lastWest.count(gy) ? std::max(lastWest[gy], gx) : gx;
                else firstEast[gy] = firstEast.count(gy) ? std::min(firstEast[gy], gx) : gx;
            }
    }
    int rows = 0;
    for (const auto& [gy, west] : lastWest) {
        const auto east = firstEast.find(gy);
        // Rows held by only one sheet cannot show a gap and are skipped.
        if (east == firstEast.end()) continue;
        ASSERT_EQ(east->second, west + 1) << "row " << gy;
        ++rows;
    }
    EXPECT_GT(rows, 500);  // the sheets are about 580 rows high

    // GDAL puts them side by side the same way.
    if (std::system("gdalbuildvrt --version >/dev/null 2>&1") != 0) return;
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(testing::TempDir()) / "neatline";
    fs::create_directories(dir);
    std::string files;
    for (int k = 0; k < 2; ++k) {
        Image& out = runs[k].out;
        const OutputGrid& g = runs[k].grid;
        // The tie point puts raster (0,0) at the outer corner of pixel 0. Grid coordinates are
        // pixel centres, so it sits half a pixel west of X0 and half a pixel north of Ytop.
        out.SetGeoTiePoints({{0, 0, 0, g.X0 - ps / 2, g.Ytop + ps / 2, 0}});
        out.SetGeoPixelScale(ps, ps, 0);
        GeoTiffCrs crs;
        // The same projected CRS code goes into both files, so gdalbuildvrt mosaics them without
        // reprojecting.
        crs.projectedEpsg = 2384;
        out.SetGeoCrs(crs);
        TiffWriteOptions o;
        o.layout = TiffLayout::Tiles;
        o.compression = TiffCompression::Deflate;
        // The alpha band is written as an extra sample, which gdalinfo reports as
        // ColorInterp=Alpha.
        o.alpha = runs[k].alpha;
        out.SetTiffWriteOptions(o);
        const std::string path = (dir / ("sheet" + std::to_string(k) + ".tif")).string();
        ASSERT_TRUE(out.Save(path, ImageFormat::Tiff)) << out.LastError();
        files += " '" + path + "'";
    }
    const std::string vrt = (dir / "pair.vrt").string();
    ASSERT_EQ(std::system(("gdalbuildvrt -q '" + vrt + "'" + files + " >/dev/null 2>&1").c_str()), 0);
    const std::string info = Shell("gdalinfo '" + vrt + "'");
    EXPECT_NE(info.find("ColorInterp=Alpha"), std::string::npos) << info;
    // The mosaic should span the union of both runs' columns. gdalinfo prints the width first in
    // "Size is W, H".
    const long west = std::min(std::lround(runs[0].grid.X0 / ps), std::lround(runs[1].grid.X0 / ps));
    const long east = std::max(std::lround(runs[0].grid.X0 / ps) + runs[0].out.Width(),
                               std::lround(runs[1].grid.X0 / ps) + runs[1].out.Width());
    EXPECT_NE(info.find("Size is " + std::to_string(east - west) + ","), std::string::npos) << info;
}

} // namespace
