/*
 * Implements Image: size checks and allocation, deep copying, the palette, and pixel access to
 * packed 1/4-bit, 8-bit indexed and 24-bit B,G,R rows. The accessors check data_ and the bounds,
 * and give zero or black outside them. The two whole-image conversions build a fresh Image, copy
 * the resolution, GeoTIFF tags and no-map marks across with TakeGeoreference, adjust the NoData
 * mark, and then move the new image over *this.
 */
#include "imagekit/Image.h"

#include "base/Format.h"

#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace velmora {

// The members start at their defaults (data_ null), so delegating to assignment is enough.
Image::Image(const Image& other) { *this = other; }

// Pixels are copied into a new malloc block of PixelBytes(), and an allocation failure throws
// std::bad_alloc instead of returning false. The alpha band is a shared_ptr, so both images share
// one band.
Image& Image::operator=(const Image& other) {
    if (this == &other) return *this;
    width_ = other.width_;
    height_ = other.height_;
    bpp_ = other.bpp_;
    stride_ = other.stride_;
    if (other.data_) {
        data_.reset(static_cast<uint8_t*>(std::malloc(other.PixelBytes())));
        if (!data_) throw std::bad_alloc();
        std::memcpy(data_.get(), other.data_.get(), other.PixelBytes());
    } else {
        data_.reset();
    }
    palette_ = other.palette_;
    xDpi_ = other.xDpi_;
    yDpi_ = other.yDpi_;
    codecOption_ = other.codecOption_;
    jpegQuality_ = other.jpegQuality_;
    tiffOptions_ = other.tiffOptions_;
    tiePoints_ = other.tiePoints_;
    pixelScale_ = other.pixelScale_;
    geoCrs_ = other.geoCrs_;
    nodata_ = other.nodata_;
    alpha_ = other.alpha_;
    error_ = other.error_;
    return *this;
}

// The side limit is checked before the byte product, which bounds stride * height well inside 64
// bits. Example: 100000 x 100000 at 24 bpp has a stride of 300000 bytes, about 30 GB in all, and
// is refused under the 4 GiB cap.
bool CheckImageSize(uint64_t width, uint64_t height, int bitsPerPixel, std::string& error) {
    if (width == 0 || height == 0) {
        error = "图像尺寸无效 (0 像素)";
        return false;
    }
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) {
        error = Format("不支持的像素位数: %d", bitsPerPixel);
        return false;
    }
    if (width > kMaxImageSide || height > kMaxImageSide) {
        error = Format("图像尺寸过大: %llu x %llu 像素", static_cast<unsigned long long>(width),
                       static_cast<unsigned long long>(height));
        return false;
    }
    // This is the same 32-bit-aligned formula as RowStride, worked in 64 bits.
    const uint64_t stride = ((width * static_cast<uint64_t>(bitsPerPixel) + 31) / 32) * 4;
    if (stride * height > kMaxImageBytes) {
        error = Format("图像数据过大: %llu x %llu 像素", static_cast<unsigned long long>(width),
                       static_cast<unsigned long long>(height));
        return false;
    }
    return true;
}

namespace {
// Scans and rectified images run to hundreds of megabytes; touching them a
// 4 KiB page at a time costs more than the pixel work. Huge pages cut the
// page faults by 512 (the kernel ignores the advice where it cannot follow it).
void AdviseHugePages(void* p, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    // Blocks under four huge pages get no advice.
    if (bytes < 4 * kHuge) return;
    // Only whole 2 MiB pages inside the block are advised: the start rounds up and the end rounds
    // down. Example: a block at 1 MiB of 10 MiB advises from 2 MiB to 10 MiB, which is 8 MiB.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
} // namespace

// Destroy runs first, so a refused size leaves an empty image with error_ set. The resolution,
// georeference and no-map marks are not touched.
bool Image::Create(int width, int height, int bitsPerPixel) {
    Destroy();
    // Negative sizes are rejected before the cast to uint64_t, where they would become huge
    // values.
    if (width < 0 || height < 0 ||
        !CheckImageSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height), bitsPerPixel, error_))
        return false;
    const size_t stride = RowStride(width, bitsPerPixel);
    const size_t bytes = stride * static_cast<size_t>(height);
    // calloc takes a large block zeroed from the kernel as it is: the pixels
    // are touched first by whoever fills them, not by a clearing pass.
    auto data = PixelBuffer(static_cast<uint8_t*>(std::calloc(std::max<size_t>(bytes, 1), 1)));
    if (!data) {
        error_ = "内存不足";
        return false;
    }
    AdviseHugePages(data.get(), bytes);
    data_ = std::move(data);
    width_ = width;
    height_ = height;
    bpp_ = bitsPerPixel;
    stride_ = stride;
    palette_.clear();
    // Indexed depths get 2^bpp entries as a grey ramp. 24-bit images keep an empty palette.
    if (bpp_ <= 8) {
        palette_.resize(size_t{1} << bpp_);
        SetGreyPalette();
    }
    return true;
}

