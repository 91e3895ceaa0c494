// The grid points on sub-pixel line centres, checked against one smooth
// transform through all of them.
#include "extract/LatticeRefiner.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace lattice {

void LatticeRefiner::Run() {
    lattice_.status.assign(count_, PointStatus::None);
    lattice_.residual.assign(count_, 0.0f);
    lattice_.misplaced = lattice_.measured = 0;
    if (count_ < 4 || lattice_.image.size() < count_ || predicted_.size() < count_ || lines_.hSlope.size() < count_ ||
        lines_.hGuessed.size() < count_ || lines_.vGuessed.size() < count_)
        return;
    Prepare();
    inkLines_.assign(count_, kRowInk | kColumnInk);
    StartFromDetector();
    StartBordersOnFrame();
    MeasurePoints();
    MeasureFromPrediction();
    for (int i = 0; i < 4; ++i) corners_[i] = cornerImage_[i];
    if (FitTransform()) {
        RemeasureOutliers();
        RecoverPredicted();
        MeasureNearFrame();
        JudgePoints();
        PlaceHidden();
        TrustWellPlaced();
        TrustLocallyHeld();
        SteadyCoarsePoints();
        // Points whose lines were not found stand where the measured ones put them.
        for (size_t k = 0; k < count_; ++k)
            if (lattice_.status[k] == PointStatus::Predicted && Placed(result_[k])) result_[k] = expectedAt(k);
        JudgeCorners();
    }
    CountMisplaced();
    Store();
}

// The scale of the scan and the sizes that follow from it.
void LatticeRefiner::Prepare() {
    // Without ground positions every point with a place is measured, and nothing is checked.
    haveGround_ = lattice_.ground.size() >= count_;
    const size_t index[4] = {0, static_cast<size_t>(C - 1), count_ - 1, count_ - static_cast<size_t>(C)};
    std::copy(index, index + 4, cornerIndex_);
    if (haveGround_)
        for (int i = 0; i < 4; ++i)
            cornerGround_[i] = {lattice_.ground[cornerIndex_[i]].X, lattice_.ground[cornerIndex_[i]].Y};
    pxPerMm_ = haveGround_ ? ScanPixelsPerMapMm(cornerImage_, cornerGround_, scaleDenominator_) : 0.0;
    if (!(pxPerMm_ > 0)) pxPerMm_ = 300.0 / 25.4;
    halfWidth_ = std::clamp(static_cast<int>(std::lround(0.25 * pxPerMm_)), 3, 12);
    skipHalf_ = 2.0 * halfWidth_ + 3.0;
    tolerance_ = std::max(1.0, kPointToleranceMm * pxPerMm_);
    // Two strokes of about 0.12 mm blur into one nearer than this.
    hiddenGap_ = std::max(4.0, 0.25 * pxPerMm_);
}

// Where each point stands before the grey values are read: the line
// detector's intersection, else the corners' prediction.
void LatticeRefiner::StartFromDetector() {
    initial_.assign(count_, ImagePoint{});
    hasLines_.assign(count_, 0);
    found_.assign(count_, 0);
    const double farPixels = kMisplacedToleranceMm * pxPerMm_;
    for (size_t k = 0; k < count_; ++k) {
        initial_[k] = predicted_[k];
        if (lines_.hSlope[k] != NotFoundValue && lines_.vSlope[k] != NotFoundValue) {
            const ImagePoint p =
                IntersectLines(lines_.hSlope[k], lines_.hIntercept[k], lines_.vSlope[k], lines_.vIntercept[k]);
            // A line found far from where the corners put it is another line
            // (the frame's bar beside a coarse scan's thin line, a road): the
            // point is measured from the transform of the others instead.
            const bool far = Placed(predicted_[k]) && Distance(p, predicted_[k]) > farPixels;
            if (std::isfinite(p.x) && std::isfinite(p.y) && !far) {
                initial_[k] = p;
                hasLines_[k] = 1;
                found_[k] = !lines_.hGuessed[k] && !lines_.vGuessed[k];
            }
        }
    }
    for (int i = 0; i < 4; ++i) initial_[cornerIndex_[i]] = cornerImage_[i];
}

