// PCX, own code: read 1 bit (one or four planes), 4 and 8 bits with one
// plane (the 256-colour palette after the pixel data) and 24 bits as three
// 8-bit planes; write 8 and 24 bits. Run-length data is decoded from a
// buffered reader straight into the image rows.
#include "imagekit/CodecsInternal.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmora::codec {
namespace {

// Reads a little-endian 16-bit header field: the bytes 0x34, 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Writes the low byte first, the mirror of U16; bits above the sixteenth are dropped.
void Put16(uint8_t* p, unsigned v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }

// Buffers reads of 64 KiB so that run-length decoding, which takes one byte at a time, does not
// call fread for every byte. It reads from wherever the file position stands when Get is first
// called.
class Reader {
public:
    explicit Reader(std::FILE* f) : f_(f), buf_(1 << 16) {}
    // Next byte, or -1 at the end of the file.
    int Get() {
        // A refill may return fewer bytes than the buffer holds; zero bytes means end of file or a
        // read error, and both give -1.
        if (pos_ == len_) {
            len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
            pos_ = 0;
            if (len_ == 0) return -1;
        }
        return buf_[pos_++];
    }

private:
    std::FILE* f_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0, len_ = 0;
};

// Run-length decoding; runs may cross plane and line ends.
class Decoder {
public:
    explicit Decoder(Reader& r) : r_(r) {}
    // Fills exactly n bytes. run_ and value_ outlive the call, so a run left over from one plane
    // or line continues into the next call. Returns false if the data ends mid-line, including a
    // count byte with no value byte after it.
    bool Line(uint8_t* out, size_t n) {
        size_t i = 0;
        while (i < n) {
            if (run_ > 0) {
                const size_t k = std::min<size_t>(run_, n - i);
                std::memset(out + i, value_, k);
                run_ -= static_cast<int>(k);
                i += k;
                continue;
            }
            const int c = r_.Get();
            if (c < 0) return false;
            // Both top bits set marks a count byte whose low six bits give the run, 0 to 63: 0xC5
            // 0x20 writes five 0x20 bytes. A count of 0 writes nothing.
            if ((c & 0xC0) == 0xC0) {
                const int v = r_.Get();
                if (v < 0) return false;
                run_ = c & 0x3F;
                value_ = static_cast<uint8_t>(v);
            } else {
                out[i++] = static_cast<uint8_t>(c);
            }
        }
        return true;
    }

private:
    Reader& r_;
    int run_ = 0;
    uint8_t value_ = 0;
};

// A single byte below 0xC0 is written bare. Any run, and any lone byte from 0xC0 up, needs a count
// byte: a lone 0xC7 becomes 0xC1 0xC7. count must be 1 to 63 to fit the six count bits.
void PutRun(std::vector<uint8_t>& out, uint8_t value, int count) {
    if (count > 1 || (value & 0xC0) == 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | count));
    out.push_back(value);
}

// Encodes one plane line; runs stop at the line's end.
void Encode(const uint8_t* s, size_t n, std::vector<uint8_t>& out) {
    // Runs are capped at 63, so 100 equal bytes become runs of 63 and 37.
    size_t i = 0;
    while (i < n) {
        const uint8_t v = s[i];
        int count = 1;
        while (i + count < n && s[i + count] == v && count < 63) ++count;
        PutRun(out, v, count);
        i += count;
    }
}

} // namespace

