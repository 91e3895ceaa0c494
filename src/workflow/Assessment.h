#pragma once
// The one residual computation: how far each control point lies from the
// transform the rectification method stands for. The table's columns, the
// report's σ and per-point ΔX/ΔY and the command line's figures all read it.
#include "base/Diagnostics.h"
#include "fitting/Accuracy.h"
#include "points/ControlPointSet.h"
#include "workflow/RectificationMethod.h"

#include <optional>
#include <vector>

namespace velmora {

struct Assessment {
    bool ok = false;
    AccuracyModel model = AccuracyModel::Affine;
    // The points judged, in the table's order: the listed lattice points and
    // the free points with both positions set; the four corners when there is
    // no lattice. pointNumbers runs parallel (corner number without a lattice).
    std::vector<AccuracyPoint> points;
    std::vector<int> pointNumbers;
    AccuracyFigures figures;          // figures.points parallel to points
    double sigmaX = 0, sigmaY = 0;    // mean square errors of the pixel residuals
    Diagnostics diagnostics;          // FitFailed or NoMethod when !ok

    // Fitted minus measured image position of a point by number; absent when
    // the point was not judged.
    std::optional<Point2d> ResidualPx(int pointNumber) const;
};

// The global affine is fitted to the four sheet corners, the global
// polynomial and the grid facets are judged against the bilinear model
// through all points. `scaleDenominator` turns metres into map millimetres.
Assessment Assess(const ControlPointSet& points, RectificationMethod method, double scaleDenominator,
                  double toleranceMm = kDefaultToleranceMm);

// Every control point with both positions set: the corners, the listed
// lattice points, then the free points (the command line's accuracy list).
std::vector<AccuracyPoint> AccuracyPoints(const ControlPointSet& points);

} // namespace velmora
