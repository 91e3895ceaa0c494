// A PNG's transparency (an alpha channel, a tRNS colour, a palette's tRNS)
// stays on the image the reader makes as its alpha band, the pixels laid
// over white; the writer gives the band back, so a rewrite keeps every alpha
// byte and shows every pixel as the file read did.
#include "TestImages.h"
#include "imagekit/Image.h"
#include "support/Shell.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
namespace {

// A file as another program writes it: 8-bit samples, rows as the colour type lays them.
struct PngFile {
    int colourType = PNG_COLOR_TYPE_RGB;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;       // tRNS of a palette
    std::optional<png_color_16> transparent; // tRNS of grey or RGB
    bool interlaced = false;
};

bool WritePngFile(const std::string& path, const PngFile& p) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    for (const auto& r : p.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    const bool ok = [&] {
        if (setjmp(png_jmpbuf(png))) return false;
        png_init_io(png, f);
        png_set_IHDR(png, info, p.width, p.height, 8, p.colourType,
                     p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
        if (!p.paletteAlpha.empty())
            png_set_tRNS(png, info, p.paletteAlpha.data(), static_cast<int>(p.paletteAlpha.size()), nullptr);
        if (p.transparent) {
            png_color_16 c = *p.transparent;
            png_set_tRNS(png, info, nullptr, 0, &c);
        }
        png_set_rows(png, info, rows.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        return true;
    }();
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ok;
}

// The file's own colour type and rows, no transformation.
PngFile ReadPngFile(const std::string& path) {
    PngFile p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        p.colourType = png_get_color_type(png, info);
        p.width = static_cast<int>(png_get_image_width(png, info));
        p.height = static_cast<int>(png_get_image_height(png, info));
        const size_t bytes = png_get_rowbytes(png, info);
        png_bytepp rows = png_get_rows(png, info);
        for (int y = 0; y < p.height; ++y) p.rows.emplace_back(rows[y], rows[y] + bytes);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
}

constexpr int W = 23, H = 11;

// Colour c of pixel (x, y); alpha 0 along the left, partial in between,
// opaque on the right.
uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>((x * 11 + y * 7 + c * 70) & 255); }
uint8_t AlphaAt(int x, int y) { return x < 3 ? 0 : x < 12 ? static_cast<uint8_t>(20 * (x - 2) + y) : 255; }

enum class Kind { Rgba, GreyAlpha, RgbTrns, GreyTrns, PaletteTrns, PaletteTrnsUnused, Rgb };

// The file of a kind and the alpha each pixel has in it.
PngFile Make(Kind kind, bool interlaced, std::vector<uint8_t>& alpha) {
    PngFile p;
    p.width = W, p.height = H, p.interlaced = interlaced;
    alpha.assign(static_cast<size_t>(W) * H, 255);
    const bool palette = kind == Kind::PaletteTrns || kind == Kind::PaletteTrnsUnused;
    if (palette) {
        p.colourType = PNG_COLOR_TYPE_PALETTE;
        for (int i = 0; i < 16; ++i) p.palette.push_back({Sample(i, 0, 0), Sample(i, 0, 1), Sample(i, 0, 2)});
        // Entries 0 to 7 transparent to partial; the unused kind's pixels take only 8 and up.
        for (int i = 0; i < 8; ++i) p.paletteAlpha.push_back(static_cast<uint8_t>(i * 30));
    }
    const int channels = kind == Kind::Rgba ? 4 : kind == Kind::GreyAlpha ? 2
                         : kind == Kind::GreyTrns || palette ? 1 : 3;
    if (kind == Kind::Rgba) p.colourType = PNG_COLOR_TYPE_RGBA;
    if (kind == Kind::GreyAlpha) p.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    if (kind == Kind::GreyTrns) p.colourType = PNG_COLOR_TYPE_GRAY;
    // The tRNS colour is the one pixel (0, 0) has.
    if (kind == Kind::RgbTrns) p.transparent = png_color_16{0, Sample(0, 0, 0), Sample(0, 0, 1), Sample(0, 0, 2), 0};
    if (kind == Kind::GreyTrns) p.transparent = png_color_16{0, 0, 0, 0, Sample(0, 0, 0)};
    for (int y = 0; y < H; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>(W) * channels);
        for (int x = 0; x < W; ++x) {
            uint8_t* px = row.data() + static_cast<size_t>(x) * channels;
            uint8_t& a = alpha[static_cast<size_t>(y) * W + x];
            if (palette) {
                px[0] = static_cast<uint8_t>(kind == Kind::PaletteTrns ? (x + y) % 16 : 8 + (x + y) % 8);
                if (px[0] < 8) a = p.paletteAlpha[px[0]];
                continue;
            }
            const bool trns = kind == Kind::RgbTrns || kind == Kind::GreyTrns;
            const bool same = trns && (x + y) % 3 == 0;  // these pixels take the tRNS colour
            const int colours = kind == Kind::Rgba || kind == Kind::RgbTrns || kind == Kind::Rgb ? 3 : 1;
            bool transparent = true;
            for (int c = 0; c < colours; ++c) {
                px[c] = same ? Sample(0, 0, c) : Sample(x, y, c);
                transparent &= px[c] == Sample(0, 0, c);
            }
            if (trns) a = transparent ? 0 : 255;
            if (kind == Kind::Rgba || kind == Kind::GreyAlpha) px[channels - 1] = a = AlphaAt(x, y);
        }
        p.rows.push_back(std::move(row));
    }
    return p;
}

// What pixel (x, y) of the file shows laid over white, blue-green-red.
Rgb Shown(const PngFile& p, int x, int y, uint8_t a) {
    const uint8_t* row = p.rows[y].data();
    Rgb c;
    switch (p.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        const png_color e = p.palette[row[x]];
        c = {e.blue, e.green, e.red, 0};
        break;
    }
    case PNG_COLOR_TYPE_GRAY: c = {row[x], row[x], row[x], 0}; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: c = {row[2 * x], row[2 * x], row[2 * x], 0}; break;
    case PNG_COLOR_TYPE_RGB: c = {row[3 * x + 2], row[3 * x + 1], row[3 * x], 0}; break;
    default: c = {row[4 * x + 2], row[4 * x + 1], row[4 * x], 0};
    }
    return {LaidOverWhite(c.blue, a), LaidOverWhite(c.green, a), LaidOverWhite(c.red, a), 0};
}

