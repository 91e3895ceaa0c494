// Points set aside or left unmeasured, judged by how well the measured points
// around them hold their place: a flag says a point is likely more than a
// pixel off, not that its own ink was set aside.
#include "extract/LatticeRefiner.h"

namespace velmora::lattice {

namespace {

// Measured points a line is fitted through on either side of a point inside,
// and inwards from a point on the frame: near enough that the paper's warp
// leaves the line straight, enough that the fit has a scatter of its own.
constexpr int kInsideReach = 3, kFrameReach = 4;
// The scatter of line centres where no line shows its own (a few points per
// line), and the least taken: JPEG noise and fills leave a few hundredths.
constexpr double kDefaultScatter = 0.2, kLeastScatter = 0.05;
// A place is held where the place given and the one the local lines give
// agree so well that, with twice the latter's standard error, they stay
// within the pixel the extraction is held to.
constexpr double kHeldSigmas = 2.0, kHeldPixels = 1.0;

} // namespace

// Pixels the centres of lines measured on the ink scatter about straight or
// bowed fits through them: every inside row and column, second order through
// five points or more, else straight through three or four.
double LatticeRefiner::LineScatter() const {
    double squares = 0.0;
    int freedom = 0;
    for (const bool row : {true, false}) {
        const int lines = row ? R : C, along = row ? C : R;
        for (int a = 1; a < lines - 1; ++a) {
            std::vector<double> t, v;
            for (int b = 1; b < along - 1; ++b) {
                const size_t m = row ? at(a, b) : at(b, a);
                if (lattice_.status[m] != PointStatus::Measured || !(inkLines_[m] & (row ? kRowInk : kColumnInk)) ||
                    !Placed(result_[m]))
                    continue;
                t.push_back(row ? result_[m].x : result_[m].y);
                v.push_back(row ? result_[m].y : result_[m].x);
            }
            const int terms = t.size() >= 5 ? 3 : 2;
            LocalFit fit;
            if (t.size() < 3 || !FitLocal(t.data(), v.data(), t.size(), terms, fit)) continue;
            squares += fit.rms * fit.rms * (fit.count - terms);
            freedom += fit.count - terms;
        }
    }
    return freedom > 0 ? std::max(kLeastScatter, std::sqrt(squares / freedom)) : kDefaultScatter;
}

// The row (`row`) or column through point (r, c), straight through the
// measured points nearest it whose line there was centred on the ink: on
// either side of an inside point, its ends on the frame among them; inwards
// from a point on the frame, the other frame points left out. False where
// fewer than three hold it.
bool LatticeRefiner::LineThrough(bool row, int r, int c, LocalFit& fit) const {
    const int n = row ? C : R, self = row ? c : r;
    const bool fromFrame = self == 0 || self == n - 1;
    const int reach = fromFrame ? kFrameReach : kInsideReach;
    // An inside point's line ends on the frame: where it is measured there it counts.
    const int first = fromFrame ? 1 : 0, last = fromFrame ? n - 2 : n - 1;
    std::vector<double> t, v;
    for (int i = std::max(first, self - reach); i <= std::min(last, self + reach); ++i) {
        const size_t m = row ? at(r, i) : at(i, c);
        if (i == self || isCorner(m) || lattice_.status[m] != PointStatus::Measured ||
            !(inkLines_[m] & (row ? kRowInk : kColumnInk)) || !Placed(result_[m]))
            continue;
        t.push_back(row ? result_[m].x : result_[m].y);
        v.push_back(row ? result_[m].y : result_[m].x);
    }
    return t.size() >= 3 && FitLocal(t.data(), v.data(), t.size(), 2, fit);
}

// The row (`row`) or column of inside point k where it runs beside the frame,
// nearer than a stroke can be told from the frame's: the frame line through
// the side's measured points, moved by the transform's gap between the two
// (a pixel or two, which the transform's misfit leaves as it is), with the
// frame fit's standard error. False for a line that shows on its own.
bool LatticeRefiner::BesideFrame(size_t k, bool row, double& across, double& sigma) const {
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    const int n = row ? R : C, self = row ? r : c;
    if ((self != 1 && self != n - 2) || FrameGap(k, row) >= hiddenGap_) return false;
    const int edge = self == 1 ? 0 : n - 1;
    const size_t f = row ? at(edge, c) : at(r, edge);
    double frame = 0.0;
    if (isCorner(f) || !Listed(lattice_.ground[f]) || !FrameAcross(f, frame, &sigma)) return false;
    const ImagePoint a = expectedAt(k), b = expectedAt(f);
    across = frame + (row ? a.y - b.y : a.x - b.x);
    return std::isfinite(across);
}

// Where the measured points around point k put it, and the standard error of
// that place (pixels): an inside point where the local fits of its row and
// column cross; a point on the frame where its kilometre line, fitted inwards
// and extrapolated, meets the frame line through the side's other points.
bool LatticeRefiner::HeldPlace(size_t k, ImagePoint& place, double& sigma) const {
    const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
    const bool rowSide = r == 0 || r == R - 1, columnSide = c == 0 || c == C - 1;
    if (rowSide && columnSide) return false;
    LocalFit h, v;
    const bool hHeld = !rowSide && LineThrough(true, r, c, h), vHeld = !columnSide && LineThrough(false, r, c, v);
    auto se = [&](const LocalFit& fit, double t) { return fit.StandardError(t, std::max(fit.rms, lineScatter_)); };
    double x = result_[k].x, y = result_[k].y;
    if (!rowSide && !columnSide) {
        // One line may run in the frame's ink, placed by the transform: the
        // frame line there, measured, holds it.
        double hBeside = 0.0, vBeside = 0.0, hSigma = 0.0, vSigma = 0.0;
        const bool hFrame = !hHeld && vHeld && BesideFrame(k, true, hBeside, hSigma);
        const bool vFrame = !vHeld && hHeld && BesideFrame(k, false, vBeside, vSigma);
        if (!(hHeld || hFrame) || !(vHeld || vFrame)) return false;
        for (int i = 0; i < 5; ++i) {
            y = hFrame ? hBeside : h.At(x);
            x = vFrame ? vBeside : v.At(y);
        }
        sigma = std::hypot(hFrame ? hSigma : se(h, x), vFrame ? vSigma : se(v, y));
    } else {
        double across = 0.0, frameSigma = 0.0;
        if (!(rowSide ? vHeld : hHeld) || !FrameAcross(k, across, &frameSigma)) return false;
        (rowSide ? y : x) = across;
        (rowSide ? x : y) = rowSide ? v.At(y) : h.At(x);
        sigma = std::hypot(rowSide ? se(v, y) : se(h, x), frameSigma);
    }
    place = {static_cast<float>(x), static_cast<float>(y)};
    return Placed(place) && std::isfinite(sigma);
}

// A point set aside (doubtful) whose place the measured points around it hold
// within the pixel: that place, its standard error doubled, lies within a
// pixel of where the point stands, so the point counts as measured there.
// A point whose lines were not found (predicted) counts only where its ink
// shows within a stroke's reach of that place: a line broken at the point
// leaves it predicted. The others keep their doubt. Decided for all before
// any changes, so that no point holds another so placed.
void LatticeRefiner::TrustLocallyHeld() {
    lineScatter_ = LineScatter();
    std::vector<std::pair<size_t, ImagePoint>> held;
    for (size_t k = 0; k < count_; ++k) {
        const PointStatus s = lattice_.status[k];
        if ((s != PointStatus::Doubtful && s != PointStatus::Predicted) || isCorner(k) || !Listed(lattice_.ground[k]) ||
            !Placed(result_[k]))
            continue;
        ImagePoint place, ink;
        double sigma = 0.0;
        if (!HeldPlace(k, place, sigma)) continue;
        if (s == PointStatus::Predicted) {
            // A coarse scan's hairline may show only on the mean of a few samples.
            bool found = ConfirmAt(k, place, ink);
            if (!found && pxPerMm_ < kCoarsePxPerMm) {
                meanOf_ = 5;
                found = ConfirmAt(k, place, ink);
                meanOf_ = 1;
            }
            if (found && Distance(ink, place) + kHeldSigmas * sigma <= kHeldPixels) held.push_back({k, ink});
        } else if (Distance(result_[k], place) + kHeldSigmas * sigma <= kHeldPixels) {
            held.push_back({k, result_[k]});
        }
    }
    for (const auto& [k, p] : held) {
        result_[k] = p;
        lattice_.residual[k] = static_cast<float>(Distance(p, expectedAt(k)));
        // A point found on its ink again keeps both lines as measured.
        inkLines_[k] = lattice_.status[k] == PointStatus::Predicted ? (kRowInk | kColumnInk) : 0;
        lattice_.status[k] = PointStatus::Measured;
        index_.push_back(k);
    }
}

} // namespace velmora::lattice