// The window of a line around point (r, c): half way to the listed
// neighbours along it, the crossing lines left out.
RefineWindow LatticeRefiner::Window(bool row, int r, int c, ImagePoint centre, bool withNear) const {
    RefineWindow w;
    w.halfWidth = halfWidth_;
    w.meanOf = meanOf_;
    const double here = row ? centre.x : centre.y;
    const int n = row ? C : R;
    const int self = row ? c : r;
    auto on = [&](int i) { return row ? at(r, i) : at(i, c); };
    auto coord = [&](int i) { return static_cast<double>(row ? initial_[on(i)].x : initial_[on(i)].y); };
    double previous = here, next = here;
    bool hasPrevious = false, hasNext = false;
    for (int i = self - 1; i >= 0 && !hasPrevious; --i)
        if (listed(on(i), withNear)) {
            previous = coord(i);
            hasPrevious = true;
        }
    for (int i = self + 1; i < n && !hasNext; ++i)
        if (listed(on(i), withNear)) {
            next = coord(i);
            hasNext = true;
        }
    // The listed point beyond the neighbour on one side, if any.
    auto beyond = [&](int from, int step, double& out) {
        for (int i = from + step; i >= 0 && i < n; i += step)
            if (listed(on(i), withNear)) {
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
        while (!listed(on(firstIndex), withNear)) firstIndex += step;
        double second = 0.0;
        const double reach =
            beyond(firstIndex, step, second) ? first + 0.5 * (second - first) : here + 0.6 * (first - here);
        (hasNext ? hi : lo) = reach;
        if (std::fabs(reach - here) > std::fabs(first - here)) w.skip.push_back({first - skipHalf_, first + skipHalf_});
    }
    w.from = lo;
    w.to = hi;
    w.skip.push_back({here - skipHalf_, here + skipHalf_});
    return w;
}

// Both lines through (r, c) centred on the ink, intersected. Where only
// one of them could be, `half` gets the refined one with the other as given.
bool LatticeRefiner::Measure(int r, int c, GreyLine h, GreyLine v, ImagePoint centre, ImagePoint& out, int reach,
                             ImagePoint* half, int capRow, int capColumn) const {
    RefineWindow along = Window(true, r, c, centre), across = Window(false, r, c, centre);
    along.halfWidth = std::min(along.halfWidth * reach, capRow);
    across.halfWidth = std::min(across.halfWidth * reach, capColumn);
    if (along.halfWidth < 2 || across.halfWidth < 2) return false;
    const bool hOk = RefineLineOnGrey(grey_, along, h);
    if (!hOk && !half) return false;
    const bool vOk = RefineLineOnGrey(grey_, across, v);
    const ImagePoint p = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
    const bool finite = std::isfinite(p.x) && std::isfinite(p.y);
    if (half && hOk != vOk && finite) *half = p;
    if (!hOk || !vOk || !finite) return false;
    out = p;
    return true;
}

// The lines through point (r, c). A border point lies on the frame line
// between two found corners: the detector's line there may be the outer
// bar, a label or the first kilometre line inside.
void LatticeRefiner::PointLines(int r, int c, GreyLine& h, GreyLine& v) const {
    const size_t k = at(r, c);
    h = {true, lines_.hSlope[k], lines_.hIntercept[k]};
    v = {false, lines_.vSlope[k], lines_.vIntercept[k]};
    FrameLines(r, c, h, v);
}

// A border point's line along the frame is the frame line between its corners.
void LatticeRefiner::FrameLines(int r, int c, GreyLine& h, GreyLine& v) const {
    auto through = [](bool horizontal, ImagePoint a, ImagePoint b, GreyLine& line) {
        const double along = horizontal ? b.x - a.x : b.y - a.y;
        if (!Placed(a) || !Placed(b) || std::fabs(along) < 1.0) return;
        line.slope = horizontal ? (b.y - a.y) / along : (b.x - a.x) / along;
        line.intercept = horizontal ? a.y - line.slope * a.x : a.x - line.slope * a.y;
    };
    if (r == 0) through(true, cornerImage_[0], cornerImage_[1], h);
    if (r == R - 1) through(true, cornerImage_[3], cornerImage_[2], h);
    if (c == 0) through(false, cornerImage_[0], cornerImage_[3], v);
    if (c == C - 1) through(false, cornerImage_[1], cornerImage_[2], v);
}

// Border points start on the frame where that is nearer the corners'
// prediction, so that their neighbours' windows do too.
void LatticeRefiner::StartBordersOnFrame() {
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const size_t k = at(r, c);
            if (isCorner(k) || !hasLines_[k] || (r != 0 && r != R - 1 && c != 0 && c != C - 1)) continue;
            GreyLine h, v;
            PointLines(r, c, h, v);
            const ImagePoint p = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
            if (Placed(p) && Placed(predicted_[k]) && Distance(p, predicted_[k]) < Distance(initial_[k], predicted_[k]))
                initial_[k] = p;
        }
}

