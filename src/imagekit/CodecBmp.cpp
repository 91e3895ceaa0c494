// BMP, own code: 1/4/8/16/24/32 bits, RLE4/RLE8, bottom-up and top-down.
// Uncompressed 1/4/8/24-bit rows have the image's own row layout, so they
// are read straight into the image rows.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmora::codec {
namespace {

// Little-endian readers and writers for the header fields.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Decoded bytes per byte of RLE data that real files stay far below.
constexpr uint64_t kRleRatio = 2048;

// Compression codes as stored in the info header.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Pixels per metre to dots per inch: 3780 ppm gives about 96.01 dpi; zero means not given.
float DpiFromPpm(uint32_t ppm) { return ppm > 0 ? static_cast<float>(ppm * 0.0254) : 0.0f; }

// Channel extraction for 16/32-bit pixels through bit masks.
struct Mask {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Mask(uint32_t m = 0) : mask(m) {
        // Without this early return, the shift loop would never end on a zero mask.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    // A channel of 8 bits or more keeps its top 8 bits; narrower ones are scaled to 0..255.
    // Example: a 5-bit value of 16 gives 16*255/31 = 131, and 31 gives 255.
    uint8_t Get(uint32_t v) const {
        if (!mask) return 0;
        const uint32_t c = (v & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(c >> (bits - 8));
        return static_cast<uint8_t>(c * 255 / ((1u << bits) - 1));
    }
};

// Decodes byte pairs. A non-zero first byte repeats the second; a zero first byte escapes to end
// of line (0), end of bitmap (1), delta (2) or an absolute run (3 and more). Lines count in file
// order and put() flips them for bottom-up images, dropping pixels outside the picture. In RLE4 an
// even x fills the high nibble.
bool DecodeRle(const std::vector<uint8_t>& data, bool rle4, bool bottomUp, Image& image, std::string& error) {
    const int w = image.Width(), h = image.Height();
    int x = 0, line = 0;  // line counted in file order
    size_t i = 0;
    auto put = [&](int px, int ln, uint8_t v) {
        if (px >= w || ln >= h) return;
        const int y = bottomUp ? h - 1 - ln : ln;
        uint8_t* row = image.Row(y);
        if (rle4)
            row[px >> 1] = static_cast<uint8_t>((px & 1) ? ((row[px >> 1] & 0xF0) | (v & 0x0F))
                                                          : ((row[px >> 1] & 0x0F) | (v << 4)));
        else
            row[px] = v;
    };
    // Decoding also ends successfully once h lines are done, even without an end-of-bitmap pair.
    while (line < h) {
        if (i + 2 > data.size()) {
            error = kTruncatedText;
            return false;
        }
        // In RLE4 a run alternates the two nibbles: count 5, value 0x12 gives 1,2,1,2,1.
        const uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (int k = 0; k < count; ++k, ++x)
                put(x, line, rle4 ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            x = std::min(x, w);  // runs past the row end are dropped
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++line;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (i + 2 > data.size()) {
                error = kTruncatedText;
                return false;
            }
            // A delta may move line past h, which simply ends the loop.
            x = std::min(x + data[i], w);
            line += data[i + 1];
            i += 2;
        } else {  // absolute run, padded to a 16-bit boundary
            // An absolute run of value pixels takes value bytes in RLE8 or half that rounded up in
            // RLE4. Example: 5 RLE4 pixels take 3 bytes, and skipping (3+1)&~1 = 4 bytes keeps the
            // 16-bit alignment.
            const size_t bytes = rle4 ? (value + 1u) / 2 : value;
            if (i + bytes > data.size()) {
                error = kTruncatedText;
                return false;
            }
            for (int k = 0; k < value; ++k, ++x) {
                const uint8_t b = data[i + (rle4 ? k / 2 : k)];
                put(x, line, rle4 ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            x = std::min(x, w);
            i += (bytes + 1) & ~size_t{1};
        }
    }
    return true;
}

} // namespace

namespace {

// Masks for 16/32 bits: the defaults, or the three the file gives after its header.
bool ReadMasks(std::FILE* f, const uint8_t* info, uint32_t infoSize, uint32_t compression, int bitCount, Mask& red,
               Mask& green, Mask& blue, std::string& error) {
    // 32-bit pixels default to 8 bits per channel; 16-bit ones keep the 5-5-5 masks the caller
    // passed in.
    if (bitCount == 32) red = Mask(0xFF0000), green = Mask(0xFF00), blue = Mask(0xFF);
    if (compression != kBitfields && compression != kAlphaBitfields) return true;
    uint8_t masks[12];
    // Headers of 52 bytes or more hold the masks at offset 40. With a 40-byte header the three
    // masks follow it in the file, where the read position already is.
    if (infoSize >= 52) {
        std::memcpy(masks, info + 40, 12);
    } else if (std::fread(masks, 1, 12, f) != 12) {
        error = kTruncatedText;
        return false;
    }
    red = Mask(U32(masks)), green = Mask(U32(masks + 4)), blue = Mask(U32(masks + 8));
    return true;
}

// The colour table of a 1-, 4- or 8-bit file, read before the image is allocated.
bool ReadPalette(std::FILE* f, uint32_t infoSize, int bitCount, uint32_t clrUsed, std::vector<Rgb>& palette,
                 std::string& error) {
    const uint32_t maxColours = 1u << bitCount;
    // A zero or too large clrUsed means a full table. Example: 8 bits with clrUsed 16 reads 16
    // entries into 256 slots; the rest keep their default value.
    const uint32_t n = clrUsed == 0 || clrUsed > maxColours ? maxColours : clrUsed;
    // The 12-byte core header uses 3-byte entries, the others 4; the first three bytes of each go
    // into the Rgb.
    const int entry = infoSize == 12 ? 3 : 4;
    std::vector<uint8_t> raw(static_cast<size_t>(n) * entry);
    // The table lies right after the 14-byte file header and the info header.
    if (std::fseek(f, 14 + static_cast<long>(infoSize), SEEK_SET) != 0 ||
        std::fread(raw.data(), 1, raw.size(), f) != raw.size()) {
        error = kTruncatedText;
        return false;
    }
    palette.resize(maxColours);
    for (uint32_t i = 0; i < n; ++i) palette[i] = {raw[i * entry], raw[i * entry + 1], raw[i * entry + 2], 0};
    return true;
}

// 16- and 32-bit rows through their colour masks into 24-bit BGR.
bool ReadMaskedRows(std::FILE* f, uint64_t fileStride, int bytes, bool bottomUp, const Mask& red,
                    const Mask& green, const Mask& blue, Image& image, std::string& error) {
    const int h = image.Height(), w = image.Width();
    // Each whole file row, padding included, is read, then every 2- or 4-byte pixel is split into
    // B, G and R.
    std::vector<uint8_t> line(static_cast<size_t>(fileStride));
    for (int i = 0; i < h; ++i) {
        if (std::fread(line.data(), 1, line.size(), f) != line.size()) {
            error = kTruncatedText;
            return false;
        }
        uint8_t* dst = image.Row(bottomUp ? h - 1 - i : i);
        const uint8_t* p = line.data();
        for (int x = 0; x < w; ++x, p += bytes, dst += 3) {
            const uint32_t v = bytes == 2 ? U16(p) : U32(p);
            dst[0] = blue.Get(v);
            dst[1] = green.Get(v);
            dst[2] = red.Get(v);
        }
    }
    return true;
}

} // namespace

bool ReadBmp(std::FILE* f, Image& image, std::string& error) {
    const long long fileSize = FileSize(f);
    // There is room for the file header plus the largest (124-byte) info header. The first 18
    // bytes cover the file header and the info size field.
    uint8_t head[14 + 124] = {};
    if (std::fread(head, 1, 18, f) != 18 || head[0] != 'B' || head[1] != 'M') {
        error = "不是有效的 BMP 文件";
        return false;
    }
    const uint32_t offBits = U32(head + 10);
    const uint32_t infoSize = U32(head + 14);
    // Accepted sizes are 12 (core header) or any size from 40 to 124.
    if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) {
        error = "不是有效的 BMP 文件 (信息头长度无效)";
        return false;
    }
    // The size field is part of infoSize and has already been read, hence the minus 4.
    if (std::fread(head + 18, 1, infoSize - 4, f) != infoSize - 4) {
        error = kTruncatedText;
        return false;
    }
    const uint8_t* info = head + 14;
    int64_t width, height;
    int bitCount;
    uint32_t compression = kRgb, clrUsed = 0, xppm = 0, yppm = 0;
    // The core header holds an unsigned 16-bit width and a signed 16-bit height; the other headers
    // hold signed 32-bit values.
    if (infoSize == 12) {
        width = U16(info + 4);
        height = static_cast<int16_t>(U16(info + 6));
        bitCount = U16(info + 10);
    } else {
        width = static_cast<int32_t>(U32(info + 4));
        height = static_cast<int32_t>(U32(info + 8));
        bitCount = U16(info + 14);
        compression = U32(info + 16);
        xppm = U32(info + 24);
        yppm = U32(info + 28);
        clrUsed = U32(info + 32);
    }
    // A positive height means rows are stored bottom-up; a negative one means top-down, so -100
    // gives 100 rows read top first.
    const bool bottomUp = height > 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0) {
        error = "BMP 影像尺寸无效";
        return false;
    }
    const bool rle = compression == kRle8 || compression == kRle4;
    const bool validDepth = (compression == kRgb && (bitCount == 1 || bitCount == 4 || bitCount == 8 ||
                                                     bitCount == 16 || bitCount == 24 || bitCount == 32)) ||
                            (compression == kRle8 && bitCount == 8) || (compression == kRle4 && bitCount == 4) ||
                            ((compression == kBitfields || compression == kAlphaBitfields) &&
                             (bitCount == 16 || bitCount == 32));
    if (!validDepth) {
        error = Format("不支持的 BMP 格式 (%d 位, 压缩方式 %u)", bitCount, compression);
        return false;
    }
    if (rle && !bottomUp) {
        error = "BMP 文件无效 (压缩影像不能自上而下存储)";
        return false;
    }
    // 16- and 32-bit input becomes 24-bit BGR; 1, 4 and 8 bits stay palettised.
    const int targetBpp = bitCount > 8 ? 24 : bitCount;
    if (!CheckImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), targetBpp, error)) return false;
    // File rows are padded to 4 bytes: width 10 at 24 bits is 30 bytes, stored as 32.
    const uint64_t fileStride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    // A negative fileSize means the size is unknown, and these checks are skipped.
    if (fileSize >= 0 && offBits > fileSize) {
        error = kTruncatedText;
        return false;
    }
    // All uncompressed pixel data must fit in the file before anything is allocated.
    if (!rle && fileSize >= 0 && offBits + fileStride * static_cast<uint64_t>(height) > static_cast<uint64_t>(fileSize)) {
        error = kTruncatedText;
        return false;
    }
    // A run pair gives at most 255 pixels and a delta skips at most 255 lines:
    // RLE data much shorter than the picture it claims is not that picture.
    if (rle && !PlausibleExpansion(fileStride * static_cast<uint64_t>(height),
                                   fileSize >= 0 ? fileSize - static_cast<long long>(offBits) : -1, kRleRatio)) {
        error = kTruncatedText;
        return false;
    }

