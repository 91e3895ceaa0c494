// The sheet's geometry: frame edges on the true meridians and parallels, the
// kilometre lines clipped to the frame, the margin, and the exact truth.
#include "synth/SynthScene.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>

namespace velmora::synth {
namespace {

constexpr double kInnerFrameWidth = 0.14;  // mm
constexpr double kGridLineWidth = 0.12;
// The outer bar ends 11 mm outside the inner frame line.
constexpr double kOuterBarInner = 10.0;    // mm outside the inner frame
// AddMargin draws the bar centred at kOuterBarInner + kOuterBarWidth / 2 = 10.5 mm outward, so it
// covers 10 to 11 mm outside the inner frame.
constexpr double kOuterBarWidth = 1.0;
// Used only when marginMm is negative, measured beyond the outer edge of the bar and of any outer
// border.
constexpr double kMarginTop = 26, kMarginBottom = 30, kMarginSide = 18;  // paper beyond the bar
// Turned into a negative margin, kCutOutsideMm - out. With a plain bar (out = 11 mm) that gives -6
// mm, so the scan box ends 5 mm outside the frame's bounding box.
constexpr double kCutOutsideMm = 5.0;  // a cut side's scan edge outside the inner frame

// Beyond the bar: a hairline 1.5 mm out, or a patterned band of 4 mm.
constexpr double kDoubleGap = 1.5, kOrnateIn = 1.0, kOrnateOut = 4.0, kHairline = 0.2;
// Extra width beyond the bar: Double gives 1.5 + 0.2 = 1.7 mm, Ornate 4.0 + 0.2 = 4.2 mm, Bar 0.
// The scan box, the titles and the corner labels add it so they clear the border.
double OuterBorderWidth(OuterFrame f) {
    return f == OuterFrame::Double ? kDoubleGap + kHairline : f == OuterFrame::Ornate ? kOrnateOut + kHairline : 0.0;
}

// edge is 0 to 3 as in SheetGeometry::EdgeGeo. t is the fraction along that edge. g is the ground
// point, which lies exactly on the kilometre line.
struct Crossing {
    int edge;
    double t;
    GroundXY g;
};

// Traces the four frame edges from edge parameter to latitude and longitude, then through
// s_.project to ground, then to paper millimetres. s_ is a reference, so the SheetSpec must
// outlive this object and the Layout that holds it.
class SheetGeometry {
public:
    explicit SheetGeometry(const SheetSpec& s) : s_(s) {
        // Each edge starts at a corner, so corner[] comes out as top-left, top-right,
        // bottom-right, bottom-left, the same order as Truth::corners.
        for (int i = 0; i < 4; ++i) corner[i] = EdgePoint(i, 0.0);
        // The paper origin is the mean of the four ground corners, so paper coordinates are
        // centred on the sheet.
        xc_ = (corner[0].X + corner[1].X + corner[2].X + corner[3].X) / 4;
        yc_ = (corner[0].Y + corner[1].Y + corner[2].Y + corner[3].Y) / 4;
    }

    // Edges clockwise from the top-left: 0 north parallel west to east,
    // 1 east meridian north to south, 2 south parallel east to west, 3 west meridian.
    void EdgeGeo(int edge, double t, double& lat, double& lon) const {
        const double n = s_.northLatitude, w = s_.westLongitude;
        switch (edge) {
        case 0: lat = n, lon = w + t * s_.width; break;
        case 1: lat = n - t * s_.height, lon = w + s_.width; break;
        case 2: lat = n - s_.height, lon = w + s_.width - t * s_.width; break;
        default: lat = n - s_.height + t * s_.height, lon = w; break;
        }
    }
    GroundXY EdgePoint(int edge, double t) const {
        double lat, lon;
        EdgeGeo(edge, t, lat, lon);
        return s_.project(lat, lon);
    }
    P2 ToPaper(GroundXY g) const {
        // Metres to millimetres at map scale. At 1:10000, 1000 m becomes 100 mm. Y is negated so
        // paper y grows southward.
        return {(g.X - xc_) * 1000.0 / s_.scaleDenominator, -(g.Y - yc_) * 1000.0 / s_.scaleDenominator};
    }

