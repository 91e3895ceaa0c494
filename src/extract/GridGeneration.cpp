// Grid generation: lattice ground positions, border handling, image prediction.
#include "extract/GridGeneration.h"

#include "fitting/LeastSquares.h"
#include "mapsheet/GaussProjection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {

// Larger lattices are no kilometre grid of one sheet.
constexpr long long kMaxLatticePoints = 1000000;

inline double Truncate(double v) { return std::trunc(v); }

bool Invalid(const GroundPoint& g) { return g.X == -1.0 && g.Y == -1.0; }

void Invalidate(GroundPoint& g) { g.X = g.Y = -1.0; }

// The kilometre lines strictly inside the sheet and the lattice they make:
// one row and column more on each side for the border points.
struct LatticeShape {
    int C = 0, R = 0;
    std::vector<double> eastings, northings;
    size_t at(int r, int c) const { return static_cast<size_t>(r) * C + static_cast<size_t>(c); }
    size_t count() const { return static_cast<size_t>(C) * static_cast<size_t>(R); }
    size_t corner(int i) const {
        const size_t index[4] = {0, static_cast<size_t>(C - 1), count() - 1, count() - static_cast<size_t>(C)};
        return index[i];
    }
};

bool ShapeLattice(const GroundXY* g, double s, LatticeShape& shape) {
    const double west = std::min(g[0].X, g[3].X), east = std::max(g[1].X, g[2].X);
    const double south = std::min(g[2].Y, g[3].Y), north = std::max(g[0].Y, g[1].Y);
    for (double v : {west, east, south, north})
        if (!std::isfinite(v) || std::fabs(v) > 1e12) return false;
    const double xa = Truncate(s * (Truncate(west / s) + 1));
    const double xb = Truncate(s * Truncate((east - 0.1) / s));
    if (!(xb > xa)) return false;
    const double ya = Truncate(s * (Truncate(south / s) + 1));
    const double yb = Truncate(s * Truncate((north - 0.1) / s));
    if (!(yb > ya)) return false;
    const long long columnsWide = static_cast<long long>((xb - xa) / s + 3.0);
    const long long rowsWide = static_cast<long long>((yb - ya) / s + 3.0);
    if (columnsWide * rowsWide > kMaxLatticePoints) return false;
    shape.C = static_cast<int>(columnsWide);
    shape.R = static_cast<int>(rowsWide);
    shape.eastings.assign(static_cast<size_t>(shape.C), 0.0);
    shape.northings.assign(static_cast<size_t>(shape.R), 0.0);
    for (int c = 1; c <= shape.C - 2; ++c)
        shape.eastings[static_cast<size_t>(c)] = c == 1 ? xa : Truncate(shape.eastings[static_cast<size_t>(c - 1)] + s);
    for (int r = 1; r <= shape.R - 2; ++r)
        shape.northings[static_cast<size_t>(r)] = r == 1 ? yb : Truncate(shape.northings[static_cast<size_t>(r - 1)] - s);
    return true;
}

// Ground positions: the inside intersections, the corners, and where the
// inside lines meet the straight border between two corners.
std::vector<GroundPoint> LayOutGround(const LatticeShape& L, const GroundXY* g) {
    const int C = L.C, R = L.R;
    std::vector<GroundPoint> ground(L.count());
    for (size_t k = 0; k < ground.size(); ++k) {
        ground[k].Id = static_cast<int32_t>(k);
        ground[k].Reserved = 0;
    }
    for (int r = 1; r <= R - 2; ++r)
        for (int c = 1; c <= C - 2; ++c) {
            ground[L.at(r, c)].X = L.eastings[static_cast<size_t>(c)];
            ground[L.at(r, c)].Y = L.northings[static_cast<size_t>(r)];
        }
    for (int i = 0; i < 4; ++i) {
        ground[L.corner(i)].X = g[i].X;
        ground[L.corner(i)].Y = g[i].Y;
    }
    for (int c = 1; c <= C - 2; ++c) {
        const double E = L.eastings[static_cast<size_t>(c)];
        ground[L.at(0, c)].X = E;
        ground[L.at(0, c)].Y = g[0].Y + (E - g[0].X) * (g[1].Y - g[0].Y) / (g[1].X - g[0].X);
        ground[L.at(R - 1, c)].X = E;
        ground[L.at(R - 1, c)].Y = g[3].Y + (g[2].Y - g[3].Y) * (E - g[3].X) / (g[2].X - g[3].X);
    }
    for (int r = 1; r <= R - 2; ++r) {
        const double N = L.northings[static_cast<size_t>(r)];
        ground[L.at(r, 0)].X = g[3].X + (g[0].X - g[3].X) * (N - g[3].Y) / (g[0].Y - g[3].Y);
        ground[L.at(r, 0)].Y = N;
        ground[L.at(r, C - 1)].X = g[2].X + (g[1].X - g[2].X) * (N - g[2].Y) / (g[1].Y - g[2].Y);
        ground[L.at(r, C - 1)].Y = N;
    }
    return ground;
}