    // Default 5-5-5 masks for 16 bits; ReadMasks replaces them for 32 bits or bit fields.
    Mask red(0x7C00), green(0x03E0), blue(0x001F);
    if (!ReadMasks(f, info, infoSize, compression, bitCount, red, green, blue, error)) return false;

    // Palette, read before the image is allocated.
    std::vector<Rgb> palette;
    if (bitCount <= 8 && !ReadPalette(f, infoSize, bitCount, clrUsed, palette, error)) return false;

    if (!image.Create(static_cast<int>(width), static_cast<int>(height), targetBpp)) {
        error = image.LastError();
        return false;
    }
    if (bitCount <= 8) image.SetPalette(palette);
    // Reading the palette or masks moved the file position, so it seeks back to the pixel data.
    if (std::fseek(f, static_cast<long>(offBits), SEEK_SET) != 0) {
        error = kTruncatedText;
        return false;
    }
    const int h = static_cast<int>(height);
    if (rle) {
        // Everything from offBits to the end is read. With an unknown size this is empty, so
        // DecodeRle fails on its first pair.
        std::vector<uint8_t> data(static_cast<size_t>(std::max<long long>(0, fileSize - offBits)));
        if (std::fread(data.data(), 1, data.size(), f) != data.size()) {
            error = kTruncatedText;
            return false;
        }
        if (!DecodeRle(data, compression == kRle4, bottomUp, image, error)) return false;
    } else if (bitCount == 16 || bitCount == 32) {
        // bitCount / 8 is 2 or 4, the byte width of one pixel.
        if (!ReadMaskedRows(f, fileStride, bitCount / 8, bottomUp, red, green, blue, image, error)) return false;
    } else {
        // File rows and image rows share the 4-byte aligned layout.
        for (int i = 0; i < h; ++i) {
            uint8_t* dst = image.Row(bottomUp ? h - 1 - i : i);
            if (std::fread(dst, 1, image.Stride(), f) != image.Stride()) {
                error = kTruncatedText;
                return false;
            }
        }
    }
    // The resolution is set only if the header gave a non-zero value.
    const float xd = DpiFromPpm(xppm), yd = DpiFromPpm(yppm);
    if (xd > 0) image.SetXDpi(xd);
    if (yd > 0) image.SetYDpi(yd);
    return true;
}