void Image::Destroy() {
    data_.reset();
    width_ = height_ = bpp_ = 0;
    stride_ = 0;
    palette_.clear();
}

// The palette keeps its size: extra entries are ignored and missing ones become black.
void Image::SetPalette(const std::vector<Rgb>& palette) {
    for (size_t i = 0; i < palette_.size(); ++i) palette_[i] = i < palette.size() ? palette[i] : Rgb{};
}

void Image::SetPaletteEntry(int index, Rgb color) {
    if (index >= 0 && index < ColorCount()) palette_[index] = color;
}

Rgb Image::PaletteEntry(int index) const {
    if (index >= 0 && index < ColorCount()) return palette_[index];
    return {};
}

void Image::SetGreyPalette() {
    const int n = ColorCount();
    if (n < 2) return;
    for (int i = 0; i < n; ++i) {
        // Spreads the levels evenly: 16 entries give 17 * i, and 2 entries give 0 and 255.
        const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
        palette_[i] = {v, v, v, 0};
    }
}

bool Image::IsGrayScale() const {
    const int n = ColorCount();
    if (n < 2) return false;
    for (int i = 0; i < n; ++i) {
        // Uses the same formula as SetGreyPalette, so a ramp set there always tests true. The
        // reserved byte is not compared.
        const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
        const Rgb& c = palette_[i];
        if (c.red != v || c.green != v || c.blue != v) return false;
    }
    return true;
}

uint8_t Image::GetPixelIndex(int x, int y) const {
    // Depths above 8 have no indices, so they read as 0.
    if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_ || bpp_ > 8) return 0;
    const uint8_t* row = Row(y);
    switch (bpp_) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