// Every listed point centred on the grey values where its lines were found.
void LatticeRefiner::MeasurePoints() {
    result_.assign(count_, ImagePoint{-1.0f, -1.0f});
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const size_t k = at(r, c);
            if (isCorner(k) || !listed(k)) continue;
            // A border point whose frame line runs into the ink of the
            // kilometre line beside it is placed once the transform holds.
            const double besideGap = haveGround_ ? ParallelGap(k, false) : 1e9;
            if (besideGap < hiddenGap_) {
                hidden_.push_back(k);
                continue;
            }
            if (!hasLines_[k]) {
                // Not measured, still listed: it stays where the sheet puts it.
                lattice_.status[k] = PointStatus::Predicted;
                if (haveGround_) result_[k] = initial_[k];
                continue;
            }
            GreyLine h, v;
            PointLines(r, c, h, v);
            ImagePoint p, half{-1.0f, -1.0f};
            // Where the detector did not find a line the expected one stood in:
            // the ink near it, searched twice as far across, may still show it.
            // Nor is a frame line sought out to that kilometre line's stroke.
            const int cap = HalfGap(besideGap);
            const int capRow = r == 0 || r == R - 1 ? cap : 1 << 20, capColumn = c == 0 || c == C - 1 ? cap : 1 << 20;
            const bool centred =
                Measure(r, c, h, v, initial_[k], p, found_[k] ? 1 : 2, &half, capRow, capColumn);
            if (!found_[k] && !centred) {
                lattice_.status[k] = PointStatus::Predicted;
                result_[k] = initial_[k];
                continue;
            }
            // One line centred (a border point's frame line, say) still beats
            // none, where it moves the point no further than a stroke's reach.
            const bool nearby = Placed(half) && Distance(half, initial_[k]) <= 2.0 * halfWidth_ + 2.0;
            result_[k] = centred ? p : nearby ? half : initial_[k];
            lattice_.status[k] = PointStatus::Measured;
            index_.push_back(k);
            refined_.push_back(centred ? 1 : 0);
        }
}

