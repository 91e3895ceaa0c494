/*
 * Tests the rectifier against a synthetic scan whose ground-to-scan mapping is known exactly (x =
 * X - 4980, y = 9020 - Y), so every output pixel can be predicted. DoRun builds a Rectifier from a
 * control point set and the option tuple {method, kernel, bilevel, threads}, runs Rectify, and
 * copies out the grid, facet counts, crop box and diagnostics for the assertions. Method 0
 * rectifies by facets, method 1 by one global affine transform, and method 2 by a fitted
 * polynomial. The same points and scan are rerun with different methods, kernels and thread
 * counts, and their outputs compared byte for byte. The resampling kernels and WalkLine are also
 * tested on their own.
 */
#include "rectify/LineWalk.h"
#include "rectify/Rectifier.h"
#include "rectify/Resampling.h"
#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

using namespace velmora;

namespace {

// A 200 x 160 scan whose sheet frame (20..180, 20..140) shows ground
// 5000..5160 east, 8880..9000 north at one metre per pixel:
// x = X - 4980, y = 9020 - Y.
constexpr int kScanW = 200, kScanH = 160;

// Values stay in 0..199, so they never collide with the white background 255 or with 254.
uint8_t Pattern(int x, int y) { return static_cast<uint8_t>((x * 3 + y * 5) % 200); }

// Only 8 and 24 bits per pixel are used. In 24 bits the second and third bytes carry x and y,
// which fit in a byte since the scan is 200 x 160.
Image MakeScan(int bpp) {
    Image img;
    img.Create(kScanW, kScanH, bpp);
    for (int y = 0; y < kScanH; ++y)
        for (int x = 0; x < kScanW; ++x) {
            uint8_t* p = img.Row(y) + x * (bpp / 8);
            p[0] = Pattern(x, y);
            if (bpp == 24) p[1] = static_cast<uint8_t>(x), p[2] = static_cast<uint8_t>(y);
        }
    return img;
}

ControlPointSet FramePoints() {
    ControlPointSet s;
    const double gx[4] = {5000, 5160, 5160, 5000}, gy[4] = {9000, 9000, 8880, 8880};
    for (int c = 0; c < 4; ++c) {
        s.cornerGround[c] = {gx[c], gy[c]};
        s.cornerImage[c] = {static_cast<float>(gx[c] - 4980), static_cast<float>(9020 - gy[c])};
    }
    return s;
}

// A 3 x 3 lattice over the frame with the same mapping.
void AddLattice(ControlPointSet& s) {
    s.ResetLattice(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int k = r * 3 + c;
            const double X = 5000 + 80 * c, Y = 9000 - 60 * r;
            s.gridGround[k] = {X, Y, k, 0};
            s.gridImage[k] = {static_cast<float>(X - 4980), static_cast<float>(9020 - Y)};
        }
}

MapParams Params(double ps = 1.0) {
    MapParams p;
    p.pixelSize = ps;
    p.outputDpi = 254.0;
    return p;
}

struct RunResult {
    Image out;
    TransformCoefficients coefficients;
    bool ok = false;
    OutputGrid grid;
    int vertices = 0, facets = 0;
    RectifiedCropBox crop;
    Diagnostics diagnostics;
};

// Always uses pixel size 1. ok is recorded rather than asserted, so failing runs can still be
// inspected.
RunResult DoRun(const Image& scan, const ControlPointSet& points, int method, int kernel, int threads = 1,
          test::ProgressRecorder* ui = nullptr, bool bilevel = false) {
    RunResult r;
    Rectifier rect(ui, &scan, Params(), points, {method, kernel, bilevel, threads});
    r.ok = rect.Rectify(&r.out, r.coefficients);
    r.grid = rect.Grid();
    r.vertices = rect.FacetVertexCount();
    r.facets = rect.FacetCount();
    r.crop = rect.CropBox();
    r.diagnostics = rect.RunDiagnostics();
    return r;
}

} // namespace

