#pragma once
// The expected kilometre grid of a sheet: ground positions of the grid
// intersections inside the sheet and on its border, their predicted image
// positions from the four corners, optionally located exactly in the scan.
#include "extract/GridPoints.h"

namespace velmora {

class ProgressSink;

// Builds the lattice into `lattice` and writes its size into params.gridColumns
// and gridRows. False (lattice and params untouched) when the grid cannot be
// generated (GridNotGenerated in `out` where the corners fit no transform).
// With `locate`, what the measurement says goes to `out` too.
bool GenerateGrid(MapParams& params, const MeasuredScan& scan, const ControlPointSet& corners,
                  bool standardSheet, bool locate, GridLattice& lattice, Diagnostics* out = nullptr,
                  ProgressSink* progress = nullptr);

} // namespace velmora