    // Every point where the line X = c (vertical) or Y = c meets the frame.
    std::vector<Crossing> Cross(bool vertical, double c) const {
        std::vector<Crossing> out;
        constexpr int kSamples = 256;
        auto f = [&](int e, double t) {
            const GroundXY g = EdgePoint(e, t);
            return (vertical ? g.X : g.Y) - c;
        };
        for (int e = 0; e < 4; ++e) {
            double t0 = 0, f0 = f(e, 0);
            for (int i = 1; i <= kSamples; ++i) {
                const double t1 = static_cast<double>(i) / kSamples, f1 = f(e, t1);
                // Half-open so a crossing exactly at a corner counts once.
                if ((f0 < 0 && f1 >= 0) || (f0 >= 0 && f1 < 0)) {
                    double lo = t0, hi = t1, flo = f0;
                    for (int k = 0; k < 80 && hi - lo > 1e-15; ++k) {
                        const double mid = 0.5 * (lo + hi), fm = f(e, mid);
                        // Keeps the half of the bracket whose ends still differ in sign.
                        if ((fm < 0) == (flo < 0)) lo = mid, flo = fm; else hi = mid;
                    }
                    const double t = 0.5 * (lo + hi);
                    GroundXY g = EdgePoint(e, t);
                    (vertical ? g.X : g.Y) = c;  // exact on the line; the other coordinate from the edge
                    out.push_back({e, t, g});
                }
                t0 = t1, f0 = f1;
            }
        }
        // Vertical lines are ordered north to south (falling Y) and horizontal lines west to east.
        // Consecutive pairs then bound the pieces inside the frame, which GridLinePieces relies
        // on.
        std::sort(out.begin(), out.end(), [&](const Crossing& a, const Crossing& b) {
            return vertical ? a.g.Y > b.g.Y : a.g.X < b.g.X;
        });
        return out;
    }

    // Dense frame outline, in ground coordinates.
    std::vector<GroundXY> Outline(int perEdge) const {
        std::vector<GroundXY> out;
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < perEdge; ++i) out.push_back(EdgePoint(e, static_cast<double>(i) / perEdge));
        return out;
    }

    GroundXY corner[4];
    const SheetSpec& s_;

private:
    // Ground centre subtracted by ToPaper; set in the constructor.
    double xc_ = 0, yc_ = 0;
};

// Even-odd ray cast toward +X: each polygon edge that straddles p.Y and lies to the right of p
// flips the result. Points exactly on the outline may fall either way.
bool InsideGround(const std::vector<GroundXY>& poly, GroundXY p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const GroundXY a = poly[i], b = poly[j];
        if ((a.Y > p.Y) != (b.Y > p.Y) && p.X < (b.X - a.X) * (p.Y - a.Y) / (b.Y - a.Y) + a.X) in = !in;
    }
    return in;
}

// Everything BuildLayout derives once and the truth and drawing steps reuse. eastings[i] belongs
// with eastCross[i], and northings[i] with northCross[i].
struct Layout {
    SheetGeometry geo;
    PaperToImage map;
    std::vector<GroundXY> outline;
    std::vector<double> eastings, northings;
    std::vector<std::vector<Crossing>> eastCross, northCross;
    P2 chord[4];  // frame corners on paper
    P2 centre;
    int width = 0, height = 0;
    explicit Layout(const SheetSpec& s) : geo(s) {}

