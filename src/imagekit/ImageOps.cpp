/*
 * Pixel operations on Image: thresholding to 1 bit, negative, crop, brightness and contrast,
 * histogram equalisation, nearest-neighbour scaling, and the steps that prepare NoData and alpha
 * for the TIFF writer. A 24-bit pixel is stored as B,G,R bytes and changed in place. Images of 8
 * bits or fewer mostly change through their palette entries; the exception is an 8-bit grey ramp,
 * whose indices are remapped so that it stays a ramp. Operations that change size or depth build a
 * new Image, copy the settings onto it and move it into the target only once it is complete, so a
 * failed Create leaves the target's pixels as they were. CarryNoMapMarks undoes the readers' blend
 * over white and stores NoData and alpha in the image's TIFF write options for a later write.
 */
#include "imagekit/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {

// Per-index grey levels of a palette image.
void PaletteGrey(const Image& image, uint8_t grey[256]) {
    // All 256 slots are filled whatever the colour count, so any index byte found in a row has a
    // grey to look up.
    for (int i = 0; i < 256; ++i) {
        const Rgb c = image.PaletteEntry(i);
        grey[i] = GrayOf(c.red, c.green, c.blue);
    }
}

// Applies a per-channel table: 24-bit pixels directly; an 8-bit identity grey
// ramp through its indices (so it stays a ramp); other palettes through their entries.
void ApplyChannelTable(Image& image, const uint8_t table[256]) {
    // Every byte of a 24-bit row is one channel, so the table runs over width*3 bytes without
    // regard to which channel each byte is.
    if (image.Bpp() == 24) {
        const size_t n = static_cast<size_t>(image.Width()) * 3;
        for (int y = 0; y < image.Height(); ++y) {
            uint8_t* p = image.Row(y);
            for (size_t i = 0; i < n; ++i) p[i] = table[p[i]];
        }
    } else if (image.Bpp() == 8 && image.IsGrayScale()) {
        for (int y = 0; y < image.Height(); ++y) {
            uint8_t* p = image.Row(y);
            for (int x = 0; x < image.Width(); ++x) p[x] = table[p[x]];
        }
    } else {
        // This branch covers 1- and 4-bit images and 8-bit palettes that are not a grey ramp: the
        // pixels keep their indices and only the colours they point at change.
        for (int i = 0; i < image.ColorCount(); ++i) {
            Rgb c = image.PaletteEntry(i);
            c.blue = table[c.blue];
            c.green = table[c.green];
            c.red = table[c.red];
            image.SetPaletteEntry(i, c);
        }
    }
}

// Gives a newly created image the source's palette and resolution; its size and depth come from
// Create.
void CopySettings(const Image& from, Image& to) {
    to.SetPalette(from.Palette());
    to.SetXDpi(from.XDpi());
    to.SetYDpi(from.YDpi());
}

} // namespace

// Builds the lookup for Light: each value is stretched around mid-grey 128 by the contrast factor,
// then shifted by brightness.
void BrightnessContrastTable(int brightness, int contrast, uint8_t table[256]) {
    // The factor is (100 + contrast) times 0.01 in single precision, widened:
    // 150 gives 1.4999999665, so results land just below the exact product.
    const double factor = (100 + contrast) * static_cast<double>(0.01f);
    for (int v = 0; v < 256; ++v) {
        const double value = (v - 128) * factor + 128 + brightness;
        // With brightness 0 and contrast 50, v=0 gives about -63.99, which truncates to -63 and
        // clamps to 0; v=255 gives about 318.49, which truncates to 318 and clamps to 255.
        const int t = static_cast<int>(value);  // toward zero
        table[v] = static_cast<uint8_t>(std::clamp(t, 0, 255));
    }
}

