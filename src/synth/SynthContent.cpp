// Map content that crosses the kilometre grid the way real sheets do:
// contours of a hilly terrain, rivers, roads (one nearly parallel to a grid
// line, one dashed track beside another), settlements with names, spot
// heights, woodland and water tints.
#include "synth/SynthScene.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>

namespace velmora::synth {
namespace {

// u0..u1 and v0..v1 are the extremes of the frame points' x and y.
struct Box {
    double u0, u1, v0, v1;
};

// Fast inside test for the frame: per row of 0.25 mm, the span between the
// outermost crossings of the outline (the frame is convex).
class FrameMask {
public:
    // Each kStep band is probed on its centre line, and every outline edge crossing it widens that
    // band's span. A frame 100 tall gives 401 bands; a band no edge crosses keeps its inverted
    // span and holds no point.
    explicit FrameMask(const std::vector<P2>& frame) {
        v0_ = 1e300;
        double v1 = -1e300;
        for (const P2& p : frame) v0_ = std::min(v0_, p.y), v1 = std::max(v1, p.y);
        const int rows = static_cast<int>((v1 - v0_) / kStep) + 1;
        spans_.assign(rows, {1e300, -1e300});
        for (size_t i = 0, j = frame.size() - 1; i < frame.size(); j = i++) {
            const P2 a = frame[i], b = frame[j];
            for (int r = 0; r < rows; ++r) {
                const double v = v0_ + (r + 0.5) * kStep;
                // The half-open test counts a vertex exactly on v for one edge only and passes no
                // horizontal edge, so b.y - a.y is never zero.
                if ((a.y > v) != (b.y > v)) {
                    const double u = a.x + (b.x - a.x) * (v - a.y) / (b.y - a.y);
                    spans_[r].first = std::min(spans_[r].first, u);
                    spans_[r].second = std::max(spans_[r].second, u);
                }
            }
        }
    }
    bool operator()(P2 p) const {
        // A point is judged by the span at its band's centre line, so near a slanted edge the test
        // is only as fine as kStep; the outline itself counts as outside.
        const double r = std::floor((p.y - v0_) / kStep);
        if (r < 0 || r >= static_cast<double>(spans_.size())) return false;
        const auto& s = spans_[static_cast<size_t>(r)];
        return p.x > s.first && p.x < s.second;
    }

private:
    static constexpr double kStep = 0.25;
    double v0_;
    std::vector<std::pair<double, double>> spans_;
};

Box Bounds(const std::vector<P2>& frame) {
    Box b{1e300, -1e300, 1e300, -1e300};
    for (const P2& p : frame) b = {std::min(b.u0, p.x), std::max(b.u1, p.x), std::min(b.v0, p.y), std::max(b.v1, p.y)};
    return b;
}

// A meandering path from the frame edge inwards until it leaves the frame.
std::vector<P2> Wander(const FrameMask& inside, const Box& b, Random& rng, double wiggle) {
    // Starts 0.48 of the box's size from its centre on a random angle, near the box edge, heading
    // centrewards give or take 0.7 radians.
    const P2 c{(b.u0 + b.u1) / 2, (b.v0 + b.v1) / 2};
    const double ang = rng.Uniform(0, 2 * M_PI);
    P2 p{c.x + std::cos(ang) * (b.u1 - b.u0) * 0.48, c.y + std::sin(ang) * (b.v1 - b.v0) * 0.48};
    const double base = std::atan2(c.y - p.y, c.x - p.x) + rng.Uniform(-0.7, 0.7);
    const double f1 = rng.Uniform(20, 60), f2 = rng.Uniform(6, 15), p1 = rng.Uniform(0, 6.3), p2 = rng.Uniform(0, 6.3);
    std::vector<P2> pts;
    bool entered = false;
    // The path is empty if it never reaches the frame and ends at its first exit, so only one
    // inside run is kept.
    for (double s = 0; s < 3000; s += 0.8) {
        // wiggle bounds the heading's swing around base: 0.9 radians for rivers, 0.35 for roads.
        const double h = base + wiggle * (0.7 * std::sin(s / f1 + p1) + 0.3 * std::sin(s / f2 + p2));
        p = p + P2{std::cos(h), std::sin(h)} * 0.8;
        const bool in = inside(p);
        if (in) entered = true, pts.push_back(p);
        else if (entered) break;
    }
    return pts;
}

// Each point moves d along the left normal of the unit tangent taken from its neighbours,
// one-sided at the ends; points with coincident neighbours, or a lone point, are dropped.
std::vector<P2> OffsetPath(const std::vector<P2>& pts, double d) {
    std::vector<P2> out;
    for (size_t i = 0; i < pts.size(); ++i) {
        const P2 a = pts[i == 0 ? 0 : i - 1], b = pts[i + 1 < pts.size() ? i + 1 : i];
        P2 t = b - a;
        const double n = Norm(t);
        if (n == 0) continue;
        t = t * (1 / n);
        out.push_back(pts[i] + P2{-t.y, t.x} * d);
    }
    return out;
}

// Casing lines at ±0.42 and 0.12 wide cover 0.36 to 0.48 from the centre, straddling the fill's
// 0.375 half-width.
void Road(Scene& scene, const std::vector<P2>& pts) {
    if (pts.size() < 2) return;
    scene.Polyline(pts, 0.75, kRoadFill);
    scene.Polyline(OffsetPath(pts, 0.42), 0.12, kBlack);
    scene.Polyline(OffsetPath(pts, -0.42), 0.12, kBlack);
}

void Dashed(Scene& scene, const std::vector<P2>& pts, double dash, double gap, double width, Layer layer) {
    // s runs on across vertices, so the pattern continues round corners and a dash over a vertex
    // stays one polyline.
    double s = 0;
    std::vector<P2> cur;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double len = Norm(pts[i + 1] - pts[i]);
        for (double t = 0; t < len; t += 0.25) {
            const P2 p = pts[i] + (pts[i + 1] - pts[i]) * (t / len);
            // With dash 2 and gap 1, s in [0, 2) draws and [2, 3) flushes; samples 0.25 apart
            // leave each dash up to 0.25 short.
            const bool on = std::fmod(s, dash + gap) < dash;
            if (on) cur.push_back(p);
            else if (!cur.empty()) scene.Polyline(cur, width, layer), cur.clear();
            s += 0.25;
        }
    }
    if (cur.size() > 1) scene.Polyline(cur, width, layer);
}

// Terrain is a sum of Gaussian hills sampled on a 0.5 grid; each cell's crossings of each level
// become segments, in the manner of marching squares.
void Contours(Scene& scene, const FrameMask& inside, const Box& b, Random& rng) {
    struct Hill {
        P2 c;
        double r, h;
    };
    std::vector<Hill> hills;
    const int n = rng.Int(6, 14);
    for (int i = 0; i < n; ++i)
        hills.push_back({{rng.Uniform(b.u0, b.u1), rng.Uniform(b.v0, b.v1)}, rng.Uniform(15, 110), rng.Uniform(40, 400)});
    auto height = [&](P2 p) {
        double h = 0;
        for (const Hill& k : hills) {
            const P2 d = p - k.c;
            h += k.h * std::exp(-Dot(d, d) / (2 * k.r * k.r));
        }
        return h;
    };
    constexpr double kCell = 0.5;
    const int nu = static_cast<int>((b.u1 - b.u0) / kCell) + 2, nv = static_cast<int>((b.v1 - b.v0) / kCell) + 2;
    std::vector<double> h(static_cast<size_t>(nu) * nv);
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) h[static_cast<size_t>(j) * nu + i] = height({b.u0 + i * kCell, b.v0 + j * kCell});
    // Interval: the median slope gives contours about 2 mm apart.
    std::vector<double> slopes;
    for (int k = 0; k < 400; ++k) {
        const int i = rng.Int(0, nu - 2), j = rng.Int(0, nv - 2);
        const double g0 = h[static_cast<size_t>(j) * nu + i];
        slopes.push_back(std::hypot(h[static_cast<size_t>(j) * nu + i + 1] - g0, h[static_cast<size_t>(j + 1) * nu + i] - g0) / kCell);
    }
    // Index 200 of 400 holds the median slope; a median of 4 per unit gives an interval of 10.
    std::nth_element(slopes.begin(), slopes.begin() + 200, slopes.end());
    const double interval = std::max(1.0, slopes[200] * 2.5);
    for (int j = 0; j + 1 < nv; ++j)
        for (int i = 0; i + 1 < nu; ++i) {
            const double c[4] = {h[static_cast<size_t>(j) * nu + i], h[static_cast<size_t>(j) * nu + i + 1],
                                 h[static_cast<size_t>(j + 1) * nu + i + 1], h[static_cast<size_t>(j + 1) * nu + i]};
            const P2 q[4] = {{b.u0 + i * kCell, b.v0 + j * kCell}, {b.u0 + (i + 1) * kCell, b.v0 + j * kCell},
                             {b.u0 + (i + 1) * kCell, b.v0 + (j + 1) * kCell}, {b.u0 + i * kCell, b.v0 + (j + 1) * kCell}};
            const double lo = std::min({c[0], c[1], c[2], c[3]}), hi = std::max({c[0], c[1], c[2], c[3]});
            for (long k = static_cast<long>(std::ceil(lo / interval)); k * interval < hi; ++k) {
                const double level = k * interval;
                // Skipping non-positive levels leaves the flat ground far from every hill
                // untraced.
                if (level <= 0) continue;
                P2 pts[4];
                int m = 0;
                // A corner exactly at the level counts as above; round a cell the sign changes an
                // even number of times, so m is 0, 2 or 4 and the pairs always close.
                for (int e = 0; e < 4; ++e) {
                    const double a = c[e], bb = c[(e + 1) % 4];
                    if ((a < level) != (bb < level)) pts[m++] = q[e] + (q[(e + 1) % 4] - q[e]) * ((level - a) / (bb - a));
                }
                for (int s = 0; s + 1 < m; s += 2)
                    if (inside(pts[s]) && inside(pts[s + 1]))
                        scene.segs.push_back({pts[s], pts[s + 1], k % 5 == 0 ? 0.2f : 0.1f, kBrown, kRound});
            }
        }
}

} // namespace