// The two kilometre lines through (r, c) as the corners predict them: each
// through the first and last listed point of its row or column.
bool LatticeRefiner::PredictedLines(int r, int c, GreyLine& h, GreyLine& v) const {
    auto ends = [&](bool row, ImagePoint& a, ImagePoint& b) {
        const int n = row ? C : R;
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i) {
            const size_t m = row ? at(r, i) : at(i, c);
            if (!listed(m) || !Placed(predicted_[m])) continue;
            if (first < 0) first = i;
            last = i;
        }
        if (first < 0 || last - first < 1) return false;
        a = predicted_[row ? at(r, first) : at(first, c)];
        b = predicted_[row ? at(r, last) : at(last, c)];
        return true;
    };
    ImagePoint a, b, u, w;
    if (!ends(true, a, b) || !ends(false, u, w) || std::fabs(b.x - a.x) < 1.0 || std::fabs(w.y - u.y) < 1.0)
        return false;
    h = {true, (b.y - a.y) / static_cast<double>(b.x - a.x), 0.0};
    h.intercept = a.y - h.slope * a.x;
    v = {false, (w.x - u.x) / static_cast<double>(w.y - u.y), 0.0};
    v.intercept = u.x - v.slope * u.y;
    FrameLines(r, c, h, v);
    return true;
}

// Where the line detector found too few lines to fit a transform through
// (a coarse JPEG's hairlines under fills), each point is looked for on the
// grey values where the corners put it, which on such a sheet is within a
// pixel or two; a hairline too faint for one sample is centred on the mean
// of five along it, the search then kept to a stroke's reach.
void LatticeRefiner::MeasureFromPrediction() {
    if (!haveGround_) return;
    size_t listedCount = 0;
    for (size_t k = 0; k < count_; ++k) listedCount += !isCorner(k) && listed(k);
    if (2 * index_.size() >= listedCount) return;
    const bool coarse = pxPerMm_ < kCoarsePxPerMm;
    const double agree = std::max(2.0, 0.5 * pxPerMm_);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const size_t k = at(r, c);
            if (isCorner(k) || lattice_.status[k] != PointStatus::Predicted || !Placed(predicted_[k])) continue;
            GreyLine h, v;
            if (!PredictedLines(r, c, h, v)) continue;
            ImagePoint p;
            bool found = Measure(r, c, h, v, predicted_[k], p, 2);
            if (!found && coarse) {
                meanOf_ = 5;
                found = Measure(r, c, h, v, predicted_[k], p, 1);
                meanOf_ = 1;
            }
            if (!found || Distance(p, predicted_[k]) > agree) continue;
            result_[k] = p;
            lattice_.status[k] = PointStatus::Measured;
            index_.push_back(k);
            refined_.push_back(1);
        }
}

// One smooth transform through the measured points; the worst point
// leaves the fit while it stands out.
bool LatticeRefiner::FitTransform() {
    // Points whose ink was not found where the detector put their lines start
    // outside the fit, while enough others remain.
    size_t centredCount = 0;
    for (char c : refined_) centredCount += c ? 1 : 0;
    use_ = centredCount >= 10 ? refined_ : std::vector<char>(index_.size(), 1);
    bool fitted = haveGround_ && transform_.Fit(lattice_.ground, result_, index_, use_);
    const size_t keepAtLeast = std::max<size_t>(10, std::min(centredCount, index_.size()) / 2);
    while (fitted) {
        size_t worst = index_.size(), used = 0;
        double worstDistance = 0.0;
        for (size_t i = 0; i < index_.size(); ++i) {
            if (!use_[i]) continue;
            ++used;
            const double d = Distance(result_[index_[i]], expectedAt(index_[i]));
            if (d > worstDistance) {
                worstDistance = d;
                worst = i;
            }
        }
        if (worstDistance <= 0.5 * tolerance_ || used <= keepAtLeast) break;
        use_[worst] = 0;
        fitted = transform_.Fit(lattice_.ground, result_, index_, use_);
    }
    return fitted;
}

// Both lines through point k measured again, starting where the transform
// puts them; false when the ink is not found there.
bool LatticeRefiner::Remeasure(size_t k, ImagePoint& again, int reach) const {
    GreyLine h, v;
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    // The prediction may miss by a few pixels: search twice as far across,
    // but an inside line's search not out to the frame's stroke.
    const bool inside = r > 0 && r < R - 1 && c > 0 && c < C - 1;
    const int capRow = inside ? HalfGap(FrameGap(k, true)) : 1 << 20;
    const int capColumn = inside ? HalfGap(FrameGap(k, false)) : 1 << 20;
    return TransformLines(k, h, v) && Measure(r, c, h, v, expectedAt(k), again, reach, nullptr, capRow, capColumn);
}