    // Unit normal of chord edge `edge` (from chord[edge] to chord[edge + 1]). It is flipped when
    // needed so that it points away from the chord centre, whichever way the corners wind.
    P2 Outward(int edge) const {
        const P2 a = chord[edge], b = chord[(edge + 1) % 4];
        const P2 d = (b - a) * (1.0 / Norm(b - a));
        P2 n{d.y, -d.x};
        if (Dot(n, (a + b) * 0.5 - centre) < 0) n = n * -1.0;
        return n;
    }
    // The chord quadrilateral moved `dist` mm outward, edge by edge.
    std::array<P2, 4> Offset(double dist) const {
        std::array<P2, 4> q;
        for (int i = 0; i < 4; ++i) {
            const int prev = (i + 3) % 4;
            const P2 n1 = Outward(prev), n2 = Outward(i);
            const P2 a1 = chord[prev] + n1 * dist, d1 = chord[i] - chord[prev];
            const P2 a2 = chord[i] + n2 * dist, d2 = chord[(i + 1) % 4] - chord[i];
            const double den = d1.x * d2.y - d1.y * d2.x;
            const double t = ((a2.x - a1.x) * d2.y - (a2.y - a1.y) * d2.x) / den;
            q[i] = a1 + d1 * t;
        }
        return q;
    }
};

bool CheckSpec(const SheetSpec& sheet, const ScanOptions& o, std::string& error) {
    // The negated comparisons also refuse NaN, since any comparison with NaN is false.
    if (!sheet.project || !(sheet.height > 0) || !(sheet.width > 0) || !(sheet.scaleDenominator > 0)) {
        error = "sheet geometry missing";
        return false;
    }
    if (sheet.gridSpacing < 1 || !(o.dpi >= 10 && o.dpi <= 2400)) {
        error = "grid spacing or resolution out of range";
        return false;
    }
    // marginMm has only an upper bound, because negative values mean the usual margins. An empty
    // cutSides passes.
    if (!(o.gridLineMm > 0 && o.gridLineMm <= 2) || !(o.illumination >= 0 && o.illumination <= 0.8) ||
        !(o.marginMm <= 200) || o.cutSides.find_first_not_of("tlbr") != std::string::npos) {
        error = "line width, illumination, margin or cut sides out of range";
        return false;
    }
    return true;
}

