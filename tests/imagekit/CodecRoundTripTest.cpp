// Writes pattern images in every writable format and depth and reads them back.
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace velmora {
namespace {

// One round-trip case: the format and depth to write, the codec option to save with, and the depth
// the file must read back as.
struct RoundTrip {
    const char* name;
    ImageFormat format;
    const char* ext;
    int bpp;
    // Whether test::Pattern builds the indexed image with a colour palette; the 24-bit rows leave
    // it false.
    bool colourPalette;
    // Passed unchanged to SetCodecOption before saving; the TIFF rows vary it and the other
    // formats use 1.
    int codecOption;
    // Differs from bpp only for PCX, where 1 and 4 bits read back as 8.
    int expectBpp;
    // True gives a DPI tolerance of zero. For BMP, 300 dpi is about 11811.02 pixels per metre and
    // is stored as 11811, which reads back as about 299.9994 dpi, so those rows allow 0.01. PNG
    // rows also allow 0.01.
    bool exactDpi;  // BMP stores pixels per metre, PCX whole dots per inch
};

class CodecRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, PixelsPaletteAndResolutionSurvive) {
    const RoundTrip& c = GetParam();
    // Odd width: rows need padding in every format.
    const Image original = test::Pattern(45, 19, c.bpp, c.colourPalette);
    Image image = original;
    image.SetCodecOption(c.codecOption);
    // The case name goes into the file name, so each case writes its own file.
    const std::string path = test::TempPath(std::string("rt_") + c.name + c.ext);
    ASSERT_TRUE(image.Save(path, c.format)) << image.LastError();

    Image back;
    ASSERT_TRUE(back.Load(path, c.format)) << back.LastError();
    EXPECT_EQ(back.Bpp(), c.expectBpp);
    EXPECT_TRUE(test::SamePixels(original, back));
    // PCX rows that widen 1 or 4 bits to 8 skip this check, since their read-back palette has 256
    // entries against the original 2 or 16. So does every 24-bit row, which has no palette.
    if (c.expectBpp == c.bpp && c.bpp <= 8) {
        EXPECT_EQ(back.Palette(), original.Palette());
    }
    // The expected 300 x 200 dpi is the resolution test::Pattern sets, since this test never sets
    // one.
    EXPECT_NEAR(back.XDpi(), 300.0f, c.exactDpi ? 0.0f : 0.01f);
    EXPECT_NEAR(back.YDpi(), 200.0f, c.exactDpi ? 0.0f : 0.01f);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CodecRoundTrip,
    testing::Values(RoundTrip{"tif1", ImageFormat::Tiff, ".tif", 1, false, 1, 1, true},
                    RoundTrip{"tif1pal", ImageFormat::Tiff, ".tif", 1, true, 1, 1, true},
                    RoundTrip{"tif4", ImageFormat::Tiff, ".tif", 4, true, 1, 4, true},
                    RoundTrip{"tif8grey", ImageFormat::Tiff, ".tif", 8, false, 1, 8, true},
                    RoundTrip{"tif8pal", ImageFormat::Tiff, ".tif", 8, true, 1, 8, true},
                    RoundTrip{"tif24", ImageFormat::Tiff, ".tif", 24, false, 1, 24, true},
                    RoundTrip{"tif24lzw", ImageFormat::Tiff, ".tif", 24, false, 0, 24, true},
                    RoundTrip{"tif8deflate", ImageFormat::Tiff, ".tif", 8, true, 8, 8, true},
                    RoundTrip{"tif1packbits", ImageFormat::Tiff, ".tif", 1, false, 32773, 1, true},
                    RoundTrip{"bmp1", ImageFormat::Bmp, ".bmp", 1, true, 1, 1, false},
                    RoundTrip{"bmp4", ImageFormat::Bmp, ".bmp", 4, true, 1, 4, false},
                    RoundTrip{"bmp8", ImageFormat::Bmp, ".bmp", 8, true, 1, 8, false},
                    RoundTrip{"bmp24", ImageFormat::Bmp, ".bmp", 24, false, 1, 24, false},
                    RoundTrip{"png1", ImageFormat::Png, ".png", 1, true, 1, 1, false},
                    RoundTrip{"png4", ImageFormat::Png, ".png", 4, true, 1, 4, false},
                    RoundTrip{"png8grey", ImageFormat::Png, ".png", 8, false, 1, 8, false},
                    RoundTrip{"png8pal", ImageFormat::Png, ".png", 8, true, 1, 8, false},
                    RoundTrip{"png24", ImageFormat::Png, ".png", 24, false, 1, 24, false},
                    // PCX is written with 8 or 24 bits; smaller depths widen to 8.
                    RoundTrip{"pcx1", ImageFormat::Pcx, ".pcx", 1, true, 1, 8, true},
                    RoundTrip{"pcx4", ImageFormat::Pcx, ".pcx", 4, true, 1, 8, true},
                    RoundTrip{"pcx8", ImageFormat::Pcx, ".pcx", 8, true, 1, 8, true},
                    RoundTrip{"pcx24", ImageFormat::Pcx, ".pcx", 24, false, 1, 24, true}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Smooth picture: JPEG keeps it within a few levels.
Image Smooth(int bpp) {
    // Both the 8-bit and the 24-bit version change smoothly between neighbours, which keeps the
    // JPEG error low.
    Image image;
    EXPECT_TRUE(image.Create(64, 48, bpp));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // No channel wraps: x*3 is at most 189, y*5 at most 235 and 200-x-y at least 90. The
            // 8-bit index x*2+y is at most 173.
            if (bpp == 24) image.SetPixelColor(x, y, {uint8_t(x * 3), uint8_t(y * 5), uint8_t(200 - x - y), 0});
            else image.SetPixelIndex(x, y, uint8_t(x * 2 + y));
        }
    image.SetXDpi(600);
    image.SetYDpi(300);
    return image;
}

TEST(CodecJpeg, BaselineRoundTripKeepsPixelsCloseAndTheResolution) {
    for (int bpp : {8, 24}) {
        const Image original = Smooth(bpp);
        const std::string path = test::TempPath("smooth.jpg");
        ASSERT_TRUE(original.Save(path, ImageFormat::Jpeg)) << original.LastError();
        Image back;
        ASSERT_TRUE(back.Load(path, ImageFormat::Jpeg)) << back.LastError();
        EXPECT_EQ(back.Bpp(), bpp);  // a grey ramp stays grey
        EXPECT_EQ(back.XDpi(), 600.0f);
        EXPECT_EQ(back.YDpi(), 300.0f);
        // Sums the absolute channel differences over all 64 x 48 pixels, including the 8-bit case,
        // whose pixels are read back through GetPixelColor.
        double total = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const Rgb p = original.GetPixelColor(x, y), q = back.GetPixelColor(x, y);
                total += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
            }
        // The mean error over the 9216 samples must stay under 2 levels.
        EXPECT_LT(total / (64 * 48 * 3), 2.0) << bpp;
        std::filesystem::remove(path);
    }
    // Colour palettes are written in colour, palettes of greys (a bilevel
    // result) in grey.
    for (auto [colourPalette, bpp] : {std::pair{true, 24}, std::pair{false, 8}}) {
        const Image pal = test::Pattern(16, 16, colourPalette ? 4 : 1, colourPalette);
        const std::string path = test::TempPath("pal.jpg");
        ASSERT_TRUE(pal.Save(path, ImageFormat::Jpeg));
        Image back;
        ASSERT_TRUE(back.Load(path, ImageFormat::Jpeg));
        EXPECT_EQ(back.Bpp(), bpp);
        std::filesystem::remove(path);
    }
}

TEST(CodecJpeg, WritesBaselineQuality90WithJfifDensity) {
    const std::string path = test::TempPath("q90.jpg");
    ASSERT_TRUE(Smooth(24).Save(path, ImageFormat::Jpeg));
    const std::string bytes = test::ReadFile(path);
    ASSERT_GT(bytes.size(), 20u);
    // JFIF APP0 layout: bytes 0-1 SOI, 2-3 the APP0 marker, 4-5 its length, 6-10 the identifier,
    // 11-12 the version, 13 the density units and 14-15 the big-endian X density.
    EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(bytes[13], 1);  // density in dots per inch
    // 600 is the X dpi that Smooth sets.
    EXPECT_EQ(uint8_t(bytes[14]) << 8 | uint8_t(bytes[15]), 600);
    EXPECT_NE(bytes.find("\xFF\xC0"), std::string::npos);  // baseline frame
    EXPECT_EQ(bytes.find("\xFF\xC2"), std::string::npos);  // not progressive
    if (test::HaveConvert()) {
        // Runs only when ImageMagick is present. Its identify estimates the JPEG quality, and the
        // format string adds no newline, so the text compares directly with "90".
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("identify -format %Q " + path).c_str(), "r"), pclose);
        char quality[16] = {};
        ASSERT_TRUE(pipe && fgets(quality, sizeof quality, pipe.get()));
        EXPECT_STREQ(quality, "90");
    }
    std::filesystem::remove(path);
}

