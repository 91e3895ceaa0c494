/*
 * Turns an assessment's accuracy figures into two-space-indented JSON text and writes that text to
 * a file. AccuracyJson walks the control points and the per-point figures side by side, building
 * one object per point and a short list of the points over tolerance. AssessmentJson uses those
 * figures only when HasAccuracyFigures allows; otherwise it gives an error object instead.
 * WriteAssessmentJson passes the resulting text to WriteBytesAtomically.
 */
#include "workflow/AccuracyJson.h"

#include "base/FileUtil.h"

#include <nlohmann/json.hpp>

namespace velmora {
namespace {

nlohmann::json ResidualJson(const Residual& r) {
    // px and m are the combined magnitudes from Px() and M(), listed beside the components.
    return {{"dxPx", r.dxPx}, {"dyPx", r.dyPx}, {"px", r.Px()}, {"dxM", r.dxM}, {"dyM", r.dyM}, {"m", r.M()}};
}

} // namespace

std::string AccuracyJson(const std::vector<AccuracyPoint>& points, const AccuracyFigures& f) {
    nlohmann::json list = nlohmann::json::array(), over = nlohmann::json::array();
    // Pairs points and figures by index and stops at the shorter list.
    for (size_t i = 0; i < points.size() && i < f.points.size(); ++i) {
        const PointAccuracy& a = f.points[i];
        nlohmann::json p = {{"kind", points[i].kind},
                            {"index", points[i].index},
                            {"ground", {points[i].ground.x, points[i].ground.y}},
                            {"image", {points[i].image.x, points[i].image.y}},
                            {"residual", ResidualJson(a.fitted)},
                            {"leftOut", a.leftOut ? ResidualJson(*a.leftOut) : nlohmann::json(nullptr)},
                            {"mm", a.mm},
                            {"overTolerance", a.overTolerance}};
        if (a.overTolerance) over.push_back({{"kind", points[i].kind}, {"index", points[i].index}});
        list.push_back(std::move(p));
    }
    const nlohmann::json j = {
        {"model", f.model == AccuracyModel::Affine ? "affine" : "bilinear"},
        {"scaleDenominator", f.scaleDenominator},
        {"toleranceMm", f.toleranceMm},
        {"points", std::move(list)},
        {"rms", {{"px", f.rmsPx}, {"m", f.rmsM}, {"mm", f.rmsMm}}},
        {"max", {{"px", f.maxPx}, {"m", f.maxM}, {"mm", f.maxMm}}},
        {"leftOut", {{"rmsPx", f.leftOutRmsPx}, {"maxPx", f.leftOutMaxPx}}},
        {"pass", f.pass},
        {"overTolerance", std::move(over)}};
    // Two-space indent plus a trailing newline.
    return j.dump(2) + "\n";
}

bool HasAccuracyFigures(const Assessment& a, double scaleDenominator) { return a.ok && scaleDenominator > 0; }

std::string AssessmentJson(const Assessment& a, double scaleDenominator) {
    if (HasAccuracyFigures(a, scaleDenominator)) return AccuracyJson(a.points, a.figures);
    // Instead of figures, gives the shared explanation and the number of points the assessment
    // had.
    return nlohmann::json{{"error", kNoAccuracyFigures}, {"points", a.points.size()}}.dump(2) + "\n";
}

bool WriteAssessmentJson(const std::string& path, const Assessment& a, double scaleDenominator) {
    return WriteBytesAtomically(path, AssessmentJson(a, scaleDenominator));
}

} // namespace velmora