// Every step draws from rng, so reordering the steps changes every later feature.
void AddContent(Scene& scene, const std::vector<P2>& frame, const std::vector<double>& eastLinesMm,
                const std::vector<double>& northLinesMm, Random& rng) {
    const Box b = Bounds(frame);
    const FrameMask inside(frame);
    const P2 up{1, 0}, down{0, 1};

    // Tints, kept well inside the frame.
    auto area = [&](Layer layer, int bumps, double rmin, double rmax) {
        TintArea t{layer, {}};
        const double r0 = rmax * 3;
        if (b.u1 - b.u0 < 2 * r0 || b.v1 - b.v0 < 2 * r0) return;
        const P2 c{rng.Uniform(b.u0 + r0, b.u1 - r0), rng.Uniform(b.v0 + r0, b.v1 - r0)};
        for (int i = 0; i < bumps; ++i)
            t.bumps.push_back({c + P2{rng.Uniform(-rmax, rmax), rng.Uniform(-rmax, rmax)}, rng.Uniform(rmin, rmax),
                               rng.Uniform(0.8, 1.5)});
        scene.tints.push_back(std::move(t));
    };
    for (int i = rng.Int(3, 6); i > 0; --i) area(kGreenTint, rng.Int(3, 7), 6, 22);
    area(kWaterTint, 3, 4, 9);

    Contours(scene, inside, b, rng);

    for (int i = 0; i < 2; ++i) {
        const auto river = Wander(inside, b, rng, 0.9);
        for (size_t k = 0; k + 1 < river.size(); ++k)
            scene.Polyline({river[k], river[k + 1]}, 0.25 + 0.05 * std::floor(std::min(0.55, k * 0.8 / 600.0) / 0.05), kBlue);
        // Rivers over 200 points, 160 of path, get a name beside their middle point.
        if (river.size() > 200)
            DrawWord(scene, 2, river[river.size() / 2] + P2{2, 2}, up, down, 3.0, 0.25, kBlue, rng);
    }

    std::vector<std::vector<P2>> roads;
    for (int i = 0; i < 3; ++i) roads.push_back(Wander(inside, b, rng, 0.35));
    // A road nearly parallel to a kilometre line and close to it.
    if (!eastLinesMm.empty()) {
        // Starts 1.6 beyond the middle east line and drifts further away by about 2.1 per 100 of
        // v; only inside points are kept.
        const double u = eastLinesMm[eastLinesMm.size() / 2] + 1.6;
        std::vector<P2> r;
        const double slope = std::tan(1.2 * M_PI / 180);
        for (double v = b.v0; v <= b.v1; v += 1.0) {
            const P2 p{u + (v - b.v0) * slope, v};
            if (inside(p)) r.push_back(p);
        }
        roads.push_back(r);
    }
    for (const auto& r : roads) Road(scene, r);
    // A dashed track beside a horizontal kilometre line.
    if (northLinesMm.size() > 1) {
        // size > 1 keeps size / 2 - 1 from underflowing; the track starts 2.4 lower in v than that
        // line and drifts further off by about 1.4 per 100.
        const double v = northLinesMm[northLinesMm.size() / 2 - 1] - 2.4;
        std::vector<P2> t;
        const double slope = std::tan(-0.8 * M_PI / 180);
        for (double u = b.u0; u <= b.u1; u += 1.0) {
            const P2 p{u, v + (u - b.u0) * slope};
            if (inside(p)) t.push_back(p);
        }
        Dashed(scene, t, 2.0, 1.0, 0.15, kBlack);
    }

    // Settlements: blocks of buildings along the roads, with names.
    for (int s = 0; s < 7; ++s) {
        const auto& r = roads[s % roads.size()];
        // An empty road, a wander that never entered the frame, is skipped, which also keeps
        // r.size() - 1 from being -1.
        if (r.empty()) continue;
        const P2 c = r[rng.Int(0, static_cast<int>(r.size()) - 1)];
        const double ang = rng.Uniform(0, M_PI);
        const P2 d{std::cos(ang), std::sin(ang)};
        for (int k = rng.Int(8, 25); k > 0; --k) {
            const P2 p = c + P2{rng.Uniform(-7, 7), rng.Uniform(-7, 7)};
            const double len = rng.Uniform(0.5, 1.6), w = rng.Uniform(0.4, 1.0);
            // Tested len from p while the bar spans only len / 2 each way, leaving a margin inside
            // the frame.
            if (inside(p - d * len) && inside(p + d * len))
                scene.Bar(p - d * (len / 2), p + d * (len / 2), w, kBlack);
        }
        const P2 name = c + P2{rng.Uniform(-6, 4), rng.Uniform(5, 9)};
        if (inside(name) && inside(name + P2{15, 4}))
            DrawWord(scene, rng.Int(2, 4), name, up, down, rng.Uniform(3.0, 4.0), 0.3, kBlack, rng);
    }

    // Spot heights.
    for (int k = 0; k < 12; ++k) {
        // The u range leaves 15 on the right for the label; the 0.05 long, 0.45 wide stroke is in
        // effect a dot.
        const P2 p{rng.Uniform(b.u0 + 5, b.u1 - 15), rng.Uniform(b.v0 + 5, b.v1 - 5)};
        if (!inside(p)) continue;
        scene.Polyline({p, p + P2{0.05, 0}}, 0.45, kBlack);
        DrawText(scene, Format("%.1f", rng.Uniform(20, 900)), p + P2{0.8, -0.9}, up, down, 1.8, 0.15, kBlack, rng);
    }
}

} // namespace velmora::synth

