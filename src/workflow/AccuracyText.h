#pragma once
// An assessment's figures as a terminal shows them.
#include "fitting/Accuracy.h"
#include "points/ControlPointSet.h"
#include "workflow/Assessment.h"

#include <string>
#include <vector>

namespace velmora {

// The figures as text lines for a terminal (the end of a rectify run).
std::string AccuracyText(const std::vector<AccuracyPoint>& points, const AccuracyFigures& figures);

} // namespace velmora