// The order matters: paper corners and centre first (Outward and Offset need them), then the
// outline and its bounding boxes in ground and paper, the size guards, the grid lines, and finally
// the pixel map and the scan size.
bool BuildLayout(const SheetSpec& sheet, const ScanOptions& o, Layout& L, std::string& error) {
    const SheetGeometry& g = L.geo;
    for (int i = 0; i < 4; ++i) L.chord[i] = g.ToPaper(g.corner[i]);
    L.centre = (L.chord[0] + L.chord[1] + L.chord[2] + L.chord[3]) * 0.25;
    L.outline = g.Outline(200);

    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
    for (const GroundXY& p : L.outline) {
        minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
        minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
        const P2 q = g.ToPaper(p);
        umin = std::min(umin, q.x), umax = std::max(umax, q.x);
        vmin = std::min(vmin, q.y), vmax = std::max(vmax, q.y);
    }
    // Real sheets are well under a metre; anything far beyond is a wrong scale.
    if (umax - umin > 1500 || vmax - vmin > 1500) {
        error = Format("the sheet would be %.0f x %.0f mm on paper", umax - umin, vmax - vmin);
        return false;
    }
    const double s = sheet.gridSpacing;
    if ((maxX - minX) / s > 2000 || (maxY - minY) / s > 2000) {
        error = "grid spacing too small for the sheet";
        return false;
    }
    // A kilometre line that runs on the frame itself (a sheet edge on the
    // central meridian) is the frame, not a grid line.
    constexpr double kOnFrame = 0.1;
    // Starts at the first multiple of s more than 0.1 m east of the westernmost frame point. With
    // minX = 499999.95 and s = 1000, the 500000 line lies on the frame and is skipped, so the
    // first line is 501000.
    for (double c = std::ceil((minX + kOnFrame) / s) * s; c < maxX - kOnFrame; c += s) {
        auto cr = g.Cross(true, c);
        // Fewer than two crossings means the line only touches the frame, so it has no piece
        // inside and is dropped.
        if (cr.size() >= 2) L.eastings.push_back(c), L.eastCross.push_back(std::move(cr));
    }
    // Runs from north to south, matching Truth::northings and the row index.
    for (double c = std::floor((maxY - kOnFrame) / s) * s; c > minY + kOnFrame; c -= s) {
        auto cr = g.Cross(false, c);
        if (cr.size() >= 2) L.northings.push_back(c), L.northCross.push_back(std::move(cr));
    }

    L.map = PaperToImage(o, umax - umin, vmax - vmin, o.seed);
    // The scan covers the paper: the frame's bounding box plus the outer frame and margins.
    const double out = kOuterBarInner + kOuterBarWidth + OuterBorderWidth(o.outerFrame);
    const bool usual = o.marginMm < 0;
    auto margin = [&](char edge, double usualMm) {
        if (o.cutSides.find(edge) != std::string::npos) return kCutOutsideMm - out;
        return usual ? usualMm : o.marginMm;
    };
    const double top = margin('t', kMarginTop), bottom = margin('b', kMarginBottom);
    const double left = margin('l', kMarginSide), right = margin('r', kMarginSide);
    // Paper v grows downward, so vmin - out - top is the top edge of the scan.
    const P2 box[4] = {{umin - out - left, vmin - out - top},
                       {umax + out + right, vmin - out - top},
                       {umax + out + right, vmax + out + bottom},
                       {umin - out - left, vmax + out + bottom}};
    // Takes the pixel bounding box of the four box corners after MapAffine, because a rotated
    // paper box needs a wider image.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const P2& p : box) {
        const P2 q = L.map.MapAffine(p);
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    if (x1 - x0 > 60000 || y1 - y0 > 60000) {
        error = Format("scan too large: %.0f x %.0f pixels", x1 - x0, y1 - y0);
        return false;
    }
    // The offset puts the floored minimum at pixel 0. Width then counts whole pixels: x0 = -3.2
    // and x1 = 100.4 give 101 - (-4) = 105.
    L.map.SetOffset(-std::floor(x0), -std::floor(y0));
    L.width = static_cast<int>(std::ceil(x1) - std::floor(x0));
    L.height = static_cast<int>(std::ceil(y1) - std::floor(y0));
    return true;
}

// Uses Map, not MapAffine, so the recorded image position goes through the full paper-to-image
// mapping.
TruthPoint MakeTruth(const Layout& L, GroundXY g) {
    const P2 q = L.map.Map(L.geo.ToPaper(g));
    return {g, q.x, q.y};
}

// Resets the truth, then fills in the corners with their latitude and longitude, the grid
// intersections inside the frame, and one border point per crossing. Easting crossings come first,
// then northing crossings.
void FillTruth(const SheetSpec& sheet, const Layout& L, Truth& t) {
    t = Truth{};
    t.width = L.width;
    t.height = L.height;
    for (int i = 0; i < 4; ++i) {
        t.corners[i] = MakeTruth(L, L.geo.corner[i]);
        double lat, lon;
        L.geo.EdgeGeo(i, 0.0, lat, lon);
        t.cornerLatitude[i] = lat, t.cornerLongitude[i] = lon;
    }
    (void)sheet;
    t.eastings = L.eastings;
    t.northings = L.northings;
    for (size_t r = 0; r < L.northings.size(); ++r)
        for (size_t c = 0; c < L.eastings.size(); ++c) {
            const GroundXY g{L.eastings[c], L.northings[r]};
            // The test uses the dense ground outline, because the parallels are curves in ground
            // coordinates and the corners alone would misjudge points near them.
            if (InsideGround(L.outline, g))
                t.grid.push_back({static_cast<int>(c), static_cast<int>(r), MakeTruth(L, g)});
        }
    // Maps edge index 0 to 3 to the side letter used in TruthBorderPoint.
    static const char kSide[4] = {'t', 'r', 'b', 'l'};
    for (const auto& list : L.eastCross)
        for (const Crossing& c : list) t.border.push_back({kSide[c.edge], true, MakeTruth(L, c.g)});
    for (const auto& list : L.northCross)
        for (const Crossing& c : list) t.border.push_back({kSide[c.edge], false, MakeTruth(L, c.g)});
}