// The four corner rows 100, 102, 902, 900 average to cy = 501, and the upper corners average to
// 101. The factor 501 / (501 - 101) = 1.2525 matches that. With the upper corners on row 0 the
// same reading gives 1, and with all corners on one row there is no factor, as the later tests
// expect.
TEST(Rectifier, ExpansionFactorAndRingFromTheCornersAlone) {
    ControlPointSet s = FramePoints();
    const float iy[4] = {100, 102, 902, 900};
    for (int c = 0; c < 4; ++c) s.cornerImage[c].y = iy[c];
    Image scan;
    scan.Create(64, 64, 8);
    Rectifier rect(nullptr, &scan, Params(), s, {});
    Image out;
    TransformCoefficients tc;
    rect.Rectify(&out, tc);
    EXPECT_DOUBLE_EQ(rect.ExpansionFactor(), 1.2525);  // cy = 501, 501 / 400

    // Boundary: upper-left, upper-right, lower-right, lower-left, upper-left again.
    std::vector<int> order;
    // With corners only, the grid is 2 x 2 in row order (0 UL, 1 UR, 2 LL, 3 LR), so the clockwise
    // boundary visits 0, 1, 3, 2.
    for (const auto& b : rect.Boundary()) order.push_back(b.gridIndex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 2, 0}));
    ASSERT_EQ(rect.Ring().size(), 5u);
    // Ring ids are 10000 plus the boundary position; the last entry repeats the first.
    EXPECT_EQ(rect.Ring()[3].id, 10003);
    EXPECT_EQ(rect.Ring()[4].id, 10000);  // closes the ring
    // Ring entry 0 in ground: the upper-left corner stretched about the centre.
    const double G = 1.2525;
    // Ring X is relative to X0. The upper-left easting 5000 is pushed away from the centre 5080:
    // 5080 - 1.2525 * 80 = 4979.8. Row 100 is pushed away from 501: 501 - 1.2525 * 401 ≈ -1.2525.
    EXPECT_NEAR(rect.Ring()[0].X * 1.0 + rect.X0(), G * 5000 + (1 - G) * 5080, 1e-6);
    EXPECT_NEAR(rect.Ring()[0].y, G * 100 + (1 - G) * 501, 1e-3);
}

// Ground corners 1000.3..1100.1 east and 2000.2..2050 north at half a metre per pixel. 992.3 is
// the western corner less 8 m, snapped down to the lattice.
TEST(Rectifier, OutputGridOriginAndSize) {
    ControlPointSet s = FramePoints();
    // Upper corners on row 0: G = 1, the ring is the frame itself.
    s.cornerImage[0].y = s.cornerImage[1].y = 0;
    const double gx[4] = {1000.3, 1100.1, 1100.1, 1000.3}, gy[4] = {2050, 2050, 2000.2, 2000.2};
    for (int c = 0; c < 4; ++c) s.cornerGround[c] = {gx[c], gy[c]};
    Image scan = MakeScan(8);
    Rectifier rect(nullptr, &scan, Params(0.5), s, {1, 0, false, 1});
    Image out;
    TransformCoefficients tc;
    ASSERT_TRUE(rect.Rectify(&out, tc));
    EXPECT_EQ(rect.ExpansionFactor(), 1.0);
    EXPECT_EQ(rect.X0(), 992.0);                       // floor(992.3 / 0.5) * 0.5
    EXPECT_EQ(rect.Grid().Y0, 1992.0);
    // 66 m at 0.5 m gives 132 rows, and Ytop = 1992 + 131 * 0.5 = 2057.5.
    EXPECT_EQ(rect.Grid().height, (2058 - 1992) * 2);  // not rounded
    EXPECT_EQ(rect.Grid().width, 232);                 // 1108 - 992 = 116 m = 232 px, a multiple of 8
    EXPECT_EQ(rect.Ytop(), 1992.0 + (rect.Grid().height - 1) * 0.5);
    EXPECT_EQ(out.Width(), rect.Grid().width);
    EXPECT_EQ(out.XDpi(), 254.0f);
    // Crop box: the four corners in output pixels, rows from the top.
    const auto cb = rect.CropBox();
    // The crop box truncates: north edge 2050 lies (2050 - 1992) / 0.5 = 116 rows above the
    // bottom, and south edge 2000.2 lies 16.4 rows above it.
    EXPECT_EQ(cb.left, 16);    // (1000.3 - 992) / 0.5 = 16.6
    EXPECT_EQ(cb.right, 216);  // 216.2
    EXPECT_EQ(cb.top, out.Height() - 116);
    EXPECT_EQ(cb.bottom, out.Height() - 16);

    // Widths that come out odd are padded to the next multiple of 8.
    for (double east : {1100.1, 1101.7, 1103.05}) {
        s.cornerGround[1].X = s.cornerGround[2].X = east;
        Rectifier r2(nullptr, &scan, Params(0.5), s, {1, 0, false, 1});
        ASSERT_TRUE(r2.Rectify(&out, tc));
        EXPECT_EQ(r2.Grid().width % 8, 0) << east;
    }
}

