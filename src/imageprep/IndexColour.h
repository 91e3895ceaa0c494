#pragma once
// Conversion of 24-bit colour to 8-bit indexed colour: colours counted in
// 4096 bins of 4 bits per channel, the 256 most frequent bins become the
// palette, every other bin goes to its nearest palette colour.
#include "imagekit/Image.h"

#include <array>
#include <cstdint>

namespace velmora {

class ProgressSink;

inline constexpr int kColourBins = 4096;

// bin = (blue >> 4) * 256 + (green >> 4) * 16 + (red >> 4)
inline int ColourBin(uint8_t blue, uint8_t green, uint8_t red) { return (blue >> 4) << 8 | (green >> 4) << 4 | (red >> 4); }
// The low corner of the bin's cube.
Rgb BinColour(int bin);

struct IndexPalette {
    std::array<Rgb, 256> palette{};
    std::array<uint8_t, kColourBins> binIndex{};  // palette index for every bin that occurs
};

// Palette and bin map from a histogram (the ranking and the nearest mapping)
// in the first `entries` palette entries; the rest stay black.
IndexPalette BuildIndexPalette(const std::array<uint32_t, kColourBins>& histogram, int entries = 256);

// Index of the entry kept for NoData pixels when the source has a NoData value.
inline constexpr uint8_t kNoDataIndex = 255;

// Counting ("统计索引...") and generating ("生成索引..."). False when the
// source is not 24-bit or the target cannot be allocated. The target keeps
// the source's alpha band. With a NoData value v the pixels (v, v, v) are
// not counted; they get entry kNoDataIndex, coloured (v, v, v), which is the
// target's NoData value, and the map's colours share the other 255 entries.
bool ConvertToIndexed(const Image& source, Image& target, ProgressSink* progress);

// The indexed copy of a map image to save: where the file keeps the alpha
// band (`alphaWritten`), the colours are first taken back from under white
// in `source`, since a shared palette entry cannot show every alpha; the
// target keeps the source's geo-referencing. False as ConvertToIndexed.
bool IndexMapImage(Image& source, Image& target, bool alphaWritten, ProgressSink* progress);

} // namespace velmora
