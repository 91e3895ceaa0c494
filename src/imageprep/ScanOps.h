#pragma once
// Turning, inverting and greying the working scan in place.
#include "imagekit/Image.h"

namespace velmora {

class ProgressSink;

enum class Rotation { Clockwise, CounterClockwise, HalfTurn };

// Caption the progress bar shows while the rotation runs.
const char* RotationCaption(Rotation rotation);

// Replaces `image` by its rotated copy (all depths). The result carries the
// kit's resolution for new images and no GeoTIFF tags. False (image unchanged,
// error text set) when there is no image or the copy cannot be allocated.
bool RotateImage(Image& image, Rotation rotation, ProgressSink* progress);

// Palette images invert their palette entries (indices untouched); 24-bit
// images invert every pixel byte.
bool InvertImage(Image& image, ProgressSink* progress);

// 8-bit grey with the identity palette, grey = (306 R + 601 G + 117 B) / 1024.
bool GreyImage(Image& image);

} // namespace velmora