// Global affine with nearest neighbour must copy the scan pixel under each output pixel centre
// exactly. Pixels that map outside the margin used below stay white. The last caption,
// "整体仿射变换...", and a final position of 100 show the run finished on the affine path.
TEST(Rectifier, AffineNearestReproducesTheScanAndLeavesBordersWhite) {
    const Image scan = MakeScan(8);
    test::ProgressRecorder ui;
    RunResult r = DoRun(scan, FramePoints(), 1, 0, 1, &ui);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ui.captions.back(), "整体仿射变换...");
    EXPECT_EQ(ui.positions.back(), 100);
    const int H = r.out.Height();
    int compared = 0;
    for (int row = 0; row < H; ++row)
        for (int j = 0; j < r.out.Width(); ++j) {
            // Output pixel centre in ground -> scan position.
            const double X = r.grid.X0 + j, Y = r.grid.Ytop - row;
            const int x = static_cast<int>(X - 4980), y = static_cast<int>(9020 - Y);
            const uint8_t got = r.out.Row(row)[j];
            if (x >= 1 && x <= kScanW - 3 && y >= 1 && y <= kScanH - 3) {
                ASSERT_EQ(got, Pattern(x, y)) << j << "," << row;
                ++compared;
            } else {
                ASSERT_EQ(got, 255) << "uncovered " << j << "," << row;  // first, last two rows/columns too
            }
        }
    // The frame holds 160 x 120 = 19200 pixels, so more than 18000 matches means nearly all of it
    // was compared.
    EXPECT_GT(compared, 150 * 120);
}

// A scan made only of 254 must come out with 255 in that byte for every method and kernel. In 8
// bits only {255} is left, covering both map and background. In 24 bits the map pixels are (255,
// 10, 10) and the background white.
TEST(Rectifier, MarkerValueNeverSampled) {
    for (int bpp : {8, 24}) {
        Image scan;
        scan.Create(kScanW, kScanH, bpp);
        for (int y = 0; y < kScanH; ++y)
            for (int x = 0; x < kScanW; ++x) {
                uint8_t* p = scan.Row(y) + x * (bpp / 8);
                p[0] = 254;
                if (bpp == 24) p[1] = p[2] = 10;
            }
        for (int method : {0, 1}) {
            for (int kernel : {0, 1, 2}) {
                RunResult r = DoRun(scan, FramePoints(), method, kernel);
                std::set<std::vector<uint8_t>> seen;
                for (int y = 0; y < r.out.Height(); ++y)
                    for (int x = 0; x < r.out.Width(); ++x) {
                        const uint8_t* p = r.out.Row(y) + x * (bpp / 8);
                        seen.insert(std::vector<uint8_t>(p, p + bpp / 8));
                    }
                const std::set<std::vector<uint8_t>> want =
                    bpp == 8 ? std::set<std::vector<uint8_t>>{{255}}
                             : std::set<std::vector<uint8_t>>{{255, 10, 10}, {255, 255, 255}};
                EXPECT_EQ(seen, want) << "bpp " << bpp << " method " << method << " kernel " << kernel;
            }
        }
    }
}

