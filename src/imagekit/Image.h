#pragma once
// The image kit's image: 1, 4, 8 or 24 bits per pixel, rows stored top-down
// with a 4-byte aligned stride, 24-bit pixels as blue, green, red, a palette
// for 1/4/8 bits, and a single-precision resolution in dots per inch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/TiffWriteOptions.h"

namespace velmora {

struct Rgb {
    uint8_t blue = 0, green = 0, red = 0, reserved = 0;
    bool operator==(const Rgb&) const = default;
};

enum class ImageFormat { Unknown, Tiff, Bmp, Jpeg, Gif, Pcx, Png };

// GeoTIFF tie point: raster (i, j, k) to model (x, y, z).
struct TiePoint {
    double i = 0, j = 0, k = 0, x = 0, y = 0, z = 0;
};

// A coordinate system in GeoTIFF terms, for the GeoKey directory of a TIFF
// output. Either a projected EPSG code, or a user-defined Transverse Mercator
// on a geographic EPSG code. Raster space is always pixel-is-area.
struct GeoTiffCrs {
    int projectedEpsg = 0;
    int geographicEpsg = 0;
    double originLongitude = 0, originLatitude = 0, scale = 1, falseEasting = 0, falseNorthing = 0;
    std::string citation;
    bool IsSet() const { return projectedEpsg > 0 || geographicEpsg > 0; }
};

// The GeoKey directory of a TIFF file as libgeotiff reads it; false when the
// file has none (or does not open).
bool ReadGeoTiffCrs(const std::string& path, GeoTiffCrs& crs);

// Largest image the readers accept before allocating.
inline constexpr uint64_t kMaxImageSide = 100000;
#ifdef VELMORA_MAX_IMAGE_BYTES
inline constexpr uint64_t kMaxImageBytes = VELMORA_MAX_IMAGE_BYTES;  // the fuzzing build's cap
#else
inline constexpr uint64_t kMaxImageBytes = 4ull << 30;  // 4 GiB of pixel data
#endif

class Image {
public:
    Image() = default;
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    // New image, pixels zero (palette index 0 / black). Depths 1, 4, 8 get a
    // grey ramp palette. False (and an error text) when the size is refused.
    bool Create(int width, int height, int bitsPerPixel);
    void Destroy();

    bool IsValid() const { return data_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Bpp() const { return bpp_; }
    size_t Stride() const { return stride_; }
    size_t PixelBytes() const { return stride_ * static_cast<size_t>(height_); }

    // Row y counted from the top.
    uint8_t* Row(int y) { return data_.get() + static_cast<size_t>(y) * stride_; }
    const uint8_t* Row(int y) const { return data_.get() + static_cast<size_t>(y) * stride_; }
    uint8_t* Bits() { return data_.get(); }
    const uint8_t* Bits() const { return data_.get(); }

    // Palette: 2^bpp entries for 1/4/8 bits, none for 24.
    int ColorCount() const { return static_cast<int>(palette_.size()); }
    const std::vector<Rgb>& Palette() const { return palette_; }
    void SetPalette(const std::vector<Rgb>& palette);  // resized to ColorCount()
    void SetPaletteEntry(int index, Rgb color);
    Rgb PaletteEntry(int index) const;
    void SetGreyPalette();
    // True when the palette is the identity grey ramp (entry i = (i, i, i) for
    // 256 entries; black/white for 2; 16 evenly spaced greys for 4 bits).
    bool IsGrayScale() const;

    // Pixel access, (x, y) with y from the top; out-of-range reads give 0/black.
    uint8_t GetPixelIndex(int x, int y) const;
    void SetPixelIndex(int x, int y, uint8_t index);
    Rgb GetPixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, Rgb color);  // 24 bit: stores; indexed: nearest palette entry
    uint8_t GetPixelGray(int x, int y) const;     // (306 R + 601 G + 117 B) >> 10

    float XDpi() const { return xDpi_; }
    float YDpi() const { return yDpi_; }
    void SetXDpi(float dpi) { xDpi_ = dpi; }
    void SetYDpi(float dpi) { yDpi_ = dpi; }

    // Pixel operations.
    // To 8-bit grey ramp. A NoData pixel (every sample the value) becomes the
    // grey of its colour, which is the new NoData value; a map pixel of that
    // grey moves one level off it.
    bool GrayScale();
    // To 24 bits. Pixels of a palette's NoData index become transparent
    // white in the alpha band (a NoData index means nothing to RGB) and the
    // NoData value goes; other pixels take their entry's colour as it is.
    bool IncreaseBpp24();
    bool Threshold(uint8_t level);// to 1 bit: grey > level white (1), else black (0)
    bool Negative();              // palette images invert the palette, 24-bit the pixels
    // Copy of the box [left, right) x [top, bottom), y from the top, clipped to the image.
    bool Crop(int left, int top, int right, int bottom, Image& out) const;
    // Each channel v becomes (v - 128) * f + 128 + brightness, truncated toward
    // zero and clamped, with f = (100 + contrast) * 0.01f widened to double:
    // Light(50, 50) maps v to 178 + (v - 128) * 1.4999999665.
    // Palette images change their palette, an 8-bit grey ramp its indices.
    bool Light(int brightness, int contrast);
    // Grey-level histogram equalisation of the luminance; chrominance kept.
    bool HistogramEqualize();
    // Nearest-neighbour copy scaled to newWidth x newHeight, same depth.
    bool ScaledNearest(int newWidth, int newHeight, Image& out) const;

