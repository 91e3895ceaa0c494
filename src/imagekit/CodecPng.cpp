// PNG through libpng: every colour type and depth. Palettes stay indexed
// (2-bit widened to 4), 16-bit samples drop to 8, grey below 8 bits other than
// 1-bit is widened to 8-bit grey. Alpha is laid over white and kept as the
// image's band, as the TIFF reader does; a palette whose pixels use a
// transparent entry becomes 24-bit. The writer writes the band back.
#include "imagekit/CodecsInternal.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::codec {
namespace {

struct PngMessages {
    std::string error;
    bool truncated = false;
};

void OnError(png_structp png, png_const_charp message) {
    auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (m && m->error.empty()) m->error = message;
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// libpng's own reader says only "Read Error" at the end of the file.
void ReadFromStream(png_structp png, png_bytep data, size_t length) {
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, f) != length) {
        if (auto* m = static_cast<PngMessages*>(png_get_error_ptr(png))) m->truncated = true;
        png_error(png, "Read Error");
    }
}

// Ancillary chunks this reader never uses. libpng allocates a known chunk's
// declared length before it reads it, whatever the file holds; skipped as
// unknown, a chunk allocates nothing and a false length ends at the file's end.
// libpng's chunk lists hold five bytes a name, its NUL included.
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0sCAL\0"
                                      "sBIT\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

constexpr uint64_t kDeflateRatio = 1032;

inline uint8_t OverWhite(unsigned c, unsigned a) { return LaidOverWhite(c, a); }

enum class Kind { Direct, Palette2, GreyAlpha, RgbAlpha };

void ConvertRow(Kind kind, const uint8_t* s, uint8_t* d, uint8_t* alpha, png_uint_32 w) {
    switch (kind) {
    case Kind::Palette2:
        std::memset(d, 0, (w + 1) / 2);
        for (png_uint_32 x = 0; x < w; ++x) {
            const uint8_t v = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            d[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
        }
        break;
    case Kind::GreyAlpha:
        for (png_uint_32 x = 0; x < w; ++x, s += 2) {
            d[x] = OverWhite(s[0], s[1]);
            alpha[x] = s[1];
        }
        break;
    case Kind::RgbAlpha:
        for (png_uint_32 x = 0; x < w; ++x, s += 4, d += 3) {
            alpha[x] = s[3];
            if (s[3] == 255) {  // most of a sheet
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                continue;
            }
            d[0] = OverWhite(s[0], s[3]);
            d[1] = OverWhite(s[1], s[3]);
            d[2] = OverWhite(s[2], s[3]);
        }
        break;
    case Kind::Direct: break;
    }
}

// What a read keeps outside Decode's frame: libpng's errors longjmp out of
// it, past any destructor.
struct Scratch {
    std::vector<uint8_t> rows;           // decoded rows before conversion
    std::vector<Rgb> palette;            // entries laid over white
    std::vector<uint8_t> entryAlpha;     // tRNS of a palette, 255 past its end; empty without
    std::shared_ptr<std::vector<uint8_t>> band;  // the alpha band of grey or colour pixels
};

// The image's depth and how rows become it; sets libpng's transformations.
// The palette and its transparency land in `scratch`.
int ChooseLayout(png_structp png, png_infop info, int depth, int colour, Kind& kind, Scratch& scratch) {
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        const int bpp = depth == 1 ? 1 : depth == 8 ? 8 : 4;
        if (depth == 2) kind = Kind::Palette2;
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alpha, &alphaCount, nullptr);
        scratch.palette.resize(size_t{1} << bpp);
        if (alpha && alphaCount > 0) scratch.entryAlpha.assign(scratch.palette.size(), 255);
        for (int i = 0; i < static_cast<int>(scratch.palette.size()); ++i) {
            const unsigned a = alpha && i < alphaCount ? alpha[i] : 255u;
            if (a < 255) scratch.entryAlpha[i] = static_cast<uint8_t>(a);
            if (i < count)
                scratch.palette[i] = {OverWhite(entries[i].blue, a), OverWhite(entries[i].green, a),
                                      OverWhite(entries[i].red, a), 0};
        }
        if (std::count(scratch.entryAlpha.begin(), scratch.entryAlpha.end(), 255) ==
            static_cast<std::ptrdiff_t>(scratch.entryAlpha.size()))
            scratch.entryAlpha.clear();
        return bpp;
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
    if (depth == 16) png_set_scale_16(png);  // rounded, not just the high byte
    if (colour & PNG_COLOR_MASK_COLOR) {
        png_set_bgr(png);
        kind = alpha ? Kind::RgbAlpha : Kind::Direct;
        return 24;
    }
    if (depth < 8 && (depth != 1 || alpha)) png_set_expand_gray_1_2_4_to_8(png);
    kind = alpha ? Kind::GreyAlpha : Kind::Direct;
    return depth == 1 && !alpha ? 1 : 8;
}