// The two kilometre lines through point k where the transform puts them.
bool LatticeRefiner::TransformLines(size_t k, GreyLine& h, GreyLine& v) const {
    const GroundPoint& g = lattice_.ground[k];
    const ImagePoint expected = transform_.Map(g.X, g.Y);
    const double step = 0.01 * transform_.S + 1.0;
    const ImagePoint e0 = transform_.Map(g.X - step, g.Y), e1 = transform_.Map(g.X + step, g.Y);
    const ImagePoint n0 = transform_.Map(g.X, g.Y + step), n1 = transform_.Map(g.X, g.Y - step);
    h = {true, 0.0, 0.0};
    v = {false, 0.0, 0.0};
    h.slope = (e1.y - e0.y) / static_cast<double>(e1.x - e0.x);
    h.intercept = expected.y - h.slope * expected.x;
    v.slope = (n1.x - n0.x) / static_cast<double>(n1.y - n0.y);
    v.intercept = expected.x - v.slope * expected.y;
    return std::isfinite(h.slope) && std::isfinite(v.slope) && std::isfinite(h.intercept) &&
           std::isfinite(v.intercept);
}

// Points the transform does not carry: measured again from where it puts them.
void LatticeRefiner::RemeasureOutliers() {
    bool moved = false;
    for (size_t i = 0; i < index_.size(); ++i) {
        const size_t k = index_[i];
        const double d = Distance(result_[k], expectedAt(k));
        ImagePoint again;
        if (d > 0.5 * tolerance_ && Remeasure(k, again) && Distance(again, expectedAt(k)) < d) {
            result_[k] = again;
            moved = true;
        }
    }
    if (!moved) return;
    for (size_t i = 0; i < index_.size(); ++i) use_[i] = Distance(result_[index_[i]], expectedAt(index_[i])) <= tolerance_;
    SmoothTransform again;
    if (again.Fit(lattice_.ground, result_, index_, use_)) transform_ = again;
}

// Points whose lines neither the detector nor the ink near the expected
// lines showed: measured once more from where the transform puts them,
// which is nearer.
void LatticeRefiner::RecoverPredicted() {
    // Under about 100 dpi a hairline may stand a grey level or two above a
    // JPEG's noise in one sample: its centre is then taken on the mean of
    // five along it, the search kept to a stroke's reach of the transform's
    // place, where contours running beside it are not met. Only here, so
    // that such a centre never moves the transform.
    const bool coarse = pxPerMm_ < kCoarsePxPerMm;
    for (size_t k = 0; k < count_; ++k) {
        if (lattice_.status[k] != PointStatus::Predicted || isCorner(k) || !Placed(result_[k])) continue;
        // A point on the frame, where the transform is held least, has the
        // slack the judging gives it.
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        const bool border = r == 0 || r == R - 1 || c == 0 || c == C - 1;
        const double within = (border ? kTransformSlack : 1.0) * tolerance_;
        ImagePoint again;
        bool found = Remeasure(k, again) && Distance(again, expectedAt(k)) <= within;
        if (!found && coarse) {
            meanOf_ = 5;
            found = Remeasure(k, again, 1) && Distance(again, expectedAt(k)) <= within;
            meanOf_ = 1;
        }
        // Both lines' ink may still show within a stroke's reach of that
        // place, or of the frame line through the side's other points.
        double across = 0.0;
        ImagePoint byFrame = expectedAt(k);
        if (!found && FrameAcross(k, across)) (r == 0 || r == R - 1 ? byFrame.y : byFrame.x) = static_cast<float>(across);
        if (!found) found = ConfirmAt(k, expectedAt(k), again) || ConfirmAt(k, byFrame, again);
        if (found) {
            result_[k] = again;
            lattice_.status[k] = PointStatus::Measured;
            index_.push_back(k);
        }
    }
}

