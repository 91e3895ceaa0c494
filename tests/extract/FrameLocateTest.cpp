// The frame from grey profiles: the outer bar and the inner frame line on
// small drawn sheets with what real scans bring around a frame.
#include "extract/FrameLocate.h"
#include "extract/GridLineDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velmora::test {
namespace {

constexpr double kPxPerMm = 6.0;  // about 150 dpi
constexpr double kA = 70, kB = 55;  // inner frame, mm

struct FrameCase {
    const char* name;
    double rotateDegrees;
    double marginMm;  // paper beyond the outermost frame line
    bool ornate;      // hairlines and slanted teeth outside the bar
    double light;     // the lamp's fall-off across the scan
};

struct Drawn {
    Image scan;
    double ox = 0, oy = 0, c = 1, s = 0;
    // Paper millimetres (inner frame from (0, 0) to (kA, kB), v down) to pixels.
    ImagePoint Map(double u, double v) const {
        const double a = (u - kA / 2) * kPxPerMm, b = (v - kB / 2) * kPxPerMm;
        return {static_cast<float>(ox + a * c + b * s), static_cast<float>(oy - a * s + b * c)};
    }
};

// Ink at a paper point: the inner frame line (0.14 mm), a kilometre line
// 2 mm inside the top edge and three crossing it, ticks and box-shaped
// labels between frame and bar, the 1 mm bar 10 mm out, and the ornament.
bool Ink(double u, double v, bool ornate) {
    const double du = std::max({-u, u - kA, 0.0}), dv = std::max({-v, v - kB, 0.0});
    const double out = std::max(du, dv);
    const bool inside = out == 0;
    const double edge = std::min({std::fabs(u), std::fabs(u - kA), std::fabs(v), std::fabs(v - kB)});
    if (inside && edge <= 0.07) return true;
    if (!inside && out <= 0.07 && (std::fabs(u) <= 0.07 || std::fabs(u - kA) <= 0.07 || std::fabs(v) <= 0.07 ||
                                   std::fabs(v - kB) <= 0.07))
        return true;
    if (inside && std::fabs(v - 2.0) <= 0.06) return true;
    for (double g : {12.0, 33.0, 54.0})
        if (std::fabs(u - g) <= 0.06 && v > -1.8 && v < kB + 1.8) return true;
    // Box labels 1.5 x 2 mm, 2.5 mm outside the top and left edges.
    for (double g : {9.0, 30.0, 51.0}) {
        const double lu = u - g, lv = v + 4.5;
        if (lu >= 0 && lu <= 1.5 && lv >= 0 && lv <= 2.0 && (lu <= 0.3 || lu >= 1.2 || lv <= 0.3 || lv >= 1.7))
            return true;
        const double mu = u + 4.5, mv = v - g;
        if (mu >= 0 && mu <= 1.5 && mv >= 0 && mv <= 2.0 && (mu <= 0.3 || mu >= 1.2 || mv <= 0.3 || mv >= 1.7))
            return true;
    }
    if (out >= 10.0 && out <= 11.0) return true;
    if (ornate) {
        if ((out >= 12.0 && out <= 12.2) || (out >= 15.0 && out <= 15.2)) return true;
        const double along = dv >= du ? u : v;
        if (out > 12.5 && out < 14.7 && std::fmod(std::fabs(along + (out - 12.5)), 3.0) < 0.3) return true;
    }
    return false;
}

Drawn DrawFrame(const FrameCase& fc) {
    Drawn d;
    const double th = fc.rotateDegrees * M_PI / 180;
    d.c = std::cos(th);
    d.s = std::sin(th);
    const double reach = (fc.ornate ? 15.2 : 11.0) + fc.marginMm;
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (double u : {-reach, kA + reach})
        for (double v : {-reach, kB + reach}) {
            const ImagePoint p = d.Map(u, v);
            x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x);
            y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
        }
    d.ox = -x0, d.oy = -y0;
    const int w = static_cast<int>(std::ceil(x1 - x0)), h = static_cast<int>(std::ceil(y1 - y0));
    d.scan.Create(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    const double a = x - d.ox + (i - 1) / 3.0, b = y - d.oy + (j - 1) / 3.0;
                    const double u = (a * d.c - b * d.s) / kPxPerMm + kA / 2, v = (a * d.s + b * d.c) / kPxPerMm + kB / 2;
                    hits += Ink(u, v, fc.ornate);
                }
            const double paper = 235 * (1 - fc.light * x / w);
            d.scan.Row(y)[x] = static_cast<uint8_t>(std::lround(paper - hits / 9.0 * (paper - 25)));
        }
    return d;
}

TEST(LocateFrame, FindsBarAndInnerLineWhateverLiesAroundTheFrame) {
    const FrameCase cases[] = {
        {"plain", 0.0, 8.0, false, 0.0},
        {"turned 3 degrees, cut at the bar", 3.0, 0.0, false, 0.0},
        {"ornate border, wide margin", -1.5, 25.0, true, 0.0},
        {"ornate, cut at the border, uneven light", 2.0, 0.0, true, 0.45},
    };
    for (const FrameCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        const Drawn d = DrawFrame(fc);
        const GreyScan grey(MeasuredScan{&d.scan, 0, nullptr});
        const auto sides = LocateFrame(grey, kPxPerMm);
        for (const FrameSide& s : sides) {
            ASSERT_TRUE(s.barFound);
            ASSERT_TRUE(s.innerFound);
        }
        // Inner corners: top-left, top-right, bottom-right, bottom-left.
        const double u[4] = {0, kA, kA, 0}, v[4] = {0, 0, kB, kB};
        const int h[4] = {0, 0, 1, 1}, vv[4] = {2, 3, 3, 2};
        for (int i = 0; i < 4; ++i) {
            const ImagePoint truth = d.Map(u[i], v[i]);
            const GreyLine& a = sides[static_cast<size_t>(h[i])].inner;
            const GreyLine& b = sides[static_cast<size_t>(vv[i])].inner;
            const ImagePoint p = IntersectLines(a.slope, a.intercept, b.slope, b.intercept);
            EXPECT_NEAR(p.x, truth.x, 0.5) << "corner " << i;
            EXPECT_NEAR(p.y, truth.y, 0.5) << "corner " << i;
        }
        // The bar's edge towards the map, 10 mm outside the top edge's middle.
        const ImagePoint edge = d.Map(kA / 2, -10.0);
        EXPECT_NEAR(sides[0].barInner.At(edge.x), edge.y, 0.4);
    }
}

TEST(LocateFrame, NoBarNoFrame) {
    // A sheet framed by one line only, and a blank scan: nothing is claimed,
    // so the frame strips take over.
    Image scan;
    scan.Create(600, 500, 8);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 600; ++x) {
            const bool line = (x == 60 || x == 540 || y == 60 || y == 440) && x >= 60 && x <= 540 && y >= 60 && y <= 440;
            scan.Row(y)[x] = line ? 25 : 235;
        }
    for (const FrameSide& s : LocateFrame(GreyScan(MeasuredScan{&scan, 0, nullptr}), kPxPerMm))
        EXPECT_FALSE(s.barFound && s.innerFound);
    Image blank;
    blank.Create(600, 500, 8);
    for (int y = 0; y < 500; ++y) std::fill_n(blank.Row(y), 600, uint8_t{235});
    for (const FrameSide& s : LocateFrame(GreyScan(MeasuredScan{&blank, 0, nullptr}), kPxPerMm))
        EXPECT_FALSE(s.barFound);
}

} // namespace
} // namespace velmora::test
