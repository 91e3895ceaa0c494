#pragma once
// How the TIFF writer lays out and compresses a file. The defaults are the
// plain striped, uncompressed file that readers of every age take; the rest
// is for GIS use: tiles, internal overviews, the Cloud-Optimized layout,
// compression with a predictor, NoData and an alpha band.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class Image;

enum class TiffLayout { Strips, Tiles };
enum class TiffCompression { None, Lzw, Deflate, Zstd, Jpeg, PackBits };

struct TiffWriteOptions {
    TiffLayout layout = TiffLayout::Strips;
    TiffCompression compression = TiffCompression::None;
    int quality = 75;        // JPEG quality, 1..100
    bool predictor = true;   // horizontal differencing with LZW, deflate and ZSTD (8-bit samples)
    int tileSize = 512;      // side of the square tiles, a multiple of 16
    bool overviews = false;  // internal overviews, each half the one before, down to about 256 px
    // Cloud-Optimized GeoTIFF: tiles and overviews, every directory and tile
    // index at the start of the file, the smallest overview's data first.
    bool cog = false;
    std::optional<double> nodata;  // GDAL's NoData value for pixels outside the map
    // Alpha band, one byte a pixel (0 transparent, 255 opaque), rows top-down;
    // Width() x Height() bytes.
    std::shared_ptr<const std::vector<uint8_t>> alpha;

    bool Tiled() const { return layout == TiffLayout::Tiles || cog; }
    bool WithOverviews() const { return overviews || cog; }
    // True when nothing beyond the plain striped, uncompressed file is asked.
    bool Plain() const {
        return !Tiled() && !WithOverviews() && compression == TiffCompression::None && !nodata && !alpha;
    }
};

// Checks the options against the image; false with the bad value named.
bool ValidateTiffWriteOptions(const TiffWriteOptions& options, const Image& image, std::string& error);

// "none", "lzw", "deflate", "zstd", "jpeg", "packbits" (the command-line words).
std::optional<TiffCompression> TiffCompressionFromName(const std::string& name);
// Whether this libtiff writes the compression (ZSTD is optional in libtiff builds).
bool TiffCompressionAvailable(TiffCompression compression);

} // namespace velmora
