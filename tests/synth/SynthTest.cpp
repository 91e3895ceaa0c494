// The generator's truth must agree with its own pixels: line centres measured
// by a plain centroid lie on the truth, corners on the frame lines, and the
// distortion parameters mean what they say.
#include "synth/SynthSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace velmora::synth {
namespace {

// A small sheet on a simple plane (straight meridians and parallels), so the
// tests stay fast; the projection is not what is under test here.
SheetSpec SmallSheet() {
    SheetSpec s;
    s.number = "J50G001001";
    const double minute = M_PI / 10800;
    s.northLatitude = 40.0 * M_PI / 180;
    s.westLongitude = 114.0 * M_PI / 180;
    s.height = 2.5 * minute;
    s.width = 3.75 * minute;
    s.scaleDenominator = 20000;
    s.gridSpacing = 500;
    s.project = [](double B, double L) {
        constexpr double R = 6371000.0;
        return GroundXY{500000.0 + R * std::cos(40.0 * M_PI / 180) * (L - 114.04 * M_PI / 180), R * B};
    };
    return s;
}

ScanOptions Plain(double rotate = 0, double warp = 0.2) {
    ScanOptions o;
    o.dpi = 100;
    o.noise = 0;
    o.content = false;
    o.depth = ScanDepth::Grey8;
    o.rotateDegrees = rotate;
    o.warpMm = warp;
    return o;
}

// Darkness-weighted centre of a short run of pixels across a line, the
// background taken as the lightest pixel of the run.
double Centroid(const Image& img, double x, double y, bool acrossX, int half = 4) {
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    int light = 0;
    for (int k = -half; k <= half; ++k)
        light = std::max<int>(light, acrossX ? img.GetPixelGray(cx + k, cy) : img.GetPixelGray(cx, cy + k));
    double sw = 0, s = 0;
    for (int k = -half; k <= half; ++k) {
        const double d = light - (acrossX ? img.GetPixelGray(cx + k, cy) : img.GetPixelGray(cx, cy + k));
        sw += d;
        s += d * k;
    }
    return (acrossX ? cx : cy) + s / sw;
}

const TruthGridPoint* At(const Truth& t, int col, int row) {
    for (const auto& g : t.grid)
        if (g.column == col && g.row == row) return &g;
    return nullptr;
}

TEST(SynthTruth, GridLineCentresLieOnTheTruth) {
    for (double rotate : {0.0, 1.5}) {
        SCOPED_TRACE(rotate);
        Image img;
        Truth t;
        std::string error;
        ScanOptions o = Plain(rotate);
        o.dpi = 200;  // lines of about a pixel, as on real scans; at 100 dpi the 8-bit steps alone move a centroid 0.1 px
        ASSERT_TRUE(RenderSheet(SmallSheet(), o, img, t, error)) << error;
        ASSERT_GE(t.eastings.size(), 3u);
        ASSERT_GE(t.northings.size(), 3u);
        int measured = 0;
        double worst = 0;
        for (const auto& g : t.grid) {
            // Halfway to the next point of the column (vertical line) and of the row.
            if (const auto* below = At(t, g.column, g.row + 1)) {
                const double y = 0.5 * (g.point.y + below->point.y), x = 0.5 * (g.point.x + below->point.x);
                const double yr = std::round(y);  // measure on a pixel row, truth moved along the line
                const double xt = x + (yr - y) * (below->point.x - g.point.x) / (below->point.y - g.point.y);
                worst = std::max(worst, std::fabs(Centroid(img, xt, yr, true) - xt));
                ++measured;
            }
            if (const auto* right = At(t, g.column + 1, g.row)) {
                const double x = 0.5 * (g.point.x + right->point.x), y = 0.5 * (g.point.y + right->point.y);
                const double xr = std::round(x);
                const double yt = y + (xr - x) * (right->point.y - g.point.y) / (right->point.x - g.point.x);
                worst = std::max(worst, std::fabs(Centroid(img, xr, yt, false) - yt));
                ++measured;
            }
        }
        EXPECT_GT(measured, 10);
        EXPECT_LT(worst, 0.1);
    }
}

TEST(SynthTruth, CornersLieOnTheInnerFrameLines) {
    Image img;
    Truth t;
    std::string error;
    ASSERT_TRUE(RenderSheet(SmallSheet(), Plain(0.5), img, t, error)) << error;
    // Each corner: the frame line leaving it horizontally and the one leaving
    // it vertically, measured 15 and 30 px away and extrapolated back.
    const int dirX[4] = {1, -1, -1, 1}, dirY[4] = {1, 1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TruthPoint c = t.corners[i];
        const TruthPoint h = t.corners[i == 0 ? 1 : i == 1 ? 0 : i == 2 ? 3 : 2];
        const TruthPoint v = t.corners[3 - i];
        auto onLine = [](TruthPoint a, TruthPoint b, double x) { return a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x); };
        const double x1 = std::round(c.x) + 15 * dirX[i], x2 = std::round(c.x) + 30 * dirX[i];
        const double y1 = Centroid(img, x1, onLine(c, h, x1), false), y2 = Centroid(img, x2, onLine(c, h, x2), false);
        EXPECT_NEAR(y1 + (c.x - x1) * (y2 - y1) / (x2 - x1), c.y, 0.15);
        auto onCol = [](TruthPoint a, TruthPoint b, double y) { return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y); };
        const double yy1 = std::round(c.y) + 15 * dirY[i], yy2 = std::round(c.y) + 30 * dirY[i];
        const double xx1 = Centroid(img, onCol(c, v, yy1), yy1, true), xx2 = Centroid(img, onCol(c, v, yy2), yy2, true);
        EXPECT_NEAR(xx1 + (c.y - yy1) * (xx2 - xx1) / (yy2 - yy1), c.x, 0.15);
    }
}

