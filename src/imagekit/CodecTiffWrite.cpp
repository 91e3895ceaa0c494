// The plain TIFF writer: the striped file every reader takes, with the
// GeoTIFF tags; uncompressed and deflate strips go through the parallel
// block writer, the other compressions through libtiff a row at a time.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace velmora::codec {
namespace {

// Target size of one strip, used to choose rows per strip in WriteTiff.
constexpr tmsize_t kStripBytes = 64 * 1024;

// Closes the TIFF on every return from WriteTiff, including the error returns.
struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle() { if (tif) TIFFClose(tif); }
};

} // namespace

// 24-bit images become RGB with 8 bits per sample. Other images become grey, min-is-white for a
// 1-bit white-then-black palette, or otherwise a colour map. extraSamples adds one unassociated
// alpha sample.
void SetPixelTags(TIFF* tif, const Image& image, int extraSamples) {
    const int w = image.Width(), hgt = image.Height(), bpp = image.Bpp();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(hgt));
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const auto& pal = image.Palette();
    if (bpp == 24) {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3 + extraSamples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    } else {
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1 + extraSamples);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bpp);
        // The fourth member is 0, so a palette entry matches only if its fourth member is also 0.
        const Rgb black{0, 0, 0, 0}, white{255, 255, 255, 0};
        if (image.IsGrayScale()) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        } else if (bpp == 1 && pal[0] == white && pal[1] == black) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            std::vector<uint16_t> r(pal.size()), g(pal.size()), b(pal.size());
            for (size_t i = 0; i < pal.size(); ++i) {
                // Scales 8-bit palette entries to 16-bit colour map values: 255 becomes 65535 and
                // 128 becomes 32896.
                r[i] = static_cast<uint16_t>(pal[i].red * 257);
                g[i] = static_cast<uint16_t>(pal[i].green * 257);
                b[i] = static_cast<uint16_t>(pal[i].blue * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
    }
    if (extraSamples > 0) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
}

// Writes resolution in inches, then the pixel scale, then the tiepoints as six doubles each, then
// GeoKeys only when a CRS is set. Only WriteGeoKeys can make it return false.
bool SetGeoTags(TIFF* tif, const Image& image) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, image.XDpi());
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, image.YDpi());
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<double> scale = image.GeoPixelScale();
    if (!scale.empty()) {
        // Pads the scale to x, y, z; for example {10, 10} becomes {10, 10, 0}.
        scale.resize(3, 0.0);
        TIFFSetField(tif, kPixelScaleTag, 3, scale.data());
    }
    if (!image.GeoTiePoints().empty()) {
        std::vector<double> ties;
        for (const TiePoint& t : image.GeoTiePoints()) ties.insert(ties.end(), {t.i, t.j, t.k, t.x, t.y, t.z});
        TIFFSetField(tif, kTiepointTag, static_cast<int>(ties.size()), ties.data());
    }
    return !image.GeoCrs().IsSet() || WriteGeoKeys(tif, image.GeoCrs());
}

// Non-plain options go to the layout writer. Otherwise CodecOption picks the libtiff code, where 0
// means LZW.
bool WriteTiff(const Image& image, const std::string& path, std::string& error) {
    if (const auto& options = image.GetTiffWriteOptions(); options && !options->Plain())
        return WriteTiffWithOptions(image, path, *options, error);
    uint16_t compression;
    switch (image.CodecOption()) {
    case 0: compression = COMPRESSION_LZW; break;
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS: compression = static_cast<uint16_t>(image.CodecOption()); break;
    case COMPRESSION_JPEG:
        compression = COMPRESSION_JPEG;
        if (image.Bpp() == 24 || (image.Bpp() == 8 && image.IsGrayScale())) break;
        // JPEG for palette, bilevel or colour 8-bit images falls into the default case and is
        // rejected.
        [[fallthrough]];
    default:
        error = Format("不支持的 TIFF 压缩方式: %d", image.CodecOption());
        return false;
    }
    // Uncompressed and deflate strips are laid out, and compressed, on every
    // core by the layout writer; the result is the same striped file.
    if (compression == COMPRESSION_NONE || compression == COMPRESSION_ADOBE_DEFLATE) {
        // The predictor is turned off so the result stays the plain striped file; BlocksOf also
        // aims for strips of about 64 KiB.
        TiffWriteOptions plain;
        plain.compression = compression == COMPRESSION_NONE ? TiffCompression::None : TiffCompression::Deflate;
        plain.predictor = false;
        return WriteTiffWithOptions(image, path, plain, error);
    }
    TiffMessages messages;
    TiffHandle h;
    // Classic TIFF offsets are 32 bits; very large images need BigTIFF.
    const bool big = image.PixelBytes() > 0xF0000000ull;
    h.tif = OpenTiffWriting(path, big, messages);
    if (!h.tif) {
        error = std::string(kWriteFailedText) + ": " + path;
        return false;
    }
    TIFF* tif = h.tif;
    const int w = image.Width(), hgt = image.Height(), bpp = image.Bpp();
    SetPixelTags(tif, image, 0);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // Strips of about 64 KiB: few enough for readers to index quickly, small
    // enough to decode one at a time.
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    // For example, a 1000-pixel RGB row is 3000 bytes, so 65536 / 3000 gives 21 rows per strip.
    // The result is clamped to at least 1 row and at most the image height, or 1 when the height
    // is 0.
    const uint32_t rowsPerStrip = static_cast<uint32_t>(
        std::clamp<tmsize_t>(kStripBytes / std::max<tmsize_t>(rowBytes, 1), 1, std::max(hgt, 1)));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (!SetGeoTags(tif, image)) {
        error = std::string(kWriteFailedText) + ": GeoKey";
        return false;
    }
    // 24-bit rows are swapped into the file's R, G, B order in one buffer that is reused for every
    // row.
    std::vector<uint8_t> rgb(bpp == 24 ? static_cast<size_t>(w) * 3 : 0);
    for (int y = 0; y < hgt; ++y) {
        const uint8_t* row = image.Row(y);
        if (bpp == 24) {
            SwapRedBlue(row, rgb.data(), static_cast<size_t>(w));
            row = rgb.data();
        }
        // Rows are written in increasing y with sample 0, as contiguous planar data needs; libtiff
        // encodes each strip once it is full.
        if (TIFFWriteScanline(tif, const_cast<uint8_t*>(row), static_cast<uint32_t>(y), 0) < 0) {
            error = std::string(kWriteFailedText) + ": " + (messages.error.empty() ? path : messages.error);
            return false;
        }
    }
    // The directory follows all strips; TiffHandle closes the file when the function returns.
    if (!TIFFWriteDirectory(tif)) {
        error = std::string(kWriteFailedText) + ": " + (messages.error.empty() ? path : messages.error);
        return false;
    }
    return true;
}

} // namespace velmora::codec
