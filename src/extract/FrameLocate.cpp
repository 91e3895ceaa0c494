// Frame bar and inner frame line from averaged grey profiles across each side.
#include "extract/FrameLocate.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {
namespace {

constexpr int kSlices = 40;
constexpr double kMaxSlope = 0.1;  // about 6 degrees

// A mark in one slice: its slice's centre along the side and its depth from
// the image border.
struct Mark {
    int slice;
    double t, d;
};

struct Fit {
    double a = 0, b = 0;  // d = a + b t
    int support = 0;
    double At(double t) const { return a + b * t; }
};

// Side geometry: depth d counts inwards from the image border, t runs along it.
class Side {
public:
    Side(const GreyScan& grey, int side) : grey_(grey), side_(side) {}
    bool Horizontal() const { return side_ < 2; }
    int Length() const { return Horizontal() ? grey_.Width() : grey_.Height(); }
    int Depth() const { return Horizontal() ? grey_.Height() : grey_.Width(); }
    int At(int t, int d) const {
        switch (side_) {
        case 0: return grey_.At(t, d);
        case 1: return grey_.At(t, grey_.Height() - 1 - d);
        case 2: return grey_.At(d, t);
        default: return grey_.At(grey_.Width() - 1 - d, t);
        }
    }
    // Mean grey over t in [t0, t0 + width) at each depth below `depth`.
    void Profile(int t0, int width, int depth, std::vector<double>& p) const {
        p.assign(static_cast<size_t>(depth), 0.0);
        if (Horizontal()) {
            // Rows of the image are rows of the profile: read them whole.
            for (int d = 0; d < depth; ++d) {
                double s = 0;
                for (int t = t0; t < t0 + width; ++t) s += At(t, d);
                p[static_cast<size_t>(d)] = s / width;
            }
        } else {
            for (int t = t0; t < t0 + width; ++t)
                for (int d = 0; d < depth; ++d) p[static_cast<size_t>(d)] += At(t, d);
            for (double& v : p) v /= width;
        }
    }
    GreyLine ToImage(const Fit& f) const {
        const double last = Depth() - 1;
        switch (side_) {
        case 0: return {true, f.b, f.a};
        case 1: return {true, -f.b, last - f.a};
        case 2: return {false, f.b, f.a};
        default: return {false, -f.b, last - f.a};
        }
    }

private:
    const GreyScan& grey_;
    int side_;
};

// Lightest value within `reach` of each position: the paper beside a stroke.
std::vector<double> LocalPaper(const std::vector<double>& p, int reach) {
    const int n = static_cast<int>(p.size());
    std::vector<double> out(p.size());
    for (int i = 0; i < n; ++i) {
        double m = p[static_cast<size_t>(i)];
        for (int j = std::max(0, i - reach); j <= std::min(n - 1, i + reach); ++j) m = std::max(m, p[static_cast<size_t>(j)]);
        out[static_cast<size_t>(i)] = m;
    }
    return out;
}

double Distance(const Fit& f, const Mark& m) { return std::fabs(m.d - f.At(m.t)); }

// The line through marks of different slices that the most slices agree
// with; among those nearly as well supported, `prefer` picks (smaller wins).
// Then least squares through the agreeing marks.
template <typename Prefer>
Fit BestLine(const std::vector<Mark>& marks, double tolerance, double slopeLo, double slopeHi, double nearly,
             Prefer prefer) {
    auto supportOf = [&](const Fit& f) {
        std::vector<char> hit(kSlices, 0);
        int n = 0;
        for (const Mark& m : marks)
            if (!hit[static_cast<size_t>(m.slice)] && Distance(f, m) <= tolerance) hit[static_cast<size_t>(m.slice)] = 1, ++n;
        return n;
    };
    std::vector<Fit> tried;
    int most = 0;
    for (size_t i = 0; i < marks.size(); ++i)
        for (size_t j = i + 1; j < marks.size(); ++j) {
            const Mark &u = marks[i], &v = marks[j];
            if (u.slice == v.slice || v.t == u.t) continue;
            Fit f;
            f.b = (v.d - u.d) / (v.t - u.t);
            if (f.b < slopeLo || f.b > slopeHi) continue;
            f.a = u.d - f.b * u.t;
            f.support = supportOf(f);
            if (f.support < 3) continue;
            most = std::max(most, f.support);
            tried.push_back(f);
        }
    Fit best;
    bool have = false;
    for (const Fit& f : tried) {
        if (f.support < nearly * most) continue;
        if (!have || prefer(f, best) || (!prefer(best, f) && f.support > best.support)) best = f, have = true;
    }
    if (!have) return {};
    // Least squares over the marks near the chosen line, nearest per slice.
    for (int round = 0; round < 2; ++round) {
        std::vector<const Mark*> nearest(kSlices, nullptr);
        for (const Mark& m : marks) {
            const Mark*& n = nearest[static_cast<size_t>(m.slice)];
            if (Distance(best, m) <= tolerance && (!n || Distance(best, m) < Distance(best, *n))) n = &m;
        }
        double s = 0, st = 0, sd = 0, stt = 0, std_ = 0;
        int count = 0;
        for (const Mark* m : nearest) {
            if (!m) continue;
            s += 1, st += m->t, sd += m->d, stt += m->t * m->t, std_ += m->t * m->d;
            ++count;
        }
        const double den = s * stt - st * st;
        if (count < 3 || den <= 0) break;
        best.b = (s * std_ - st * sd) / den;
        best.a = (sd - best.b * st) / s;
        best.support = count;
    }
    return best;
}

} // namespace