// Rounds to whole arc seconds before splitting, so 59.6" carries into the next minute. The seconds
// are dropped when zero: 47.5° gives 171000 s and prints 47°30'.
std::string DmsText(double radians) {
    const double deg = radians * 180.0 / M_PI;
    const int total = static_cast<int>(std::lround(deg * 3600.0));
    const int d = total / 3600, m = total / 60 % 60, s = total % 60;
    return s ? Format("%d°%02d'%02d\"", d, m, s) : Format("%d°%02d'", d, m);
}

// Minute band: two hairlines, alternate minutes filled.
void AddMinuteBand(const SheetSpec& sheet, const Layout& L, Scene& scene) {
    const SheetGeometry& g = L.geo;
    // The band lies 8.4 to 9.2 mm outside the frame, inside the bar, which starts at 10 mm.
    constexpr double kBandIn = 8.4, kBandOut = 9.2;
    for (double dist : {kBandIn, kBandOut}) {
        const auto q = L.Offset(dist);
        scene.Polyline({q[0], q[1], q[2], q[3]}, 0.1, kBlack, true);
    }
    // One arc minute in radians.
    const double minute = M_PI / 10800.0;
    for (int e = 0; e < 4; ++e) {
        const P2 n = L.Outward(e);
        const double span = (e % 2 == 0) ? sheet.width : sheet.height;
        // The small tolerance keeps an exact whole number of minutes from rounding up to an extra
        // sliver. A 15' edge gives 15 minutes, and minutes 0, 2, …, 14 are filled (8 bars).
        const int count = static_cast<int>(std::ceil(span / minute - 1e-9));
        for (int m = 0; m < count; m += 2) {
            // t1 is clamped so a final partial minute stops at the corner.
            const double t0 = m * minute / span, t1 = std::min(1.0, (m + 1) * minute / span);
            const P2 a = g.ToPaper(g.EdgePoint(e, t0)), b = g.ToPaper(g.EdgePoint(e, t1));
            const double mid = 0.5 * (kBandIn + kBandOut);
            // Each bar is centred 8.8 mm out and is 0.7 mm wide, which leaves a thin gap to each
            // hairline.
            scene.Bar(a + n * mid, b + n * mid, kBandOut - kBandIn - 0.1, kBlack);
        }
    }
}