// Always writes a 40-byte header, uncompressed and bottom-up, with a full 2^bpp palette for 8 bits
// or fewer.
bool WriteBmp(const Image& image, const std::string& path, std::string& error) {
    const int bpp = image.Bpp();
    const int w = image.Width(), h = image.Height();
    const uint32_t colours = bpp <= 8 ? (1u << bpp) : 0;
    // Example: 8 bpp gives 14 + 40 + 256*4 = 1078.
    const uint32_t offBits = 14 + 40 + colours * 4;
    const uint64_t imageBytes = static_cast<uint64_t>(image.Stride()) * static_cast<uint64_t>(h);
    const uint64_t total = offBits + imageBytes;
    uint8_t head[54] = {};
    head[0] = 'B';
    head[1] = 'M';
    // Size fields that do not fit 32 bits are written as 0.
    Put32(head + 2, total > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(total));
    Put32(head + 10, offBits);
    Put32(head + 14, 40);
    Put32(head + 18, static_cast<uint32_t>(w));
    // A positive height marks the rows as bottom-up, matching the last-row-first loop below.
    Put32(head + 22, static_cast<uint32_t>(h));
    Put16(head + 26, 1);
    Put16(head + 28, static_cast<uint32_t>(bpp));
    Put32(head + 30, kRgb);
    Put32(head + 34, imageBytes > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(imageBytes));
    // 96 dpi / 0.0254 gives 3779.5, rounded to 3780 ppm.
    Put32(head + 38, static_cast<uint32_t>(std::lround(image.XDpi() / 0.0254)));
    Put32(head + 42, static_cast<uint32_t>(std::lround(image.YDpi() / 0.0254)));
    Put32(head + 46, colours);
    File file(path, "wb");
    if (!file) {
        error = std::string(kWriteFailedText) + ": " + path;
        return false;
    }
    bool ok = std::fwrite(head, 1, sizeof head, file.f) == sizeof head;
    for (uint32_t i = 0; i < colours && ok; ++i) {
        const Rgb c = image.PaletteEntry(static_cast<int>(i));
        // Each entry is stored as blue, green, red and a zero byte.
        const uint8_t e[4] = {c.blue, c.green, c.red, 0};
        ok = std::fwrite(e, 1, 4, file.f) == 4;
    }
    // Whole rows, stride padding included, are written from the bottom row up.
    for (int y = h - 1; y >= 0 && ok; --y) ok = std::fwrite(image.Row(y), 1, image.Stride(), file.f) == image.Stride();
    // Close() runs even after a failed write, and its result counts too.
    ok = file.Close() && ok;
    if (!ok) error = std::string(kWriteFailedText) + ": " + path;
    return ok;
}

} // namespace velmora::codec
