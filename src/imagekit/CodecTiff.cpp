// TIFF read through libtiff (the handles are opened in CodecTiffOpen.cpp, the
// plain writer is in CodecTiffWrite.cpp). Common layouts (grey, palette,
// RGB/RGBA, contiguous, strips or tiles, any compression libtiff decodes) are
// read row by row straight into the image; everything else goes through
// libtiff's RGBA reader in bands. GeoTIFF pixel scale and tie points are
// custom tags.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <tiffio.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::codec {
namespace {

using Messages = TiffMessages;

struct TiffHandle {
    TIFF* tif = nullptr;
    ~TiffHandle() { if (tif) TIFFClose(tif); }
};

std::string ReadFailure(const Messages& m) {
    return m.error.empty() ? std::string(kTruncatedText) : "TIFF 文件读取失败: " + m.error;
}

// 16-bit sample to 8 bits, rounded (v * 255 / 65535).
inline unsigned To8(unsigned v) { return (v + 128) / 257; }

inline uint8_t OverWhite(unsigned c, unsigned a, bool associated) {
    if (associated) return static_cast<uint8_t>(std::min(255u, c + 255u - a));
    return LaidOverWhite(c, a);
}

enum class Layout { Grey, GreyAlpha, Palette, PaletteAlpha, Rgb, Generic };

struct Source {
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, sampleFormat = SAMPLEFORMAT_UINT;
    bool minIsWhite = false;
    bool alpha = false, associated = false;
    Layout layout = Layout::Generic;
    int targetBpp = 24;
    std::vector<Rgb> colours;  // the colour map of a palette with alpha
};

// Whether the pixels are laid over white from an alpha sample the image keeps.
bool KeepsAlpha(const Source& s) {
    return s.layout == Layout::GreyAlpha || s.layout == Layout::PaletteAlpha || (s.layout == Layout::Rgb && s.alpha);
}

// Converts one decoded row of contiguous samples into image row `dst`, and
// its alpha samples into `alpha` where the layout has them.
void ConvertRow(const Source& s, const uint8_t* src, uint8_t* dst, uint8_t* alpha) {
    const uint32_t w = s.width;
    switch (s.layout) {
    case Layout::Grey:
        switch (s.bps) {
        case 1:
        case 4:
        case 8: {
            const size_t n = (static_cast<size_t>(w) * s.bps + 7) / 8;
            if (s.minIsWhite)
                for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
            else
                std::memcpy(dst, src, n);
            break;
        }
        case 2:
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = static_cast<uint8_t>(((src[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 85);
                dst[x] = s.minIsWhite ? static_cast<uint8_t>(255 - v) : v;
            }
            break;
        case 16: {
            const auto* p = reinterpret_cast<const uint16_t*>(src);
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = static_cast<uint8_t>(To8(p[x]));
                dst[x] = s.minIsWhite ? static_cast<uint8_t>(255 - v) : v;
            }
            break;
        }
        }
        break;
    case Layout::GreyAlpha:
        for (uint32_t x = 0; x < w; ++x) {
            unsigned g, a;
            if (s.bps == 16) {
                const auto* p = reinterpret_cast<const uint16_t*>(src) + static_cast<size_t>(x) * s.spp;
                g = To8(p[0]);
                a = To8(p[1]);
            } else {
                const uint8_t* p = src + static_cast<size_t>(x) * s.spp;
                g = p[0];
                a = p[1];
            }
            if (s.minIsWhite) g = 255 - g;
            dst[x] = OverWhite(g, a, s.associated);
            alpha[x] = static_cast<uint8_t>(a);
        }
        break;
    case Layout::PaletteAlpha:
        // Each pixel's own colour laid over white: 24 bits, as no shared
        // palette entry can show every alpha.
        for (uint32_t x = 0; x < w; ++x, src += 2, dst += 3) {
            const Rgb& c = s.colours[src[0]];
            dst[0] = OverWhite(c.blue, src[1], s.associated);
            dst[1] = OverWhite(c.green, src[1], s.associated);
            dst[2] = OverWhite(c.red, src[1], s.associated);
            alpha[x] = src[1];
        }
        break;
    case Layout::Palette:
        if (s.bps == 2) {
            const size_t n = (static_cast<size_t>(w) + 1) / 2;
            std::memset(dst, 0, n);
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t v = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
                dst[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
            }
        } else {
            std::memcpy(dst, src, (static_cast<size_t>(w) * s.bps + 7) / 8);
        }
        break;
    case Layout::Rgb:
        if (s.bps == 8) {
            const uint8_t* p = src;
            if (s.alpha)
                for (uint32_t x = 0; x < w; ++x, p += s.spp, dst += 3) {
                    alpha[x] = p[3];
                    // Opaque pixels, most of a sheet, show their own colour.
                    if (p[3] == 255) {
                        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0];
                        continue;
                    }
                    dst[0] = OverWhite(p[2], p[3], s.associated);
                    dst[1] = OverWhite(p[1], p[3], s.associated);
                    dst[2] = OverWhite(p[0], p[3], s.associated);
                }
            else if (s.spp == 3)
                SwapRedBlue(p, dst, w);
            else
                for (uint32_t x = 0; x < w; ++x, p += s.spp, dst += 3) {
                    dst[0] = p[2];
                    dst[1] = p[1];
                    dst[2] = p[0];
                }
        } else {
            const auto* p = reinterpret_cast<const uint16_t*>(src);
            for (uint32_t x = 0; x < w; ++x, p += s.spp, dst += 3) {
                const unsigned a = s.alpha ? To8(p[3]) : 255u;
                dst[0] = OverWhite(To8(p[2]), a, s.associated);
                dst[1] = OverWhite(To8(p[1]), a, s.associated);
                dst[2] = OverWhite(To8(p[0]), a, s.associated);
                if (s.alpha) alpha[x] = static_cast<uint8_t>(a);
            }
        }
        break;
    case Layout::Generic: break;
    }
}

void Classify(TIFF* tif, Source& s) {
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    const bool contig = s.planar == PLANARCONFIG_CONTIG || s.spp == 1;
    if (!contig || s.sampleFormat != SAMPLEFORMAT_UINT) return;
    auto alphaAt = [&](int extraIndex) {
        if (extraIndex >= extraCount || !extraTypes) return false;
        const uint16_t t = extraTypes[extraIndex];
        s.associated = t == EXTRASAMPLE_ASSOCALPHA;
        return t == EXTRASAMPLE_ASSOCALPHA || t == EXTRASAMPLE_UNASSALPHA;
    };
    switch (s.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        s.minIsWhite = s.photometric == PHOTOMETRIC_MINISWHITE;
        if (s.spp == 1) {
            if (s.bps == 1 || s.bps == 4) {
                s.layout = Layout::Grey;
                s.targetBpp = s.bps;
            } else if (s.bps == 2 || s.bps == 8 || s.bps == 16) {
                s.layout = Layout::Grey;
                s.targetBpp = 8;
            }
        } else if ((s.bps == 8 || s.bps == 16) && s.spp >= 2) {
            s.layout = alphaAt(0) ? Layout::GreyAlpha : Layout::Generic;
            s.targetBpp = 8;
        }
        break;
    case PHOTOMETRIC_PALETTE:
        if (s.spp == 1 && (s.bps == 1 || s.bps == 2 || s.bps == 4 || s.bps == 8)) {
            s.layout = Layout::Palette;
            s.targetBpp = s.bps == 2 ? 4 : s.bps;
        } else if (s.spp == 2 && s.bps == 8 && alphaAt(0)) {
            s.layout = Layout::PaletteAlpha;
            s.targetBpp = 24;
        }
        break;
    case PHOTOMETRIC_YCBCR:
        // The JPEG codec converts to RGB itself; other YCbCr goes the generic way.
        if (s.compression != COMPRESSION_JPEG || s.spp != 3 || s.bps != 8) break;
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        [[fallthrough]];
    case PHOTOMETRIC_RGB:
        if (s.spp >= 3 && (s.bps == 8 || s.bps == 16)) {
            s.layout = Layout::Rgb;
            s.alpha = s.spp >= 4 && alphaAt(0);
            s.targetBpp = 24;
        }
        break;
    default: break;
    }
}

bool ReadPalette(TIFF* tif, const Source& s, std::vector<Rgb>& pal, std::string& error) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
        error = "TIFF 调色板影像缺少调色板";
        return false;
    }
    const int n = 1 << s.bps;
    // Some writers store 8-bit colour maps; libtiff's own check does the same.
    bool eightBit = true;
    for (int i = 0; i < n; ++i)
        if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
    auto level = [eightBit](uint16_t v) { return static_cast<uint8_t>(eightBit ? v : To8(v)); };
    pal.assign(static_cast<size_t>(n), Rgb{});
    for (int i = 0; i < n; ++i) pal[i] = {level(b[i]), level(g[i]), level(r[i]), 0};
    return true;
}

