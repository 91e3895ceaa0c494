// What a TIFF marks as holding no map (GDAL's NoData, an alpha sample) stays
// on the image the reader makes, and a file rewritten from it with the band
// shows as the one read did.
#include "TestImages.h"
#include "imagekit/Image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {
namespace {

// A file as another program writes it, through libtiff itself.
struct Foreign {
    const char* name;
    uint16_t spp, bps, photometric, planar;
    uint16_t extra;  // EXTRASAMPLE_* of the last sample, 0 for none
    int tile;        // tile side, 0 for strips
    uint16_t compression;
    const char* nodata;  // GDAL's text, empty for none
};

// Sample s of pixel (x, y), within the sample's bits.
using SampleOf = std::function<unsigned(int x, int y, int s)>;

void WriteForeign(const std::string& path, const Foreign& f, int w, int h, const SampleOf& sample) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.bps);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, f.compression);
    if (f.extra) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &f.extra);
    if (*f.nodata) {
        // Plain libtiff knows GDAL's tag only once told.
        static const TIFFFieldInfo kNoData[] = {
            {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")}};
        if (!TIFFFindField(tif, TIFFTAG_GDAL_NODATA, TIFF_ANY)) TIFFMergeFieldInfo(tif, kNoData, 1);
        TIFFSetField(tif, TIFFTAG_GDAL_NODATA, f.nodata);
    }
    const bool planar = f.planar == PLANARCONFIG_SEPARATE;
    const int perPixel = planar ? 1 : f.spp, planes = planar ? f.spp : 1;
    auto fill = [&](uint8_t* buf, int x0, int y0, int cols, int rows, int plane, size_t rowBytes) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                for (int k = 0; k < perPixel; ++k) {
                    const int x = std::min(x0 + c, w - 1), y = std::min(y0 + r, h - 1);
                    const unsigned v = sample(x, y, planar ? plane : k);
                    const size_t i = static_cast<size_t>(c) * perPixel + k;
                    if (f.bps == 16)
                        reinterpret_cast<uint16_t*>(buf + r * rowBytes)[i] = static_cast<uint16_t>(v);
                    else
                        buf[r * rowBytes + i] = static_cast<uint8_t>(v);
                }
    };
    if (f.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, f.tile);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < h; y += f.tile)
                for (int x = 0; x < w; x += f.tile) {
                    fill(tile.data(), x, y, f.tile, f.tile, p, static_cast<size_t>(TIFFTileRowSize(tif)));
                    ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<uint16_t>(p)), 0);
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < h; ++y) {
                fill(line.data(), 0, y, w, 1, p, line.size());
                ASSERT_GE(TIFFWriteScanline(tif, line.data(), y, static_cast<uint16_t>(p)), 0);
            }
    }
    TIFFClose(tif);
}

// The reader keeps the alpha sample as a band of bytes and the NoData value,
// whatever the layout: contiguous strips, 16-bit tiles, separate planes
// (libtiff's RGBA reader), and none where the file has none.
TEST(NoMapMarks, TheReaderKeepsTheAlphaBandAndNoData) {
    const Foreign cases[] = {
        {"rgba8-strips", 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, EXTRASAMPLE_UNASSALPHA, 0, COMPRESSION_LZW, "0"},
        {"grey16-alpha-tiles", 2, 16, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, EXTRASAMPLE_ASSOCALPHA, 16,
         COMPRESSION_ADOBE_DEFLATE, " 12.5"},
        {"rgba8-planes", 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, EXTRASAMPLE_UNASSALPHA, 0, COMPRESSION_NONE, ""},
        {"rgb8-no-alpha", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, 0, COMPRESSION_NONE, "255"},
    };
    const int W = 37, H = 21;
    for (const Foreign& f : cases) {
        SCOPED_TRACE(f.name);
        const unsigned top = f.bps == 16 ? 65535u : 255u;
        // Alpha 0 along the left, partial in between, opaque elsewhere; an
        // associated colour never exceeds its alpha.
        auto alphaAt = [&](int x, int y) { return x < 4 ? 0u : x < 20 ? top * unsigned(x + y) / 60u : top; };
        const SampleOf sample = [&](int x, int y, int s) {
            if (f.extra && s == f.spp - 1) return alphaAt(x, y);
            const unsigned c = top * unsigned((x * 7 + y * 5 + s * 40) % 256) / 255u;
            return f.extra == EXTRASAMPLE_ASSOCALPHA ? c * (alphaAt(x, y) / 257u) / 255u : c;
        };
        const std::string path = test::TempPath(std::string(f.name) + ".tif");
        WriteForeign(path, f, W, H, sample);
        Image image;
        ASSERT_TRUE(image.Load(path, ImageFormat::Tiff)) << image.LastError();
        EXPECT_EQ(image.NoData(), *f.nodata ? std::optional<double>(std::atof(f.nodata)) : std::nullopt);
        ASSERT_EQ(image.Alpha() != nullptr, f.extra != 0);
        if (!f.extra) continue;
        ASSERT_EQ(image.Alpha()->size(), static_cast<size_t>(W) * H);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const unsigned expected = f.bps == 16 ? (alphaAt(x, y) + 128) / 257 : alphaAt(x, y);
                wrong += (*image.Alpha())[static_cast<size_t>(y) * W + x] != expected;
            }
        EXPECT_EQ(wrong, 0);
        // The pixels themselves are laid over white: transparent shows white.
        EXPECT_EQ(image.GetPixelGray(1, 1), 255);
        // A copy and a grey version of the same grid keep the marks.
        Image copy = image;
        EXPECT_EQ(copy.Alpha(), image.Alpha());
        if (image.Bpp() == 24) {
            ASSERT_TRUE(copy.GrayScale());
            EXPECT_EQ(copy.Alpha(), image.Alpha());
            EXPECT_EQ(copy.NoData(), image.NoData());
        }
        // A new load forgets them.
        EXPECT_FALSE(image.Load(path + ".missing", ImageFormat::Tiff));
        EXPECT_FALSE(image.Alpha());
        EXPECT_FALSE(image.NoData());
        std::filesystem::remove(path);
    }
}