struct Case {
    const char* name;
    Kind kind;
    bool interlaced;
    int bpp;        // of the image read
    bool band;      // whether the read keeps one
    int writtenType;  // the colour type written back
};

const Case kCases[] = {
    {"rgba", Kind::Rgba, false, 24, true, PNG_COLOR_TYPE_RGBA},
    {"rgba-interlaced", Kind::Rgba, true, 24, true, PNG_COLOR_TYPE_RGBA},
    {"grey-alpha", Kind::GreyAlpha, false, 8, true, PNG_COLOR_TYPE_GRAY_ALPHA},
    {"rgb-trns", Kind::RgbTrns, false, 24, true, PNG_COLOR_TYPE_RGBA},
    {"grey-trns", Kind::GreyTrns, true, 8, true, PNG_COLOR_TYPE_GRAY_ALPHA},
    // A palette's transparent entries in use: 24-bit, as a TIFF palette with alpha.
    {"palette-trns", Kind::PaletteTrns, false, 24, true, PNG_COLOR_TYPE_RGBA},
    // Transparent entries no pixel uses change nothing.
    {"palette-trns-unused", Kind::PaletteTrnsUnused, false, 8, false, PNG_COLOR_TYPE_PALETTE},
    {"rgb", Kind::Rgb, false, 24, false, PNG_COLOR_TYPE_RGB},
};

