#pragma once
// The CLI's own control-point file, POINTS.json:
//   {"corners":[{"ground":[X,Y],"image":[x,y]} x4  (top-left, top-right, bottom-right, bottom-left)],
//    "grid":{"columns":C,"rows":R,"points":[{"col":c,"row":r,"ground":[X,Y],"image":[x,y]}...]},
//    "free":[{"ground":[X,Y],"image":[x,y]}...],
//    "crs":{"datum":D,"centralMeridian":DMS,"scaleDenominator":N}}
// "corners", "grid", "free" and "crs" are each optional (absent corners stay unset).
// -1 marks an unset coordinate, as everywhere.
#include "points/ControlPointSet.h"

#include <optional>
#include <string>

namespace velmora {

// Largest lattice side accepted, so a hostile file cannot make us allocate gigabytes.
inline constexpr int kMaxPointsJsonLatticeSide = 1000;
// Largest file read.
inline constexpr size_t kMaxPointsJsonBytes = 64u << 20;

// Parses the text into `points` (replacing corners, lattice and free points).
// On failure `points` is unchanged and `error` says what is wrong and where.
bool ParsePointsJson(const std::string& text, ControlPointSet& points, std::string& error);
bool ReadPointsJson(const std::string& path, ControlPointSet& points, std::string& error);

// The map system the ground coordinates are in, as the sheet's description
// gives it, so that a later warp writes the same coordinate system.
struct PointsCrs {
    int datum = 0;
    double centralMeridian = 0;  // d.mmss
    double scaleDenominator = 0;
};

// The set as POINTS.json text; lattice points with nothing set are left out.
std::string PointsToJson(const ControlPointSet& points, const std::optional<PointsCrs>& crs = std::nullopt);
// Written atomically.
bool WritePointsJson(const std::string& path, const ControlPointSet& points, std::string& error,
                     const std::optional<PointsCrs>& crs = std::nullopt);
// The "crs" of a POINTS.json text; nothing when it has none or a malformed one.
std::optional<PointsCrs> ParsePointsCrs(const std::string& text);

} // namespace velmora
