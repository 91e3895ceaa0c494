/*
 * Reads the GDAL NoData tag and an alpha band from a TIFF's first directory through libtiff.
 * FindAlpha checks the sample layout and locates the alpha sample. The tiled or striped reader
 * then decodes each tile or scanline, and TakeAlpha copies that one sample, scaled to 8 bits, into
 * a width-by-height band at each pixel's position. Handle closes the file on every return path.
 */
#include "imagekit/TiffNoMap.h"

#include "imagekit/CodecsInternal.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

namespace velmora {
namespace {

// Owns the TIFF pointer so that every early return in ReadTiffNoMapMarks closes the file.
struct Handle {
    TIFF* tif = nullptr;
    ~Handle() { if (tif) TIFFClose(tif); }
};

struct AlphaSample {
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 8;
    uint16_t index = 0;  // which sample of a pixel is alpha
};

// The alpha sample of a contiguous 8- or 16-bit layout, if there is one.
bool FindAlpha(TIFF* tif, AlphaSample& a) {
    // These defaults stand for contiguous unsigned samples when the tags are absent.
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &a.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &a.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &a.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &a.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || (a.bps != 8 && a.bps != 16)) return false;
    // The extra samples must leave at least one colour sample, and a file with no extra samples
    // has no alpha.
    if (!extraTypes || extraCount == 0 || extraCount >= a.spp) return false;
    for (uint16_t i = 0; i < extraCount; ++i)
        if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
            // Extra samples follow the colour samples, so with 4 samples and 1 extra, the alpha is
            // sample 3.
            a.index = static_cast<uint16_t>(a.spp - extraCount + i);
            return true;
        }
    return false;
}

// Picks the alpha sample out of `pixels` decoded samples into `out`.
void TakeAlpha(const AlphaSample& a, const uint8_t* src, uint32_t pixels, uint8_t* out) {
    if (a.bps == 8) {
        for (uint32_t x = 0; x < pixels; ++x) out[x] = src[static_cast<size_t>(x) * a.spp + a.index];
    } else {
        const auto* p = reinterpret_cast<const uint16_t*>(src);
        for (uint32_t x = 0; x < pixels; ++x)
            out[x] = static_cast<uint8_t>((p[static_cast<size_t>(x) * a.spp + a.index] + 128u) / 257u);
    }
}

bool ReadAlphaTiles(TIFF* tif, const AlphaSample& a, std::vector<uint8_t>& band) {
    uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    const tmsize_t tileBytes = TIFFTileSize(tif), rowBytes = TIFFTileRowSize(tif);
    // Each tile row must hold tw whole pixels, because TakeAlpha reads spp samples per pixel from
    // it.
    if (tw == 0 || tl == 0 || tileBytes <= 0 || rowBytes < static_cast<tmsize_t>(tw) * a.spp * (a.bps / 8))
        return false;
    std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
    for (uint32_t ty = 0; ty < a.height; ty += tl)
        for (uint32_t tx = 0; tx < a.width; tx += tw) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) return false;
            // Edge tiles extend past the image, so only the rows and columns inside it are copied;
            // rows within the tile are still stepped by the full tile row size.
            const uint32_t rows = std::min(tl, a.height - ty), cols = std::min(tw, a.width - tx);
            for (uint32_t r = 0; r < rows; ++r)
                TakeAlpha(a, tile.data() + r * static_cast<size_t>(rowBytes), cols,
                          band.data() + (static_cast<size_t>(ty) + r) * a.width + tx);
        }
    return true;
}

bool ReadAlphaStrips(TIFF* tif, const AlphaSample& a, std::vector<uint8_t>& band) {
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes < static_cast<tmsize_t>(a.width) * a.spp * (a.bps / 8)) return false;
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (uint32_t y = 0; y < a.height; ++y) {
        // Rows are read from the top, one scanline for each band row.
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return false;
        TakeAlpha(a, line.data(), a.width, band.data() + static_cast<size_t>(y) * a.width);
    }
    return true;
}

} // namespace

bool ReadTiffNoMapMarks(const std::string& path, TiffNoMapMarks& marks, std::string& error) {
    // The marks are cleared first, so a failed call never leaves values from an earlier one.
    marks = {};
    Handle h;
    h.tif = codec::OpenTiffQuietly(path, "r");
    if (!h.tif) {
        error = codec::kOpenFailedText;
        return false;
    }
    char* text = nullptr;
    if (TIFFGetField(h.tif, TIFFTAG_GDAL_NODATA, &text) && text) {
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        // Any leading number is taken, so "-9999" gives -9999; text with no number leaves nodata
        // empty.
        if (end != text) marks.nodata = v;
    }
    AlphaSample a;
    // A layout without a readable alpha sample still succeeds, with NoData alone.
    if (!FindAlpha(h.tif, a)) return true;
    // The size is checked before the width-by-height band is allocated.
    if (!CheckImageSize(a.width, a.height, 8, error)) return false;
    auto band = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(a.width) * a.height);
    if (!(TIFFIsTiled(h.tif) ? ReadAlphaTiles(h.tif, a, *band) : ReadAlphaStrips(h.tif, a, *band))) {
        error = codec::kTruncatedText;
        return false;
    }
    marks.alpha = std::move(band);
    return true;
}

} // namespace velmora