TEST(PngAlpha, TheReaderKeepsTheBandAndTheWriterGivesItBack) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> alpha;
        const PngFile file = Make(c.kind, c.interlaced, alpha);
        const std::string in = test::TempPath(std::string(c.name) + ".png");
        const std::string out = test::TempPath(std::string(c.name) + "-out.png");
        ASSERT_TRUE(WritePngFile(in, file));
        Image read;
        ASSERT_TRUE(read.Load(in, ImageFormat::Png)) << read.LastError();
        EXPECT_EQ(read.Bpp(), c.bpp);
        ASSERT_EQ(static_cast<bool>(read.Alpha()), c.band);
        if (c.band) {
            EXPECT_EQ(*read.Alpha(), alpha);
        }
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) wrong += !(read.GetPixelColor(x, y) == Shown(file, x, y, alpha[y * W + x]));
        EXPECT_EQ(wrong, 0);

        // Taken back from under white and written: the file's own alpha, byte
        // for byte, and the pixels show as before.
        Image lifted = read;
        CarryNoMapMarks(lifted);
        ASSERT_TRUE(lifted.Save(out, ImageFormat::Png)) << lifted.LastError();
        const PngFile written = ReadPngFile(out);
        ASSERT_EQ(written.colourType, c.writtenType);
        if (c.band) {
            const int channels = c.writtenType == PNG_COLOR_TYPE_RGBA ? 4 : 2;
            int wrongAlpha = 0, wrongOpaque = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const uint8_t a = written.rows[y][static_cast<size_t>(x) * channels + channels - 1];
                    wrongAlpha += a != alpha[y * W + x];
                    if (a == 255) wrongOpaque += !(Shown(written, x, y, 255) == Shown(file, x, y, 255));
                }
            EXPECT_EQ(wrongAlpha, 0);
            EXPECT_EQ(wrongOpaque, 0);
        }
        Image again;
        ASSERT_TRUE(again.Load(out, ImageFormat::Png)) << again.LastError();
        EXPECT_TRUE(test::SamePixels(again, read));
        ASSERT_EQ(static_cast<bool>(again.Alpha()), c.band);
        if (c.band) {
            EXPECT_EQ(*again.Alpha(), alpha);
        }
        std::filesystem::remove(in);
        std::filesystem::remove(out);
    }
}

// A palette image with a band (indexed from a transparent scan) is written
// as RGBA with the colours of its entries; a band of the wrong size is not written.
TEST(PngAlpha, PaletteAndMisfitBands) {
    Image palette = test::Pattern(W, H, 8);
    std::vector<uint8_t> alpha(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) alpha[y * W + x] = AlphaAt(x, y);
    palette.SetAlpha(std::make_shared<const std::vector<uint8_t>>(alpha));
    const std::string out = test::TempPath("palette-band.png");
    ASSERT_TRUE(palette.Save(out, ImageFormat::Png)) << palette.LastError();
    const PngFile written = ReadPngFile(out);
    ASSERT_EQ(written.colourType, PNG_COLOR_TYPE_RGBA);
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* px = written.rows[y].data() + 4 * x;
            const Rgb e = palette.GetPixelColor(x, y);
            wrong += px[0] != e.red || px[1] != e.green || px[2] != e.blue || px[3] != alpha[y * W + x];
        }
    EXPECT_EQ(wrong, 0);

    Image rgb = test::Pattern(W, H, 24);
    rgb.SetAlpha(std::make_shared<const std::vector<uint8_t>>(alpha.size() - 1, 0));
    ASSERT_TRUE(rgb.Save(out, ImageFormat::Png)) << rgb.LastError();
    EXPECT_EQ(ReadPngFile(out).colourType, PNG_COLOR_TYPE_RGB);
    std::filesystem::remove(out);
}

// ImageMagick and GDAL see the band written as the file's alpha.
TEST(PngAlpha, PeersReadTheBandAsAlpha) {
    std::vector<uint8_t> alpha;
    const std::string in = test::TempPath("peer-in.png"), out = test::TempPath("peer-out.png");
    ASSERT_TRUE(WritePngFile(in, Make(Kind::GreyAlpha, false, alpha)));
    Image read;
    ASSERT_TRUE(read.Load(in, ImageFormat::Png)) << read.LastError();
    CarryNoMapMarks(read);
    ASSERT_TRUE(read.Save(out, ImageFormat::Png)) << read.LastError();
    if (testsupport::HaveTool("identify")) {
        EXPECT_EQ(testsupport::Shell("identify -format '%[channels]' '" + out + "'").rfind("graya", 0), 0u);
        // The mean alpha ImageMagick measures is ours, to the byte.
        double sum = 0;
        for (uint8_t a : alpha) sum += a;
        const std::string mean = testsupport::Shell("convert '" + out + "' -alpha extract -format '%[fx:mean*255]' info:");
        EXPECT_NEAR(std::atof(mean.c_str()), sum / alpha.size(), 0.01) << mean;
    }
    if (testsupport::HaveTool("gdalinfo")) {
        const std::string info = testsupport::Shell("gdalinfo '" + out + "'");
        EXPECT_NE(info.find("Band 2 Block=23x1 Type=Byte, ColorInterp=Alpha"), std::string::npos) << info;
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

} // namespace
} // namespace velmora