void Image::SetPixelIndex(int x, int y, uint8_t index) {
    if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_ || bpp_ > 8) return;
    uint8_t* row = Row(y);
    switch (bpp_) {
    case 1: {
        // The mask picks the pixel's bit, counted from the high bit: x = 3 gives 0x10.
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = (index & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
        break;
    default: row[x] = index;
    }
}

Rgb Image::GetPixelColor(int x, int y) const {
    if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    if (bpp_ == 24) {
        const uint8_t* p = Row(y) + 3 * static_cast<size_t>(x);
        // Rgb's fields run blue, green, red, which is the order the bytes are stored in, so they
        // map across one to one.
        return {p[0], p[1], p[2], 0};
    }
    return PaletteEntry(GetPixelIndex(x, y));
}

void Image::SetPixelColor(int x, int y, Rgb color) {
    if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (bpp_ == 24) {
        uint8_t* p = Row(y) + 3 * static_cast<size_t>(x);
        p[0] = color.blue;
        p[1] = color.green;
        p[2] = color.red;
        return;
    }
    // For indexed images, picks the palette entry at the smallest squared RGB distance. The strict
    // < keeps the lowest index on a tie, and -1 marks that no entry has been seen yet.
    int best = 0;
    long bestDistance = -1;
    for (int i = 0; i < ColorCount(); ++i) {
        const Rgb& c = palette_[i];
        const long d = (long(c.red) - color.red) * (long(c.red) - color.red) +
                       (long(c.green) - color.green) * (long(c.green) - color.green) +
                       (long(c.blue) - color.blue) * (long(c.blue) - color.blue);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    SetPixelIndex(x, y, static_cast<uint8_t>(best));
}

uint8_t Image::GetPixelGray(int x, int y) const {
    const Rgb c = GetPixelColor(x, y);
    // The weights sum to 1024, so an equal-sample colour keeps its level: (255, 255, 255) gives
    // 255.
    return GrayOf(c.red, c.green, c.blue);
}

bool Image::GrayScale() {
    if (!data_) return false;
    // An 8-bit image with the grey ramp is already grey, and stays unchanged with its NoData
    // value.
    if (bpp_ == 8 && IsGrayScale()) return true;
    Image grey;
    if (!grey.Create(width_, height_, 8)) return false;
    uint8_t lut[256];
    if (bpp_ <= 8)
        for (int i = 0; i < 256; ++i) {
            // PaletteEntry gives black past ColorCount(), so the table is complete for 1 and 4
            // bits.
            const Rgb c = PaletteEntry(i);
            lut[i] = GrayOf(c.red, c.green, c.blue);
        }
    // NoData pixels keep their mark: they take the grey of their colour,
    // and a map pixel that would come out at that grey moves one level off
    // it, as the rectifier's own map pixels do.
    const auto nodata = NoDataSample(*this);
    // A NoData value counts as a mark only when it is a valid index of the palette, or any byte
    // value for 24-bit images.
    const bool marks = nodata && (bpp_ == 24 || *nodata < ColorCount());
    // For 24-bit images the mark is the value itself, because an equal-sample pixel keeps its
    // grey. For indexed images it is the grey of the NoData entry.
    const uint8_t mark = !marks ? 0 : bpp_ == 24 ? *nodata : lut[*nodata];
    if (marks && bpp_ <= 8)
        for (int i = 0; i < 256; ++i)
            if (i != *nodata && lut[i] == mark) lut[i] = mark ^ 1;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = Row(y);
        uint8_t* dst = grey.Row(y);
        if (bpp_ == 24 && marks) {
            const uint8_t v = *nodata;
            for (int x = 0; x < width_; ++x, src += 3) {
                const uint8_t g = GrayOf(src[2], src[1], src[0]);
                // A pixel counts as NoData only when all three samples equal the value. Any other
                // pixel that lands on the mark moves one level off it.
                dst[x] = src[0] == v && src[1] == v && src[2] == v ? mark : g == mark ? mark ^ 1 : g;
            }
        } else if (bpp_ == 24) {
            for (int x = 0; x < width_; ++x, src += 3) dst[x] = GrayOf(src[2], src[1], src[0]);
        } else if (bpp_ == 8) {
            for (int x = 0; x < width_; ++x) dst[x] = lut[src[x]];
        } else {
            // 1-bit and 4-bit pixels are unpacked one at a time through GetPixelIndex.
            for (int x = 0; x < width_; ++x) dst[x] = lut[GetPixelIndex(x, y)];
        }
    }
    grey.TakeGeoreference(*this);
    // TakeGeoreference copied the old NoData value, and a mark that was found replaces it here.
    if (marks) grey.nodata_ = mark;
    *this = std::move(grey);
    return true;
}

bool Image::IncreaseBpp24() {
    if (!data_) return false;
    if (bpp_ == 24) return true;
    Image rgb;
    if (!rgb.Create(width_, height_, 24)) {
        error_ = rgb.error_;
        return false;
    }
    // GDAL applies an RGB image's NoData value to every band alike, so an
    // index cannot stay one: its pixels go into the alpha band instead.
    const auto nodata = NoDataSample(*this);
    // The NoData value must be a valid palette index, or it marks nothing here.
    const bool marks = nodata && *nodata < ColorCount();
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    std::shared_ptr<std::vector<uint8_t>> band;
    if (marks) {
        // The band is copied, never edited in place, because it may be shared with other images. A
        // band of the wrong size is replaced by a fully opaque one.
        band = alpha_ && alpha_->size() == pixels ? std::make_shared<std::vector<uint8_t>>(*alpha_)
                                                  : std::make_shared<std::vector<uint8_t>>(pixels, 255);
    }
    for (int y = 0; y < height_; ++y) {
        uint8_t* dst = rgb.Row(y);
        uint8_t* a = band ? band->data() + static_cast<size_t>(y) * width_ : nullptr;
        for (int x = 0; x < width_; ++x, dst += 3) {
            const uint8_t index = GetPixelIndex(x, y);
            Rgb c = PaletteEntry(index);
            // a is non-null only when the NoData index is a mark, so *nodata holds a value here.
            if (a && index == *nodata) {
                a[x] = 0;
                c = {255, 255, 255, 0};  // transparent shows white, as the readers lay it
            }
            dst[0] = c.blue;
            dst[1] = c.green;
            dst[2] = c.red;
        }
    }
    rgb.TakeGeoreference(*this);
    // The NoData value is dropped, because its pixels now live in the alpha band.
    rgb.nodata_.reset();
    if (band) rgb.alpha_ = std::move(band);
    *this = std::move(rgb);
    return true;
}

// The alpha band is shared through its shared_ptr, not copied.
void Image::TakeGeoreference(const Image& from) {
    xDpi_ = from.xDpi_;
    yDpi_ = from.yDpi_;
    tiePoints_ = from.tiePoints_;
    pixelScale_ = from.pixelScale_;
    geoCrs_ = from.geoCrs_;
    nodata_ = from.nodata_;
    alpha_ = from.alpha_;
}

// Compares exactly, so ".TIF" gives Unknown unless the caller lowers the extension first.
ImageFormat FormatFromExtension(const std::string& ext) {
    if (ext == ".tif" || ext == ".tiff") return ImageFormat::Tiff;
    if (ext == ".bmp") return ImageFormat::Bmp;
    if (ext == ".jpg" || ext == ".jpeg") return ImageFormat::Jpeg;
    if (ext == ".gif") return ImageFormat::Gif;
    if (ext == ".pcx") return ImageFormat::Pcx;
    if (ext == ".png") return ImageFormat::Png;
    return ImageFormat::Unknown;
}

} // namespace velmora
