/*
 * Judges control points against a rectification method. JudgedPoints chooses the points in table
 * order and numbers them. Assess fits the chosen model through those points with ComputeAccuracy
 * and derives the pixel sigmas. ResidualPx then looks a point up by number in the result. The
 * vectors points, pointNumbers and figures.points are filled in parallel, so every lookup pairs
 * them by index. AccuracyPoints builds a separate, wider list for the command line.
 */
#include "workflow/Assessment.h"

#include "fitting/LeastSquares.h"

#include <algorithm>

namespace velmora {
namespace {

constexpr const char* kWrongControlPointsText = "选择控制点错!";
constexpr const char* kChooseMethodText = "请选择纠正方法";

// Negative coordinates mark an unset position, so a point is used only when its ground and image
// coordinates are all non-negative.
bool Set(const GroundPoint& g, const ImagePoint& i) { return g.X >= 0 && g.Y >= 0 && i.x >= 0 && i.y >= 0; }

void JudgedPoints(const ControlPointSet& p, Assessment& a) {
    auto add = [&](const char* kind, int index, int number, double X, double Y, float x, float y) {
        a.points.push_back({kind, index, {X, Y}, {x, y}});
        a.pointNumbers.push_back(number);
    };
    // Without a lattice only the corners are judged, and each corner number doubles as its point
    // number.
    if (!p.HasLattice()) {
        for (int c = 0; c < 4; ++c)
            if (Set({p.cornerGround[c].X, p.cornerGround[c].Y}, p.cornerImage[c]))
                add("corner", c, c, p.cornerGround[c].X, p.cornerGround[c].Y, p.cornerImage[c].x, p.cornerImage[c].y);
        return;
    }
    for (int k = 0; k < p.LatticeSize(); ++k)
        if (p.IsLatticePointListed(k))
            add("grid", k, k, p.gridGround[k].X, p.gridGround[k].Y, p.gridImage[k].x, p.gridImage[k].y);
    // Free points are numbered after the whole lattice: with a 5 x 4 lattice (LatticeSize 20),
    // free point 0 gets number 20. The count is capped at freeImage's size so that list is not
    // read past its end.
    const int free = std::min(p.FreeCount(), static_cast<int>(p.freeImage.size()));
    for (int k = 0; k < free; ++k)
        if (Set(p.freeGround[k], p.freeImage[k]))
            add("free", k, p.LatticeSize() + k, p.freeGround[k].X, p.freeGround[k].Y, p.freeImage[k].x,
                p.freeImage[k].y);
}

// All four corners go in whether set or not; this list is the reference the affine fit is given.
std::vector<AccuracyPoint> Corners(const ControlPointSet& p) {
    std::vector<AccuracyPoint> out;
    for (int c = 0; c < 4; ++c)
        out.push_back({"corner", c, {p.cornerGround[c].X, p.cornerGround[c].Y}, {p.cornerImage[c].x, p.cornerImage[c].y}});
    return out;
}

} // namespace

std::optional<Point2d> Assessment::ResidualPx(int pointNumber) const {
    if (!ok) return std::nullopt;
    // Index i pairs a point number with its figures; the bound on both sizes keeps the walk inside
    // the shorter vector.
    for (size_t i = 0; i < pointNumbers.size() && i < figures.points.size(); ++i)
        if (pointNumbers[i] == pointNumber) return Point2d{figures.points[i].fitted.dxPx, figures.points[i].fitted.dyPx};
    return std::nullopt;
}

Assessment Assess(const ControlPointSet& p, RectificationMethod method, double scaleDenominator, double toleranceMm) {
    Assessment a;
    // Projective is refused with NoMethod; every other method except Affine is judged with the
    // bilinear model.
    if (method == RectificationMethod::Projective) {
        a.diagnostics.Add(DiagnosticCode::NoMethod, Severity::Error, kChooseMethodText);
        return a;
    }
    JudgedPoints(p, a);
    a.model = method == RectificationMethod::Affine ? AccuracyModel::Affine : AccuracyModel::Bilinear;
    // Without a scale the pixel residuals still hold; the millimetres then mean nothing.
    const double scale = scaleDenominator > 0 ? scaleDenominator : 1.0;
    const std::vector<AccuracyPoint> corners = Corners(p);
    // Only the affine fit receives the corners; the bilinear fit runs through the judged points
    // alone.
    const auto figures = method == RectificationMethod::Affine
                             ? ComputeAccuracy(a.points, a.model, scale, toleranceMm, corners)
                             : ComputeAccuracy(a.points, a.model, scale, toleranceMm);
    // A failed fit adds two messages and leaves ok false, so ResidualPx returns nothing for any
    // point.
    if (!figures) {
        a.diagnostics.Add(DiagnosticCode::FitFailed, Severity::Error, kFitFailedMessage);
        a.diagnostics.Add(DiagnosticCode::FitFailed, Severity::Error, kWrongControlPointsText);
        return a;
    }
    a.figures = *figures;
    std::vector<double> dx, dy;
    for (const PointAccuracy& r : a.figures.points) {
        dx.push_back(r.fitted.dxPx);
        dy.push_back(r.fitted.dyPx);
    }
    ComputeMeanSquareErrors(dx, dy, a.sigmaX, a.sigmaY);
    a.ok = true;
    return a;
}

std::vector<AccuracyPoint> AccuracyPoints(const ControlPointSet& p) {
    std::vector<AccuracyPoint> out;
    auto add = [&](const char* kind, int index, double X, double Y, float x, float y) {
        if (X >= 0 && Y >= 0 && x >= 0 && y >= 0) out.push_back({kind, index, {X, Y}, {x, y}});
    };
    for (int c = 0; c < 4; ++c)
        add("corner", c, p.cornerGround[c].X, p.cornerGround[c].Y, p.cornerImage[c].x, p.cornerImage[c].y);
    const int lattice = std::min<int>({p.LatticeSize(), static_cast<int>(p.gridGround.size()),
                                       static_cast<int>(p.gridImage.size())});
    for (int k = 0; k < lattice; ++k)
        add("grid", k, p.gridGround[k].X, p.gridGround[k].Y, p.gridImage[k].x, p.gridImage[k].y);
    const int free = std::min(p.FreeCount(), static_cast<int>(p.freeImage.size()));
    for (int k = 0; k < free; ++k)
        add("free", k, p.freeGround[k].X, p.freeGround[k].Y, p.freeImage[k].x, p.freeImage[k].y);
    return out;
}

} // namespace velmora
