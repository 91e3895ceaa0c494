#pragma once
// A sheet description made complete: the sheet number read, the values it
// implies filled in, the four corners on the ground and the map parameters
// the later steps take.
#include "base/Diagnostics.h"
#include "mapsheet/MapParams.h"
#include "points/ControlPointSet.h"
#include "workflow/SheetDescription.h"

#include <array>

namespace velmora {

struct DescribedSheet {
    bool ok = false;
    SheetDescription sheet;  // with scale, datum, grid spacing and central meridian filled in
    std::string newNumber;   // the number in the new form
    int scaleCode = -1;
    std::array<GroundXY, 4> cornerGround;   // clockwise from the top-left, metres
    std::array<double, 4> cornerLatitude{}, cornerLongitude{};  // d.mmss
    MapParams params;        // checked; valid when ok
    Diagnostics diagnostics;
};

// The scale hint for three-part old numbers when the description names none.
inline constexpr double kDefaultScaleHint = 50000.0;

DescribedSheet Describe(const SheetDescription& sheet);

} // namespace velmora
