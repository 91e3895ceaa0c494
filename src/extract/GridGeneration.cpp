// Grid generation: lattice ground positions, border handling, image prediction.
#include "extract/GridGeneration.h"

#include "base/UserInterface.h"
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

} // namespace

bool GenerateGrid(UserInterface& ui, MapParams& params, const MeasuredScan& scan,
                  const ControlPointSet& corners, bool standardSheet, bool locate,
                  GridLattice& lattice) {
    if (!scan.image || !scan.image->IsValid()) return false;
    const double s = static_cast<double>(params.gridSpacing);
    if (s < 10) return false;

    const GroundXY* g = corners.cornerGround;
    const double west = std::min(g[0].X, g[3].X), east = std::max(g[1].X, g[2].X);
    const double south = std::min(g[2].Y, g[3].Y), north = std::max(g[0].Y, g[1].Y);
    for (double v : {west, east, south, north})
        if (!std::isfinite(v) || std::fabs(v) > 1e12) return false;

    // Grid lines strictly inside the sheet.
    const double xa = Truncate(s * (Truncate(west / s) + 1));
    const double xb = Truncate(s * Truncate((east - 0.1) / s));
    if (!(xb > xa)) return false;
    const double ya = Truncate(s * (Truncate(south / s) + 1));
    const double yb = Truncate(s * Truncate((north - 0.1) / s));
    if (!(yb > ya)) return false;

    const long long columnsWide = static_cast<long long>((xb - xa) / s + 3.0);
    const long long rowsWide = static_cast<long long>((yb - ya) / s + 3.0);
    if (columnsWide * rowsWide > kMaxLatticePoints) return false;
    const int C = static_cast<int>(columnsWide), R = static_cast<int>(rowsWide);
    const size_t count = static_cast<size_t>(C) * static_cast<size_t>(R);
    auto at = [&](int r, int c) -> size_t { return static_cast<size_t>(r) * C + static_cast<size_t>(c); };

    std::vector<GroundPoint> ground(count);
    for (size_t k = 0; k < count; ++k) {
        ground[k].Id = static_cast<int32_t>(k);
        ground[k].Reserved = 0;
    }
    std::vector<double> eastings(static_cast<size_t>(C), 0.0), northings(static_cast<size_t>(R), 0.0);
    for (int c = 1; c <= C - 2; ++c)
        eastings[static_cast<size_t>(c)] = c == 1 ? xa : Truncate(eastings[static_cast<size_t>(c - 1)] + s);
    for (int r = 1; r <= R - 2; ++r)
        northings[static_cast<size_t>(r)] = r == 1 ? yb : Truncate(northings[static_cast<size_t>(r - 1)] - s);
    for (int r = 1; r <= R - 2; ++r)
        for (int c = 1; c <= C - 2; ++c) {
            ground[at(r, c)].X = eastings[static_cast<size_t>(c)];
            ground[at(r, c)].Y = northings[static_cast<size_t>(r)];
        }

    const size_t cornerIndex[4] = {0, static_cast<size_t>(C - 1), count - 1, count - static_cast<size_t>(C)};
    for (int i = 0; i < 4; ++i) {
        ground[cornerIndex[i]].X = g[i].X;
        ground[cornerIndex[i]].Y = g[i].Y;
    }

    // Where the inside lines meet the straight border between two corners.
    for (int c = 1; c <= C - 2; ++c) {
        const double E = eastings[static_cast<size_t>(c)];
        ground[at(0, c)].X = E;
        ground[at(0, c)].Y = g[0].Y + (E - g[0].X) * (g[1].Y - g[0].Y) / (g[1].X - g[0].X);
        ground[at(R - 1, c)].X = E;
        ground[at(R - 1, c)].Y = g[3].Y + (g[2].Y - g[3].Y) * (E - g[3].X) / (g[2].X - g[3].X);
    }
    for (int r = 1; r <= R - 2; ++r) {
        const double N = northings[static_cast<size_t>(r)];
        ground[at(r, 0)].X = g[3].X + (g[0].X - g[3].X) * (N - g[3].Y) / (g[0].Y - g[3].Y);
        ground[at(r, 0)].Y = N;
        ground[at(r, C - 1)].X = g[2].X + (g[1].X - g[2].X) * (N - g[2].Y) / (g[1].Y - g[2].Y);
        ground[at(r, C - 1)].Y = N;
    }

    // Points within 20 rectified pixels of the border cannot be measured, nor
    // those within 1 mm of the map at coarse resolutions, where 20 pixels
    // would leave out lines that are plain to see: a line that runs into the
    // frame at a slant is still measured 1 mm from it.
    const double t = std::min(20 * params.pixelSize, 0.001 * params.scaleDenominator);
    // The border's own points as laid out: one of them outside the other
    // border (a line entering the sheet through the side, not the top) is
    // dropped below but still bounds its line.
    std::vector<double> top(static_cast<size_t>(C)), bottom(static_cast<size_t>(C));
    for (int c = 0; c < C; ++c) {
        top[static_cast<size_t>(c)] = ground[at(0, c)].Y;
        bottom[static_cast<size_t>(c)] = ground[at(R - 1, c)].Y;
    }
    for (int r = 0; r < R; ++r) {
        const double left = ground[at(r, 0)].X, right = ground[at(r, C - 1)].X;
        for (int c = 1; c <= C - 2; ++c) {
            const double X = ground[at(r, c)].X;
            if (!(X - left >= t && right - X >= t)) Invalidate(ground[at(r, c)]);
        }
    }
    for (int c = 0; c < C; ++c) {
        for (int r = 1; r <= R - 2; ++r) {
            const double Y = ground[at(r, c)].Y;
            if (Invalid(ground[at(r, c)])) continue;
            if (!(Y - bottom[static_cast<size_t>(c)] >= t && top[static_cast<size_t>(c)] - Y >= t))
                Invalidate(ground[at(r, c)]);
        }
    }

    // A standard sheet's borders are parallels and meridians, not chords.
    if (standardSheet && params.scaleDenominator >= 5000 && params.centralMeridian > 1.0) {
        const CGaussProjection projection(params.datum);
        const double L0 = DmsToRadians(params.centralMeridian);
        auto moveNorthing = [&](GroundPoint& p, double latitudeDms) {
            if (p.X < 0) return;
            double B, L, x, y;
            projection.Inverse(p.Y, p.X, L0, 0.0, 500000.0, B, L);
            projection.Forward(DmsToRadians(latitudeDms), L, L0, 0.0, 500000.0, x, y);
            p.Y = x;
        };
        auto moveEasting = [&](GroundPoint& p, double longitudeDms) {
            if (p.X < 0) return;
            double B, L, x, y;
            projection.Inverse(p.Y, p.X, L0, 0.0, 500000.0, B, L);
            projection.Forward(B, DmsToRadians(longitudeDms), L0, 0.0, 500000.0, x, y);
            p.X = y;
        };
        for (int c = 1; c <= C - 2; ++c) {
            moveNorthing(ground[at(0, c)], corners.cornerLatitude[0]);
            moveNorthing(ground[at(R - 1, c)], corners.cornerLatitude[3]);
        }
        for (int r = 1; r <= R - 2; ++r) {
            moveEasting(ground[at(r, 0)], corners.cornerLongitude[0]);
            moveEasting(ground[at(r, C - 1)], corners.cornerLongitude[1]);
        }
    }

    // Predicted image positions from the affine fit through the corners.
    Point2d source[4], target[4];
    for (int i = 0; i < 4; ++i) {
        source[i] = {g[i].X, g[i].Y};
        target[i] = {corners.cornerImage[i].x, corners.cornerImage[i].y};
    }
    TransformCoefficients affine;
    if (!FitAffine(source, target, affine, ui.progressSink())) {
        ui.message(kFitFailedMessage);
        return false;
    }
    std::vector<ImagePoint> image(count);
    for (size_t k = 0; k < count; ++k) {
        const double X = ground[k].X, Y = ground[k].Y;
        image[k].x = static_cast<float>(affine.term[0].x + affine.term[1].x * X + affine.term[2].x * Y);
        image[k].y = static_cast<float>(affine.term[0].y + affine.term[1].y * X + affine.term[2].y * Y);
    }
    for (int i = 0; i < 4; ++i) image[cornerIndex[i]] = corners.cornerImage[i];

    GridLattice out;
    out.columns = C;
    out.rows = R;
    out.rowFirst.assign(static_cast<size_t>(R), -1);
    out.rowLast.assign(static_cast<size_t>(R), -1);
    out.columnFirst.assign(static_cast<size_t>(C), -1);
    out.columnLast.assign(static_cast<size_t>(C), -1);
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            if (Invalid(ground[at(r, c)])) continue;
            const int32_t k = static_cast<int32_t>(at(r, c));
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
    out.ground = std::move(ground);
    out.image = std::move(image);

    if (locate) LocateGridPoints(ui, scan, params, out, corners.cornerImage);

    params.gridColumns = C;
    params.gridRows = R;
    lattice = std::move(out);
    return true;
}

} // namespace velmora