TEST(CodecSave, UnwritablePathReportsAndKeepsNothing) {
    const Image image = test::Pattern(8, 8, 24);
    for (const auto format : {ImageFormat::Tiff, ImageFormat::Bmp, ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Pcx}) {
        // The parent directories do not exist, so every writer must fail, and its error text must
        // name the path.
        EXPECT_FALSE(image.Save("/nonexistent-dir/x/out.img", format));
        EXPECT_NE(image.LastError().find("/nonexistent-dir/x/out.img"), std::string::npos) << image.LastError();
    }
}

TEST(CodecSave, FailedSaveLeavesTheEarlierFileIntact) {
    const std::string path = test::TempPath("keep.tif");
    const Image good = test::Pattern(20, 10, 24);
    // The first save must succeed so that a valid file sits at the path before the failing save.
    ASSERT_TRUE(good.Save(path, ImageFormat::Tiff));
    const std::string before = test::ReadFile(path);
    Image bad = test::Pattern(20, 10, 4);
    bad.SetCodecOption(7);  // JPEG cannot hold a 4-bit palette image
    // The failing save targets the same path and must leave those bytes unchanged.
    EXPECT_FALSE(bad.Save(path, ImageFormat::Tiff));
    EXPECT_FALSE(bad.LastError().empty());
    EXPECT_EQ(test::ReadFile(path), before);
    // Checks that a failed save leaves no file whose name contains keep.tif.tmp in the temp
    // directory.
    for (const auto& entry : std::filesystem::directory_iterator(testing::TempDir()))
        EXPECT_EQ(entry.path().string().find("keep.tif.tmp"), std::string::npos) << entry.path();
    std::filesystem::remove(path);
}

