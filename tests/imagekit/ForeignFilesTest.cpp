// Files written by ImageMagick: each is read with the size, depth and pixels
// that ImageMagick itself decodes (its own PPM rendering is the reference).
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace velmora {
namespace {

// One ImageMagick output: the convert arguments, the format and depth to read it as, and the
// largest per-channel difference allowed against ImageMagick's own decoding.
struct Foreign {
    const char* name;
    const char* convertArgs;  // applied to the source to write the file
    const char* ext;
    ImageFormat format;
    int expectBpp;
    int tolerance;  // per channel: 16-bit reduction (ours rounds; ImageMagick's palettes are Q16), alpha, JPEG
    // Applied to the written file before ImageMagick renders the reference, so both sides decode
    // the same patched bytes.
    void (*patch)(std::string& bytes) = nullptr;
    // ImageMagick writes 1-bit PCX with 1 for black, against the black/white
    // palette it writes into the same header, and reads it back that way. We
    // follow the palette (0 black, as ZSoft's Paintbrush does).
    bool inverseOfImageMagick = false;
};

uint32_t U32(const std::string& s, size_t at) {
    // The top byte is widened to uint32_t before its shift by 24; a promoted int would overflow
    // for bytes of 128 or more.
    return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

// Rewrites a bottom-up BMP as top-down: negative height, rows reversed.
void MakeTopDown(std::string& s) {
    const uint32_t off = U32(s, 10);
    const int32_t w = static_cast<int32_t>(U32(s, 18)), h = static_cast<int32_t>(U32(s, 22));
    const int bits = uint8_t(s[28]);
    // Rows are padded to 4 bytes. For 53 pixels at 24 bits: (1272 + 31) / 32 * 4 = 160 bytes for
    // 159 bytes of pixels; at 8 bits 56 bytes.
    const size_t stride = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    // Copies all rows first, because replacing rows in place would read rows that were already
    // overwritten.
    std::string rows = s.substr(off, stride * h);
    for (int i = 0; i < h; ++i) s.replace(off + i * stride, stride, rows.substr((h - 1 - i) * stride, stride));
    // The negative height is stored as its two's-complement 32-bit value.
    const uint32_t neg = static_cast<uint32_t>(-h);
    for (int i = 0; i < 4; ++i) s[22 + i] = char(neg >> (8 * i));
}

class ForeignFiles : public testing::TestWithParam<Foreign> {
protected:
    // Runs once for the suite. haveSource_ stays false when convert is missing or fails, and each
    // test then asserts on it.
    static void SetUpTestSuite() {
        if (!test::HaveConvert()) return;
        // A plasma with many colours, odd size so every row needs padding.
        haveSource_ = test::Convert("-seed 7 -size 53x37 plasma:fractal -depth 8 BMP3:" + Source());
    }
    static std::string Source() { return test::TempPath("foreign_src.bmp"); }
    static inline bool haveSource_ = false;
};

TEST_P(ForeignFiles, ReadAsImageMagickDecodesIt) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
    ASSERT_TRUE(haveSource_);
    const Foreign& c = GetParam();
    const std::string file = test::TempPath(std::string("foreign_") + c.name + c.ext);
    const std::string ppm = file + ".ppm";
    std::string args = c.convertArgs;
    // Splits at the last space: the output prefix, such as BMP3: or PNG8:, is joined directly to
    // the file path. Arguments ending in a space give an empty prefix, so convert picks the format
    // from the extension.
    const auto colon = args.rfind(' ');
    ASSERT_TRUE(test::Convert(Source() + " " + args.substr(0, colon + 1) + args.substr(colon + 1) + file))
        << c.convertArgs;
    if (c.patch) {
        std::string bytes = test::ReadFile(file);
        c.patch(bytes);
        test::WriteFile(file, bytes);
    }
    // The reference flattens any alpha onto white at 8 bits a channel, which is why the alpha rows
    // allow a difference of 1.
    ASSERT_TRUE(test::Convert(file + " -background white -alpha remove -depth 8 ppm:" + ppm));
    Image reference;
    ASSERT_TRUE(test::ReadPpm(ppm, reference));

    Image image;
    ASSERT_TRUE(image.Load(file, c.format)) << image.LastError();
    EXPECT_EQ(image.Width(), 53);
    EXPECT_EQ(image.Height(), 37);
    EXPECT_EQ(image.Bpp(), c.expectBpp);
    if (image.Bpp() <= 8) {
        // A paletted result must carry a full palette of 2^bpp entries.
        EXPECT_EQ(image.ColorCount(), 1 << image.Bpp());
    }
    int worst = 0;
    for (int y = 0; y < 37; ++y)
        for (int x = 0; x < 53; ++x) {
            const Rgb p = image.GetPixelColor(x, y);
            Rgb q = reference.GetPixelColor(x, y);
            // Only the pcx1 case sets this. Its thresholded pixels are black or white, so all
            // three channels are equal and this is a plain inversion.
            if (c.inverseOfImageMagick) q = {uint8_t(255 - q.blue), uint8_t(255 - q.green), uint8_t(255 - q.red), 0};
            // Keeps the largest single-channel difference over the whole image.
            worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
        }
    EXPECT_LE(worst, c.tolerance);
    std::filesystem::remove(file);
    std::filesystem::remove(ppm);
}

// The last word of convertArgs is the output prefix ("BMP3:", "PNG8:" or "").
INSTANTIATE_TEST_SUITE_P(
    ImageMagick, ForeignFiles,
    testing::Values(
        Foreign{"bmp4", "-colors 16 BMP3:", ".bmp", ImageFormat::Bmp, 4, 0},
        Foreign{"bmp_rle8", "-colors 200 -compress RLE BMP3:", ".bmp", ImageFormat::Bmp, 8, 0},
        Foreign{"bmp24_topdown", "-type TrueColor BMP3:", ".bmp", ImageFormat::Bmp, 24, 0, MakeTopDown},
        Foreign{"bmp8_topdown", "-colors 100 -compress None BMP3:", ".bmp", ImageFormat::Bmp, 8, 0, MakeTopDown},
        Foreign{"bmp32", "-alpha set -alpha opaque -define bmp:format=bmp4 BMP:", ".bmp", ImageFormat::Bmp, 24, 0},
        Foreign{"pcx1", "-threshold 50% -remap pattern:gray50 ", ".pcx", ImageFormat::Pcx, 1, 0, nullptr, true},
        Foreign{"pcx8", "-colors 200 ", ".pcx", ImageFormat::Pcx, 8, 0},
        Foreign{"pcx24", "-type TrueColor ", ".pcx", ImageFormat::Pcx, 24, 0},
        Foreign{"gif_interlaced", "-colors 200 -interlace GIF ", ".gif", ImageFormat::Gif, 8, 0},
        Foreign{"gif16", "-colors 16 ", ".gif", ImageFormat::Gif, 4, 0},
        Foreign{"png_palette", "-colors 16 -define png:bit-depth=4 PNG8:", ".png", ImageFormat::Png, 4, 0},
        Foreign{"png_palette_interlaced", "-colors 200 -interlace PNG PNG8:", ".png", ImageFormat::Png, 8, 0},
        Foreign{"png16", "-depth 16 PNG48:", ".png", ImageFormat::Png, 24, 0},
        Foreign{"png_grey_alpha", "-colorspace Gray -alpha set -channel A -fx i/w +channel -define png:color-type=4 PNG:",
                ".png", ImageFormat::Png, 8, 1},
        Foreign{"png_rgba_interlaced", "-alpha set -channel A -fx j/h +channel -interlace PNG PNG32:", ".png",
                ImageFormat::Png, 24, 1},
        Foreign{"png_grey2", "-colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 PNG:", ".png",
                ImageFormat::Png, 8, 0},
        Foreign{"tif_lzw", "-compress LZW ", ".tif", ImageFormat::Tiff, 24, 0},
        // Strips decoded straight into the image rows, one row or all of them.
        Foreign{"tif_row_strips", "-define tiff:rows-per-strip=1 -compress None ", ".tif", ImageFormat::Tiff, 24, 0},
        Foreign{"tif_grey_one_strip", "-colorspace Gray -define tiff:rows-per-strip=37 -compress Zip ", ".tif",
                ImageFormat::Tiff, 8, 0},
        Foreign{"tif_tiled", "-define tiff:tile-geometry=16x16 -compress Zip ", ".tif", ImageFormat::Tiff, 24, 0},
        Foreign{"tif_minwhite", "-threshold 50% -type Bilevel -depth 1 -define quantum:polarity=min-is-white -compress None ", ".tif",
                ImageFormat::Tiff, 1, 0},
        Foreign{"tif_minwhite_grey", "-colorspace Gray -define quantum:polarity=min-is-white -compress RLE ", ".tif",
                ImageFormat::Tiff, 8, 0},
        Foreign{"tif_palette", "-colors 16 -type Palette ", ".tif", ImageFormat::Tiff, 4, 1},
        Foreign{"tif_palette8_tiled", "-colors 200 -type Palette -define tiff:tile-geometry=32x32 ", ".tif",
                ImageFormat::Tiff, 8, 1},
        Foreign{"tif_rgb16", "-depth 16 -compress Zip ", ".tif", ImageFormat::Tiff, 24, 0},
        Foreign{"tif_grey16", "-colorspace Gray -depth 16 ", ".tif", ImageFormat::Tiff, 8, 1},
        Foreign{"tif_rgba", "-alpha set -channel A -fx i/w +channel -compress LZW ", ".tif", ImageFormat::Tiff, 24, 1},
        Foreign{"tif_jpeg", "-compress JPEG -quality 90 ", ".tif", ImageFormat::Tiff, 24, 3},
        Foreign{"tif_planar", "-interlace Plane ", ".tif", ImageFormat::Tiff, 24, 0},
        Foreign{"tif_cmyk", "-colorspace CMYK ", ".tif", ImageFormat::Tiff, 24, 1},
        Foreign{"jpeg_rgb", "-quality 90 ", ".jpg", ImageFormat::Jpeg, 24, 3},
        Foreign{"jpeg_grey", "-colorspace Gray ", ".jpg", ImageFormat::Jpeg, 8, 1},
        Foreign{"jpeg_cmyk", "-colorspace CMYK ", ".jpg", ImageFormat::Jpeg, 24, 3}),
    [](const testing::TestParamInfo<Foreign>& info) { return std::string(info.param.name); });

} // namespace
} // namespace velmora