TEST(SynthTruth, DistortionParametersMeanWhatTheySay) {
    const SheetSpec sheet = SmallSheet();
    const double pxPerMetre = 1000.0 / sheet.scaleDenominator * 300 / 25.4;
    struct Case {
        double rotate, shrink;
    };
    for (const Case c : {Case{0, 0}, Case{1.5, 0}, Case{-0.5, 0}, Case{0, 1.0}}) {
        SCOPED_TRACE(c.rotate);
        ScanOptions o = Plain(c.rotate, 0);
        o.dpi = 300;
        o.shrinkPercent = c.shrink;
        Truth t;
        std::string error;
        ASSERT_TRUE(ComputeTruth(sheet, o, t, error)) << error;
        const auto* a = At(t, 0, 0);
        const auto* b = At(t, 1, 0);
        const auto* d = At(t, 0, 1);
        ASSERT_TRUE(a && b && d);
        const double th = c.rotate * M_PI / 180;
        // East along a row: screen angle -rotate (counter-clockwise), length shrunk by the full percentage.
        EXPECT_NEAR(std::atan2(b->point.y - a->point.y, b->point.x - a->point.x), -th, 1e-9);
        EXPECT_NEAR(std::hypot(b->point.x - a->point.x, b->point.y - a->point.y),
                    sheet.gridSpacing * pxPerMetre * (1 - c.shrink / 100), 1e-6);
        // South along a column: 0.7 of the shrink.
        EXPECT_NEAR(std::hypot(d->point.x - a->point.x, d->point.y - a->point.y),
                    sheet.gridSpacing * pxPerMetre * (1 - 0.7 * c.shrink / 100), 1e-6);
        // The truth lies inside the scan.
        for (const auto& g : t.grid) {
            EXPECT_GT(g.point.x, 0);
            EXPECT_LT(g.point.x, t.width);
            EXPECT_GT(g.point.y, 0);
            EXPECT_LT(g.point.y, t.height);
        }
    }
}

TEST(SynthRender, EveryDepthShowsTheGrid) {
    struct Case {
        ScanDepth depth;
        int bpp;
    };
    for (const Case c : {Case{ScanDepth::Colour24, 24}, Case{ScanDepth::Grey8, 8}, Case{ScanDepth::Bilevel1, 1},
                         Case{ScanDepth::Palette8, 8}}) {
        SCOPED_TRACE(c.bpp);
        ScanOptions o = Plain(0.5);
        o.dpi = 200;
        o.depth = c.depth;
        o.noise = 4;
        Image img;
        Truth t;
        std::string error;
        ASSERT_TRUE(RenderSheet(SmallSheet(), o, img, t, error)) << error;
        ASSERT_EQ(img.Bpp(), c.bpp);
        EXPECT_EQ(img.XDpi(), 200.0f);
        if (c.depth == ScanDepth::Palette8) {
            EXPECT_FALSE(img.IsGrayScale());
        }
        // The margin paper is light; every grid intersection is clearly darker.
        int dark = 0;
        for (const auto& g : t.grid) {
            const int x = static_cast<int>(std::lround(g.point.x)), y = static_cast<int>(std::lround(g.point.y));
            dark += img.GetPixelGray(x, y) < 190;
        }
        EXPECT_EQ(dark, static_cast<int>(t.grid.size()));
        EXPECT_GT(img.GetPixelGray(3, 3), 200);
    }
}