TEST(CodecSave, InvalidImageOrFormatIsRefused) {
    Image empty;
    // A default-constructed Image holds no pixels and must be refused with an error text.
    EXPECT_FALSE(empty.Save(test::TempPath("empty.bmp"), ImageFormat::Bmp));
    EXPECT_FALSE(empty.LastError().empty());
    const Image image = test::Pattern(4, 4, 8);
    // Gif is readable elsewhere in these tests but must be refused for writing, like Unknown.
    EXPECT_FALSE(image.Save(test::TempPath("x.gif"), ImageFormat::Gif));
    EXPECT_FALSE(image.Save(test::TempPath("x.tga"), ImageFormat::Unknown));
    // A refused save must not create the file either.
    EXPECT_FALSE(std::filesystem::exists(test::TempPath("x.tga")));
}

TEST(CodecLoad, FailureReleasesTheImageAndResetsItsGeoreference) {
    Image image = test::Pattern(10, 10, 24);
    // Georeference set before the load must not survive the failed load.
    image.SetGeoPixelScale(2.5, 2.5);
    const std::string path = test::TempPath("missing.tif");
    std::filesystem::remove(path);
    EXPECT_FALSE(image.Load(path, ImageFormat::Tiff));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.LastError().empty());
    // A failed Load leaves the image invalid, with an error text and an empty pixel scale.
    EXPECT_TRUE(image.GeoPixelScale().empty());
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// A bottom-up run-length BMP with a grey palette around hand-encoded data.
std::string RleBmp(int w, int h, int bits, const std::string& data) {
    // 16 palette entries for 4 bits and 256 for 8 bits, each 4 bytes, after the 54-byte file and
    // info headers.
    const int colours = 1 << bits;
    std::string s(54 + colours * 4, '\0');
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i)); };
    s[0] = 'B', s[1] = 'M';
    // The pixel data offset equals the header plus the palette, because the data is appended right
    // after them.
    put32(10, static_cast<uint32_t>(s.size()));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // The height is positive, so the rows are stored bottom-up and the first encoded line is the
    // bottom row.
    put32(22, static_cast<uint32_t>(h));
    s[26] = 1;
    s[28] = char(bits);
    // BMP compression code 2 is RLE4 and 1 is RLE8, chosen by depth.
    put32(30, bits == 4 ? 2 : 1);
    // Grey palette: entry i has blue, green and red all equal to i and a zero fourth byte.
    for (int i = 0; i < colours; ++i) s[54 + 4 * i] = s[55 + 4 * i] = s[56 + 4 * i] = char(i);
    return s + data;
}

