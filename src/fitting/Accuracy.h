#pragma once
// How well the control points agree with one global transform: residuals in
// scan pixels and in ground metres, also left out one at a time, and the
// verdict against a tolerance in millimetres at map scale.
#include "fitting/LeastSquares.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora {

enum class AccuracyModel { Affine, Bilinear };

// The common digitising rule: control points agree within 0.3 mm on the map.
inline constexpr double kDefaultToleranceMm = 0.3;

struct AccuracyPoint {
    std::string kind;  // "corner", "grid" or "free"
    int index = 0;     // corner number, lattice index or free-point index
    Point2d ground;    // metres
    Point2d image;     // scan pixels
};

struct Residual {
    double dxPx = 0, dyPx = 0;  // fitted image position minus the measured one
    double dxM = 0, dyM = 0;    // the same on the ground (east, north)
    double Px() const;
    double M() const;
};

struct PointAccuracy {
    Residual fitted;
    // With the transform fitted to the other points; absent when too few remain.
    std::optional<Residual> leftOut;
    double mm = 0;  // length of the fitted residual at map scale
    bool overTolerance = false;
};

struct AccuracyFigures {
    AccuracyModel model = AccuracyModel::Affine;
    double scaleDenominator = 0, toleranceMm = kDefaultToleranceMm;
    std::vector<PointAccuracy> points;  // parallel to the input points
    double rmsPx = 0, maxPx = 0, rmsM = 0, maxM = 0, rmsMm = 0, maxMm = 0;
    double leftOutRmsPx = 0, leftOutMaxPx = 0;  // over the points that have one
    bool pass = false;                          // every point within the tolerance
};

// Fewest points a model is fitted to.
int MinimumPoints(AccuracyModel model);

// Nothing when there are fewer points than the model needs or the fit is
// singular. RMS is the root of the mean squared residual length.
std::optional<AccuracyFigures> ComputeAccuracy(std::span<const AccuracyPoint> points, AccuracyModel model,
                                               double scaleDenominator, double toleranceMm);

// The same with the model fitted to `fitTo` (the global affine through the
// four corners): every point is judged against that fit, and left out of it
// where it is one of `fitTo` (a point that shaped no fit keeps its residual).
std::optional<AccuracyFigures> ComputeAccuracy(std::span<const AccuracyPoint> points, AccuracyModel model,
                                               double scaleDenominator, double toleranceMm,
                                               std::span<const AccuracyPoint> fitTo);

} // namespace velmora