// Layouts whose decoded rows are the image's rows, or become them in place.
bool DecodesInPlace(const Source& s) {
    switch (s.layout) {
    case Layout::Grey:
    case Layout::Palette: return s.spp == 1 && (s.bps == 1 || s.bps == 4 || s.bps == 8);
    case Layout::Rgb: return s.spp == 3 && s.bps == 8 && !s.alpha;
    default: return false;
    }
}

// Each strip decoded straight into the image where its rows go, spread to
// the image's row stride, then turned into the image's layout in place: no
// copy of the pixels through a buffer, and none at all for grey and palette.
bool ReadStripsInPlace(TIFF* tif, const Source& s, Image& image, tmsize_t lineBytes, std::string& error,
                       Messages& messages) {
    const uint32_t h = s.height;
    const size_t stride = image.Stride(), line = static_cast<size_t>(lineBytes);
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
    for (uint32_t first = 0, index = 0; first < h; first += rowsPerStrip, ++index) {
        const uint32_t rows = std::min(rowsPerStrip, h - first);
        uint8_t* base = image.Row(static_cast<int>(first));
        const tmsize_t want = lineBytes * static_cast<tmsize_t>(rows);
        if (TIFFReadEncodedStrip(tif, index, base, want) < want) {
            error = ReadFailure(messages);
            return false;
        }
        for (uint32_t r = rows; r-- > 0;) {
            uint8_t* row = base + r * stride;
            if (line != stride) {
                std::memmove(row, base + r * line, line);
                std::memset(row + line, 0, stride - line);
            }
            if (s.layout == Layout::Rgb)
                SwapRedBlue(row, row, s.width);
            else if (s.minIsWhite)
                for (size_t i = 0; i < line; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        }
    }
    return true;
}

// A band of one byte a pixel for the alpha samples, or none.
using AlphaBand = std::shared_ptr<std::vector<uint8_t>>;

bool ReadNative(TIFF* tif, const Source& s, Image& image, AlphaBand& alpha, std::string& error, Messages& messages) {
    const uint32_t w = s.width, h = s.height;
    if (KeepsAlpha(s)) alpha = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h);
    auto alphaRow = [&](uint32_t y) { return alpha ? alpha->data() + static_cast<size_t>(y) * w : nullptr; };
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        const tmsize_t tileBytes = TIFFTileSize(tif);
        const tmsize_t tileRowBytes = TIFFTileRowSize(tif);
        const uint64_t bandRowBytes = (static_cast<uint64_t>(w) * s.bps * s.spp + 7) / 8;
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
        std::vector<uint8_t> band(static_cast<size_t>(bandRowBytes * tl));
        for (uint32_t ty = 0; ty < h; ty += tl) {
            for (uint32_t tx = 0; tx < w; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) {
                    error = ReadFailure(messages);
                    return false;
                }
                const uint64_t offset = static_cast<uint64_t>(tx) * s.bps * s.spp / 8;
                const size_t n = static_cast<size_t>(std::min<uint64_t>(tileRowBytes, bandRowBytes - offset));
                for (uint32_t r = 0; r < tl; ++r)
                    std::memcpy(band.data() + r * bandRowBytes + offset, tile.data() + r * tileRowBytes, n);
            }
            const uint32_t rows = std::min(tl, h - ty);
            for (uint32_t r = 0; r < rows; ++r)
                ConvertRow(s, band.data() + r * bandRowBytes, image.Row(static_cast<int>(ty + r)), alphaRow(ty + r));
        }
        return true;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (DecodesInPlace(s) && !TIFFIsUpSampled(tif) && static_cast<size_t>(lineBytes) <= image.Stride())
        return ReadStripsInPlace(tif, s, image, lineBytes, error, messages);
    // Whole strips at a time where they are of a sensible size: one decode
    // call and one read per strip instead of one per row.
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, h);
    const tmsize_t stripBytes = TIFFStripSize(tif);
    if (rowsPerStrip > 1 && stripBytes > 0 && stripBytes <= (tmsize_t{64} << 20) &&
        static_cast<uint64_t>(stripBytes) >= static_cast<uint64_t>(lineBytes) * rowsPerStrip &&
        !TIFFIsUpSampled(tif)) {
        std::vector<uint8_t> strip(static_cast<size_t>(stripBytes));
        for (uint32_t first = 0, index = 0; first < h; first += rowsPerStrip, ++index) {
            const uint32_t rows = std::min(rowsPerStrip, h - first);
            if (TIFFReadEncodedStrip(tif, index, strip.data(), lineBytes * rows) < lineBytes * rows) {
                error = ReadFailure(messages);
                return false;
            }
            for (uint32_t r = 0; r < rows; ++r)
                ConvertRow(s, strip.data() + static_cast<size_t>(r) * lineBytes, image.Row(static_cast<int>(first + r)),
                           alphaRow(first + r));
        }
        return true;
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
            error = ReadFailure(messages);
            return false;
        }
        ConvertRow(s, line.data(), image.Row(static_cast<int>(y)), alphaRow(y));
    }
    return true;
}