// Returns the palette indices row by row from the top, so the expected tables list the last
// encoded line first.
std::vector<std::vector<int>> Indices(const Image& image) {
    std::vector<std::vector<int>> rows(static_cast<size_t>(image.Height()));
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) rows[y].push_back(image.GetPixelIndex(x, y));
    return rows;
}

TEST(CodecBmp, RunLengthModesNibblesAndDeltas) {
    const std::string path = test::TempPath("rle.bmp");
    // RLE4: bottom line a run of alternating 1,2; top line absolute 3,4,5 then a run of one 7.
    test::WriteFile(path, RleBmp(4, 2, 4, std::string("\x04\x12\x00\x00\x00\x03\x34\x50\x01\x70\x00\x01", 12)));
    Image image;
    ASSERT_TRUE(image.Load(path, ImageFormat::Bmp)) << image.LastError();
    EXPECT_EQ(image.Bpp(), 4);
    // The top row is the one encoded second. The absolute run of 3,4,5 takes two bytes, which
    // keeps the data word-aligned before the run of one 7.
    EXPECT_EQ(Indices(image), (std::vector<std::vector<int>>{{3, 4, 5, 7}, {1, 2, 1, 2}}));

    // RLE8: a run of two 9s, a delta of (2, 1), one 5, end of bitmap; the rest stays 0.
    test::WriteFile(path, RleBmp(5, 3, 8, std::string("\x02\x09\x00\x02\x02\x01\x01\x05\x00\x01", 10)));
    ASSERT_TRUE(image.Load(path, ImageFormat::Bmp)) << image.LastError();
    // Trace: the two 9s fill x 0-1 of the bottom row, leaving the cursor at x 2. The delta moves
    // it 2 right and 1 up to x 4 of the middle row, where the 5 goes. End of bitmap leaves every
    // other pixel 0.
    EXPECT_EQ(Indices(image),
              (std::vector<std::vector<int>>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 5}, {9, 9, 0, 0, 0}}));

    // Runs past the row end and deltas past the image are dropped, not written.
    test::WriteFile(path, RleBmp(3, 1, 8, std::string("\xFF\x07\x00\x02\xFF\xFF\x00\x01", 8)));
    ASSERT_TRUE(image.Load(path, ImageFormat::Bmp)) << image.LastError();
    // The run asks for 255 pixels of 7 on a 3-pixel row, so only 3 are kept. The 255,255 delta
    // leaves the image and writes nothing.
    EXPECT_EQ(Indices(image), (std::vector<std::vector<int>>{{7, 7, 7}}));
    std::filesystem::remove(path);
}

} // namespace
} // namespace velmora