// Sheet name and number above, scale below, notes in the bottom corners,
// the small table of neighbouring sheets at the top left.
void AddTitles(const SheetSpec& sheet, const ScanOptions& options, const Layout& L, P2 along, P2 down, Scene& scene,
               Random& rng) {
    // barOut is the distance from the inner frame to the outer edge of the bar and any border; all
    // title positions are measured from there.
    const double barOuter = kOuterBarInner + kOuterBarWidth;
    const double barOut = barOuter + OuterBorderWidth(options.outerFrame);
    const P2 topMid = (L.chord[0] + L.chord[1]) * 0.5 + L.Outward(0) * barOut;
    const P2 botMid = (L.chord[2] + L.chord[3]) * 0.5 + L.Outward(2) * barOut;
    const std::string number = sheet.number.empty() ? std::string("SHEET") : sheet.number;
    const double nw = TextAdvance(number, 4.0);
    // Centred on the top edge by stepping back half the text advance. Moving against down places
    // it 9 mm above the border.
    DrawText(scene, number, topMid - down * 9.0 - along * (nw / 2), along, down, 4.0, 0.3, kBlack, rng);
    DrawWord(scene, 3, topMid - down * 19.0 - along * 12.0, along, down, 7.0, 0.5, kBlack, rng);
    const std::string scale = Format("1:%d", static_cast<int>(std::lround(sheet.scaleDenominator)));
    const double sw = TextAdvance(scale, 4.0);
    DrawText(scene, scale, botMid + down * 6.0 - along * (sw / 2), along, down, 4.0, 0.3, kBlack, rng);
    // These points lie beyond the border in both directions at the bottom corners; the notes hang
    // below them.
    const P2 bl = L.chord[3] + L.Outward(2) * barOut + L.Outward(3) * barOut;
    const P2 br = L.chord[2] + L.Outward(2) * barOut + L.Outward(1) * barOut;
    for (int line = 0; line < 3; ++line) {
        DrawWord(scene, 9 + line, bl + along * 2.0 + down * (4.0 + 3.5 * line), along, down, 2.5, 0.18, kBlack, rng);
        DrawWord(scene, 6, br - along * 20.0 + down * (4.0 + 3.5 * line), along, down, 2.5, 0.18, kBlack, rng);
    }
    const P2 tl = L.chord[0] + L.Outward(0) * barOut + L.Outward(3) * barOut;
    const P2 t0 = tl + along * 2.0 - down * 22.0;
    // Four rules 4 mm apart, 18 mm long, and four rules 6 mm apart, 12 mm long, form a 3 × 3 table
    // of 6 × 4 mm cells.
    for (int k = 0; k <= 3; ++k) {
        scene.Polyline({t0 + down * (4.0 * k), t0 + down * (4.0 * k) + along * 18.0}, 0.1, kBlack);
        scene.Polyline({t0 + along * (6.0 * k), t0 + along * (6.0 * k) + down * 12.0}, 0.1, kBlack);
    }
    // Six strokes 1 mm apart hatch the middle cell.
    for (int k = 0; k < 6; ++k)
        scene.Polyline({t0 + along * (6.0 + k) + down * 4.0, t0 + along * (6.0 + k) + down * 8.0}, 0.1, kBlack);
}