// Reads the 128-byte header and picks the image depth from bits per plane and the plane count. It
// checks the sizes against the file length and builds the palette. Each row of all planes is then
// read into a line buffer and repacked into the image row.
bool ReadPcx(std::FILE* f, Image& image, std::string& error) {
    const long long fileSize = FileSize(f);
    uint8_t h[128];
    if (std::fread(h, 1, 128, f) != 128) {
        error = kTruncatedText;
        return false;
    }
    // Byte 2 is the encoding: 0 for raw lines, 1 for run-length data; any other value is refused.
    if (h[0] != 10 || h[2] > 1) {
        error = "不是有效的 PCX 文件";
        return false;
    }
    const int bits = h[3], planes = h[65];
    const bool rle = h[2] == 1;
    const int xmin = U16(h + 4), ymin = U16(h + 6), xmax = U16(h + 8), ymax = U16(h + 10);
    const size_t bytesPerLine = U16(h + 66);
    if (xmax < xmin || ymax < ymin) {
        error = "PCX 影像尺寸无效";
        return false;
    }
    // Bounds are inclusive: xmin 0 and xmax 639 give 640 pixels.
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;
    int bpp;
    if (bits == 1 && planes == 1) bpp = 1;
    else if ((bits == 1 && planes == 4) || (bits == 4 && planes == 1)) bpp = 4;
    else if (bits == 8 && planes == 1) bpp = 8;
    else if (bits == 8 && (planes == 3 || planes == 4)) bpp = 24;
    else {
        error = Format("不支持的 PCX 格式 (%d 位, %d 个位面)", bits, planes);
        return false;
    }
    if (!CheckImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bpp, error)) return false;
    // Each plane line must hold the width's bits: 640 pixels at 1 bit need at least 80 bytes.
    if (bytesPerLine * 8 < static_cast<size_t>(width) * bits) {
        error = "PCX 文件无效 (行长度不足)";
        return false;
    }
    // One row of every plane. With four 8-bit planes the fourth is read but never copied.
    const uint64_t lineBytes = static_cast<uint64_t>(bytesPerLine) * planes;
    // A run of two bytes stands for at most 63, so the file bounds the data it holds.
    const uint64_t dataBytes = fileSize > 128 ? static_cast<uint64_t>(fileSize - 128) : 0;
    // Two file bytes expand to at most 63, so 1000 data bytes allow 500 * 63 + 63 = 31563 decoded
    // bytes; raw data needs every byte present.
    if (lineBytes * height > (rle ? dataBytes / 2 * 63 + 63 : dataBytes)) {
        error = kTruncatedText;
        return false;
    }

    // 2, 16 or 256 entries for 1, 4 or 8 bits; empty for 24.
    std::vector<Rgb> palette(bpp <= 8 ? size_t{1} << bpp : 0);
    if (bpp == 8) {
        // 0x0C and 256 entries at the end of the file; without them a grey ramp.
        uint8_t tail[769];
        bool have = false;
        // The tail needs a file of at least 897 bytes. Its red, green, blue triples are placed
        // into Rgb in reverse order, as the header palettes are.
        if (fileSize >= 128 + 769 && std::fseek(f, static_cast<long>(fileSize - 769), SEEK_SET) == 0 &&
            std::fread(tail, 1, 769, f) == 769 && tail[0] == 0x0C)
            have = true;
        for (int i = 0; i < 256; ++i)
            palette[i] = have ? Rgb{tail[1 + 3 * i + 2], tail[1 + 3 * i + 1], tail[1 + 3 * i], 0}
                              : Rgb{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        // The palette read moved the file position; both the Reader and the raw fread start from
        // here.
        if (std::fseek(f, 128, SEEK_SET) != 0) {
            error = kTruncatedText;
            return false;
        }
    } else if (bpp == 4) {
        // Sixteen triples start at header byte 16.
        for (int i = 0; i < 16; ++i) palette[i] = {h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i], 0};
    } else if (bpp == 1) {
        const Rgb a{h[18], h[17], h[16], 0}, b{h[21], h[20], h[19], 0};
        // Most writers leave the header palette empty: then black and white.
        if (a == b) palette = {Rgb{0, 0, 0, 0}, Rgb{255, 255, 255, 0}};
        else palette = {a, b};
    }

    if (!image.Create(width, height, bpp)) {
        error = image.LastError();
        return false;
    }
    if (bpp <= 8) image.SetPalette(palette);
    Reader reader(f);
    Decoder decoder(reader);
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    for (int y = 0; y < height; ++y) {
        // The decoder's state carries across rows; raw lines come straight from the file.
        const bool ok = rle ? decoder.Line(line.data(), line.size())
                            : std::fread(line.data(), 1, line.size(), f) == line.size();
        if (!ok) {
            error = kTruncatedText;
            return false;
        }
        uint8_t* dst = image.Row(y);
        // Single-plane rows are copied as packed, only the bytes the width covers: 10 pixels at 1
        // bit copy 2 bytes, and the line padding is dropped.
        if (bpp == 1 || (bpp == 4 && planes == 1) || bpp == 8) {
            std::memcpy(dst, line.data(), (static_cast<size_t>(width) * bpp + 7) / 8);
        } else if (bpp == 4) {  // four 1-bit planes, plane k gives bit k of the index
            for (int x = 0; x < width; ++x) {
                uint8_t v = 0;
                // Bit 7 - (x & 7) of byte x >> 3 in each plane: for x = 9, bit 6 of byte 1. Planes
                // 0 and 2 set give index 5.
                for (int k = 0; k < 4; ++k) v |= ((line[k * bytesPerLine + (x >> 3)] >> (7 - (x & 7))) & 1) << k;
                // An even x fills the high nibble and an odd x fills the low one.
                dst[x >> 1] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
            }
        } else {
            const uint8_t* r = line.data();
            const uint8_t* g = r + bytesPerLine;
            const uint8_t* b = g + bytesPerLine;
            // The planes come as red, green, blue; the image row holds blue, green, red.
            for (int x = 0; x < width; ++x, dst += 3) {
                dst[0] = b[x];
                dst[1] = g[x];
                dst[2] = r[x];
            }
        }
    }
    // A zero resolution leaves the image's own value in place.
    const int hdpi = U16(h + 12), vdpi = U16(h + 14);
    if (hdpi > 0) image.SetXDpi(static_cast<float>(hdpi));
    if (vdpi > 0) image.SetYDpi(static_cast<float>(vdpi));
    return true;
}

