#pragma once
// The sheet's frame from grey profiles across each side: the outer bar (the
// one wide dark line that runs the length of a side) and the thin inner frame
// line inside it. Profiles are averaged over short slices along the side and
// a line must agree across most slices, so text, ornaments outside the bar,
// fills, uneven light and a margin of any width do not move it.
#include "extract/GreyRefine.h"

#include <array>

namespace velmora {

struct FrameSide {
    bool barFound = false, innerFound = false;
    GreyLine barOuter, barInner;  // the bar's two edges
    GreyLine inner;               // centre of the inner frame line
};

// Sides in the order top, bottom, left, right; horizontal lines for the
// first two. `pixelsPerMm` sets the bar width looked for (1 mm printed).
std::array<FrameSide, 4> LocateFrame(const GreyScan& grey, double pixelsPerMm);

} // namespace velmora