// Replaces the image by a 1-bit one in which a pixel's bit is set when its grey exceeds level, so
// a level of 255 sets no bit.
bool Image::Threshold(uint8_t level) {
    if (!data_) return false;
    Image out;
    if (!out.Create(width_, height_, 1)) {
        error_ = out.error_;
        return false;
    }
    uint8_t grey[256] = {};
    // Images of 8 bits or fewer look up grey by palette index; 24-bit pixels compute it from their
    // B,G,R bytes.
    if (bpp_ <= 8) PaletteGrey(*this, grey);
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = Row(y);
        uint8_t* dst = out.Row(y);
        for (int x = 0; x < width_; ++x) {
            uint8_t g;
            switch (bpp_) {
            case 24: g = GrayOf(src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
            case 8: g = grey[src[x]]; break;
            // A 4-bit row keeps its even pixel in the high nibble, and a 1-bit row keeps its
            // leftmost pixel in the top bit; the output bits use the same order.
            case 4: g = grey[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)]; break;
            default: g = grey[(src[x >> 3] >> (7 - (x & 7))) & 1];
            }
            if (g > level) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
    // Georeference, codec option and JPEG quality are copied before the move so they survive the
    // replacement of *this.
    out.TakeGeoreference(*this);
    out.codecOption_ = codecOption_;
    out.jpegQuality_ = jpegQuality_;
    *this = std::move(out);
    return true;
}

bool Image::Negative() {
    if (!data_) return false;
    // Palette images of 1 to 8 bits invert their entries and leave the indices alone, so a grey
    // ramp becomes a reversed ramp.
    if (bpp_ <= 8) {
        for (Rgb& c : palette_) {
            c.blue = static_cast<uint8_t>(255 - c.blue);
            c.green = static_cast<uint8_t>(255 - c.green);
            c.red = static_cast<uint8_t>(255 - c.red);
        }
        return true;
    }
    const size_t n = static_cast<size_t>(width_) * 3;
    for (int y = 0; y < height_; ++y) {
        uint8_t* p = Row(y);
        for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
    return true;
}

bool Image::Crop(int left, int top, int right, int bottom, Image& out) const {
    if (!data_) return false;
    // The rectangle is half-open, [left,right) by [top,bottom), and is clipped to the image: left
    // -5 and right 10000 on an 800-pixel width become 0 and 800.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (left >= right || top >= bottom) {
        error_ = "裁剪范围为空";
        return false;
    }
    Image result;
    if (!result.Create(right - left, bottom - top, bpp_)) {
        error_ = result.error_;
        return false;
    }
    CopySettings(*this, result);
    for (int y = top; y < bottom; ++y) {
        const uint8_t* src = Row(y);
        uint8_t* dst = result.Row(y - top);
        // Whole-byte pixels copy a row's span in one call. A 1- or 4-bit span may not start on a
        // byte boundary, so it is copied one index at a time.
        if (bpp_ >= 8) {
            const size_t bytes = static_cast<size_t>(bpp_ / 8);
            std::memcpy(dst, src + left * bytes, (right - left) * bytes);
        } else {
            for (int x = left; x < right; ++x) result.SetPixelIndex(x - left, y - top, GetPixelIndex(x, y));
        }
    }
    out = std::move(result);
    return true;
}

bool Image::Light(int brightness, int contrast) {
    if (!data_) return false;
    uint8_t table[256];
    BrightnessContrastTable(brightness, contrast, table);
    ApplyChannelTable(*this, table);
    return true;
}

// Equalises the grey-level histogram: the cumulative count maps each grey to a new one, and colour
// pixels keep their chrominance around the new grey.
bool Image::HistogramEqualize() {
    if (!data_) return false;
    uint64_t histogram[256] = {};
    if (bpp_ == 24) {
        for (int y = 0; y < height_; ++y) {
            const uint8_t* p = Row(y);
            for (int x = 0; x < width_; ++x, p += 3) ++histogram[GrayOf(p[2], p[1], p[0])];
        }
    } else {
        // Palette images count indices first and fold each index's count into the grey of its
        // entry, so the pixel loop does no palette lookup.
        uint64_t indexCount[256] = {};
        for (int y = 0; y < height_; ++y) {
            const uint8_t* p = Row(y);
            if (bpp_ == 8)
                for (int x = 0; x < width_; ++x) ++indexCount[p[x]];
            else
                for (int x = 0; x < width_; ++x) ++indexCount[GetPixelIndex(x, y)];
        }
        uint8_t grey[256];
        PaletteGrey(*this, grey);
        for (int i = 0; i < ColorCount(); ++i) histogram[grey[i]] += indexCount[i];
    }
    uint64_t cumulative[256];
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i) cumulative[i] = sum += histogram[i];
    // range is the number of pixels whose grey is above 0. For example, four pixels of grey 10,
    // 10, 20 and 30 give cumulative counts of 2 at 10, 3 at 20 and 4 at 30, and range 4, so 10
    // maps to 127, 20 to 191 and 30 to 255.
    const uint64_t range = cumulative[255] - cumulative[0];
    if (range == 0) return true;  // a single grey level stays as it is
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>((cumulative[i] - cumulative[0]) * 255 / range);

    // Luminance Y as the grey level, chrominance as B - Y and R - Y; the new
    // luminance keeps both differences, green follows from the grey weights.
    auto remap = [&map](uint8_t& b, uint8_t& g, uint8_t& r) {
        const int y = GrayOf(r, g, b);
        const int ny = map[y];
        const int nb = std::clamp(ny + (b - y), 0, 255);
        const int nr = std::clamp(ny + (r - y), 0, 255);
        // Green is solved from the new grey with weights 306, 601 and 117 out of 1024; the +300 is
        // about half of 601, which rounds the division to nearest for non-negative sums.
        const int ng = std::clamp((1024 * ny - 306 * nr - 117 * nb + 300) / 601, 0, 255);
        b = static_cast<uint8_t>(nb);
        g = static_cast<uint8_t>(ng);
        r = static_cast<uint8_t>(nr);
    };
    if (bpp_ == 24) {
        for (int y = 0; y < height_; ++y) {
            uint8_t* p = Row(y);
            for (int x = 0; x < width_; ++x, p += 3) remap(p[0], p[1], p[2]);
        }
    } else if (bpp_ == 8 && IsGrayScale()) {
        for (int y = 0; y < height_; ++y) {
            uint8_t* p = Row(y);
            for (int x = 0; x < width_; ++x) p[x] = map[p[x]];
        }
    } else {
        // Other palettes, including 1- and 4-bit ones, remap their entries, so all pixels that
        // share an entry move together.
        for (Rgb& c : palette_) remap(c.blue, c.green, c.red);
    }
    return true;
}