void AddMargin(const SheetSpec& sheet, const ScanOptions& options, const Layout& L, Scene& scene, Random& rng) {
    const SheetGeometry& g = L.geo;
    // Inner frame on the true meridians and parallels.
    std::vector<P2> frame;
    // Drawn from the dense outline so the parallels come out curved on paper, not as the chords.
    for (const GroundXY& p : L.outline) frame.push_back(g.ToPaper(p));
    scene.Polyline(frame, kInnerFrameWidth, kBlack, true);

    // Outer bar with square corners.
    const auto bar = L.Offset(kOuterBarInner + kOuterBarWidth / 2);
    for (int i = 0; i < 4; ++i) {
        const P2 a = bar[i], b = bar[(i + 1) % 4], d = (b - a) * (1.0 / Norm(b - a));
        // Extending each segment by half the bar width at both ends fills the square corner.
        scene.Bar(a - d * (kOuterBarWidth / 2), b + d * (kOuterBarWidth / 2), kOuterBarWidth, kBlack);
    }

    // A second frame line, or a border band with a zig-zag between hairlines.
    const double barOuter = kOuterBarInner + kOuterBarWidth;
    if (options.outerFrame == OuterFrame::Double) {
        // Centred so the hairline's inner edge sits 1.5 mm beyond the bar.
        const auto q = L.Offset(barOuter + kDoubleGap + kHairline / 2);
        scene.Polyline({q[0], q[1], q[2], q[3]}, kHairline, kBlack, true);
    } else if (options.outerFrame == OuterFrame::Ornate) {
        const auto qi = L.Offset(barOuter + kOrnateIn), qo = L.Offset(barOuter + kOrnateOut);
        scene.Polyline({qi[0], qi[1], qi[2], qi[3]}, kHairline, kBlack, true);
        scene.Polyline({qo[0], qo[1], qo[2], qo[3]}, kHairline, kBlack, true);
        // The zig-zag runs between 0.5 mm inside each hairline, from 1.5 to 3.5 mm beyond the bar.
        const auto lo = L.Offset(barOuter + kOrnateIn + 0.5), hi = L.Offset(barOuter + kOrnateOut - 0.5);
        for (int e = 0; e < 4; ++e) {
            const P2 a0 = lo[e], a1 = lo[(e + 1) % 4], b0 = hi[e], b1 = hi[(e + 1) % 4];
            // About one tooth per 3 mm of edge, and at least 2.
            const int teeth = std::max(2, static_cast<int>(Norm(a1 - a0) / 3.0));
            std::vector<P2> zig;
            for (int k = 0; k <= 2 * teeth; ++k) {
                const double t = static_cast<double>(k) / (2 * teeth);
                zig.push_back(k % 2 ? b0 + (b1 - b0) * t : a0 + (a1 - a0) * t);
            }
            scene.Polyline(zig, 0.3, kBlack);
        }
    }

    if (options.minuteBand) AddMinuteBand(sheet, L, scene);

    // Kilometre ticks and numbers outside the frame.
    const P2 along = (L.chord[1] - L.chord[0]) * (1.0 / Norm(L.chord[1] - L.chord[0]));
    const P2 down{-along.y, along.x};
    constexpr double kLabel = 2.0, kGap = 2.5;
    // Places text by edge: top labels sit above the tick and are centred, bottom labels sit below
    // and are centred, left labels end at the tick, right labels start there. Side labels are
    // centred on the tick vertically.
    auto label = [&](const std::string& text, P2 p, int edge) {
        const double adv = TextAdvance(text, kLabel);
        const P2 n = L.Outward(edge);
        P2 o = p + n * kGap;
        switch (edge) {
        case 0: o = o - down * kLabel - along * (adv / 2); break;
        case 2: o = o - along * (adv / 2); break;
        case 3: o = o - along * adv - down * (kLabel / 2); break;
        default: o = o - down * (kLabel / 2); break;
        }
        DrawText(scene, text, o, along, down, kLabel, 0.16, kBlack, rng);
    };
    auto ticks = [&](const std::vector<std::vector<Crossing>>& lists, const std::vector<double>& values) {
        for (size_t i = 0; i < lists.size(); ++i) {
            // Whole kilometres, keeping the last four digits: 12345000 m prints 2345.
            const std::string text = Format("%d", static_cast<int>(std::lround(values[i] / 1000.0)) % 10000);
            for (const Crossing& c : lists[i]) {
                const P2 p = g.ToPaper(c.g);
                // The tick runs 1.8 mm outward from the inner frame, and the label starts another
                // kGap beyond it.
                scene.Polyline({p, p + L.Outward(c.edge) * 1.8}, kGridLineWidth, kBlack);
                label(text, p + L.Outward(c.edge) * 1.8, c.edge);
            }
        }
    };
    ticks(L.eastCross, L.eastings);
    ticks(L.northCross, L.northings);

    // Corner longitudes and latitudes, outside the band.
    for (int i = 0; i < 4; ++i) {
        double lat, lon;
        g.EdgeGeo(i, 0.0, lat, lon);
        const P2 c = L.chord[i];
        // Corners 0 and 1 take the top edge's normal and corners 2 and 3 the bottom's. nh takes
        // the west edge for corners 0 and 3 and the east edge for corners 1 and 2.
        const P2 nv = L.Outward(i % 2 == 0 ? (i == 0 ? 0 : 2) : (i == 1 ? 0 : 2));
        const P2 nh = L.Outward(i == 0 || i == 3 ? 3 : 1);
        const std::string lonText = DmsText(lon), latText = DmsText(lat);
        const double lw = TextAdvance(lonText, 1.8);
        // 13 mm out plus any border, so the corner labels clear the bar's inner edge at 10 mm.
        const double labelOut = kOuterBarInner + 3.0 + OuterBorderWidth(options.outerFrame);
        P2 o = c + nv * labelOut - along * (lw / 2);
        // On the top side the text is lifted by its height so it ends at the offset point, not
        // hanging below it.
        if (Dot(nv, down) < 0) o = o - down * 1.8;
        DrawText(scene, lonText, o, along, down, 1.8, 0.14, kBlack, rng);
        P2 o2 = c + nh * labelOut - down * 0.9;
        if (Dot(nh, along) < 0) o2 = o2 - along * TextAdvance(latText, 1.8);
        DrawText(scene, latText, o2, along, down, 1.8, 0.14, kBlack, rng);
    }

    AddTitles(sheet, options, L, along, down, scene, rng);
}

