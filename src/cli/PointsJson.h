#pragma once
// The CLI's own control-point file, POINTS.json:
//   {"corners":[{"ground":[X,Y],"image":[x,y]} x4  (top-left, top-right, bottom-right, bottom-left)],
//    "grid":{"columns":C,"rows":R,"points":[{"col":c,"row":r,"ground":[X,Y],"image":[x,y]}...]},
//    "free":[{"ground":[X,Y],"image":[x,y]}...]}
// "corners", "grid" and "free" are each optional (absent corners stay unset).
// -1 marks an unset coordinate, as everywhere.
#include "points/ControlPointSet.h"

#include <string>

namespace velmora::cli {

// Largest lattice side accepted, so a hostile file cannot make us allocate gigabytes.
inline constexpr int kMaxPointsJsonLatticeSide = 1000;
// Largest file read.
inline constexpr size_t kMaxPointsJsonBytes = 64u << 20;

// Parses the text into `points` (replacing corners, lattice and free points).
// On failure `points` is unchanged and `error` says what is wrong and where.
bool ParsePointsJson(const std::string& text, ControlPointSet& points, std::string& error);
bool ReadPointsJson(const std::string& path, ControlPointSet& points, std::string& error);

// The set as POINTS.json text; lattice points with nothing set are left out.
std::string PointsToJson(const ControlPointSet& points);
// Written atomically.
bool WritePointsJson(const std::string& path, const ControlPointSet& points, std::string& error);

} // namespace velmora::cli
