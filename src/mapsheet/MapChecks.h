#pragma once
// The two checks every panel action runs first: the map parameters (which
// also derive the pixel size) and the four sheet corners.
#include "base/Diagnostics.h"
#include "mapsheet/MapParams.h"

namespace velmora {

// What the panel's fields hold when an action starts.
struct MapParamInputs {
    float scanDpi = 0.0f;
    double scaleDenominator = 0.0;
    int datum = 1;
    int gridSpacing = 1000;
    double centralMeridian = 0.0;  // d.mmss
};

// Checks resolution, scale and datum and fills the first seven fields of
// `params`. On failure the fields already passed stay copied and `out` gets
// the reason (ParametersRejected).
bool ValidateMapParams(const MapParamInputs& in, MapParams& params, Diagnostics* out = nullptr);

// Ground (X easting, Y northing) and image (x, y) positions of the corners
// 0..3, clockwise from the top-left.
struct CornerPositions {
    double X[4] = {-1, -1, -1, -1};
    double Y[4] = {-1, -1, -1, -1};
    float x[4] = {-1, -1, -1, -1};
    float y[4] = {-1, -1, -1, -1};
};

// Checks the corners against each other and the grid spacing; stops at the
// first failure, whose message goes to `out` (CornersRejected). The caller
// handles "no scan" silently.
bool ValidateCorners(float scanDpi, int gridSpacing, const CornerPositions& c, Diagnostics* out = nullptr);

inline constexpr const char* kCornerOrderMessage =
    "输入的控制点错误! \n可能是顺序不对--应以左上为起点顺时针输入!\n可能格网间距不对! ";

} // namespace velmora
