#pragma once
// The accuracy figures of a rectification for the terminal and as JSON.
#include "fitting/Accuracy.h"
#include "workflow/Assessment.h"

#include <string>

namespace velmora::cli {

// The figures as one JSON object (per point: kind, index, residuals in px
// and m, left-out residuals, mm at map scale; summary; verdict).
std::string AccuracyJson(const std::vector<AccuracyPoint>& points, const AccuracyFigures& figures);

// Prints the figures of an assessment to stdout and writes `jsonPath` when
// not empty. False with `error` when the JSON cannot be written; figures that
// cannot be computed (too few points, no scale) are said on stdout, and the
// JSON says so too.
bool ReportAccuracy(const Assessment& assessment, double scaleDenominator, const std::string& jsonPath,
                    std::string& error);

} // namespace velmora::cli