    // Files. The format decides the codec; on failure IsValid() is false and
    // LastError() says why, and the image that was there is released.
    bool Load(const std::string& path, ImageFormat format);
    // The same from a file's bytes in memory (the buffer is only read).
    bool LoadFromMemory(const void* data, size_t size, ImageFormat format);
    // Writes to a temporary file and renames it into place.
    bool Save(const std::string& path, ImageFormat format) const;
    const std::string& LastError() const { return error_; }
    void SetLastError(std::string text) const { error_ = std::move(text); }

    // Codec option: TIFF 1 = uncompressed (default), 0 = LZW, or a libtiff
    // compression code (5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG for grey and
    // 24-bit images); other formats ignore it. JPEG quality stays 90.
    void SetCodecOption(int option) { codecOption_ = option; }
    int CodecOption() const { return codecOption_; }
    void SetJpegQuality(int quality) { jpegQuality_ = quality; }
    int JpegQuality() const { return jpegQuality_; }
    // Layout and compression of a TIFF output; while unset the codec option
    // above decides (striped, its compression).
    void SetTiffWriteOptions(std::optional<TiffWriteOptions> options) { tiffOptions_ = std::move(options); }
    const std::optional<TiffWriteOptions>& GetTiffWriteOptions() const { return tiffOptions_; }

    // GeoTIFF tags written by the TIFF writer (and read back by the reader).
    void SetGeoTiePoints(std::vector<TiePoint> points) { tiePoints_ = std::move(points); }
    const std::vector<TiePoint>& GeoTiePoints() const { return tiePoints_; }
    void SetGeoPixelScale(double sx, double sy, double sz = 0.0) { pixelScale_ = {sx, sy, sz}; }
    const std::vector<double>& GeoPixelScale() const { return pixelScale_; }
    // The coordinate system the TIFF writer puts into the GeoKey directory;
    // none written while unset.
    void SetGeoCrs(GeoTiffCrs crs) { geoCrs_ = std::move(crs); }
    const GeoTiffCrs& GeoCrs() const { return geoCrs_; }

    // What the file read marks as holding no map: GDAL's NoData value, and
    // its alpha band (one byte a pixel, 0 transparent, rows top-down,
    // Width() x Height()) which the pixels show laid over white. Kept so that
    // a command rewriting the same grid can mark the same pixels. The TIFF
    // writer writes them only where its write options carry them; the PNG
    // writer writes the band with the pixels as they are, so a caller takes
    // the colours back from under white first (CarryNoMapMarks).
    void SetNoData(std::optional<double> value) { nodata_ = value; }
    const std::optional<double>& NoData() const { return nodata_; }
    void SetAlpha(std::shared_ptr<const std::vector<uint8_t>> band) { alpha_ = std::move(band); }
    const std::shared_ptr<const std::vector<uint8_t>>& Alpha() const { return alpha_; }

private:
    bool Load(std::FILE* f, ImageFormat format);
    // Takes over the resolution, the GeoTIFF tags and the no-map marks of the
    // image it replaces (the same grid of pixels).
    void TakeGeoreference(const Image& from);

    struct FreePixels {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using PixelBuffer = std::unique_ptr<uint8_t[], FreePixels>;

    int width_ = 0, height_ = 0, bpp_ = 0;
    size_t stride_ = 0;
    PixelBuffer data_;
    std::vector<Rgb> palette_;
    float xDpi_ = 96.0f, yDpi_ = 96.0f;
    int codecOption_ = 1;
    int jpegQuality_ = 90;
    std::optional<TiffWriteOptions> tiffOptions_;
    std::vector<TiePoint> tiePoints_;
    std::vector<double> pixelScale_;
    GeoTiffCrs geoCrs_;
    std::optional<double> nodata_;
    std::shared_ptr<const std::vector<uint8_t>> alpha_;
    mutable std::string error_;
};

// Turns pixels the readers laid over white back into the colour beside
// their alpha (rows top-down, Width() x Height() bytes), so that a rewrite
// with the band shows as the file read did: read again, every pixel is as
// before. Opaque and transparent pixels stay. 24-bit and 8-bit grey only;
// false, with nothing changed, for other images or a band of another size.
bool UndoOverWhite(Image& image, const std::vector<uint8_t>& alpha);
// A sample c of alpha a laid over white, as the readers show it.
inline uint8_t LaidOverWhite(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}
// The smallest sample that LaidOverWhite turns into v under alpha a (0 when
// none does, as under alpha 0).
uint8_t UnderWhite(uint8_t v, unsigned a);
// Whether a NoData value lies within an 8-bit sample's range, 0 to 255.
inline bool NoDataInByteRange(const std::optional<double>& value) { return value && *value >= 0 && *value <= 255; }
// The NoData value as an 8-bit sample: a whole number from 0 to 255, or none
// (a value no sample can hold marks nothing).
std::optional<uint8_t> NoDataSample(const Image& image);
// Sets the image's TIFF write options so that the file written marks what
// the file read did: its alpha band (the colours taken back from under
// white where the image is 24-bit or grey) and a NoData value a sample can
// hold. The band stays on the image too, for a PNG written next. False,
// with nothing changed, when the image carries neither. Only for outputs
// that hold the band: a JPEG or BMP written after it shows the colours
// from under white.
bool CarryNoMapMarks(Image& image);

// Format from an extension as PathExtension returns it (".tif", ".jpg", ...).
ImageFormat FormatFromExtension(const std::string& extension);
// Rejects sizes before allocation; fills `error` with the text the document shows.
bool CheckImageSize(uint64_t width, uint64_t height, int bitsPerPixel, std::string& error);
inline size_t RowStride(int width, int bpp) { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }
// The channel lookup table of Image::Light.
void BrightnessContrastTable(int brightness, int contrast, uint8_t table[256]);
inline uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint8_t>((306 * r + 601 * g + 117 * b) >> 10);
}

} // namespace velmora
