#pragma once
// The expected kilometre grid of a sheet: ground positions of the grid
// intersections inside the sheet and on its border, their predicted image
// positions from the four corners, optionally located exactly in the scan.
#include "extract/GridPoints.h"

namespace velmora {

class UserInterface;

// Builds the lattice into `lattice` and writes its size into params.gridColumns
// and gridRows. False (lattice and params untouched) when the grid cannot be
// generated.
bool GenerateGrid(UserInterface& ui, MapParams& params, const MeasuredScan& scan,
                  const ControlPointSet& corners, bool standardSheet, bool locate,
                  GridLattice& lattice);

} // namespace velmora