bool ReadGeneric(TIFF* tif, const Source& s, Image& image, AlphaBand& alpha, std::string& error,
                 Messages& messages) {
    char message[1024] = {};
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageBegin(&rgba, tif, 0, message)) {
        error = std::string("不支持的 TIFF 格式: ") + message;
        return false;
    }
    // libtiff names the kind of alpha sample it found, 0 for none.
    if (rgba.alpha != 0) alpha = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(s.width) * s.height);
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    // libtiff decodes a strip from its start for every band that reaches into
    // it, so bands shorter than the strips decode each strip again and again
    // (one strip of 63720 rows took seconds). Bands follow the strips or tile
    // rows where the raster stays within 64 MiB.
    uint32_t block = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &block);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &block);
    block = std::min(block, s.height);
    constexpr size_t kMaxRasterBytes = size_t{64} << 20;
    uint32_t band = 64;
    if (block > band && static_cast<size_t>(block) * s.width * sizeof(uint32_t) <= kMaxRasterBytes) band = block;
    std::vector<uint32_t> raster(static_cast<size_t>(s.width) * band);
    bool ok = true;
    for (uint32_t y = 0; y < s.height && ok; y += band) {
        const uint32_t rows = std::min(band, s.height - y);
        rgba.row_offset = static_cast<int>(y);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, raster.data(), s.width, rows)) {
            error = ReadFailure(messages);
            ok = false;
            break;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* p = raster.data() + static_cast<size_t>(r) * s.width;
            uint8_t* dst = image.Row(static_cast<int>(y + r));
            uint8_t* alphaRow = alpha ? alpha->data() + static_cast<size_t>(y + r) * s.width : nullptr;
            for (uint32_t x = 0; x < s.width; ++x, dst += 3) {
                const uint32_t v = p[x];
                const unsigned a = TIFFGetA(v);  // premultiplied by libtiff
                dst[0] = OverWhite(TIFFGetB(v), a, true);
                dst[1] = OverWhite(TIFFGetG(v), a, true);
                dst[2] = OverWhite(TIFFGetR(v), a, true);
                if (alphaRow) alphaRow[x] = static_cast<uint8_t>(a);
            }
        }
    }
    TIFFRGBAImageEnd(&rgba);
    return ok;
}

