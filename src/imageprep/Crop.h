#pragma once
// Cutting the rectified image to a pixel rectangle and moving its map origin
// with it, so that a world file written afterwards stays correct.
#include "imagekit/Image.h"

#include <cstdint>
#include <vector>

namespace velmora {

// Rows counted from the top; right and bottom as the user gives them.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

// Map coordinates of the centre of the upper-left pixel; negative: unset.
struct MapOrigin {
    double x0 = -1.0, yTop = -1.0;
    bool IsSet() const { return x0 >= 0.0 && yTop >= 0.0; }
};

// Orders the rectangle (left <= right, top <= bottom) and clips it to the
// image; false when nothing of it lies inside.
bool ClipCropRect(const Image& image, PixelRect rect, PixelRect& clipped);

// Cuts `image` to the columns left .. right - 1 and rows top .. bottom - 1 of
// the ordered, clipped rectangle, moves a set origin by left * pixelSize
// east and top * pixelSize south, and returns in `box` the whole new image
// with inclusive bounds. False (nothing changed) when the rectangle misses
// the image or the copy cannot be allocated.
bool CropWithOrigin(Image& image, PixelRect rect, double pixelSize, MapOrigin& origin, PixelRect& box);

// The same cut of a band of one byte a pixel that lies beside an image of
// `width` columns (an alpha band, rows from the top), with the rectangle
// ClipCropRect gave for that image. Empty when the band is too short for it.
std::vector<uint8_t> CropBand(const std::vector<uint8_t>& band, int width, const PixelRect& clipped);

} // namespace velmora
