// The grid points on sub-pixel line centres, checked against one smooth
// transform through all of them.
#include "extract/GreyRefine.h"
#include "extract/GridLineDetector.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

bool Listed(const GroundPoint& g) { return !(g.X == -1.0 && g.Y == -1.0); }

bool Placed(ImagePoint p) { return p.x >= 0 && p.y >= 0 && std::isfinite(p.x) && std::isfinite(p.y); }

// Image position as a polynomial of the ground position: third order where
// the points are many (paper warps in waves a second order does not follow:
// 2-4 px at 300 dpi on a sheet with 0.2 mm of warp), else second order, else
// affine; scaled to keep the normal equations well conditioned.
constexpr int kMaxTerms = 10;

struct SmoothTransform {
    int terms = 0;
    double X0 = 0, Y0 = 0, S = 1;
    double cx[kMaxTerms] = {}, cy[kMaxTerms] = {};

    void Basis(double X, double Y, double b[kMaxTerms]) const {
        const double u = (X - X0) / S, v = (Y - Y0) / S;
        b[0] = 1;
        b[1] = u;
        b[2] = v;
        b[3] = u * u;
        b[4] = u * v;
        b[5] = v * v;
        b[6] = u * u * u;
        b[7] = u * u * v;
        b[8] = u * v * v;
        b[9] = v * v * v;
    }
    ImagePoint Map(double X, double Y) const {
        double b[kMaxTerms];
        Basis(X, Y, b);
        double x = 0, y = 0;
        for (int i = 0; i < terms; ++i) {
            x += cx[i] * b[i];
            y += cy[i] * b[i];
        }
        return {static_cast<float>(x), static_cast<float>(y)};
    }
    // Least squares over the points whose `use` is set; false when singular.
    bool Fit(const std::vector<GroundPoint>& ground, const std::vector<ImagePoint>& image,
             const std::vector<size_t>& index, const std::vector<char>& use) {
        size_t n = 0;
        double sx = 0, sy = 0;
        for (size_t i = 0; i < index.size(); ++i)
            if (use[i]) {
                ++n;
                sx += ground[index[i]].X;
                sy += ground[index[i]].Y;
            }
        terms = n >= 24 ? 10 : n >= 10 ? 6 : n >= 4 ? 3 : 0;
        if (terms == 0) return false;
        X0 = sx / n;
        Y0 = sy / n;
        S = 1.0;
        for (size_t i = 0; i < index.size(); ++i)
            if (use[i]) S = std::max({S, std::fabs(ground[index[i]].X - X0), std::fabs(ground[index[i]].Y - Y0)});
        double A[kMaxTerms][kMaxTerms + 2] = {};
        for (size_t i = 0; i < index.size(); ++i) {
            if (!use[i]) continue;
            double b[kMaxTerms];
            Basis(ground[index[i]].X, ground[index[i]].Y, b);
            for (int r = 0; r < terms; ++r) {
                for (int c = 0; c < terms; ++c) A[r][c] += b[r] * b[c];
                A[r][kMaxTerms] += b[r] * image[index[i]].x;
                A[r][kMaxTerms + 1] += b[r] * image[index[i]].y;
            }
        }
        for (int c = 0; c < terms; ++c) {
            int pivot = c;
            for (int r = c + 1; r < terms; ++r)
                if (std::fabs(A[r][c]) > std::fabs(A[pivot][c])) pivot = r;
            if (std::fabs(A[pivot][c]) < 1e-12) return false;
            for (int k = 0; k < kMaxTerms + 2; ++k) std::swap(A[c][k], A[pivot][k]);
            for (int r = 0; r < terms; ++r) {
                if (r == c) continue;
                const double f = A[r][c] / A[c][c];
                for (int k = c; k < kMaxTerms + 2; ++k) A[r][k] -= f * A[c][k];
            }
        }
        for (int r = 0; r < terms; ++r) {
            cx[r] = A[r][kMaxTerms] / A[r][r];
            cy[r] = A[r][kMaxTerms + 1] / A[r][r];
        }
        return true;
    }
};

double Distance(ImagePoint a, ImagePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

} // namespace