// Pairs consecutive sorted crossings into pieces inside the frame; a line with four crossings
// yields two pieces. An odd last crossing is left unpaired.
std::vector<std::pair<P2, P2>> GridLinePieces(const Layout& L) {
    std::vector<std::pair<P2, P2>> out;
    for (const auto* lists : {&L.eastCross, &L.northCross})
        for (const auto& list : *lists)
            for (size_t k = 0; k + 1 < list.size(); k += 2)
                out.emplace_back(L.geo.ToPaper(list[k].g), L.geo.ToPaper(list[k + 1].g));
    return out;
}

void AddGridLines(const Layout& L, Scene& scene, double width) {
    for (const auto& [a, b] : GridLinePieces(L)) scene.Polyline({a, b}, width, kBlack);
}

} // namespace

// Runs the same checks and layout as RenderSheet, so the truth and the pixel size match a rendered
// scan with the same inputs.
bool ComputeTruth(const SheetSpec& sheet, const ScanOptions& options, Truth& truth, std::string& error) {
    if (!CheckSpec(sheet, options, error)) return false;
    Layout L(sheet);
    if (!BuildLayout(sheet, options, L, error)) return false;
    FillTruth(sheet, L, truth);
    return true;
}

bool RenderSheet(const SheetSpec& sheet, const ScanOptions& options, Image& out, Truth& truth,
                 std::string& error) {
    if (!CheckSpec(sheet, options, error)) return false;
    Layout L(sheet);
    if (!BuildLayout(sheet, options, L, error)) return false;
    FillTruth(sheet, L, truth);

    Scene scene;
    // Fills and line labels draw from their own generator, `extra`, so switching them on does not
    // change the random sequence seen by AddContent and AddMargin.
    Random rng(options.seed ^ 0x5EEDull);
    if (options.content) {
        std::vector<P2> frame;
        for (const GroundXY& p : L.outline) frame.push_back(L.geo.ToPaper(p));
        std::vector<double> eu, nv;
        // Positions of the kilometre lines taken at the top-left corner: eastings along its
        // northing, northings along its easting.
        for (double e : L.eastings) eu.push_back(L.geo.ToPaper({e, L.geo.corner[0].Y}).x);
        for (double n : L.northings) nv.push_back(L.geo.ToPaper({L.geo.corner[0].X, n}).y);
        AddContent(scene, frame, eu, nv, rng);
    }
    if (options.fills || options.labelsOnLines) {
        std::vector<P2> frame;
        for (const GroundXY& p : L.outline) frame.push_back(L.geo.ToPaper(p));
        Random extra(options.seed * 7 + 3);
        if (options.fills) AddFills(scene, frame, extra);
        if (options.labelsOnLines) AddLineLabels(scene, GridLinePieces(L), extra);
    }
    // Grid lines and margin are added after content, fills and labels; this is the order they
    // reach Rasterize in.
    AddGridLines(L, scene, options.gridLineMm);
    AddMargin(sheet, options, L, scene, rng);
    return Rasterize(scene, L.map, options, L.width, L.height, out, error);
}

} // namespace velmora::synth
