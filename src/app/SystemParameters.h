#pragma once
// Settings that start from fixed defaults at every start; nothing is stored.
#include "imagekit/TiffWriteOptions.h"
#include "workflow/RectificationMethod.h"

namespace velmora {
enum ResamplingMethod { kResampleNearest = 0, kResampleBilinear = 1, kResampleBicubic = 2 };

// What marks the pixels of a rectified image that hold no map.
enum class NoMapMarking { None, NoData, Alpha };

// How the desktop program writes a rectified TIFF. The defaults are the plain
// striped, uncompressed file with white outside the map.
struct RectifiedOutputSettings {
    NoMapMarking marking = NoMapMarking::None;
    int nodata = 0;             // 0..255, with NoMapMarking::NoData
    bool clipNeatline = false;  // nothing outside the inner frame (alpha when no NoData is chosen)
    TiffCompression compression = TiffCompression::None;
    int jpegQuality = 75;       // 1..100
    bool tiles = false;
    int tileSize = 512;         // multiple of 16, 16..4096
    bool overviews = false;
    bool cog = false;
};

struct SystemParameters {
    bool lockControlPoints = false;
    // Held as the processing mode: 0 interactive, 1 automatic.
    int processingMode = 1;
    int resamplingMethod = kResampleBilinear;
    RectificationMethod rectificationMethod = RectificationMethod::Grid;
    int gridSpacing = 1000;
    int scaleDenominator = 50000;
    int datum = 1;
    int magnifierEnhancement = 0;
    int pointEditDistance = 30;
    RectifiedOutputSettings output;

    bool interactiveBinarization() const { return processingMode == 0; }
    void setInteractiveBinarization(bool on) { processingMode = on ? 0 : 1; }
};

} // namespace velmora