// Read, taken from under white, written with the band and read again: every
// pixel shows as it did, for every colour under every partial alpha, and the
// colour written is the file's own within what the alpha lets one see.
TEST(NoMapMarks, ARewriteWithTheBandShowsAsTheFileRead) {
    const int W = 256, H = 254;  // colour x under alpha y + 1
    for (const uint16_t kind : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
        SCOPED_TRACE(kind);
        const bool associated = kind == EXTRASAMPLE_ASSOCALPHA;
        auto colour = [&](int x, int y, int s) {
            const unsigned c = s == 0 ? x : s == 1 ? 255 - x : (x * 7) & 255;
            return associated ? c * unsigned(y + 1) / 255u : c;
        };
        const Foreign f{"under", 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, kind, 0, COMPRESSION_NONE, ""};
        const std::string in = test::TempPath("under.tif"), out = test::TempPath("under-out.tif");
        WriteForeign(in, f, W, H, [&](int x, int y, int s) { return s == 3 ? unsigned(y + 1) : colour(x, y, s); });
        Image read;
        ASSERT_TRUE(read.Load(in, ImageFormat::Tiff)) << read.LastError();
        ASSERT_TRUE(read.Alpha());
        Image lifted = read;
        ASSERT_TRUE(UndoOverWhite(lifted, *read.Alpha()));
        TiffWriteOptions o;
        o.alpha = read.Alpha();
        lifted.SetTiffWriteOptions(o);
        ASSERT_TRUE(lifted.Save(out, ImageFormat::Tiff)) << lifted.LastError();
        Image again;
        ASSERT_TRUE(again.Load(out, ImageFormat::Tiff)) << again.LastError();
        EXPECT_TRUE(test::SamePixels(again, read));
        ASSERT_TRUE(again.Alpha());
        EXPECT_EQ(*again.Alpha(), *read.Alpha());

        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        int far = 0;
        for (int y = 0; y < H; ++y) {
            ASSERT_GE(TIFFReadScanline(tif, line.data(), y, 0), 0);
            const int a = y + 1;
            for (int x = 0; x < W; ++x)
                for (int s = 0; s < 3; ++s) {
                    // Premultiplied, the written colour is the file's within a level.
                    const int written = line[x * 4 + s] * a, own = int(colour(x, y, s)) * (associated ? 255 : a);
                    far += std::abs(written - own) > 255;
                }
        }
        TIFFClose(tif);
        EXPECT_EQ(far, 0);
        std::filesystem::remove(in);
        std::filesystem::remove(out);
    }
    // Nothing changes where the band does not fit or the pixels are indices.
    Image palette = test::Pattern(8, 4, 8);
    const Image before = palette;
    EXPECT_FALSE(UndoOverWhite(palette, std::vector<uint8_t>(32, 128)));
    Image rgb = test::Pattern(8, 4, 24);
    EXPECT_FALSE(UndoOverWhite(rgb, std::vector<uint8_t>(31, 128)));
    EXPECT_TRUE(test::SamePixels(palette, before));
    EXPECT_TRUE(test::SamePixels(rgb, test::Pattern(8, 4, 24)));
}

// A palette's NoData index means nothing once the pixels are colours (GDAL
// applies an RGB NoData value to every band alike): raised to 24 bits, its
// pixels go transparent in the alpha band and show white, every other pixel
// keeps its entry's colour, also an entry of the same colour as the NoData
// one, and a band the image had stays with its partial alpha.
TEST(NoMapMarks, RaisingAPaletteKeepsItsNoDataPixelsOutsideTheMap) {
    const int w = 9, h = 5;
    struct Case {
        const char* name;
        int bpp;
        double nodata;
        bool partialBand;  // a band of its own before the raise
        bool marks;        // whether the value names an index
    } cases[] = {
        {"8-bit", 8, 3, false, true},
        {"8-bit with a partial band", 8, 3, true, true},
        {"4-bit", 4, 3, false, true},
        {"4-bit, value past the palette", 4, 200, false, false},
        {"8-bit, fractional value", 8, 3.5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = test::Pattern(w, h, c.bpp);
        image.SetPaletteEntry(7, image.PaletteEntry(3));  // a map colour equal to the NoData entry's
        std::vector<uint8_t> own(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(i * 40 % 256);
        if (c.partialBand) image.SetAlpha(std::make_shared<const std::vector<uint8_t>>(own));
        image.SetNoData(c.nodata);
        const Image palette = image;
        ASSERT_TRUE(image.IncreaseBpp24());
        ASSERT_EQ(image.Bpp(), 24);
        EXPECT_FALSE(image.NoData());
        ASSERT_EQ(static_cast<bool>(image.Alpha()), c.marks || c.partialBand);
        int wrongAlpha = 0, wrongColour = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool outside = c.marks && palette.GetPixelIndex(x, y) == 3;
                const Rgb want = outside ? Rgb{255, 255, 255, 0} : palette.GetPixelColor(x, y);
                wrongColour += !(image.GetPixelColor(x, y) == want);
                if (!image.Alpha()) continue;
                const uint8_t a = (*image.Alpha())[static_cast<size_t>(y) * w + x];
                wrongAlpha += a != (outside ? 0 : c.partialBand ? own[static_cast<size_t>(y) * w + x] : 255);
            }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(wrongColour, 0);
    }
}

} // namespace
} // namespace velmora