// Sample<channels, kernel> takes kernel 0 nearest, 1 bilinear and 2 cubic. At whole pixel
// positions all three must return the source pixel unchanged, including (1, 1) next to the edge.
TEST(Resampling, KernelsAtWholePixelsAndBicubicClamp) {
    using namespace resampling;
    const Image scan = MakeScan(24);
    SourceView s;
    s.width = scan.Width();
    s.height = scan.Height();
    for (int y = 0; y < s.height; ++y) s.rows.push_back(scan.Row(y));
    for (auto [x, y] : {std::pair{5, 7}, std::pair{100, 50}, std::pair{1, 1}}) {
        uint8_t n[3], b[3], c[3];
        Sample<3, 0>(s, x, y, n);
        Sample<3, 1>(s, x, y, b);
        Sample<3, 2>(s, x, y, c);
        const uint8_t* p = scan.Row(y) + 3 * x;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(n[k], p[k]);
            EXPECT_EQ(b[k], p[k]);
            EXPECT_EQ(c[k], p[k]);
        }
    }
    // Bilinear halfway between 10 and 21 rounds 15.5 up.
    Image two;
    two.Create(8, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) two.Row(y)[x] = x < 4 ? 10 : 21;
    // Aggregate order is rows, width, height.
    SourceView t{{}, 8, 8};
    for (int y = 0; y < 8; ++y) t.rows.push_back(two.Row(y));
    uint8_t v;
    // Whole coordinates are pixel centres, so 3.5 lies halfway between column 3 (10) and column 4
    // (21).
    Sample<1, 1>(t, 3.5, 3.0, &v);
    EXPECT_EQ(v, 16);
    // A 0 / 255 step: cubic convolution overshoots, the result is clamped.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) two.Row(y)[x] = x < 3 ? 0 : 255;
    Sample<1, 2>(t, 3.5, 3.0, &v);  // 0, 255, 255, 255 around: 286.9 before the clamp
    EXPECT_EQ(v, 255);
    // 127.5 rounds up to 128.
    Sample<1, 2>(t, 2.5, 3.0, &v);  // 0, 0, 255, 255: exactly half way
    EXPECT_EQ(v, 128);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) two.Row(y)[x] = x < 4 ? 255 : 0;
    Sample<1, 2>(t, 4.5, 3.0, &v);  // 255, 0, 0, 0: below 0 before the clamp
    EXPECT_EQ(v, 0);
}

// With the four corners alone, the facet run has 8 vertices (4 corners plus 4 ring entries) and 10
// triangles. Its last caption is "按格网纠正...". With one transform everywhere it must match the
// affine run byte for byte.
TEST(Facets, CornersOnlyGiveEightVerticesTenTrianglesAndMatchTheAffineRun) {
    const Image scan = MakeScan(8);
    test::ProgressRecorder ui;
    RunResult facets = DoRun(scan, FramePoints(), 0, 0, 1, &ui);
    ASSERT_TRUE(facets.ok);
    EXPECT_EQ(facets.vertices, 8);
    EXPECT_EQ(facets.facets, 10);
    EXPECT_EQ(ui.captions.back(), "按格网纠正...");
    EXPECT_EQ(ui.positions.back(), 100);
    RunResult affine = DoRun(scan, FramePoints(), 1, 0);
    ASSERT_EQ(facets.out.PixelBytes(), affine.out.PixelBytes());
    // One transform everywhere: the facets reproduce the global run inside the
    // ring; outside the ring's hull the output stays white.
    EXPECT_EQ(0, std::memcmp(facets.out.Bits(), affine.out.Bits(), affine.out.PixelBytes()));
    EXPECT_EQ(facets.out.Row(0)[0], 255);
}

