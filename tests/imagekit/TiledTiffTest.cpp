// The TIFF writer's GIS layouts: every layout and compression reads back as
// written, the overviews and the Cloud-Optimized order are where GDAL's
// validator looks for them, and NoData and alpha reach GDAL.
#include "TestImages.h"

#include "imagekit/Image.h"
#include "support/Shell.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora {
namespace {

using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

// The GDAL checks below run only when this tool is found; otherwise they are skipped and the test
// does not fail.
bool HaveGdalInfo() { return HaveTool("gdalinfo"); }

// GDAL's own COG validator, where its Python bindings are installed.
bool HaveCogValidator() {
    // The exit status is 0 only when that python3 can import the validator module; all output is
    // discarded.
    return std::system("/usr/bin/python3 -c 'from osgeo_utils.samples import validate_cloud_optimized_geotiff' "
                       ">/dev/null 2>&1") == 0;
}

// The name appears only in failure messages.
struct Layout {
    const char* name;
    TiffWriteOptions options;
};

// By default there are no overviews, no COG ordering and 512-pixel tiles; strip layouts are passed
// the tile size as well.
TiffWriteOptions Make(TiffLayout layout, TiffCompression c, bool overviews = false, bool cog = false, int tile = 512) {
    TiffWriteOptions o;
    o.layout = layout;
    o.compression = c;
    o.overviews = overviews;
    o.cog = cog;
    o.tileSize = tile;
    return o;
}

// The tile sizes here are all multiples of 16; OptionsAreCheckedBeforeWriting shows that 100 is
// refused.
std::vector<Layout> LosslessLayouts() {
    std::vector<Layout> layouts = {
        {"tiles", Make(TiffLayout::Tiles, TiffCompression::None, false, false, 32)},
        {"tiles-deflate", Make(TiffLayout::Tiles, TiffCompression::Deflate, false, false, 32)},
        {"tiles-lzw", Make(TiffLayout::Tiles, TiffCompression::Lzw, false, false, 48)},
        {"tiles-packbits", Make(TiffLayout::Tiles, TiffCompression::PackBits, false, false, 16)},
        {"strips-deflate", Make(TiffLayout::Strips, TiffCompression::Deflate)},
        {"strips-lzw", Make(TiffLayout::Strips, TiffCompression::Lzw)},
        {"overviews-deflate", Make(TiffLayout::Tiles, TiffCompression::Deflate, true, false, 64)},
        {"cog-deflate", Make(TiffLayout::Tiles, TiffCompression::Deflate, true, true, 64)},
        {"cog-lzw", Make(TiffLayout::Tiles, TiffCompression::Lzw, true, true, 64)},
    };
    // The Zstd entries are added only when the libtiff in use has that codec, so the list holds 9
    // or 11 layouts.
    if (TiffCompressionAvailable(TiffCompression::Zstd)) {
        layouts.push_back({"tiles-zstd", Make(TiffLayout::Tiles, TiffCompression::Zstd, false, false, 32)});
        layouts.push_back({"cog-zstd", Make(TiffLayout::Tiles, TiffCompression::Zstd, true, true, 64)});
    }
    return layouts;
}

// The test runs 2 sizes by 4 depths by each layout, and every save overwrites the same path.
TEST(TiledTiff, EveryLosslessLayoutReadsBackAsWritten) {
    const std::string path = test::TempPath("layout.tif");
    // Sizes not a multiple of the tile, and one larger than 256 for overviews.
    for (const auto& [w, h] : {std::pair{75, 41}, std::pair{300, 170}})
        for (int bpp : {1, 4, 8, 24})
            for (const Layout& layout : LosslessLayouts()) {
                Image image = test::Pattern(w, h, bpp);
                // Geo tags are set so each layout is also checked to carry the tie points through.
                image.SetGeoPixelScale(2, 2, 0);
                image.SetGeoTiePoints({{0, 0, 0, 500000, 3800000, 0}});
                image.SetTiffWriteOptions(layout.options);
                ASSERT_TRUE(image.Save(path, ImageFormat::Tiff)) << layout.name << " " << bpp << ": " << image.LastError();
                Image back;
                ASSERT_TRUE(back.Load(path, ImageFormat::Tiff)) << layout.name << " " << bpp << ": " << back.LastError();
                // Checked apart from the pixels, because a reader that promoted to 24 bits would
                // still match by colour.
                EXPECT_EQ(back.Bpp(), bpp) << layout.name;
                EXPECT_TRUE(test::SamePixels(image, back)) << layout.name << " " << bpp << " " << w;
                ASSERT_EQ(back.GeoTiePoints().size(), 1u) << layout.name;
                // Only the x of the first tie point is compared.
                EXPECT_EQ(back.GeoTiePoints()[0].x, 500000) << layout.name;
            }
    std::filesystem::remove(path);
}

TEST(TiledTiff, JpegInTiffIsYCbCrAndCloseToTheImage) {
    const std::string path = test::TempPath("jpeg.tif");
    for (bool cog : {false, true})
        for (int bpp : {8, 24}) {
            // Smooth colours: JPEG halves the chroma resolution.
            Image image;
            ASSERT_TRUE(image.Create(300, 170, bpp));
            for (int y = 0; y < 170; ++y)
                for (int x = 0; x < 300; ++x) {
                    // The largest x + y is 299 + 169 = 468, giving index 253, so no index wraps.
                    if (bpp == 8) image.SetPixelIndex(x, y, uint8_t((x + y) * 255 / 470));
                    else image.SetPixelColor(x, y, {uint8_t(x * 255 / 300), uint8_t(y * 255 / 170), uint8_t((x + y) / 2), 0});
                }
            TiffWriteOptions o = Make(TiffLayout::Tiles, TiffCompression::Jpeg, false, cog, 64);
            o.quality = 95;
            image.SetTiffWriteOptions(o);
            ASSERT_TRUE(image.Save(path, ImageFormat::Tiff)) << image.LastError();
            Image back;
            ASSERT_TRUE(back.Load(path, ImageFormat::Tiff)) << back.LastError();
            ASSERT_EQ(back.Width(), 300);
            double error = 0;
            for (int y = 0; y < 170; ++y)
                for (int x = 0; x < 300; ++x) {
                    const Rgb p = image.GetPixelColor(x, y), q = back.GetPixelColor(x, y);
                    error += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
                }
            // The bound is a mean absolute error of under 2 levels per channel.
            EXPECT_LT(error / (300 * 170 * 3), 2.0) << bpp << " cog " << cog;
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            uint16_t photometric = 0;
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            // 24-bit data is stored as YCbCr and 8-bit data as grey.
            EXPECT_EQ(photometric, bpp == 24 ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK);
            TIFFClose(tif);
        }
    // What JPEG cannot hold is refused with the reason.
    Image palette = test::Pattern(20, 20, 4);
    // A 4-bit pattern with a palette cannot be JPEG, so the save fails and the error names JPEG.
    palette.SetTiffWriteOptions(Make(TiffLayout::Tiles, TiffCompression::Jpeg));
    EXPECT_FALSE(palette.Save(path, ImageFormat::Tiff));
    EXPECT_NE(palette.LastError().find("JPEG"), std::string::npos);
}

TEST(TiledTiff, OptionsAreCheckedBeforeWriting) {
    Image image = test::Pattern(40, 30, 24);
    std::string error;
    TiffWriteOptions o = Make(TiffLayout::Tiles, TiffCompression::Deflate, false, false, 100);
    // A tile size of 100 is refused, and the message quotes the number.
    EXPECT_FALSE(ValidateTiffWriteOptions(o, image, error));
    EXPECT_NE(error.find("100"), std::string::npos);
    o.tileSize = 512;
    // A 10-byte alpha buffer for a 40 x 30 image of 1200 pixels is refused.
    o.alpha = std::make_shared<std::vector<uint8_t>>(10);
    EXPECT_FALSE(ValidateTiffWriteOptions(o, image, error));
    o.alpha.reset();
    o.nodata = 300;
    // A NoData of 300 is refused, while 0 passes below.
    EXPECT_FALSE(ValidateTiffWriteOptions(o, image, error));
    o.nodata = 0;
    EXPECT_TRUE(ValidateTiffWriteOptions(o, image, error)) << error;
    EXPECT_EQ(TiffCompressionFromName("deflate"), TiffCompression::Deflate);
    // Only the names the function knows map to a compression; "zip" gives no value.
    EXPECT_EQ(TiffCompressionFromName("zip"), std::nullopt);
    // Asking for nothing keeps the plain striped uncompressed file.
    EXPECT_TRUE(TiffWriteOptions{}.Plain());
}

// Directory offsets, first-block offsets and overview sizes as libtiff sees them.
struct Structure {
    // These are parallel vectors with one entry per directory in chain order.
    std::vector<uint64_t> ifd, firstBlock;
    std::vector<uint32_t> width;
};

// On an open failure it returns an empty Structure after the EXPECT has recorded the failure.
Structure ReadStructure(const std::string& path) {
    Structure s;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr);
    if (!tif) return s;
    // A do-while records the directory that TIFFOpen already loaded before TIFFReadDirectory moves
    // on; the loop ends when there is no next directory.
    do {
        s.ifd.push_back(TIFFCurrentDirOffset(tif));
        uint32_t w = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        s.width.push_back(w);
        // This is the offset of tile or strip 0, the first data block of that directory.
        s.firstBlock.push_back(TIFFGetStrileOffset(tif, 0));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return s;
}

TEST(TiledTiff, CogHasItsStructureFirstAndTheSmallestOverviewFirst) {
    const std::string path = test::TempPath("cog.tif");
    Image image = test::Pattern(1200, 900, 24);
    image.SetGeoPixelScale(2, 2, 0);
    image.SetGeoTiePoints({{0, 0, 0, 500000, 3800000, 0}});
    TiffWriteOptions o = Make(TiffLayout::Tiles, TiffCompression::Deflate, true, true);
    image.SetTiffWriteOptions(o);
    ASSERT_TRUE(image.Save(path, ImageFormat::Tiff)) << image.LastError();
    const Structure s = ReadStructure(path);
    // 1200 -> 600 -> 300 -> 150: halved until the longer side is at most 256.
    EXPECT_EQ(s.width, (std::vector<uint32_t>{1200, 600, 300, 150}));
    ASSERT_EQ(s.ifd.size(), 4u);
    // The first directory sits at 8, right after the classic TIFF header.
    EXPECT_EQ(s.ifd[0], 8u);
    // Directories rise in file order while their data falls, so the smallest overview's data comes
    // first.
    for (size_t i = 1; i < s.ifd.size(); ++i) {
        EXPECT_GT(s.ifd[i], s.ifd[i - 1]);
        EXPECT_LT(s.firstBlock[i], s.firstBlock[i - 1]) << "overview " << i << " data after the larger one's";
    }
    // Since the directory offsets rise and the block offsets fall, this single check puts every
    // directory before every data block.
    EXPECT_GT(s.firstBlock.back(), s.ifd.back());
    if (HaveCogValidator()) {
        // The path is single-quoted for the shell; echo appends the validator's exit status to the
        // captured output.
        const std::string out = Shell("/usr/bin/python3 -m osgeo_utils.samples.validate_cloud_optimized_geotiff '" +
                                      path + "'; echo rc=$?");
        EXPECT_NE(out.find("is a valid cloud optimized GeoTIFF"), std::string::npos) << out;
        EXPECT_NE(out.find("rc=0"), std::string::npos) << out;
    }
    if (HaveGdalInfo()) {
        const std::string info = Shell("gdalinfo '" + path + "'");
        EXPECT_NE(info.find("Overviews: 600x450, 300x225, 150x113"), std::string::npos) << info;
        // 512 is Make's default tile size.
        EXPECT_NE(info.find("Block=512x512"), std::string::npos) << info;
    }
    std::filesystem::remove(path);
}

TEST(TiledTiff, NoDataAndAlphaReachGdal) {
    const std::string path = test::TempPath("alpha.tif");
    Image image = test::Pattern(70, 50, 24);
    auto alpha = std::make_shared<std::vector<uint8_t>>(70 * 50, 255);
    // There is one alpha byte per pixel, so the first 70 entries are row 0.
    for (int x = 0; x < 70; ++x) (*alpha)[x] = 0;  // the first row outside
    TiffWriteOptions o = Make(TiffLayout::Tiles, TiffCompression::Deflate, false, false, 32);
    o.alpha = alpha;
    o.nodata = 0;
    image.SetTiffWriteOptions(o);
    ASSERT_TRUE(image.Save(path, ImageFormat::Tiff)) << image.LastError();
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t spp = 0, count = 0, predictor = 0;
    uint16_t* kinds = nullptr;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds);
    TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
    EXPECT_EQ(spp, 4);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(kinds[0], EXTRASAMPLE_UNASSALPHA);
    EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
    // Tile 0 covers the top-left corner with 4 bytes per pixel in a 32-pixel-wide tile, so row 1
    // begins at byte 32 * 4 = 128 and byte 3 is pixel (0, 0)'s alpha.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(tif)));
    ASSERT_GT(TIFFReadTile(tif, tile.data(), 0, 0, 0, 0), 0);
    EXPECT_EQ(tile[3], 0);                // first row transparent
    EXPECT_EQ(tile[32 * 4 + 3], 255);     // second row opaque
    const Rgb p = image.GetPixelColor(0, 1);
    // The first stored sample of pixel (0, 1) must equal the image's red.
    EXPECT_EQ(tile[32 * 4 + 0], p.red);
    TIFFClose(tif);
    if (HaveGdalInfo()) {
        const std::string info = Shell("gdalinfo '" + path + "'");
        EXPECT_NE(info.find("ColorInterp=Alpha"), std::string::npos) << info;
        EXPECT_NE(info.find("NoData Value=0"), std::string::npos) << info;
    }
    // The reader lays the transparent row over white.
    Image back;
    ASSERT_TRUE(back.Load(path, ImageFormat::Tiff)) << back.LastError();
    // An alpha of 0 over white gives pure white.
    EXPECT_EQ(back.GetPixelColor(5, 0), (Rgb{255, 255, 255, 0}));
    EXPECT_EQ(back.GetPixelColor(5, 1), image.GetPixelColor(5, 1));
    std::filesystem::remove(path);
}

} // namespace
} // namespace velmora
