#include "imagekit/Image.h"

namespace velmora {

// Placeholders until the pixel operations land.
bool Image::Threshold(uint8_t) { return false; }
bool Image::Negative() { return false; }
bool Image::Crop(int, int, int, int, Image&) const { return false; }
bool Image::Light(int, int) { return false; }
bool Image::HistogramEqualize() { return false; }
bool Image::ScaledNearest(int, int, Image&) const { return false; }

} // namespace velmora
