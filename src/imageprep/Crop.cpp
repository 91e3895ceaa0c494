/*
 * Cuts an image to a pixel rectangle and keeps its map origin in step, and cuts a one-byte-a-pixel
 * band the same way. ClipCropRect orders and clips the rectangle. CropWithOrigin and callers of
 * CropBand use its result, so both cuts take the same columns and rows.
 */
#include "imageprep/Crop.h"

#include <algorithm>
#include <cstring>

namespace velmora {

// The rectangle comes by value, so the swaps leave the caller's copy alone. Example: {-5, 10, 300,
// 2} on a 200 x 100 image is ordered to {-5, 2, 300, 10} and clipped to {0, 2, 200, 10}.
bool ClipCropRect(const Image& image, PixelRect r, PixelRect& clipped) {
    if (!image.IsValid()) return false;
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    clipped.left = std::max(r.left, 0);
    clipped.top = std::max(r.top, 0);
    clipped.right = std::min(r.right, image.Width());
    clipped.bottom = std::min(r.bottom, image.Height());
    return clipped.left < clipped.right && clipped.top < clipped.bottom;
}

bool CropWithOrigin(Image& image, PixelRect rect, double pixelSize, MapOrigin& origin, PixelRect& box) {
    PixelRect c;
    if (!ClipCropRect(image, rect, c)) return false;
    const int w = c.right - c.left, h = c.bottom - c.top;
    Image cut;
    if (!cut.Create(w, h, image.Bpp())) {
        image.SetLastError(cut.LastError());
        return false;
    }
    if (image.Bpp() <= 8) cut.SetPalette(image.Palette());
    cut.SetXDpi(image.XDpi());
    cut.SetYDpi(image.YDpi());
    // Whole-byte depths copy each row with one memcpy. Smaller depths pack several pixels into a
    // byte, so they go pixel by pixel through the index accessors.
    if (image.Bpp() % 8 == 0) {
        const size_t bytes = static_cast<size_t>(image.Bpp() / 8);
        for (int y = 0; y < h; ++y)
            std::memcpy(cut.Row(y), image.Row(c.top + y) + bytes * c.left, bytes * static_cast<size_t>(w));
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) cut.SetPixelIndex(x, y, image.GetPixelIndex(c.left + x, c.top + y));
    }
    // The image is replaced only after the copy is complete, so a failed allocation leaves it
    // untouched.
    image = std::move(cut);
    if (origin.IsSet()) {
        // With left = 100 and pixelSize 0.5, x0 moves 50 east. Rows count downwards, so top lowers
        // yTop.
        origin.x0 += c.left * pixelSize;
        origin.yTop -= c.top * pixelSize;
    }
    box = {0, 0, w - 1, h - 1};
    return true;
}

std::vector<uint8_t> CropBand(const std::vector<uint8_t>& band, int width, const PixelRect& c) {
    const size_t w = static_cast<size_t>(c.right - c.left), h = static_cast<size_t>(c.bottom - c.top);
    // The band's rows are taken as `width` bytes each.
    if (c.left < 0 || c.top < 0 || c.right > width || band.size() < static_cast<size_t>(width) * c.bottom) return {};
    std::vector<uint8_t> cut(w * h);
    for (size_t y = 0; y < h; ++y)
        std::memcpy(cut.data() + y * w, band.data() + (c.top + y) * static_cast<size_t>(width) + c.left, w);
    return cut;
}

} // namespace velmora