// Points within 20 rectified pixels of the border cannot be measured by the
// line detector, nor those within 1 mm of the map at coarse resolutions, where
// 20 pixels would leave out lines that are plain to see: a line that runs into
// the frame at a slant is still measured 1 mm from it. Points nearer the
// border stay listed, marked in `near`, also those just outside its chord: a
// standard sheet's border is a parallel or meridian that may still hold them
// (KeepNearPointsInside decides on the border as it finally runs).
void DropNearBorder(const LatticeShape& L, const MapParams& params, std::vector<GroundPoint>& ground,
                    std::vector<uint8_t>& near) {
    const int C = L.C, R = L.R;
    const double t = std::min(20 * params.pixelSize, 0.001 * params.scaleDenominator);
    near.assign(L.count(), 0);
    // The border's own points as laid out: one of them outside the other
    // border (a line entering the sheet through the side, not the top) is
    // dropped below but still bounds its line.
    std::vector<double> top(static_cast<size_t>(C)), bottom(static_cast<size_t>(C));
    for (int c = 0; c < C; ++c) {
        top[static_cast<size_t>(c)] = ground[L.at(0, c)].Y;
        bottom[static_cast<size_t>(c)] = ground[L.at(R - 1, c)].Y;
    }
    auto judge = [&](size_t k, double inside) {
        if (inside >= t) return;
        if (inside > -t && k % static_cast<size_t>(C) != 0 && k % static_cast<size_t>(C) != static_cast<size_t>(C - 1) &&
            k >= static_cast<size_t>(C) && k < L.count() - static_cast<size_t>(C))
            near[k] = 1;
        else {
            Invalidate(ground[k]);
            near[k] = 0;
        }
    };
    auto nearer = [](double a, double b) { return std::isnan(a) || std::isnan(b) ? -1.0 : std::min(a, b); };
    for (int r = 0; r < R; ++r) {
        const double left = ground[L.at(r, 0)].X, right = ground[L.at(r, C - 1)].X;
        for (int c = 1; c <= C - 2; ++c) {
            const double X = ground[L.at(r, c)].X;
            judge(L.at(r, c), nearer(X - left, right - X));
        }
    }
    for (int c = 0; c < C; ++c) {
        for (int r = 1; r <= R - 2; ++r) {
            const double Y = ground[L.at(r, c)].Y;
            if (Invalid(ground[L.at(r, c)])) continue;
            judge(L.at(r, c), nearer(Y - bottom[static_cast<size_t>(c)], top[static_cast<size_t>(c)] - Y));
        }
    }
}

// A point near the border is kept only inside the border as it finally runs
// (a parallel or meridian on a standard sheet, not the chord).
void KeepNearPointsInside(const LatticeShape& L, std::vector<GroundPoint>& ground, std::vector<uint8_t>& near) {
    const int C = L.C, R = L.R;
    for (int r = 1; r <= R - 2; ++r)
        for (int c = 1; c <= C - 2; ++c) {
            const size_t k = L.at(r, c);
            if (!near[k] || Invalid(ground[k])) continue;
            const GroundPoint &w = ground[L.at(r, 0)], &e = ground[L.at(r, C - 1)];
            const GroundPoint &n = ground[L.at(0, c)], &s = ground[L.at(R - 1, c)];
            const GroundPoint& g = ground[k];
            const bool outside = (!Invalid(w) && g.X <= w.X) || (!Invalid(e) && g.X >= e.X) ||
                                 (!Invalid(n) && g.Y >= n.Y) || (!Invalid(s) && g.Y <= s.Y);
            if (outside) {
                Invalidate(ground[k]);
                near[k] = 0;
            }
        }
}

// A standard sheet's borders are parallels and meridians, not chords.
void FollowParallelsAndMeridians(const LatticeShape& L, const MapParams& params, const ControlPointSet& corners,
                                 std::vector<GroundPoint>& ground) {
    const int C = L.C, R = L.R;
    const CGaussProjection projection(params.datum);
    const double L0 = DmsToRadians(params.centralMeridian);
    auto moveNorthing = [&](GroundPoint& p, double latitudeDms) {
        if (p.X < 0) return;
        double B, Lon, x, y;
        projection.Inverse(p.Y, p.X, L0, 0.0, 500000.0, B, Lon);
        projection.Forward(DmsToRadians(latitudeDms), Lon, L0, 0.0, 500000.0, x, y);
        p.Y = x;
    };
    auto moveEasting = [&](GroundPoint& p, double longitudeDms) {
        if (p.X < 0) return;
        double B, Lon, x, y;
        projection.Inverse(p.Y, p.X, L0, 0.0, 500000.0, B, Lon);
        projection.Forward(B, DmsToRadians(longitudeDms), L0, 0.0, 500000.0, x, y);
        p.X = y;
    };
    for (int c = 1; c <= C - 2; ++c) {
        moveNorthing(ground[L.at(0, c)], corners.cornerLatitude[0]);
        moveNorthing(ground[L.at(R - 1, c)], corners.cornerLatitude[3]);
    }
    for (int r = 1; r <= R - 2; ++r) {
        moveEasting(ground[L.at(r, 0)], corners.cornerLongitude[0]);
        moveEasting(ground[L.at(r, C - 1)], corners.cornerLongitude[1]);
    }
}