// Output pixel (x,y) takes source column x*width/newWidth and source row y*height/newHeight, both
// rounded down.
bool Image::ScaledNearest(int newWidth, int newHeight, Image& out) const {
    if (!data_ || newWidth <= 0 || newHeight <= 0) return false;
    Image result;
    if (!result.Create(newWidth, newHeight, bpp_)) {
        error_ = result.error_;
        return false;
    }
    CopySettings(*this, result);
    std::vector<int> columns(static_cast<size_t>(newWidth));
    for (int x = 0; x < newWidth; ++x)
        columns[x] = static_cast<int>(static_cast<int64_t>(x) * width_ / newWidth);
    for (int y = 0; y < newHeight; ++y) {
        const int sy = static_cast<int>(static_cast<int64_t>(y) * height_ / newHeight);
        const uint8_t* src = Row(sy);
        uint8_t* dst = result.Row(y);
        switch (bpp_) {
        case 24:
            for (int x = 0; x < newWidth; ++x, dst += 3) {
                const uint8_t* p = src + 3 * static_cast<size_t>(columns[x]);
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
            }
            break;
        case 8:
            for (int x = 0; x < newWidth; ++x) dst[x] = src[columns[x]];
            break;
        default:
            for (int x = 0; x < newWidth; ++x) result.SetPixelIndex(x, y, GetPixelIndex(columns[x], sy));
        }
    }
    out = std::move(result);
    return true;
}

// The colour c with which a pixel of alpha a (0 < a < 255), laid over white as
// the readers do it ((c a + 255 (255 - a) + 127) / 255), shows as v: the
// smallest such c, which always exists for v from 255 - a up.
uint8_t UnderWhite(uint8_t v, unsigned a) {
    const int t = int(v) - int(255 - a);
    // c = 0 already shows as 255 - a, the lowest value reachable under this alpha, so 0 is
    // returned for any v at or below it; a = 0 would otherwise divide by zero.
    if (t <= 0 || a == 0) return 0;
    // This is the ceiling of (255t - 127)/a. For a=128 and v=200, t=73 and 18615/128 gives 145;
    // 145 shows as 200, while 144 shows as 199.
    return static_cast<uint8_t>(std::min<unsigned>(255, (255u * unsigned(t) - 127u + a - 1) / a));
}

std::optional<uint8_t> NoDataSample(const Image& image) {
    const auto& v = image.NoData();
    // Only a whole NoData value inside the byte range can be a pixel sample: 255.0 gives 255,
    // while 12.5 or no value gives nullopt.
    if (!NoDataInByteRange(v) || *v != std::floor(*v)) return std::nullopt;
    return static_cast<uint8_t>(*v);
}

bool CarryNoMapMarks(Image& image) {
    const auto& band = image.Alpha();
    const size_t pixels = static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height());
    // The band counts only when it has one byte per pixel and the image has 8 bits or more, so 1-
    // and 4-bit images carry NoData alone.
    const bool alpha = band && band->size() == pixels && image.Bpp() >= 8;
    // A value no 8-bit sample can hold marks nothing in the file written.
    const auto& value = image.NoData();
    const bool nodata = NoDataInByteRange(value);
    // Returns false when there is nothing to carry, and the write options stay as they were.
    if (!alpha && !nodata) return false;
    // Starts from any write options already set, so a layout or compression chosen earlier is
    // kept.
    TiffWriteOptions options = image.GetTiffWriteOptions().value_or(TiffWriteOptions{});
    if (nodata) options.nodata = value;
    if (alpha) {
        // The reader laid the alpha over white; the file written with the
        // band takes the colours back from under it. A palette keeps its
        // colours: its entries are shared by pixels of every alpha.
        UndoOverWhite(image, *band);
        options.alpha = band;
    }
    image.SetTiffWriteOptions(options);
    return true;
}

bool UndoOverWhite(Image& image, const std::vector<uint8_t>& alpha) {
    const int w = image.Width(), h = image.Height();
    if (alpha.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) return false;
    // Only B,G,R pixels and grey-ramp pixels can be undone channel by channel; other images give
    // false and are left as they are.
    const int channels = image.Bpp() == 24 ? 3 : image.Bpp() == 8 && image.IsGrayScale() ? 1 : 0;
    if (channels == 0) return false;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = image.Row(y);
        const uint8_t* a = alpha.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, p += channels) {
            // Alpha 0 and 255 are skipped: a fully transparent pixel holds no colour to recover,
            // and the blend does not change an opaque one.
            if (a[x] == 0 || a[x] == 255) continue;
            for (int c = 0; c < channels; ++c) p[c] = UnderWhite(p[c], a[x]);
        }
    }
    return true;
}

} // namespace velmora
