#pragma once
// Turning, inverting and greying the working scan in place.
#include "imagekit/Image.h"

namespace velmora {

class ProgressSink;

enum class Rotation { Clockwise, CounterClockwise, HalfTurn };

// Caption the progress bar shows while the rotation runs.
const char* RotationCaption(Rotation rotation);

// Replaces `image` by its rotated copy (all depths). The result carries the
// kit's resolution for new images and no GeoTIFF tags; its NoData value and
// alpha band (turned with the pixels) stay. False (image unchanged, error
// text set) when there is no image or the copy cannot be allocated.
bool RotateImage(Image& image, Rotation rotation, ProgressSink* progress);

// Palette images invert their palette entries (indices untouched); 24-bit
// images invert every pixel byte, and their NoData value with them. Under an
// alpha band (24-bit or grey) the colour beneath each pixel is inverted and
// laid over white again, so transparent pixels stay white; a grey image then
// inverts its samples and keeps its ramp.
bool InvertImage(Image& image, ProgressSink* progress);

// 8-bit grey with the identity palette, grey = (306 R + 601 G + 117 B) / 1024.
// The alpha band stays; NoData pixels keep their mark (see Image::GrayScale).
bool GreyImage(Image& image);

} // namespace velmora