std::array<FrameSide, 4> LocateFrame(const GreyScan& grey, double pixelsPerMm) {
    std::array<FrameSide, 4> out{};
    if (!grey.Valid() || !(pixelsPerMm > 1.0)) return out;
    const double bar = pixelsPerMm;  // the bar is 1 mm wide
    const int sliceWidth = std::max(4, static_cast<int>(std::lround(pixelsPerMm)));
    std::vector<double> p;
    for (int s = 0; s < 4; ++s) {
        const Side side(grey, s);
        const int length = side.Length(), depth = static_cast<int>(0.4 * side.Depth());
        if (length < kSlices * sliceWidth || depth < 8 * bar) continue;
        // Marks of the bar in every slice: a run darker than halfway between
        // the paper beside it and the slice's darkest ink, about 1 mm wide,
        // with the ink's full darkness inside. The edge towards the map is kept.
        std::vector<Mark> bars;
        std::vector<std::vector<double>> profiles(kSlices);
        std::vector<double> sliceT(kSlices), sliceInk(kSlices);
        const int paperReach = static_cast<int>(std::ceil(2.0 * pixelsPerMm));
        for (int k = 0; k < kSlices; ++k) {
            const int t0 = static_cast<int>((0.06 + 0.88 * k / (kSlices - 1)) * (length - sliceWidth));
            sliceT[static_cast<size_t>(k)] = t0 + 0.5 * (sliceWidth - 1);
            side.Profile(t0, sliceWidth, depth, p);
            profiles[static_cast<size_t>(k)] = p;
            const std::vector<double> paper = LocalPaper(p, paperReach);
            const double ink = *std::min_element(p.begin(), p.end());
            sliceInk[static_cast<size_t>(k)] = ink;
            for (int d = 0; d < depth;) {
                auto level = [&](int i) { return 0.5 * (paper[static_cast<size_t>(i)] + ink); };
                if (paper[static_cast<size_t>(d)] - ink < 40 || p[static_cast<size_t>(d)] >= level(d)) {
                    ++d;
                    continue;
                }
                int e = d;
                double darkest = p[static_cast<size_t>(d)];
                while (e + 1 < depth && p[static_cast<size_t>(e + 1)] < level(e + 1))
                    darkest = std::min(darkest, p[static_cast<size_t>(++e)]);
                const int width = e - d + 1;
                const bool touches = d == 0;  // a scan cut at the bar
                const double full = paper[static_cast<size_t>(e)] - ink;
                if (e + 1 < depth && width <= 1.8 * bar && (touches || width >= 0.55 * bar) &&
                    darkest <= ink + 0.25 * full) {
                    const double a = p[static_cast<size_t>(e)], b = p[static_cast<size_t>(e + 1)], l = level(e);
                    const double edge = e + (b > a ? std::clamp((l - a) / (b - a), 0.0, 1.0) : 0.5);
                    bars.push_back({k, sliceT[static_cast<size_t>(k)], edge});
                }
                d = e + 1;
            }
        }
        // The bar: the best-supported line; among equals the one nearest the
        // border (a map's dark line does not run the whole side).
        const double mid = 0.5 * length;
        const Fit barFit = BestLine(bars, std::max(1.5, 0.15 * bar), -kMaxSlope, kMaxSlope, 1.0,
                                    [mid](const Fit& f, const Fit& g) {
                                        return f.support == g.support && f.At(mid) < g.At(mid);
                                    });
        if (barFit.support < std::max(6, kSlices / 3)) continue;
        FrameSide& result = out[static_cast<size_t>(s)];
        result.barFound = true;
        result.barInner = side.ToImage(barFit);
        result.barOuter = side.ToImage({barFit.a - bar, barFit.b, 0});

        // The inner frame line: a thin dark line parallel to the bar, from
        // 2.5 mm to 16 mm inside it (past a minute band's hairlines).
        std::vector<Mark> lines;
        const int thinReach = static_cast<int>(std::ceil(1.0 * pixelsPerMm)) + 1;
        const double maxWidth = 0.5 * pixelsPerMm + 2.0;
        for (int k = 0; k < kSlices; ++k) {
            const std::vector<double>& q = profiles[static_cast<size_t>(k)];
            const double from = barFit.At(sliceT[static_cast<size_t>(k)]);
            const int d0 = std::max(1, static_cast<int>(from + 2.5 * pixelsPerMm));
            const int d1 = std::min(depth - 2, static_cast<int>(from + 16.0 * pixelsPerMm));
            if (d1 - d0 < 4) continue;
            const std::vector<double> paper = LocalPaper(q, thinReach);
            auto dark = [&](int i) { return paper[static_cast<size_t>(i)] - q[static_cast<size_t>(i)]; };
            const double need = std::max(10.0, 0.12 * (paper[static_cast<size_t>(d0)] - sliceInk[static_cast<size_t>(k)]));
            std::vector<std::pair<double, double>> found;  // strength, depth
            for (int d = d0; d <= d1; ++d) {
                const double v = dark(d);
                if (v < need || v < dark(d - 1) || v <= dark(d + 1)) continue;
                int lo = d, hi = d;
                while (lo > d0 - 3 && dark(lo - 1) > 0.5 * v) --lo;
                while (hi < d1 + 1 && dark(hi + 1) > 0.5 * v) ++hi;
                if (hi - lo + 1 > maxWidth) continue;
                double w = 0, m = 0;
                for (int i = std::max(0, lo - 1); i <= std::min(depth - 1, hi + 1); ++i) {
                    const double x = std::max(0.0, dark(i));
                    w += x, m += x * i;
                }
                if (w > 0) found.emplace_back(v, m / w);
            }
            std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
            for (size_t i = 0; i < found.size() && i < 6; ++i)
                lines.push_back({k, sliceT[static_cast<size_t>(k)], found[i].second});
        }
        // Nearly parallel to the bar; the outermost of the well-supported lines
        // (a kilometre line near the frame lies further in).
        const Fit innerFit = BestLine(lines, 1.5, barFit.b - 0.01, barFit.b + 0.01, 0.7,
                                      [mid](const Fit& f, const Fit& g) { return f.At(mid) < g.At(mid) - 3.0; });
        if (innerFit.support < std::max(6, barFit.support / 2)) continue;
        result.innerFound = true;
        result.inner = side.ToImage(innerFit);
    }
    return out;
}

} // namespace velmora
