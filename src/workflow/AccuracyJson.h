#pragma once
// The accuracy figures of a rectification as JSON (--report-json).
#include "fitting/Accuracy.h"
#include "workflow/Assessment.h"

#include <string>
#include <vector>

namespace velmora {

// Said where an assessment has no figures, on the terminal and in the JSON.
inline constexpr const char* kNoAccuracyFigures = "too few control points (or all on one line) for accuracy figures";

// The figures as one JSON object (per point: kind, index, residuals in px
// and m, left-out residuals, mm at map scale; summary; verdict).
std::string AccuracyJson(const std::vector<AccuracyPoint>& points, const AccuracyFigures& figures);

// Whether the assessment has figures to give: it was made, on a known scale.
bool HasAccuracyFigures(const Assessment& assessment, double scaleDenominator);

// The assessment's figures as JSON, or why there are none.
std::string AssessmentJson(const Assessment& assessment, double scaleDenominator);

// Writes AssessmentJson atomically; false when the file cannot be written.
bool WriteAssessmentJson(const std::string& path, const Assessment& assessment, double scaleDenominator);

} // namespace velmora
