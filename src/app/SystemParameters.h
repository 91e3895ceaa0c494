#pragma once
// Settings that start from fixed defaults at every start; nothing is stored.
namespace velmora {

// The values are the dialog's choice indexes and the command line's order.
enum class RectificationMethod : int { Grid = 0, Affine = 1, Polynomial = 2, Projective = 3 };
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