TEST(SynthRender, ScanVariantsMeanWhatTheySay) {
    const SheetSpec sheet = SmallSheet();
    auto render = [&](const ScanOptions& o, Image& img, Truth& t) {
        std::string error;
        ASSERT_TRUE(RenderSheet(sheet, o, img, t, error)) << error;
    };
    ScanOptions base = Plain(0);
    base.dpi = 150;
    Image plain;
    Truth plainTruth;
    render(base, plain, plainTruth);

    // A shuffled palette shows the same colours, by other indices.
    {
        ScanOptions o = base;
        o.depth = ScanDepth::Palette8;
        o.noise = 4;
        Image ordered, shuffled;
        Truth t;
        render(o, ordered, t);
        o.shufflePalette = true;
        render(o, shuffled, t);
        ASSERT_EQ(ordered.PixelBytes(), shuffled.PixelBytes());
        EXPECT_NE(0, std::memcmp(ordered.Bits(), shuffled.Bits(), ordered.PixelBytes()));
        for (int y = 0; y < ordered.Height(); y += 7)
            for (int x = 0; x < ordered.Width(); x += 5)
                ASSERT_EQ(ordered.GetPixelGray(x, y), shuffled.GetPixelGray(x, y)) << x << "," << y;
    }
    // A cut at the frame: the outer bar's dark ink reaches the scan's edge;
    // a wide margin moves every truth point by the margin's difference.
    {
        ScanOptions o = base;
        o.marginMm = 0;
        Image cut;
        Truth t;
        render(o, cut, t);
        EXPECT_LT(cut.GetPixelGray(1, cut.Height() / 2), 90);
        EXPECT_LT(cut.GetPixelGray(cut.Width() / 2, 1), 90);
        o.marginMm = 40;
        Image wide;
        Truth w;
        render(o, wide, w);
        const double k = 150 / 25.4 * 40;
        EXPECT_NEAR(w.grid[3].point.x - t.grid[3].point.x, k, 1.0);
        EXPECT_NEAR(w.grid[3].point.y - t.grid[3].point.y, k, 1.0);
        EXPECT_GT(wide.GetPixelGray(static_cast<int>(k / 2), wide.Height() / 2), 200);
    }
    // Cut sides end 5 mm outside the inner frame, the outer bar gone there
    // and kept on the others.
    {
        ScanOptions o = base;
        o.cutSides = "lt";
        Image cut;
        Truth t;
        render(o, cut, t);
        const double fiveMm = 150 / 25.4 * 5;
        EXPECT_NEAR(t.corners[0].x, fiveMm, 1.5);
        EXPECT_NEAR(t.corners[0].y, fiveMm, 1.5);
        EXPECT_GT(cut.Width() - t.corners[2].x, 3 * fiveMm);
        for (int x = 0; x < static_cast<int>(fiveMm) - 2; ++x)
            EXPECT_GT(cut.GetPixelGray(x, cut.Height() / 2), 150) << x;
        std::string error;
        o.cutSides = "x";
        EXPECT_FALSE(RenderSheet(sheet, o, cut, t, error));
    }
    // Uneven light darkens one side's paper, not the other's; a double or
    // ornate frame adds ink outside the bar and leaves the truth alone.
    {
        ScanOptions o = base;
        o.illumination = 0.4;
        Image dim;
        Truth t;
        render(o, dim, t);
        const int y = dim.Height() / 2;
        EXPECT_NEAR(dim.GetPixelGray(2, y), plain.GetPixelGray(2, y), 3);
        EXPECT_LT(dim.GetPixelGray(dim.Width() - 3, y), plain.GetPixelGray(plain.Width() - 3, y) - 40);
        for (OuterFrame f : {OuterFrame::Double, OuterFrame::Ornate}) {
            o = base;
            o.outerFrame = f;
            Image framed;
            render(o, framed, t);
            EXPECT_GT(framed.Width(), plain.Width());
            EXPECT_NEAR(t.corners[0].x - plainTruth.corners[0].x, t.corners[2].x - plainTruth.corners[2].x, 1e-9);
            EXPECT_NEAR(t.grid[5].point.x - t.corners[0].x, plainTruth.grid[5].point.x - plainTruth.corners[0].x, 1e-9);
        }
    }
}

TEST(SynthRender, SameSeedSameScanOtherSeedOtherContent) {
    ScanOptions o = Plain(1.0);
    o.content = true;
    o.noise = 4;
    o.depth = ScanDepth::Colour24;
    Image a, b, c;
    Truth t;
    std::string error;
    ASSERT_TRUE(RenderSheet(SmallSheet(), o, a, t, error)) << error;
    ASSERT_TRUE(RenderSheet(SmallSheet(), o, b, t, error));
    o.seed = 2;
    ASSERT_TRUE(RenderSheet(SmallSheet(), o, c, t, error));
    EXPECT_EQ(0, std::memcmp(a.Bits(), b.Bits(), a.PixelBytes()));
    ASSERT_EQ(a.PixelBytes(), c.PixelBytes());
    EXPECT_NE(0, std::memcmp(a.Bits(), c.Bits(), a.PixelBytes()));
}

TEST(SynthRender, RefusesAMissingProjectionAndAHugeScan) {
    Image img;
    Truth t;
    std::string error;
    SheetSpec s = SmallSheet();
    s.project = nullptr;
    EXPECT_FALSE(RenderSheet(s, Plain(), img, t, error));
    struct Case {
        double scale;
        int spacing;
    };
    for (const Case c : {Case{10, 500}, Case{2000, 500}, Case{20000, 1}}) {
        SCOPED_TRACE(c.scale);
        s = SmallSheet();
        s.scaleDenominator = c.scale;  // 1:10 draws the sheet 300 m wide; 1:2000 still 2.7 m
        s.gridSpacing = c.spacing;     // 1 m: thousands of lines
        error.clear();
        EXPECT_FALSE(RenderSheet(s, Plain(), img, t, error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
} // namespace velmora::synth
