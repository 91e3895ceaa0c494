#pragma once
// The control points of the document as the accuracy figures take them, and
// the model that stands for a rectification method.
#include "fitting/Accuracy.h"
#include "app/SystemParameters.h"
#include "points/ControlPointSet.h"

#include <string>
#include <vector>

namespace velmora {

// Every control point with both positions set: the corners, the listed
// lattice points, then the free points.
std::vector<AccuracyPoint> AccuracyPoints(const ControlPointSet& points);

// The global polynomial is checked with its own bilinear model, every other
// method with one affine transform.
AccuracyModel AccuracyModelFor(RectificationMethod rectificationMethod);

// The figures as text lines for a terminal (the end of a rectify run).
std::string AccuracyText(const std::vector<AccuracyPoint>& points, const AccuracyFigures& figures);

} // namespace velmora