// Values of a variable-count double tag, whichever count width libtiff uses for it.
std::vector<double> DoubleArray(TIFF* tif, uint32_t tag) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field) return {};
    double* values = nullptr;
    uint32_t count = 0;
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        if (!TIFFGetField(tif, tag, &count, &values)) return {};
    } else {
        uint16_t count16 = 0;
        if (!TIFFGetField(tif, tag, &count16, &values)) return {};
        count = count16;
    }
    if (!values || TIFFFieldDataType(field) != TIFF_DOUBLE) return {};
    return std::vector<double>(values, values + count);
}

void ReadMetadata(TIFF* tif, Image& image) {
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    const float toInch = unit == RESUNIT_CENTIMETER ? 2.54f : 1.0f;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && std::isfinite(xres) && xres > 0) image.SetXDpi(xres * toInch);
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && std::isfinite(yres) && yres > 0) image.SetYDpi(yres * toInch);

    const std::vector<double> scale = DoubleArray(tif, kPixelScaleTag);
    if (scale.size() >= 2) image.SetGeoPixelScale(scale[0], scale[1], scale.size() >= 3 ? scale[2] : 0.0);
    const std::vector<double> ties = DoubleArray(tif, kTiepointTag);
    std::vector<TiePoint> points;
    for (size_t i = 0; i + 6 <= ties.size(); i += 6)
        points.push_back({ties[i], ties[i + 1], ties[i + 2], ties[i + 3], ties[i + 4], ties[i + 5]});
    if (!points.empty()) image.SetGeoTiePoints(std::move(points));
    // The coordinate system travels with the image, so what is written from
    // it names the same system.
    GeoTiffCrs crs;
    if (ReadGeoKeys(tif, crs)) image.SetGeoCrs(std::move(crs));
    // GDAL's NoData text, read as GDAL writes it whatever the locale.
    char* nodata = nullptr;
    if (TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &nodata) && nodata) {
        const char* first = nodata + std::strspn(nodata, " ");
        double v = 0;
        const auto r = std::from_chars(first, first + std::strlen(first), v);
        if (r.ec == std::errc() && std::isfinite(v)) image.SetNoData(v);
    }
}