TEST(Facets, LatticeAndFreePointBecomeVertices) {
    const Image scan = MakeScan(8);
    ControlPointSet s = FramePoints();
    AddLattice(s);
    RunResult lattice = DoRun(scan, s, 0, 0);
    // The ring has 9 entries with the closing repeat, giving the 8 counted here.
    EXPECT_EQ(lattice.vertices, 9 + 8);  // 9 grid points, 8 ring entries
    // An unset grid point on the edge leaves the boundary, the ring and the facets.
    ControlPointSet holed = s;
    holed.gridGround[1] = GroundPoint{};
    holed.gridImage[1] = ImagePoint{};
    Rectifier rect(nullptr, &scan, Params(), holed, {0, 0, false, 1});
    Image out;
    TransformCoefficients tc;
    ASSERT_TRUE(rect.Rectify(&out, tc));
    EXPECT_EQ(rect.Boundary().size(), 8u);
    EXPECT_EQ(rect.FacetVertexCount(), 8 + 7);

    // A free point whose scan position is off by (+6, -4) pulls its facets along.
    const double fX = 5050, fY = 8950;
    s.freeGround.push_back({fX, fY, -1, 0});
    s.freeImage.push_back({static_cast<float>(fX - 4980 + 6), static_cast<float>(9020 - fY - 4)});
    RunResult moved = DoRun(scan, s, 0, 0);
    EXPECT_EQ(moved.vertices, 18);
    const int j = static_cast<int>(fX - moved.grid.X0), row = static_cast<int>(moved.grid.Ytop - fY);
    EXPECT_EQ(moved.out.Row(row)[j], Pattern(70 + 6, 70 - 4));
    EXPECT_EQ(lattice.out.Row(row)[j], Pattern(70, 70));
    // A free point without a ground position is no vertex.
    s.freeGround.back() = GroundPoint{};
    EXPECT_EQ(DoRun(scan, s, 0, 0).vertices, 17);
}

// Moving the centre grid point by (+2.3, -1.7) pixels gives fractional sample positions. One
// thread and two threads must produce byte-identical images for every depth, method and kernel.
TEST(Rectifier, ThreadsGiveIdenticalImages) {
    ControlPointSet s = FramePoints();
    AddLattice(s);
    // Some distortion so every kernel has fractions to work on.
    s.gridImage[4].x += 2.3f;
    s.gridImage[4].y -= 1.7f;
    for (int bpp : {8, 24}) {
        const Image scan = MakeScan(bpp);
        for (int method : {0, 1, 2})
            for (int kernel : {0, 1, 2}) {
                RunResult one = DoRun(scan, s, method, kernel, 1);
                RunResult two = DoRun(scan, s, method, kernel, 2);
                ASSERT_EQ(one.out.PixelBytes(), two.out.PixelBytes());
                EXPECT_EQ(0, std::memcmp(one.out.Bits(), two.out.Bits(), one.out.PixelBytes()))
                    << "bpp " << bpp << " method " << method << " kernel " << kernel;
            }
    }
}

