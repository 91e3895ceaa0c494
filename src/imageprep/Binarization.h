#pragma once
// Interactive binarisation: a threshold that follows the paper's local
// brightness, interpolated between grey samples taken on the line work.
#include "imagekit/Image.h"

#include <vector>

namespace velmora {

class ProgressSink;

struct BinarizationSample {
    int x = 0;           // column
    int yFromBottom = 0; // row counted from the bottom row
    int grey = 0;        // SampleGrey of the pixel there
};

// Grey value of a colour as the samples and the binarisation measure it:
// trunc(0.11 red + 0.59 green + 0.30 blue), low 8 bits.
int SampleGrey(Rgb colour);

// One threshold per block of 16 columns for reference row `row` (from the
// bottom), plus a copy of the last block's. Needs at least one sample.
std::vector<double> BlockThresholds(const std::vector<BinarizationSample>& samples, int width, int row);

// 1-bit result of `source`'s size: palette 0 white, 1 black. The bottom row
// stays white. False without samples or without a source image.
bool Binarize(const Image& source, const std::vector<BinarizationSample>& samples, Image& result,
              ProgressSink* progress);

} // namespace velmora