double ScanPixelsPerMapMm(const ImagePoint cornerImage[4], const GroundXY cornerGround[4], double scaleDenominator) {
    if (!(scaleDenominator > 0)) return 0.0;
    double pixels = 0, metres = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if (!Placed(cornerImage[i]) || !Placed(cornerImage[j])) return 0.0;
        pixels += Distance(cornerImage[i], cornerImage[j]);
        metres += std::hypot(cornerGround[i].X - cornerGround[j].X, cornerGround[i].Y - cornerGround[j].Y);
    }
    if (!(metres > 0) || !std::isfinite(pixels)) return 0.0;
    return pixels / (metres * 1000.0 / scaleDenominator);
}

void RefineAndCheckLattice(const MeasuredScan& scan, GridLattice& lattice, const LineArrays& lines,
                           const std::vector<ImagePoint>& predicted, const ImagePoint cornerImage[4],
                           double scaleDenominator) {
    const int C = lattice.columns, R = lattice.rows;
    const size_t count = static_cast<size_t>(C) * static_cast<size_t>(R);
    lattice.status.assign(count, PointStatus::None);
    lattice.residual.assign(count, 0.0f);
    lattice.misplaced = lattice.measured = 0;
    if (count < 4 || lattice.image.size() < count || predicted.size() < count || lines.hSlope.size() < count ||
        lines.hGuessed.size() < count || lines.vGuessed.size() < count)
        return;
    // Without ground positions every point with a place is measured, and nothing is checked.
    const bool haveGround = lattice.ground.size() >= count;
    auto at = [&](int r, int c) { return static_cast<size_t>(r) * static_cast<size_t>(C) + static_cast<size_t>(c); };
    const size_t cornerIndex[4] = {0, static_cast<size_t>(C - 1), count - 1, count - static_cast<size_t>(C)};
    auto isCorner = [&](size_t k) { return k == cornerIndex[0] || k == cornerIndex[1] || k == cornerIndex[2] || k == cornerIndex[3]; };

    GroundXY cornerGround[4];
    if (haveGround)
        for (int i = 0; i < 4; ++i) cornerGround[i] = {lattice.ground[cornerIndex[i]].X, lattice.ground[cornerIndex[i]].Y};
    double pxPerMm = haveGround ? ScanPixelsPerMapMm(cornerImage, cornerGround, scaleDenominator) : 0.0;
    if (!(pxPerMm > 0)) pxPerMm = 300.0 / 25.4;
    const int halfWidth = std::clamp(static_cast<int>(std::lround(0.25 * pxPerMm)), 3, 12);
    const double skipHalf = 2.0 * halfWidth + 3.0;
    const GreyScan grey(scan);

    // Where each point stands before the grey values are read: the line
    // detector's intersection, else the corners' prediction.
    std::vector<ImagePoint> initial(count);
    std::vector<char> hasLines(count, 0), found(count, 0);
    for (size_t k = 0; k < count; ++k) {
        initial[k] = predicted[k];
        if (lines.hSlope[k] != NotFoundValue && lines.vSlope[k] != NotFoundValue) {
            const ImagePoint p = IntersectLines(lines.hSlope[k], lines.hIntercept[k], lines.vSlope[k], lines.vIntercept[k]);
            if (std::isfinite(p.x) && std::isfinite(p.y)) {
                initial[k] = p;
                hasLines[k] = 1;
                found[k] = !lines.hGuessed[k] && !lines.vGuessed[k];
            }
        }
    }
    auto listed = [&](size_t k) { return haveGround ? Listed(lattice.ground[k]) : Placed(initial[k]); };
    for (int i = 0; i < 4; ++i) initial[cornerIndex[i]] = cornerImage[i];

    // The window of a line around point (r, c): half way to the listed
    // neighbours along it, the crossing lines left out.
    auto window = [&](bool row, int r, int c, ImagePoint centre) {
        RefineWindow w;
        w.halfWidth = halfWidth;
        const double here = row ? centre.x : centre.y;
        const int n = row ? C : R;
        const int self = row ? c : r;
        auto coord = [&](int i) {
            const size_t k = row ? at(r, i) : at(i, c);
            return static_cast<double>(row ? initial[k].x : initial[k].y);
        };
        double previous = here, next = here;
        bool hasPrevious = false, hasNext = false;
        for (int i = self - 1; i >= 0 && !hasPrevious; --i)
            if (listed(row ? at(r, i) : at(i, c))) {
                previous = coord(i);
                hasPrevious = true;
            }
        for (int i = self + 1; i < n && !hasNext; ++i)
            if (listed(row ? at(r, i) : at(i, c))) {
                next = coord(i);
                hasNext = true;
            }
        // The listed point beyond the neighbour on one side, if any.
        auto beyond = [&](int from, int step, double& out) {
            for (int i = from + step; i >= 0 && i < n; i += step)
                if (listed(row ? at(r, i) : at(i, c))) {
                    out = coord(i);
                    return true;
                }
            return false;
        };
        double lo = here, hi = here;
        if (hasPrevious && hasNext) {
            lo = here - 0.5 * (here - previous);
            hi = here + 0.5 * (next - here);
        } else if (hasNext || hasPrevious) {
            // A line end, on the frame: its one side, from the end inwards.
            // Over one spacing a few strokes beside the line would tilt the
            // fit and miss the end by a pixel or more; over one and a half,
            // the crossing line left out, the line's own ink outweighs them.
            const int step = hasNext ? 1 : -1;
            const double first = hasNext ? next : previous;
            int firstIndex = self + step;
            while (!listed(row ? at(r, firstIndex) : at(firstIndex, c))) firstIndex += step;
            double second = 0.0;
            const double reach = beyond(firstIndex, step, second) ? first + 0.5 * (second - first)
                                                                  : here + 0.6 * (first - here);
            (hasNext ? hi : lo) = reach;
            if (std::fabs(reach - here) > std::fabs(first - here))
                w.skip.push_back({first - skipHalf, first + skipHalf});
        }
        w.from = lo;
        w.to = hi;
        w.skip.push_back({here - skipHalf, here + skipHalf});
        return w;
    };
    // Both lines through (r, c) centred on the ink, intersected. Where only
    // one of them could be, `half` gets the refined one with the other as given.
    auto measure = [&](int r, int c, GreyLine h, GreyLine v, ImagePoint centre, ImagePoint& out, int reach = 1,
                       ImagePoint* half = nullptr) {
        RefineWindow along = window(true, r, c, centre), across = window(false, r, c, centre);
        along.halfWidth *= reach;
        across.halfWidth *= reach;
        const bool hOk = RefineLineOnGrey(grey, along, h);
        if (!hOk && !half) return false;
        const bool vOk = RefineLineOnGrey(grey, across, v);
        const ImagePoint p = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
        const bool finite = std::isfinite(p.x) && std::isfinite(p.y);
        if (half && hOk != vOk && finite) *half = p;
        if (!hOk || !vOk || !finite) return false;
        out = p;
        return true;
    };

    // The lines through point (r, c). A border point lies on the frame line
    // between two found corners: the detector's line there may be the outer
    // bar, a label or the first kilometre line inside.
    auto pointLines = [&](int r, int c, GreyLine& h, GreyLine& v) {
        const size_t k = at(r, c);
        h = {true, lines.hSlope[k], lines.hIntercept[k]};
        v = {false, lines.vSlope[k], lines.vIntercept[k]};
        auto through = [](bool horizontal, ImagePoint a, ImagePoint b, GreyLine& line) {
            const double along = horizontal ? b.x - a.x : b.y - a.y;
            if (!Placed(a) || !Placed(b) || std::fabs(along) < 1.0) return;
            line.slope = horizontal ? (b.y - a.y) / along : (b.x - a.x) / along;
            line.intercept = horizontal ? a.y - line.slope * a.x : a.x - line.slope * a.y;
        };
        if (r == 0) through(true, cornerImage[0], cornerImage[1], h);
        if (r == R - 1) through(true, cornerImage[3], cornerImage[2], h);
        if (c == 0) through(false, cornerImage[0], cornerImage[3], v);
        if (c == C - 1) through(false, cornerImage[1], cornerImage[2], v);
    };
    // Border points start on the frame where that is nearer the corners'
    // prediction, so that their neighbours' windows do too.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const size_t k = at(r, c);
            if (isCorner(k) || !hasLines[k] || (r != 0 && r != R - 1 && c != 0 && c != C - 1)) continue;
            GreyLine h, v;
            pointLines(r, c, h, v);
            const ImagePoint p = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
            if (Placed(p) && Placed(predicted[k]) && Distance(p, predicted[k]) < Distance(initial[k], predicted[k]))
                initial[k] = p;
        }

    std::vector<ImagePoint> result(count, ImagePoint{-1.0f, -1.0f});
    std::vector<size_t> index;
    std::vector<char> refined;  // per index entry: its lines were found on the grey values
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const size_t k = at(r, c);
            if (isCorner(k) || !listed(k)) continue;
            if (!hasLines[k]) {
                // Not measured, still listed: it stays where the sheet puts it.
                lattice.status[k] = PointStatus::Predicted;
                if (haveGround) result[k] = initial[k];
                continue;
            }
            GreyLine h, v;
            pointLines(r, c, h, v);
            ImagePoint p, half{-1.0f, -1.0f};
            // Where the detector did not find a line the expected one stood in:
            // the ink near it, searched twice as far across, may still show it.
            const bool centred = measure(r, c, h, v, initial[k], p, found[k] ? 1 : 2, &half);
            if (!found[k] && !centred) {
                lattice.status[k] = PointStatus::Predicted;
                result[k] = initial[k];
                continue;
            }
            // One line centred (a border point's frame line, say) still beats
            // none, where it moves the point no further than a stroke's reach.
            const bool nearby = Placed(half) && Distance(half, initial[k]) <= 2.0 * halfWidth + 2.0;
            result[k] = centred ? p : nearby ? half : initial[k];
            lattice.status[k] = PointStatus::Measured;
            index.push_back(k);
            refined.push_back(centred ? 1 : 0);
        }

    // One smooth transform through the measured points; the worst point
    // leaves the fit while it stands out.
    const double tolerance = std::max(1.0, kPointToleranceMm * pxPerMm);
    // Points whose ink was not found where the detector put their lines start
    // outside the fit, while enough others remain.
    size_t centredCount = 0;
    for (char c : refined) centredCount += c ? 1 : 0;
    std::vector<char> use = centredCount >= 10 ? refined : std::vector<char>(index.size(), 1);
    SmoothTransform transform;
    bool fitted = haveGround && transform.Fit(lattice.ground, result, index, use);
    const size_t keepAtLeast = std::max<size_t>(10, std::min(centredCount, index.size()) / 2);
    while (fitted) {
        size_t worst = index.size(), used = 0;
        double worstDistance = 0.0;
        for (size_t i = 0; i < index.size(); ++i) {
            if (!use[i]) continue;
            ++used;
            const size_t k = index[i];
            const double d = Distance(result[k], transform.Map(lattice.ground[k].X, lattice.ground[k].Y));
            if (d > worstDistance) {
                worstDistance = d;
                worst = i;
            }
        }
        if (worstDistance <= 0.5 * tolerance || used <= keepAtLeast) break;
        use[worst] = 0;
        fitted = transform.Fit(lattice.ground, result, index, use);
    }

    // Both lines through point k measured again, starting where the transform
    // puts them; false when the ink is not found there.
    auto remeasure = [&](size_t k, ImagePoint& again) {
        const GroundPoint& g = lattice.ground[k];
        const ImagePoint expected = transform.Map(g.X, g.Y);
        const double step = 0.01 * transform.S + 1.0;
        const ImagePoint e0 = transform.Map(g.X - step, g.Y), e1 = transform.Map(g.X + step, g.Y);
        const ImagePoint n0 = transform.Map(g.X, g.Y + step), n1 = transform.Map(g.X, g.Y - step);
        GreyLine h{true, 0.0, 0.0}, v{false, 0.0, 0.0};
        h.slope = (e1.y - e0.y) / static_cast<double>(e1.x - e0.x);
        h.intercept = expected.y - h.slope * expected.x;
        v.slope = (n1.x - n0.x) / static_cast<double>(n1.y - n0.y);
        v.intercept = expected.x - v.slope * expected.y;
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        // The prediction may miss by a few pixels: search twice as far across.
        return std::isfinite(h.slope) && std::isfinite(v.slope) && measure(r, c, h, v, expected, again, 2);
    };
    auto expectedAt = [&](size_t k) { return transform.Map(lattice.ground[k].X, lattice.ground[k].Y); };

    ImagePoint corners[4] = {cornerImage[0], cornerImage[1], cornerImage[2], cornerImage[3]};
    if (fitted) {
        // Points the transform does not carry: measured again from where it puts them.
        bool moved = false;
        for (size_t i = 0; i < index.size(); ++i) {
            const size_t k = index[i];
            const double d = Distance(result[k], expectedAt(k));
            ImagePoint again;
            if (d > 0.5 * tolerance && remeasure(k, again) && Distance(again, expectedAt(k)) < d) {
                result[k] = again;
                moved = true;
            }
        }
        if (moved) {
            for (size_t i = 0; i < index.size(); ++i)
                use[i] = Distance(result[index[i]], expectedAt(index[i])) <= tolerance;
            SmoothTransform again;
            if (again.Fit(lattice.ground, result, index, use)) transform = again;
        }
        // Points whose lines neither the detector nor the ink near the
        // expected lines showed: measured once more from where the transform
        // puts them, which is nearer.
        for (size_t k = 0; k < count; ++k) {
            if (lattice.status[k] != PointStatus::Predicted || isCorner(k) || !Placed(result[k])) continue;
            ImagePoint again;
            if (remeasure(k, again) && Distance(again, expectedAt(k)) <= tolerance) {
                result[k] = again;
                lattice.status[k] = PointStatus::Measured;
                index.push_back(k);
            }
        }
        // Each point also against its neighbours along its own two lines: the
        // paper warps smoothly and a line drawn a little off shifts all its
        // points alike, so a point off the transform by as much as its
        // neighbours on the same line follows the paper or the line; one off
        // by more is a wrong measurement (a label or a crossing pulled the
        // line there), however small its residual. The neighbours' offsets
        // are the local correction: across a row from the row, across a
        // column from the column.
        std::vector<double> offX(count, 0.0), offY(count, 0.0);
        std::vector<char> settled(count, 0);
        for (size_t k : index) {
            const ImagePoint expected = expectedAt(k);
            offX[k] = result[k].x - expected.x;
            offY[k] = result[k].y - expected.y;
            settled[k] = Distance(result[k], expected) <= 2.0 * tolerance;
        }
        for (int i = 0; i < 4; ++i) {
            const size_t k = cornerIndex[i];
            const ImagePoint expected = expectedAt(k);
            offX[k] = corners[i].x - expected.x;
            offY[k] = corners[i].y - expected.y;
            settled[k] = Placed(corners[i]) && Distance(corners[i], expected) <= 2.0 * tolerance;
        }
        std::vector<ImagePoint> placed = result;
        for (size_t k : index) {
            const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
            // Mean offset of the settled neighbours on the same line, if any.
            auto along = [&](bool row, const std::vector<double>& off, double& out) {
                double sum = 0.0;
                int n = 0;
                for (int step : {-1, 1}) {
                    const int rr = row ? r : r + step, cc = row ? c + step : c;
                    if (rr < 0 || rr >= R || cc < 0 || cc >= C) continue;
                    const size_t m = at(rr, cc);
                    if (!settled[m]) continue;
                    sum += off[m];
                    ++n;
                }
                if (n > 0) out = sum / n;
                return n > 0;
            };
            double lx = 0.0, ly = 0.0;
            const bool local = along(false, offX, lx) && along(true, offY, ly);
            const ImagePoint expected = expectedAt(k);
            const double d = Distance(result[k], expected);
            const double dLocal = std::hypot(offX[k] - lx, offY[k] - ly);
            lattice.residual[k] = static_cast<float>(d);
            // A point is doubtful where its measurement is likely off by a
            // pixel: off the transform by more than the paper's warp leaves it
            // (the tolerance, with slack on the frame, where the transform is
            // least held),
            // or off both the transform and the offset its neighbours on its
            // own lines show. The transform alone leaves
            // the warp a few tenths of a pixel; the neighbours alone miss a
            // whole line drawn beside the frame. Points on the frame are
            // measured on the frame line and along one and a half spacings of
            // their kilometre line, so they are held alike.
            // A line within 2 mm of the frame has few neighbours and its ink
            // beside the frame's: it may be off whole, and its neighbours on
            // it with it, so the transform alone judges its points.
            double lineFrameMm = 1e9;
            if (haveGround && scaleDenominator > 0) {
                const GroundPoint& g = lattice.ground[k];
                const GroundPoint &w = lattice.ground[at(r, 0)], &e = lattice.ground[at(r, C - 1)];
                const GroundPoint &n = lattice.ground[at(0, c)], &s = lattice.ground[at(R - 1, c)];
                if (c != 0 && c != C - 1) {
                    if (Listed(w)) lineFrameMm = std::min(lineFrameMm, g.X - w.X);
                    if (Listed(e)) lineFrameMm = std::min(lineFrameMm, e.X - g.X);
                }
                if (r != 0 && r != R - 1) {
                    if (Listed(n)) lineFrameMm = std::min(lineFrameMm, n.Y - g.Y);
                    if (Listed(s)) lineFrameMm = std::min(lineFrameMm, g.Y - s.Y);
                }
                lineFrameMm *= 1000.0 / scaleDenominator;
            }
            const double standsOut = local && lineFrameMm >= kNearFrameMm ? std::min(d, dLocal) : d;
            const bool border = r == 0 || r == R - 1 || c == 0 || c == C - 1;
            const bool off = d > (border ? kTransformSlack : 1.0) * tolerance || standsOut > kAgreePixels;
            // A doubtful point is not used as measured: it takes the prediction,
            // corrected by its neighbours where they tell.
            if (off) {
                lattice.status[k] = PointStatus::Doubtful;
                placed[k] = {static_cast<float>(expected.x + lx), static_cast<float>(expected.y + ly)};
            }
        }
        result = placed;
        // Points whose lines were not found stand where the measured ones put them.
        for (size_t k = 0; k < count; ++k)
            if (lattice.status[k] == PointStatus::Predicted && Placed(result[k])) result[k] = expectedAt(k);
        // A corner off the grid's transform (its frame line swept away, say)
        // is measured again on the frame lines where the grid puts them.
        // It is kept only where the four then fit the sheet's shape better.
        auto shapeOff = [&](const ImagePoint four[4], int i) {
            CornerCheck check;
            return CheckSheetCorners(four, cornerGround, scaleDenominator, check) ? check.offMm[i] : 1e9;
        };
        for (int i = 0; i < 4; ++i) {
            const size_t k = cornerIndex[i];
            double d = Distance(corners[i], expectedAt(k));
            ImagePoint again;
            if (d > tolerance && remeasure(k, again)) {
                ImagePoint moved[4] = {corners[0], corners[1], corners[2], corners[3]};
                moved[i] = again;
                const double before = shapeOff(corners, i), after = shapeOff(moved, i);
                if (after < before && after <= kCornerToleranceMm) {
                    corners[i] = again;
                    d = Distance(again, expectedAt(k));
                }
            }
            lattice.residual[k] = static_cast<float>(d);
            lattice.status[k] = d > tolerance && shapeOff(corners, i) > 0.5 * kCornerToleranceMm ? PointStatus::Doubtful
                                                                                            : PointStatus::Measured;
        }
    }

    // How many measured points lie far from where the sheet number puts them.
    const double misplacedPixels = kMisplacedToleranceMm * pxPerMm;
    for (size_t k : index) {
        ++lattice.measured;
        if (Placed(predicted[k]) && Distance(result[k], predicted[k]) > misplacedPixels) ++lattice.misplaced;
    }
    for (size_t k = 0; k < count; ++k)
        if (!isCorner(k)) lattice.image[k] = result[k];
    for (int i = 0; i < 4; ++i) lattice.image[cornerIndex[i]] = corners[i];
}

} // namespace velmora