bool Decode(png_structp png, png_infop info, std::FILE* f, long long fileSize, Image& image, std::string& error,
            PngMessages& messages, Scratch& scratch) {
    if (setjmp(png_jmpbuf(png))) {
        error = messages.error.empty() || messages.truncated ? std::string(kTruncatedText)
                                                             : "PNG 文件读取失败: " + messages.error;
        return false;
    }
    png_set_read_fn(png, f, ReadFromStream);
    // Our own size check speaks first; libpng's limits only guard its own buffers.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof kIgnoredChunks / 5));
    // What libpng still buffers (a palette, compressed profile text) cannot
    // exceed what the file holds, expanded at most as deflate can.
    const uint64_t chunkLimit = fileSize < 0 ? 8000000u
                                             : std::clamp<uint64_t>(static_cast<uint64_t>(fileSize) * kDeflateRatio,
                                                                    1u << 16, 8000000u);
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(chunkLimit));
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);

    // Deflate turns a byte into at most 1032: the file bounds the rows it holds.
    const uint64_t rawRowBytes = (uint64_t{w} * png_get_channels(png, info) * static_cast<unsigned>(depth) + 7) / 8;
    if (!PlausibleExpansion((rawRowBytes + 1) * h, fileSize, kDeflateRatio)) {
        error = kTruncatedText;
        return false;
    }
    Kind kind = Kind::Direct;
    const int bpp = ChooseLayout(png, info, depth, colour, kind, scratch);
    // A palette with transparent entries may have to become 24-bit.
    if (!CheckImageSize(w, h, scratch.entryAlpha.empty() ? bpp : 24, error)) return false;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!image.Create(static_cast<int>(w), static_cast<int>(h), bpp)) {
        error = image.LastError();
        return false;
    }
    if (!scratch.palette.empty()) image.SetPalette(scratch.palette);
    if (kind == Kind::Direct) {
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, image.Row(static_cast<int>(y)), nullptr);
    } else {
        if (kind != Kind::Palette2) scratch.band = std::make_shared<std::vector<uint8_t>>(size_t{w} * h);
        auto bandRow = [&](png_uint_32 y) { return scratch.band ? scratch.band->data() + size_t{y} * w : nullptr; };
        // Interlaced pictures need every row kept until the last pass.
        const size_t rowBytes = png_get_rowbytes(png, info);
        const bool whole = passes > 1;
        scratch.rows.resize(rowBytes * (whole ? h : 1));
        auto source = [&](png_uint_32 y) { return scratch.rows.data() + (whole ? y * rowBytes : 0); };
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < h; ++y) {
                png_read_row(png, source(y), nullptr);
                if (pass == passes - 1) ConvertRow(kind, source(y), image.Row(static_cast<int>(y)), bandRow(y), w);
            }
    }
    png_read_end(png, nullptr);
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        if (xppm > 0) image.SetXDpi(static_cast<float>(xppm * 0.0254));
        if (yppm > 0) image.SetYDpi(static_cast<float>(yppm * 0.0254));
    }
    return true;
}

// A palette image whose pixels use a transparent entry becomes 24-bit with
// the band, as a TIFF palette with alpha does: its entries are already laid
// over white. Entries no pixel uses leave the palette as it is.
bool SpreadTransparentPalette(Image& image, const std::vector<uint8_t>& entryAlpha, std::string& error) {
    const int w = image.Width(), h = image.Height();
    auto band = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h);
    std::vector<uint8_t> indices(static_cast<size_t>(w));
    bool transparent = false;
    for (int y = 0; y < h; ++y) {
        RowToIndices(image, y, indices.data());
        uint8_t* a = band->data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            a[x] = entryAlpha[indices[x]];
            transparent |= a[x] < 255;
        }
    }
    if (!transparent) return true;
    if (!image.IncreaseBpp24()) {
        error = image.LastError().empty() ? "内存不足" : image.LastError();
        return false;
    }
    image.SetAlpha(std::move(band));
    return true;
}

