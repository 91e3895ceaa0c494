#pragma once
// What the map-parameter panel hands to grid generation, extraction and the
// rectifier: the sheet's scale and datum and the derived pixel sizes.
#include <cstdint>

namespace velmora {

struct MapParams {
    double scaleDenominator = 0.0;
    int32_t datum = 1;
    double centralMeridian = 0.0;  // d.mmss
    int32_t gridSpacing = 1000;    // metres
    int32_t gridSpacingPixels = 0; // in rectified pixels, rounded
    double pixelSize = 1.0;        // metres per rectified pixel
    double outputDpi = 300.0;
    int32_t gridColumns = 2;       // lattice size, 2 x 2 while there is no lattice
    int32_t gridRows = 2;
};

} // namespace velmora