namespace velmora::synth {

// Unlike AddContent's tints these scale with the frame: a 500 by 400 frame gives bump sizes of 48
// for green, 38.4 for water and 24 for built areas, centred in the middle 70% of each extent.
void AddFills(Scene& scene, const std::vector<P2>& frame, Random& rng) {
    const Box b = Bounds(frame);
    const double w = b.u1 - b.u0, h = b.v1 - b.v0;
    // Wide areas from just inside the frame, each spanning a few grid cells.
    auto area = [&](Layer layer, double size) {
        TintArea t{layer, {}};
        const P2 c{rng.Uniform(b.u0 + 0.15 * w, b.u1 - 0.15 * w), rng.Uniform(b.v0 + 0.15 * h, b.v1 - 0.15 * h)};
        for (int i = rng.Int(4, 8); i > 0; --i)
            t.bumps.push_back({c + P2{rng.Uniform(-size, size), rng.Uniform(-size, size)},
                               rng.Uniform(0.4 * size, size), rng.Uniform(0.9, 1.6)});
        scene.tints.push_back(std::move(t));
    };
    const double size = 0.12 * std::min(w, h);
    for (int i = 0; i < 4; ++i) area(kGreenTint, size);
    area(kWaterTint, 0.8 * size);
    for (int i = 0; i < 2; ++i) area(kBuiltTint, 0.5 * size);
}

// Lines under 40 get no label; one or two labels fall in the middle 70% of each line, numbers or
// words by a coin toss.
void AddLineLabels(Scene& scene, const std::vector<std::pair<P2, P2>>& lines, Random& rng) {
    for (const auto& [a, b] : lines) {
        const double len = Norm(b - a);
        if (len < 40) continue;
        const P2 along = (b - a) * (1 / len);
        const bool vertical = std::fabs(along.y) > std::fabs(along.x);
        for (int k = rng.Int(1, 2); k > 0; --k) {
            const P2 p = a + along * rng.Uniform(0.15 * len, 0.85 * len);
            // Text on the map's own baseline, straddling the line.
            const P2 right{1, 0}, down{0, 1};
            if (rng.Uniform() < 0.5) {
                const std::string text = Format("%.1f", rng.Uniform(20, 900));
                const double size = 1.8, adv = TextAdvance(text, size);
                // A vertical line's number shifts back 30 to 70% of its advance and half its size
                // against down, straddling the line; a horizontal line's number is centred along
                // it and offset 20 to 80% of its size across.
                const P2 o = vertical ? p - right * (adv * rng.Uniform(0.3, 0.7)) - down * (size / 2)
                                      : p - right * (adv / 2) - down * (size * rng.Uniform(0.2, 0.8));
                DrawText(scene, text, o, right, down, size, 0.15, kBlack, rng);
            } else {
                const int count = rng.Int(2, 4);
                const double size = rng.Uniform(2.5, 3.5);
                const P2 o = vertical ? p - right * (size * rng.Uniform(0.3, 0.9)) - down * (size / 2)
                                      : p - right * size - down * (size * rng.Uniform(0.2, 0.8));
                DrawWord(scene, count, o, right, down, size, 0.25, kBlack, rng);
            }
        }
    }
}

} // namespace velmora::synth
