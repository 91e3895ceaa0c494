/*
 * Turns the rectified-output settings into named integers for storage and reads them back one key
 * at a time. Compression is stored as its place in a fixed list, so a new entry must go at the
 * end. SetOutputSettingValue checks each value's range and leaves the setting untouched when the
 * key is unknown or the value is out of range.
 */
#include "app/SystemParametersStore.h"

namespace velmora {

namespace {

// The compressions as stored: their place in this list, which never reorders.
constexpr TiffCompression kStoredCompressions[] = {TiffCompression::None, TiffCompression::Deflate,
                                                   TiffCompression::Lzw, TiffCompression::Zstd,
                                                   TiffCompression::Jpeg};

// A compression missing from the list is stored as 0, which reads back as no compression.
int StoredCompression(TiffCompression c) {
    for (int i = 0; i < 5; ++i)
        if (kStoredCompressions[i] == c) return i;
    return 0;
}

} // namespace

std::vector<std::pair<std::string, int>> OutputSettingValues(const RectifiedOutputSettings& s) {
    return {{"marking", static_cast<int>(s.marking)},
            {"nodata", s.nodata},
            {"clipNeatline", s.clipNeatline},
            {"compression", StoredCompression(s.compression)},
            {"jpegQuality", s.jpegQuality},
            {"tiles", s.tiles},
            {"tileSize", s.tileSize},
            {"overviews", s.overviews},
            {"cog", s.cog}};
}

void SetOutputSettingValue(RectifiedOutputSettings& s, const std::string& key, int v) {
    // Both ends of the range are inclusive.
    const auto in = [v](int low, int high) { return v >= low && v <= high; };
    if (key == "marking" && in(0, 2)) s.marking = static_cast<NoMapMarking>(v);
    if (key == "nodata" && in(0, 255)) s.nodata = v;
    if (key == "clipNeatline" && in(0, 1)) s.clipNeatline = v != 0;
    // The 0-to-4 check keeps v inside the five-entry list.
    if (key == "compression" && in(0, 4)) s.compression = kStoredCompressions[v];
    if (key == "jpegQuality" && in(1, 100)) s.jpegQuality = v;
    if (key == "tiles" && in(0, 1)) s.tiles = v != 0;
    // For example, 256 is taken, while 250 (not a multiple of 16) and 8 (below 16) leave the tile
    // size as it was.
    if (key == "tileSize" && in(16, 4096) && v % 16 == 0) s.tileSize = v;
    if (key == "overviews" && in(0, 1)) s.overviews = v != 0;
    if (key == "cog" && in(0, 1)) s.cog = v != 0;
}

} // namespace velmora
