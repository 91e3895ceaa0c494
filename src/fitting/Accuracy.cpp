// Residuals of the global transforms (ground -> scan) and their ground size.
#include "fitting/Accuracy.h"

#include <algorithm>
#include <cmath>

namespace velmora {
namespace {

struct Fit {
    AccuracyModel model;
    TransformCoefficients t;

    Point2d Image(Point2d g) const {
        // The X*Y term counts only for the bilinear model, so an affine fit ignores term 3
        // whatever it holds.
        const double xy = model == AccuracyModel::Bilinear ? g.x * g.y : 0.0;
        return {t.term[0].x + t.term[1].x * g.x + t.term[2].x * g.y + t.term[3].x * xy,
                t.term[0].y + t.term[1].y * g.x + t.term[2].y * g.y + t.term[3].y * xy};
    }

    // An image offset at ground g back onto the ground through the inverse of
    // the transform's Jacobian there.
    Point2d GroundOffset(Point2d g, double dx, double dy) const {
        const bool bi = model == AccuracyModel::Bilinear;
        // a, b, c and d are the derivatives of image x and y by ground X and Y; for the bilinear
        // model they vary with position through term 3.
        const double a = t.term[1].x + (bi ? t.term[3].x * g.y : 0), b = t.term[2].x + (bi ? t.term[3].x * g.x : 0);
        const double c = t.term[1].y + (bi ? t.term[3].y * g.y : 0), d = t.term[2].y + (bi ? t.term[3].y * g.x : 0);
        const double det = a * d - b * c;
        // A zero determinant has no inverse, so the ground offset is given as zero instead of
        // dividing by zero.
        if (det == 0) return {0, 0};
        return {(d * dx - b * dy) / det, (-c * dx + a * dy) / det};
    }
};

// Points on one line fix no plane transform; rounding would let the
// solver return one anyway.
bool SpansThePlane(const std::vector<Point2d>& g) {
    double mx = 0, my = 0;
    for (const Point2d& p : g) mx += p.x, my += p.y;
    // Called only after the point-count check, so g holds at least three points and these
    // divisions are defined.
    mx /= static_cast<double>(g.size());
    my /= static_cast<double>(g.size());
    double sxx = 0, syy = 0, sxy = 0;
    for (const Point2d& p : g) {
        sxx += (p.x - mx) * (p.x - mx);
        syy += (p.y - my) * (p.y - my);
        sxy += (p.x - mx) * (p.y - my);
    }
    // Smallest against largest spread (eigenvalues of the 2 x 2 scatter).
    const double half = (sxx + syy) / 2, root = std::sqrt(std::max(0.0, half * half - (sxx * syy - sxy * sxy)));
    // For points along the X axis, syy = sxy = 0 and half = root = sxx / 2, so the smallest spread
    // is 0 and the test fails; a zero largest spread (all points equal) fails the first clause.
    return half + root > 0 && (half - root) > 1e-10 * (half + root);
}

// The ground coordinates are moved near the origin first: the fits then work
// on numbers of the sheet's size, not millions of metres. Points equal to
// `skip` (when given) are left out.
std::optional<Fit> FitModel(std::span<const AccuracyPoint> points, const AccuracyPoint* skip, AccuracyModel model,
                            Point2d origin) {
    std::vector<Point2d> ground;
    std::vector<Point2d> image;
    std::vector<Point2f> imagef;
    for (const AccuracyPoint& p : points) {
        // Matched by coordinates, not by address, so every copy of a duplicated point is left out
        // together.
        if (skip && p.ground.x == skip->ground.x && p.ground.y == skip->ground.y && p.image.x == skip->image.x &&
            p.image.y == skip->image.y)
            continue;
        ground.push_back({p.ground.x - origin.x, p.ground.y - origin.y});
        image.push_back(p.image);
        // The bilinear solver takes single-precision image positions, while the affine one takes
        // doubles.
        imagef.push_back({static_cast<float>(p.image.x), static_cast<float>(p.image.y)});
    }
    // Too few points or a one-line layout gives no fit, rather than one produced from rounding.
    if (static_cast<int>(ground.size()) < MinimumPoints(model) || !SpansThePlane(ground)) return std::nullopt;
    Fit fit{model, {}};
    const bool ok = model == AccuracyModel::Affine ? FitAffine(ground, image, fit.t)
                                                   : FitBilinear(ground, imagef, fit.t);
    if (!ok) return std::nullopt;
    for (const auto& term : fit.t.term)
        if (!std::isfinite(term.x) || !std::isfinite(term.y)) return std::nullopt;
    return fit;
}

Residual ResidualAt(const Fit& fit, const AccuracyPoint& p, Point2d origin) {
    const Point2d g{p.ground.x - origin.x, p.ground.y - origin.y};
    const Point2d predicted = fit.Image(g);
    Residual r;
    r.dxPx = predicted.x - p.image.x;
    r.dyPx = predicted.y - p.image.y;
    // The pixel residual goes through the local inverse Jacobian, giving east and north offsets in
    // metres.
    const Point2d m = fit.GroundOffset(g, r.dxPx, r.dyPx);
    r.dxM = m.x;
    r.dyM = m.y;
    return r;
}

} // namespace

double Residual::Px() const { return std::hypot(dxPx, dyPx); }
double Residual::M() const { return std::hypot(dxM, dyM); }

int MinimumPoints(AccuracyModel model) { return model == AccuracyModel::Affine ? 3 : 4; }

std::optional<AccuracyFigures> ComputeAccuracy(std::span<const AccuracyPoint> points, AccuracyModel model,
                                               double scaleDenominator, double toleranceMm) {
    return ComputeAccuracy(points, model, scaleDenominator, toleranceMm, points);
}

std::optional<AccuracyFigures> ComputeAccuracy(std::span<const AccuracyPoint> points, AccuracyModel model,
                                               double scaleDenominator, double toleranceMm,
                                               std::span<const AccuracyPoint> fitTo) {
    // The negated test rejects a zero, negative or NaN scale denominator, which every millimetre
    // figure divides by.
    if (points.empty() || fitTo.empty() || !(scaleDenominator > 0)) return std::nullopt;
    Point2d origin{0, 0};
    // The origin is the mean ground position of the fitted points; the full fit and every left-out
    // fit share it.
    for (const AccuracyPoint& p : fitTo) {
        origin.x += p.ground.x / static_cast<double>(fitTo.size());
        origin.y += p.ground.y / static_cast<double>(fitTo.size());
    }
    const std::optional<Fit> all = FitModel(fitTo, nullptr, model, origin);
    if (!all) return std::nullopt;

    AccuracyFigures f;
    f.model = model;
    f.scaleDenominator = scaleDenominator;
    f.toleranceMm = toleranceMm;
    f.pass = true;
    double sumPx = 0, sumM = 0, sumLeftOut = 0;
    int leftOutCount = 0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        PointAccuracy a;
        a.fitted = ResidualAt(*all, points[i], origin);
        // Metres on the ground become millimetres on the map: 0.5 m at 1:10000 gives 0.5 * 1000 /
        // 10000 = 0.05 mm.
        a.mm = a.fitted.M() * 1000.0 / scaleDenominator;
        a.overTolerance = a.mm > toleranceMm;
        // Refits without this point. A point not in fitTo removes nothing and gets its fitted
        // residual again; when too few points remain, leftOut stays empty.
        if (const std::optional<Fit> rest = FitModel(fitTo, &points[i], model, origin)) {
            a.leftOut = ResidualAt(*rest, points[i], origin);
            sumLeftOut += a.leftOut->Px() * a.leftOut->Px();
            f.leftOutMaxPx = std::max(f.leftOutMaxPx, a.leftOut->Px());
            ++leftOutCount;
        }
        sumPx += a.fitted.Px() * a.fitted.Px();
        sumM += a.fitted.M() * a.fitted.M();
        f.maxPx = std::max(f.maxPx, a.fitted.Px());
        f.maxM = std::max(f.maxM, a.fitted.M());
        // pass starts true and stays true only while no point exceeds the tolerance.
        f.pass = f.pass && !a.overTolerance;
        f.points.push_back(a);
    }
    // The fitted RMS averages over all points; the left-out RMS averages only over the points that
    // got a left-out residual.
    const double n = static_cast<double>(points.size());
    f.rmsPx = std::sqrt(sumPx / n);
    f.rmsM = std::sqrt(sumM / n);
    f.rmsMm = f.rmsM * 1000.0 / scaleDenominator;
    f.maxMm = f.maxM * 1000.0 / scaleDenominator;
    if (leftOutCount) f.leftOutRmsPx = std::sqrt(sumLeftOut / leftOutCount);
    return f;
}

} // namespace velmora