// Method 2 with every grid scan position unset still returns true. It records a single FitFailed
// diagnostic, "给定控制点不对", and leaves the whole output at the white background.
TEST(Rectifier, FailedFitLeavesBackgroundAndMissingImagesFail) {
    const Image scan = MakeScan(8);
    ControlPointSet s = FramePoints();
    AddLattice(s);
    for (auto& p : s.gridImage) p = ImagePoint{};  // nothing to fit the polynomial to
    test::ProgressRecorder ui;
    RunResult r = DoRun(scan, s, 2, 1, 1, &ui);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].code, DiagnosticCode::FitFailed);
    EXPECT_EQ(r.diagnostics[0].text, "给定控制点不对");
    for (int y = 0; y < r.out.Height(); ++y)
        for (int x = 0; x < r.out.Width(); ++x) ASSERT_EQ(r.out.Row(y)[x], 255);

    TransformCoefficients tc;
    Image out;
    // A null scan, a null output image, and a 1-bit scan with bilevel off each make Rectify return
    // false.
    EXPECT_FALSE(Rectifier(nullptr, nullptr, Params(), s, {}).Rectify(&out, tc));
    EXPECT_FALSE(Rectifier(nullptr, &scan, Params(), s, {}).Rectify(nullptr, tc));
    Image bilevel;
    bilevel.Create(32, 32, 1);
    Rectifier wrongDepth(nullptr, &bilevel, Params(), s, {});
    EXPECT_FALSE(wrongDepth.Rectify(&out, tc));
    // Corners that give no extent, and a pixel size that would give a giant image.
    ControlPointSet bad = FramePoints();
    for (auto& c : bad.cornerGround) c = {-1.0, -1.0};
    Rectifier noExtent(nullptr, &scan, Params(), bad, {1, 0, false, 1});
    EXPECT_FALSE(noExtent.Rectify(&out, tc));
    EXPECT_FALSE(noExtent.Error().empty());
    const ControlPointSet frame = FramePoints();
    // At 1e-6 m per pixel the 160 m frame would be 160 million pixels wide, so the run must refuse
    // with an error.
    Rectifier giant(nullptr, &scan, Params(1e-6), frame, {1, 0, false, 1});
    EXPECT_FALSE(giant.Rectify(&out, tc));
    EXPECT_FALSE(giant.Error().empty());
    // Upper corners on the frame's centre row: no expansion factor, no run.
    ControlPointSet flat = FramePoints();
    for (auto& c : flat.cornerImage) c.y = 80;
    Rectifier noFactor(nullptr, &scan, Params(), flat, {0, 0, false, 1});
    EXPECT_FALSE(noFactor.Rectify(&out, tc));
    EXPECT_FALSE(noFactor.Error().empty());
}

// A free point 1e12 m east still counts as a vertex (9 = 4 + 4 + 1), but the facets touching it
// are skipped. The rest still fill the frame, so ground (5050, 8950) reads scan (70, 70).
TEST(Facets, FarAwayFreePointIsNotWalked) {
    const Image scan = MakeScan(8);
    ControlPointSet s = FramePoints();
    s.freeGround.push_back({5050 + 1e12, 8950, -1, 0});
    s.freeImage.push_back({70, 70});
    Rectifier rect(nullptr, &scan, Params(), s, {0, 0, false, 1});
    Image out;
    TransformCoefficients tc;
    ASSERT_TRUE(rect.Rectify(&out, tc));
    EXPECT_EQ(rect.FacetVertexCount(), 9);
    EXPECT_GT(rect.SkippedFacetCount(), 0);
    // Inside the frame the facets without the far point still fill the image.
    const int j = static_cast<int>(5050 - rect.X0()), row = static_cast<int>(rect.Ytop() - 8950);
    EXPECT_EQ(out.Row(row)[j], Pattern(70, 70));
}

TEST(LineWalk, FixedPointExampleAndDirections) {
    using Pts = std::vector<std::pair<int, int>>;
    // Collects the pixels WalkLine visits, in order.
    auto walk = [](int x0, int y0, int x1, int y1) {
        Pts p;
        WalkLine(x0, y0, x1, y1, [&](int x, int y) { p.push_back({x, y}); });
        return p;
    };
    EXPECT_EQ(walk(0, 0, 4, 1), (Pts{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}));
    // Walking backwards, y changes at x = 1 instead of x = 2, so a line and its reverse can cover
    // different pixels.
    EXPECT_EQ(walk(4, 1, 0, 0), (Pts{{4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}));  // not symmetric
    // When |dy| > |dx| the walk steps along y, one pixel per row.
    EXPECT_EQ(walk(0, 0, 1, 4), (Pts{{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}}));  // steep
    EXPECT_EQ(walk(2, 2, 2, 2), (Pts{{2, 2}}));
    EXPECT_EQ(walk(0, 0, 3, 3), (Pts{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));  // equal lengths: not steep
    // Far beyond 32767: no overflow of the fixed-point position.
    const Pts far = walk(0, 0, 90000, 3);
    // A run of 90000 pixels must still end exactly on its endpoint.
    EXPECT_EQ(far.back(), (std::pair{90000, 3}));
}