// Per row and column the first and last listed point, and the search sizes
// from the predicted slant of the lines.
void ListLattice(const LatticeShape& L, const MapParams& params, GridLattice& out) {
    const int C = L.C, R = L.R;
    const std::vector<GroundPoint>& ground = out.ground;
    const std::vector<ImagePoint>& image = out.image;
    out.columns = C;
    out.rows = R;
    out.rowFirst.assign(static_cast<size_t>(R), -1);
    out.rowLast.assign(static_cast<size_t>(R), -1);
    out.columnFirst.assign(static_cast<size_t>(C), -1);
    out.columnLast.assign(static_cast<size_t>(C), -1);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if (Invalid(ground[L.at(r, c)]) || (!out.nearFrame.empty() && out.nearFrame[L.at(r, c)])) continue;
            const int32_t k = static_cast<int32_t>(L.at(r, c));
            if (out.rowFirst[static_cast<size_t>(r)] < 0) out.rowFirst[static_cast<size_t>(r)] = k;
            out.rowLast[static_cast<size_t>(r)] = k;
            if (out.columnFirst[static_cast<size_t>(c)] < 0) out.columnFirst[static_cast<size_t>(c)] = k;
            out.columnLast[static_cast<size_t>(c)] = k;
        }
    int height = 0, width = 0;
    for (int r = 0; r < R; ++r) {
        if (out.rowFirst[static_cast<size_t>(r)] < 0) continue;
        const float dy = image[static_cast<size_t>(out.rowLast[static_cast<size_t>(r)])].y -
                         image[static_cast<size_t>(out.rowFirst[static_cast<size_t>(r)])].y;
        height = std::max(height, std::abs(static_cast<int>(dy)));
    }
    for (int c = 0; c < C; ++c) {
        if (out.columnFirst[static_cast<size_t>(c)] < 0) continue;
        const float dx = image[static_cast<size_t>(out.columnLast[static_cast<size_t>(c)])].x -
                         image[static_cast<size_t>(out.columnFirst[static_cast<size_t>(c)])].x;
        width = std::max(width, std::abs(static_cast<int>(dx)));
    }
    out.rowSearchHeight = std::max(std::min(height, 4 * params.gridSpacingPixels), 10);
    out.columnSearchWidth = std::max(std::min(width, 4 * params.gridSpacingPixels), 10);
}

} // namespace

bool GenerateGrid(MapParams& params, const MeasuredScan& scan, const ControlPointSet& corners, bool standardSheet,
                  bool locate, GridLattice& lattice, Diagnostics* out, ProgressSink* progress) {
    if (!scan.image || !scan.image->IsValid()) return false;
    const double s = static_cast<double>(params.gridSpacing);
    if (s < 10) return false;
    const GroundXY* g = corners.cornerGround;
    LatticeShape shape;
    if (!ShapeLattice(g, s, shape)) return false;
    std::vector<GroundPoint> ground = LayOutGround(shape, g);
    std::vector<uint8_t> near;
    DropNearBorder(shape, params, ground, near);
    if (standardSheet && params.scaleDenominator >= 5000 && params.centralMeridian > 1.0)
        FollowParallelsAndMeridians(shape, params, corners, ground);
    KeepNearPointsInside(shape, ground, near);

    // Predicted image positions from the affine fit through the corners.
    Point2d source[4], target[4];
    for (int i = 0; i < 4; ++i) {
        source[i] = {g[i].X, g[i].Y};
        target[i] = {corners.cornerImage[i].x, corners.cornerImage[i].y};
    }
    TransformCoefficients affine;
    if (!FitAffine(source, target, affine, progress)) {
        if (out) out->Add(DiagnosticCode::GridNotGenerated, Severity::Error, kFitFailedMessage);
        return false;
    }
    std::vector<ImagePoint> image(shape.count());
    for (size_t k = 0; k < image.size(); ++k) {
        const double X = ground[k].X, Y = ground[k].Y;
        image[k].x = static_cast<float>(affine.term[0].x + affine.term[1].x * X + affine.term[2].x * Y);
        image[k].y = static_cast<float>(affine.term[0].y + affine.term[1].y * X + affine.term[2].y * Y);
    }
    for (int i = 0; i < 4; ++i) image[shape.corner(i)] = corners.cornerImage[i];

    GridLattice laid;
    if (std::find(near.begin(), near.end(), 1) != near.end()) laid.nearFrame = std::move(near);
    laid.ground = std::move(ground);
    laid.image = std::move(image);
    ListLattice(shape, params, laid);
    if (locate) LocateGridPoints(scan, params, laid, corners.cornerImage, out, progress);

    params.gridColumns = shape.C;
    params.gridRows = shape.R;
    lattice = std::move(laid);
    return true;
}

} // namespace velmora