// What libtiff must accept before the image is allocated: the reading path's
// layout (tiles, scanlines, or the RGBA reader's own checks).
bool CheckLayout(TIFF* tif, const Source& s, std::string& error) {
    if (s.layout == Layout::Generic) {
        char message[1024] = {};
        if (!TIFFRGBAImageOK(tif, message)) {
            error = std::string("不支持的 TIFF 格式: ") + message;
            return false;
        }
        return true;
    }
    const uint64_t rowBytes = (static_cast<uint64_t>(s.width) * s.bps * s.spp + 7) / 8;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        // A tile wider than a band of the image's rows holds nothing more
        // than small tiles of a small image do; a header can declare gigabytes.
        const tmsize_t tileBytes = TIFFTileSize(tif);
        if (tw == 0 || tl == 0 || tileBytes <= 0 || TIFFTileRowSize(tif) <= 0 || tl > 65536 ||
            rowBytes * tl > (uint64_t{1} << 31) ||
            static_cast<uint64_t>(tileBytes) > std::max<uint64_t>(uint64_t{64} << 20, rowBytes * tl)) {
            error = "TIFF 分块参数无效";
            return false;
        }
        return true;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes <= 0 || static_cast<uint64_t>(lineBytes) < rowBytes) {
        error = "TIFF 行长度无效";
        return false;
    }
    return true;
}

