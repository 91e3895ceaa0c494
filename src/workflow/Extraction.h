#pragma once
// The control points found in the scan: the four sheet corners from the
// frame, then the kilometre-grid lattice from the corners. Each step takes
// its inputs whole and returns what it found with what it has to say.
#include "base/Diagnostics.h"
#include "extract/GridPoints.h"
#include "mapsheet/MapParams.h"
#include "points/ControlPointSet.h"

#include <array>
#include <optional>
#include <string>

namespace velmora {

class ProgressSink;

struct CornerInputs {
    MeasuredScan scan;
    MapParams params;                    // checked, lattice 2 x 2
    std::array<GroundXY, 4> cornerGround;
    float scanDpi = 0.0f;                // the resolution the sheet was described with
    float headerDpi = 0.0f;              // the resolution the scan's file records; 0 for none
    // False when `scanDpi` is only the file's own (no resolution of the user's):
    // where that says nothing of the scan and the frame contradicts it, the
    // frame's own resolution is taken.
    bool dpiStated = true;
    std::string scanPath;                // the scan's file, whose kind tells a writer's default
};

struct CornerExtraction {
    std::array<ImagePoint, 4> image;
    std::array<PointStatus, 4> status{PointStatus::Measured, PointStatus::Measured, PointStatus::Measured,
                                      PointStatus::Measured};
    // Distance of each corner from the sheet's shape, scan pixels; absent when
    // the corners did not tell (earlier values then stand).
    std::optional<std::array<float, 4>> residual;
    // The resolution the frame measured where it replaced the file's (the
    // sheet is then to be described again with it); 0 otherwise.
    float measuredDpi = 0.0f;
    // FrameLineNotFound, ResolutionMismatch (as information where the frame's
    // resolution was taken), CornerOffShape, in the order they arose.
    Diagnostics diagnostics;
    bool Placed() const;
    // Something was said that leaves the corners in doubt (more than information).
    bool Doubted() const;
};

CornerExtraction ExtractCorners(const CornerInputs& in, ProgressSink* progress);

struct GridInputs {
    MeasuredScan scan;
    MapParams params;          // checked; its lattice size is replaced
    ControlPointSet points;    // the corners the lattice is laid between
    bool standardSheet = true;
    bool locate = true;        // measure the lines; false lays the lattice out where predicted
    std::string sheetNumber;   // as typed, for the message on a misplaced grid
};

struct GridExtraction {
    bool generated = false;    // a lattice was laid out (earlier hand edits no longer apply)
    bool applied = false;      // `points` holds it
    ControlPointSet points;    // the input's set with the lattice and the corners as the grid judged them
    MapParams params;          // with the lattice size
    // GridNotGenerated, GridLineNotFound, GridMisplaced, PointsDoubtful, in order.
    Diagnostics diagnostics;
};

GridExtraction ExtractGrid(const GridInputs& in, ProgressSink* progress);

// The four corners against each other and the grid spacing, the check every
// step after the corners runs first: CornersRejected with the first failure.
Diagnostics CheckCornerPositions(const ControlPointSet& points, float scanDpi, int gridSpacing);

} // namespace velmora