// Row y as the file takes it with its band: grey and alpha, or B, G, R and
// alpha (libpng swaps to R, G, B); the pixels as they are.
void RowWithAlpha(const Image& image, int y, const uint8_t* alpha, bool grey, uint8_t* bgr, uint8_t* out) {
    const int w = image.Width();
    if (grey) {
        const uint8_t* p = image.Row(y);
        for (int x = 0; x < w; ++x, out += 2) out[0] = p[x], out[1] = alpha[x];
        return;
    }
    const uint8_t* p = image.Row(y);
    if (image.Bpp() != 24) {
        IndexedRowToBgr(image, y, bgr);
        p = bgr;
    }
    for (int x = 0; x < w; ++x, p += 3, out += 4) out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = alpha[x];
}

// The vectors live in the caller, outside this setjmp frame.
bool Encode(png_structp png, png_infop info, std::FILE* f, const Image& image, std::string& error,
            PngMessages& messages, std::vector<png_color>& entries, std::vector<uint8_t>& rows) {
    if (setjmp(png_jmpbuf(png))) {
        error = "PNG 文件写入失败: " + messages.error;
        return false;
    }
    png_init_io(png, f);
    const int bpp = image.Bpp(), w = image.Width();
    const bool grey = bpp == 8 && image.IsGrayScale();
    // The band the readers keep goes back as the file's alpha: grey and
    // alpha, or RGBA for colour and palette pixels (a palette entry is shared
    // by pixels of every alpha).
    const auto& band = image.Alpha();
    const bool alpha = band && band->size() == static_cast<size_t>(w) * static_cast<size_t>(image.Height());
    int colour = bpp == 24 ? PNG_COLOR_TYPE_RGB : grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_PALETTE;
    if (alpha) colour = grey ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(image.Height()),
                 bpp == 24 || alpha ? 8 : bpp, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colour == PNG_COLOR_TYPE_PALETTE) {
        for (const Rgb& c : image.Palette()) entries.push_back({c.red, c.green, c.blue});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(image.XDpi() / 0.0254)),
                 static_cast<png_uint_32>(std::lround(image.YDpi() / 0.0254)), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (bpp == 24 || (alpha && !grey)) png_set_bgr(png);
    if (!alpha) {
        for (int y = 0; y < image.Height(); ++y) png_write_row(png, image.Row(y));
    } else {
        const size_t n = static_cast<size_t>(w);
        rows.resize(n * 3 + n * (grey ? 2 : 4));
        for (int y = 0; y < image.Height(); ++y) {
            RowWithAlpha(image, y, band->data() + n * static_cast<size_t>(y), grey, rows.data(), rows.data() + n * 3);
            png_write_row(png, rows.data() + n * 3);
        }
    }
    png_write_end(png, info);
    return true;
}

} // namespace

bool ReadPng(std::FILE* f, Image& image, std::string& error) {
    const long long fileSize = FileSize(f);
    uint8_t signature[8] = {};
    if (std::fread(signature, 1, 8, f) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        error = "不是有效的 PNG 文件";
        return false;
    }
    PngMessages messages;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "内存不足";
        return false;
    }
    png_set_sig_bytes(png, 8);
    Scratch scratch;
    const bool ok = Decode(png, info, f, fileSize, image, error, messages, scratch);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) return false;
    if (scratch.band) image.SetAlpha(std::move(scratch.band));
    return scratch.entryAlpha.empty() || SpreadTransparentPalette(image, scratch.entryAlpha, error);
}

bool WritePng(const Image& image, const std::string& path, std::string& error) {
    File file(path, "wb");
    if (!file) {
        error = std::string(kWriteFailedText) + ": " + path;
        return false;
    }
    PngMessages messages;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        error = "内存不足";
        return false;
    }
    std::vector<png_color> entries;  // outside Encode's setjmp frame
    std::vector<uint8_t> rows;
    bool ok = Encode(png, info, file.f, image, error, messages, entries, rows);
    png_destroy_write_struct(&png, &info);
    if (!file.Close() && ok) {
        ok = false;
        error = std::string(kWriteFailedText) + ": " + path;
    }
    return ok;
}

} // namespace velmora::codec
