#pragma once
// How the scan is mapped onto the map grid; the values are the dialog's
// choice indexes and the command line's order.
namespace velmora {

enum class RectificationMethod : int { Grid = 0, Affine = 1, Polynomial = 2, Projective = 3 };

} // namespace velmora