// A corner off the grid's transform (its frame line swept away, say) is
// measured again on the frame lines where the grid puts them. It is kept
// only where the four then fit the sheet's shape better.
void LatticeRefiner::JudgeCorners() {
    auto shapeOff = [&](const ImagePoint four[4], int i) {
        CornerCheck check;
        return CheckSheetCorners(four, cornerGround_, scaleDenominator_, check) ? check.offMm[i] : 1e9;
    };
    for (int i = 0; i < 4; ++i) {
        const size_t k = cornerIndex_[i];
        double d = Distance(corners_[i], expectedAt(k));
        ImagePoint again;
        if (d > tolerance_ && Remeasure(k, again)) {
            ImagePoint moved[4] = {corners_[0], corners_[1], corners_[2], corners_[3]};
            moved[i] = again;
            const double before = shapeOff(corners_, i), after = shapeOff(moved, i);
            if (after < before && after <= kCornerToleranceMm) {
                corners_[i] = again;
                d = Distance(again, expectedAt(k));
            }
        }
        lattice_.residual[k] = static_cast<float>(d);
        lattice_.status[k] = d > tolerance_ && shapeOff(corners_, i) > 0.5 * kCornerToleranceMm ? PointStatus::Doubtful
                                                                                             : PointStatus::Measured;
    }
}

// Under about 110 dpi a hairline's centre scatters by a few tenths of a pixel
// (JPEG noise, fills, a stroke narrower than a pixel), as much as the transform
// through all the points misses the paper: a measured point is placed midway
// between its own centre and the transform's place. On the sweep this took
// a 75-dpi sheet from 0.34 to 0.19 px RMS and a 50-dpi one from 0.32 to 0.23.
void LatticeRefiner::SteadyCoarsePoints() {
    if (pxPerMm_ >= kCoarsePxPerMm) return;
    for (size_t k : index_) {
        if (isCorner(k) || lattice_.status[k] != PointStatus::Measured || !Placed(result_[k])) continue;
        const ImagePoint q = expectedAt(k);
        result_[k] = {0.5f * (result_[k].x + q.x), 0.5f * (result_[k].y + q.y)};
    }
}

// How many measured points lie far from where the sheet number puts them.
void LatticeRefiner::CountMisplaced() {
    const double misplacedPixels = kMisplacedToleranceMm * pxPerMm_;
    for (size_t k : index_) {
        ++lattice_.measured;
        if (Placed(predicted_[k]) && Distance(result_[k], predicted_[k]) > misplacedPixels) ++lattice_.misplaced;
    }
}

void LatticeRefiner::Store() {
    for (size_t k = 0; k < count_; ++k)
        if (!isCorner(k)) lattice_.image[k] = result_[k];
    // A point by the frame that nothing placed (no transform held) stays
    // where the corners put it, doubtful.
    for (size_t k = 0; k < count_; ++k)
        if (haveGround_ && !isCorner(k) && lattice_.status[k] == PointStatus::None && Listed(lattice_.ground[k]) &&
            Placed(predicted_[k])) {
            lattice_.image[k] = predicted_[k];
            lattice_.status[k] = PointStatus::Doubtful;
        }
    for (int i = 0; i < 4; ++i) lattice_.image[cornerIndex_[i]] = corners_[i];
}

} // namespace lattice

void RefineAndCheckLattice(const MeasuredScan& scan, GridLattice& lattice, const LineArrays& lines,
                           const std::vector<ImagePoint>& predicted, const ImagePoint cornerImage[4],
                           double scaleDenominator) {
    lattice::LatticeRefiner(scan, lattice, lines, predicted, cornerImage, scaleDenominator).Run();
}

} // namespace velmora
