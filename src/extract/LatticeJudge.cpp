// The lattice's points judged: near the frame, where a line may not be told
// from it, and each against the transform and its neighbours.
#include "extract/LatticeRefiner.h"

namespace velmora::lattice {

// Pixels from point k's expected place to the frame across its row
// (`acrossRow`: to the top and bottom frame) or across its column: to the
// border point on the same kilometre line, else to the chord between corners.
double LatticeRefiner::FrameGap(size_t k, bool acrossRow) const {
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    const ImagePoint p = expectedAt(k);
    auto chord = [&](int a, int b) {
        const ImagePoint u = corners_[a], w = corners_[b];
        const double length = Distance(u, w);
        if (!Placed(u) || !Placed(w) || !(length > 0)) return 1e9;
        return std::fabs((w.x - u.x) * (u.y - p.y) - (u.x - p.x) * (w.y - u.y)) / length;
    };
    auto side = [&](size_t border, int a, int b) {
        return Listed(lattice_.ground[border]) ? static_cast<double>(Distance(p, expectedAt(border))) : chord(a, b);
    };
    if (acrossRow) return std::min(side(at(0, c), 0, 1), side(at(R - 1, c), 3, 2));
    return std::min(side(at(r, 0), 0, 3), side(at(r, C - 1), 1, 2));
}

// Pixels from border point k to the kilometre line beside its frame line:
// to the next listed point inwards on its crossing line, where the transform
// puts both (`byTransform`) or else the corners; far for other points.
double LatticeRefiner::ParallelGap(size_t k, bool byTransform) const {
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    auto gapTo = [&](int rr, int cc) {
        if (rr < 0 || rr >= R || cc < 0 || cc >= C || !Listed(lattice_.ground[at(rr, cc)])) return 1e9;
        const size_t m = at(rr, cc);
        const ImagePoint a = byTransform ? expectedAt(k) : predicted_[k], b = byTransform ? expectedAt(m) : predicted_[m];
        return Placed(a) && Placed(b) ? Distance(a, b) : 1e9;
    };
    double gap = 1e9;
    if (r == 0) gap = std::min(gap, gapTo(1, c));
    if (r == R - 1) gap = std::min(gap, gapTo(R - 2, c));
    if (c == 0) gap = std::min(gap, gapTo(r, 1));
    if (c == C - 1) gap = std::min(gap, gapTo(r, C - 2));
    return gap;
}

// A point by the frame where its two lines cross, if they were found and
// cross within `agree` of the transform's place; else at that place, doubtful.
void LatticeRefiner::SettleNearFrame(size_t k, bool found, const GreyLine& h, const GreyLine& v,
                                     ImagePoint expected, double agree) {
    const ImagePoint p = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
    found = found && Placed(p) && Distance(p, expected) <= agree;
    lattice_.residual[k] = found ? static_cast<float>(Distance(p, expected)) : 0.0f;
    result_[k] = found ? p : expected;
    lattice_.status[k] = found ? PointStatus::Measured : PointStatus::Doubtful;
    if (found) index_.push_back(k);
}

// Points inside the frame but nearer it than the detector can tell their lines
// from it: both lines centred on the ink from where the transform puts them,
// the search across a line kept to half its gap to the frame so that the
// frame's own stroke is not taken. A point not found there, or found away from
// the transform's place, stays at that place as doubtful. A line nearer the
// frame than a search can tell it from the frame's stroke leaves its point to
// PlaceHidden.
void LatticeRefiner::MeasureNearFrame() {
    if (lattice_.nearFrame.size() < count_) return;
    const double agree = 0.6 * tolerance_;
    auto reach = [&](double gap) { return std::min(2 * halfWidth_, HalfGap(gap)); };
    for (size_t k = 0; k < count_; ++k) {
        if (!near(k) || isCorner(k) || !Listed(lattice_.ground[k])) continue;
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        const ImagePoint expected = expectedAt(k);
        GreyLine h, v;
        RefineWindow along = Window(true, r, c, expected, true), across = Window(false, r, c, expected, true);
        along.halfWidth = reach(FrameGap(k, true));
        across.halfWidth = reach(FrameGap(k, false));
        if (FrameGap(k, true) < hiddenGap_ || FrameGap(k, false) < hiddenGap_) {
            hidden_.push_back(k);
            continue;
        }
        bool found = TransformLines(k, h, v) && RefineLineOnGrey(grey_, along, h) && RefineLineOnGrey(grey_, across, v);
        SettleNearFrame(k, found, h, v, expected, agree);
        // Off the transform's place, or not shown over the whole window: the
        // ink within a stroke's reach of that place may still show both lines.
        ImagePoint ink;
        if (lattice_.status[k] == PointStatus::Doubtful && ConfirmAt(k, expected, ink)) {
            result_[k] = ink;
            lattice_.residual[k] = static_cast<float>(Distance(ink, expected));
            lattice_.status[k] = PointStatus::Measured;
            index_.push_back(k);
        }
    }
}

// Points with a line whose ink runs into the frame's (or a frame line into a
// kilometre line's): that line stands where
// the transform puts it, which its part away from the frame and the lattice
// around hold, and the crossing line, which meets the frame and leaves it, is
// centred on its ink. Measured where that ink lies where the transform puts
// it; else, or where both lines run into the frame, left there as doubtful,
// never dropped.
void LatticeRefiner::PlaceHidden() {
    for (size_t k : hidden_) {
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        const ImagePoint expected = expectedAt(k);
        // Across a frame line the gap is to the kilometre line beside it.
        const bool onRow = r == 0 || r == R - 1, onColumn = c == 0 || c == C - 1;
        const double rowGap = onRow ? ParallelGap(k, true) : FrameGap(k, true);
        const double columnGap = onColumn ? ParallelGap(k, true) : FrameGap(k, false);
        const double agree = (onRow || onColumn ? kTransformSlack : 1.0) * 0.6 * tolerance_;
        // The line measured: the column where the row is hidden, else the row.
        const bool measureRow = rowGap >= hiddenGap_;
        GreyLine h, v;
        bool found = (rowGap >= hiddenGap_ || columnGap >= hiddenGap_) && TransformLines(k, h, v);
        if (found) {
            RefineWindow w = Window(measureRow, r, c, expected, true);
            w.halfWidth = std::min(2 * halfWidth_, HalfGap(measureRow ? rowGap : columnGap));
            found = w.halfWidth >= 1 && RefineLineOnGrey(grey_, w, measureRow ? h : v);
        }
        SettleNearFrame(k, found, h, v, expected, agree);
        // The other line stands where the transform puts it.
        inkLines_[k] = !found ? 0 : measureRow ? kRowInk : kColumnInk;
    }
}

// A point whose measurement stood out, measured again on the ink within a
// stroke's reach of where its neighbours put it: a label or a fill beside the
// line falls outside so narrow a search. Each line is taken over its whole
// window, else over the half on either side of the point (a label touching
// the line on one side pulls that half only), and only where it passes
// within kConfirmPixels of that place and shows right past the crossing.
// Measured where both lines are so found: the ink and the lattice around agree.
bool LatticeRefiner::ConfirmAt(size_t k, ImagePoint at, ImagePoint& out) const {
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    GreyLine h, v;
    if (!Placed(at) || !TransformLines(k, h, v)) return false;
    h.intercept = at.y - h.slope * at.x;
    v.intercept = at.x - v.slope * at.y;
    const int narrow = std::max(2, static_cast<int>(std::lround(0.5 * tolerance_)));
    auto onInk = [&](bool row, GreyLine& line) {
        RefineWindow whole = Window(row, r, c, at);
        whole.halfWidth = narrow;
        const double here = row ? at.x : at.y, across = row ? at.y : at.x;
        // Ink on the fit right past the crossing's gap on `side` (-1 before,
        // 1 after): a line broken at the point is not measured from afar.
        // A coarse JPEG's hairline shows in one sample of a few: twice as many.
        auto beside = [&](const GreyLine& fit, int side) {
            int shown = 0;
            for (int i = 1; i <= (pxPerMm_ < kCoarsePxPerMm ? 12 : 6); ++i) {
                const int t = static_cast<int>(std::lround(here + side * (skipHalf_ + i)));
                double centre = 0.0;
                shown += StrokeCentre(grey_, row, t, fit.At(t), narrow, centre) && std::fabs(centre - fit.At(t)) <= 1.0;
            }
            return shown >= 2;
        };
        RefineWindow before = whole, after = whole;
        before.to = std::min(before.to, here);
        after.from = std::max(after.from, here);
        const int sides[3] = {0, -1, 1};
        int i = 0;
        for (const RefineWindow& w : {whole, before, after}) {
            const int side = sides[i++];
            GreyLine fit = line;
            if (RefineLineOnGrey(grey_, w, fit) && std::fabs(fit.At(here) - across) <= kConfirmPixels &&
                (side == 0 || beside(fit, side))) {
                line = fit;
                return true;
            }
        }
        return false;
    };
    if (!onInk(true, h) || !onInk(false, v)) return false;
    out = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
    return Placed(out) && Distance(out, at) <= kConfirmPixels;
}

// Where the frame line through the other measured points of point k's side,
// its corners among them, passes k: across the line (y for the top and
// bottom, x for the sides) at k's place along it, and (`sigma`) how well the
// fit holds it there. A parallel bows, so a second order where five points or
// more hold it, else straight; a point more than a pixel off the first fit
// leaves it. False off the frame or where too few points hold the line.
bool LatticeRefiner::FrameAcross(size_t k, double& across, double* sigma) const {
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    const bool rowSide = r == 0 || r == R - 1, columnSide = c == 0 || c == C - 1;
    if (rowSide == columnSide || !Placed(result_[k])) return false;
    const int n = rowSide ? C : R;
    const double here = rowSide ? result_[k].x : result_[k].y;
    std::vector<double> u, w;
    for (int i = 0; i < n; ++i) {
        const size_t m = rowSide ? at(r, i) : at(i, c);
        if (m == k) continue;
        ImagePoint p{-1.0f, -1.0f};
        for (int j = 0; j < 4; ++j)
            if (m == cornerIndex_[j]) p = corners_[j];
        if (!isCorner(m) && lattice_.status[m] == PointStatus::Measured) p = result_[m];
        if (!Placed(p)) continue;
        u.push_back((rowSide ? p.x : p.y) - here);
        w.push_back(rowSide ? p.y : p.x);
    }
    LocalFit fit;
    auto fitted = [&](const std::vector<double>& t, const std::vector<double>& v) {
        return FitLocal(t.data(), v.data(), t.size(), t.size() >= 5 ? 3 : 2, fit);
    };
    if (!fitted(u, w)) return false;
    std::vector<double> u2, w2;
    for (size_t i = 0; i < u.size(); ++i)
        if (std::fabs(w[i] - fit.At(u[i])) <= 1.0) {
            u2.push_back(u[i]);
            w2.push_back(w[i]);
        }
    if (!fitted(u2, w2)) return false;
    across = fit.At(0.0);
    if (sigma) *sigma = fit.StandardError(0.0, std::max(fit.rms, lineScatter_));
    return true;
}

// How far the kilometre lines through (r, c) run from the frame, map mm;
// far where that is unknown.
double LatticeRefiner::LineFrameMm(int r, int c) const {
    double lineFrameMm = 1e9;
    if (!haveGround_ || !(scaleDenominator_ > 0)) return lineFrameMm;
    const GroundPoint& g = lattice_.ground[at(r, c)];
    const GroundPoint &w = lattice_.ground[at(r, 0)], &e = lattice_.ground[at(r, C - 1)];
    const GroundPoint &n = lattice_.ground[at(0, c)], &s = lattice_.ground[at(R - 1, c)];
    if (c != 0 && c != C - 1) {
        if (Listed(w)) lineFrameMm = std::min(lineFrameMm, g.X - w.X);
        if (Listed(e)) lineFrameMm = std::min(lineFrameMm, e.X - g.X);
    }
    if (r != 0 && r != R - 1) {
        if (Listed(n)) lineFrameMm = std::min(lineFrameMm, n.Y - g.Y);
        if (Listed(s)) lineFrameMm = std::min(lineFrameMm, g.Y - s.Y);
    }
    return lineFrameMm * 1000.0 / scaleDenominator_;
}

// Each point against the transform and against its neighbours along its own
// two lines: the paper warps smoothly and a line drawn a little off shifts all
// its points alike, so a point off the transform by as much as its neighbours
// on the same line follows the paper or the line; one off by more is a wrong
// measurement (a label or a crossing pulled the line there), however small
// its residual. The neighbours' offsets are the local correction: across a
// row from the row, across a column from the column.
void LatticeRefiner::JudgePoints() {
    std::vector<double> offX(count_, 0.0), offY(count_, 0.0);
    std::vector<double> offBy(count_, 1e9);  // distance from the transform
    for (size_t k : index_) {
        const ImagePoint expected = expectedAt(k);
        offX[k] = result_[k].x - expected.x;
        offY[k] = result_[k].y - expected.y;
        offBy[k] = Distance(result_[k], expected);
    }
    for (int i = 0; i < 4; ++i) {
        const size_t k = cornerIndex_[i];
        const ImagePoint expected = expectedAt(k);
        offX[k] = corners_[i].x - expected.x;
        offY[k] = corners_[i].y - expected.y;
        if (Placed(corners_[i])) offBy[k] = Distance(corners_[i], expected);
    }
    std::vector<ImagePoint> placed = result_;
    for (size_t k : index_) {
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        // Mean offset of the neighbours on the same line within `limit` of
        // the transform, if any.
        auto along = [&](bool row, const std::vector<double>& off, double limit, double& out) {
            double sum = 0.0;
            int n = 0;
            for (int step : {-1, 1}) {
                const int rr = row ? r : r + step, cc = row ? c + step : c;
                if (rr < 0 || rr >= R || cc < 0 || cc >= C) continue;
                const size_t m = at(rr, cc);
                if (offBy[m] > limit) continue;
                sum += off[m];
                ++n;
            }
            if (n > 0) out = sum / n;
            return n > 0;
        };
        double lx = 0.0, ly = 0.0;
        const bool local = along(false, offX, 2.0 * tolerance_, lx) && along(true, offY, 2.0 * tolerance_, ly);
        const ImagePoint expected = expectedAt(k);
        double d = Distance(result_[k], expected);
        double dLocal = std::hypot(offX[k] - lx, offY[k] - ly);
        lattice_.residual[k] = static_cast<float>(d);
        // A border point across its frame line is also held by that line
        // through the side's other measured points, which may hold it nearer
        // than the transform does by the corners (1.4 px off at 50 dpi): it
        // is judged by whichever of the two holds it better.
        // The transform's misfit by the frame (0.9 px at 300 dpi) shows in
        // the frame points on either side alike: a point off it by as much
        // as they are follows the misfit, not a pulled line.
        double across = 0.0, byFrameNeighbours = 1e9;
        const bool onFrame = FrameAcross(k, across);
        if (onFrame) {
            const bool alongX = r == 0 || r == R - 1;  // the frame line runs along x
            const double acrossOff = (alongX ? result_[k].y : result_[k].x) - across;
            const double alongOff = alongX ? offX[k] : offY[k], alongLocal = alongX ? lx : ly;
            d = std::min(d, std::hypot(acrossOff, alongOff));
            dLocal = std::min(dLocal, std::hypot(acrossOff, alongOff - alongLocal));
            const size_t before = alongX ? k - 1 : k - static_cast<size_t>(C);
            const size_t after = alongX ? k + 1 : k + static_cast<size_t>(C);
            if (offBy[before] <= 2.0 * tolerance_ && offBy[after] <= 2.0 * tolerance_) {
                const double misfit = alongX ? offX[before] + offX[after] : offY[before] + offY[after];
                byFrameNeighbours = std::hypot(acrossOff, alongOff - 0.5 * misfit);
            }
        }
        // A point is doubtful where its measurement is likely off by a pixel:
        // off the transform by more than the paper's warp leaves it (the
        // tolerance, with slack on the frame, where the transform is least
        // held), or off both the transform and the offset its neighbours on
        // its own lines show. The transform alone leaves the warp a few tenths
        // of a pixel; the neighbours alone miss a whole line drawn beside the
        // frame. Points on the frame are measured on the frame line and along
        // one and a half spacings of their kilometre line, so they are held
        // alike. A line within 2 mm of the frame has few neighbours and its
        // ink beside the frame's: it may be off whole, and its neighbours on
        // it with it, so the transform alone judges its points.
        const double standsOut = local && LineFrameMm(r, c) >= kNearFrameMm ? std::min(d, dLocal) : d;
        // The point next to a corner, where the transform is held by the
        // least, has the frame's slack too.
        const bool border = r == 0 || r == R - 1 || c == 0 || c == C - 1;
        const bool byCorner = (r == 1 || r == R - 2) && (c == 1 || c == C - 2);
        const bool transformHolds = d <= (border || byCorner ? kTransformSlack : 1.0) * tolerance_;
        // A frame point whose kilometre line is held by its neighbours is
        // also off where it stands out from both the transform and them by
        // nearly a pixel: its line pulled where it meets the frame.
        const bool offBoth = onFrame && local && d > kBothOffPixels && dLocal > kAgreePixels;
        const bool off = !transformHolds || (standsOut > kAgreePixels && byFrameNeighbours > kFrameMisfitPixels) ||
                         offBoth;
        // A doubtful point is not used as measured: it takes the prediction,
        // corrected by those of its neighbours the transform holds (a
        // neighbour off by more, pulled by the same fill or frame, would
        // carry the pull over: 1.2 px on a 50-dpi ornate sheet).
        if (off) {
            double px = 0.0, py = 0.0;
            along(false, offX, tolerance_, px);
            along(true, offY, tolerance_, py);
            placed[k] = {static_cast<float>(expected.x + px), static_cast<float>(expected.y + py)};
            // The ink is sought where the neighbours put the point, else,
            // on the frame, where the frame line does across it.
            ImagePoint ink, byFrame = placed[k];
            (r == 0 || r == R - 1 ? byFrame.y : byFrame.x) = static_cast<float>(across);
            if (ConfirmAt(k, placed[k], ink) || (onFrame && ConfirmAt(k, byFrame, ink))) {
                placed[k] = ink;
                lattice_.residual[k] = static_cast<float>(Distance(ink, expected));
                continue;
            }
            lattice_.status[k] = PointStatus::Doubtful;
        }
    }
    result_ = placed;
}

// A point set aside and placed by the transform and its neighbours counts as
// measured where that place is well held: measured neighbours on both sides
// along both its lines, each within half a pixel of the transform and
// 0.3 px in the mean square (pixels: a fit that good holds from 50 to
// 600 dpi). Points on the frame are placed by extrapolation along their
// kilometre line and stay doubtful.
void LatticeRefiner::TrustWellPlaced() {
    std::vector<size_t> trusted;
    std::vector<ImagePoint> place;
    for (size_t k = 0; k < count_; ++k) {
        if (lattice_.status[k] != PointStatus::Doubtful || !Listed(lattice_.ground[k])) continue;
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        if (r == 0 || r == R - 1 || c == 0 || c == C - 1) continue;
        double sum2 = 0.0, worst = 0.0, dx = 0.0, dy = 0.0;
        bool held = true;
        for (const auto& [dr, dc] : {std::pair{0, -1}, std::pair{0, 1}, std::pair{-1, 0}, std::pair{1, 0}}) {
            const size_t m = at(r + dr, c + dc);
            if (isCorner(m) || lattice_.status[m] != PointStatus::Measured || !Placed(result_[m])) {
                held = false;
                break;
            }
            const ImagePoint p = result_[m], q = expectedAt(m);
            const double e = Distance(p, q);
            sum2 += e * e;
            worst = std::max(worst, e);
            // Across a row from the row, across a column from the column.
            (dr == 0 ? dy : dx) += 0.5 * (dr == 0 ? p.y - q.y : p.x - q.x);
        }
        if (!held || worst > kWellPlacedMaxPixels || sum2 > 4.0 * kWellPlacedRmsPixels * kWellPlacedRmsPixels) continue;
        const ImagePoint q = expectedAt(k);
        trusted.push_back(k);
        place.push_back({static_cast<float>(q.x + dx), static_cast<float>(q.y + dy)});
    }
    for (size_t i = 0; i < trusted.size(); ++i) {
        const size_t k = trusted[i];
        result_[k] = place[i];
        lattice_.residual[k] = static_cast<float>(Distance(place[i], expectedAt(k)));
        lattice_.status[k] = PointStatus::Measured;
        inkLines_[k] = 0;
        index_.push_back(k);
    }
}

} // namespace velmora::lattice