// Decoded bytes per stored byte that no file of a compression exceeds
// (deflate 1032, an LZW code of 9 bits at most 4096 bytes, a JPEG block at
// least a bit per 64 samples, a PackBits pair 128 bytes).
uint64_t MaxExpansion(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 4096;
    default: return 32768;
    }
}

bool IsFax(uint16_t compression) {
    return compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
           compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
}

// The pixel data the strips or tiles can hold must cover the image before it
// is allocated: a short or hostile file is refused at once instead of after
// a large allocation. A fax-coded row takes at least a bit.
bool DataCanFillImage(TIFF* tif, const Source& s) {
    const uint64_t fileSize = TIFFGetSizeProc(tif)(TIFFClientdata(tif));
    uint64_t stored = 0;
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (uint32_t i = 0; i < count && stored < fileSize; ++i) {
        int err = 0;
        const uint64_t n = TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (err) break;
        stored += std::min(n, fileSize);
    }
    stored = std::min(stored, fileSize);
    const uint64_t decoded = (static_cast<uint64_t>(s.width) * s.bps * s.spp + 7) / 8 * s.height;
    switch (s.compression) {
    case COMPRESSION_NONE:
        return stored >= decoded;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return s.height <= stored * 8 + 64;
    default:
        return PlausibleExpansion(decoded, static_cast<long long>(stored), MaxExpansion(s.compression));
    }
}

} // namespace

bool ReadTiff(std::FILE* f, Image& image, std::string& error) {
    Messages messages;
    TiffStream stream;
    TiffHandle h;
    h.tif = OpenTiffStream(f, stream, messages);
    if (!h.tif) {
        error = messages.error.empty() ? "不是有效的 TIFF 文件" : "不是有效的 TIFF 文件: " + messages.error;
        return false;
    }
    TIFF* tif = h.tif;
    Source s;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &s.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &s.height)) {
        error = "TIFF 文件缺少影像尺寸";
        return false;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &s.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &s.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &s.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &s.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &s.sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &s.photometric))
        s.photometric = s.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (s.spp == 0 || s.bps == 0) {
        error = "TIFF 像素格式无效";
        return false;
    }
    Classify(tif, s);
    // The generic path always writes 24-bit rows, whatever Classify guessed first.
    if (s.layout == Layout::Generic) s.targetBpp = 24;
    if (s.layout != Layout::Generic && s.compression != COMPRESSION_NONE && !TIFFIsCODECConfigured(s.compression)) {
        error = Format("不支持的 TIFF 压缩方式: %u", unsigned(s.compression));
        return false;
    }
    // Fax coding is bilevel; libtiff says so only when it decodes, after the
    // row buffers for whatever samples the header declares are allocated.
    if (IsFax(s.compression) && (s.bps != 1 || s.spp != 1)) {
        error = Format("不支持的 TIFF 压缩方式: %u", unsigned(s.compression));
        return false;
    }
    if (!CheckImageSize(s.width, s.height, s.targetBpp, error)) return false;
    if (!CheckLayout(tif, s, error)) return false;
    if (!DataCanFillImage(tif, s)) {
        error = kTruncatedText;
        return false;
    }
    if (!image.Create(static_cast<int>(s.width), static_cast<int>(s.height), s.targetBpp)) {
        error = image.LastError();
        return false;
    }
    if (s.layout == Layout::Palette) {
        std::vector<Rgb> palette;
        if (!ReadPalette(tif, s, palette, error)) return false;
        image.SetPalette(palette);
    }
    if (s.layout == Layout::PaletteAlpha && !ReadPalette(tif, s, s.colours, error)) return false;
    AlphaBand alpha;
    const bool ok = s.layout == Layout::Generic ? ReadGeneric(tif, s, image, alpha, error, messages)
                                                : ReadNative(tif, s, image, alpha, error, messages);
    if (!ok) return false;
    image.SetAlpha(std::move(alpha));
    ReadMetadata(tif, image);
    return true;
}

} // namespace velmora::codec
