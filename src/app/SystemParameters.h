#pragma once
// Settings that start from fixed defaults at every start; nothing is stored.
#include "workflow/RectificationMethod.h"

namespace velmora {
enum ResamplingMethod { kResampleNearest = 0, kResampleBilinear = 1, kResampleBicubic = 2 };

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

    bool interactiveBinarization() const { return processingMode == 0; }
    void setInteractiveBinarization(bool on) { processingMode = on ? 0 : 1; }
};

} // namespace velmora