// Writes 8 bits per plane: one plane of palette indices, or three planes for 24-bit pixels, all
// run-length encoded.
bool WritePcx(const Image& image, const std::string& path, std::string& error) {
    const int w = image.Width(), hgt = image.Height();
    // The bounds are stored as width - 1 in 16 bits, so 65536 is the largest that fits.
    if (w > 65536 || hgt > 65536) {
        error = "影像太大, 无法保存为 PCX";
        return false;
    }
    const bool colour = image.Bpp() == 24;
    // Rounded up to an even count: 641 gives 642.
    const size_t bytesPerLine = (static_cast<size_t>(w) + 1) & ~size_t{1};
    uint8_t h[128] = {};
    h[0] = 10;
    h[1] = 5;
    h[2] = 1;
    h[3] = 8;
    Put16(h + 8, static_cast<unsigned>(w - 1));
    Put16(h + 10, static_cast<unsigned>(hgt - 1));
    // Rounded and clamped into 16 bits; a negative resolution is written as 0.
    Put16(h + 12, static_cast<unsigned>(std::clamp(std::lround(image.XDpi()), 0L, 65535L)));
    Put16(h + 14, static_cast<unsigned>(std::clamp(std::lround(image.YDpi()), 0L, 65535L)));
    h[65] = colour ? 3 : 1;
    Put16(h + 66, static_cast<unsigned>(bytesPerLine));
    Put16(h + 68, colour ? 1 : 2);
    File file(path, "wb");
    if (!file) {
        error = std::string(kWriteFailedText) + ": " + path;
        return false;
    }
    bool ok = std::fwrite(h, 1, 128, file.f) == 128;
    // Zero-filled once; only x < w is written, so the padding byte stays 0 on every row.
    std::vector<uint8_t> plane(bytesPerLine * (colour ? 3 : 1), 0);
    std::vector<uint8_t> out;
    for (int y = 0; y < hgt && ok; ++y) {
        const uint8_t* row = image.Row(y);
        if (colour) {
            for (int x = 0; x < w; ++x) {
                plane[x] = row[3 * x + 2];
                plane[bytesPerLine + x] = row[3 * x + 1];
                plane[2 * bytesPerLine + x] = row[3 * x];
            }
        } else {
            RowToIndices(image, y, plane.data());
        }
        out.clear();
        // Each plane is encoded on its own, so no run crosses into the next plane.
        for (int p = 0; p < (colour ? 3 : 1); ++p) Encode(plane.data() + p * bytesPerLine, bytesPerLine, out);
        ok = std::fwrite(out.data(), 1, out.size(), file.f) == out.size();
    }
    // A 0x0C marker and 256 triples follow the pixel data, where ReadPcx looks for them; entries
    // past ColorCount stay zero.
    if (!colour && ok) {
        uint8_t tail[769] = {0x0C};
        for (int i = 0; i < image.ColorCount(); ++i) {
            const Rgb c = image.PaletteEntry(i);
            tail[1 + 3 * i] = c.red;
            tail[2 + 3 * i] = c.green;
            tail[3 + 3 * i] = c.blue;
        }
        ok = std::fwrite(tail, 1, sizeof tail, file.f) == sizeof tail;
    }
    // Close is checked even after good writes, so a failure while flushing is still reported.
    ok = file.Close() && ok;
    if (!ok) error = std::string(kWriteFailedText) + ": " + path;
    return ok;
}

} // namespace velmora::codec
