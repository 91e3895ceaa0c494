// The TIFF writer's GeoTIFF tags: exact values, read back by libtiff itself,
// by our reader, and by GDAL where it is installed.
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace velmora {
namespace {

// The rectified output of a 4000 x 3000 image, pixel 2.5 m, origin (500000, 3300000).
Image Rectified() {
    // 40 x 30 pixels, while the tie points describe a 4000 x 3000 grid; the tags are only written
    // and read, not checked against the pixels.
    Image image = test::Pattern(40, 30, 24);
    const double d = 2.5, x0 = 500000, y0 = 3300000, W = 4000, H = 3000;
    image.SetGeoPixelScale(d, d, 0);
    // Each tie point is (i, j, k, x, y, z). Along x, 4000 * 2.5 = 10000 gives 510000. Along y,
    // 3000 * 2.5 = 7500 gives 3292500, with y decreasing downward.
    image.SetGeoTiePoints({{0, 0, 0, x0, y0, 0},
                           {W, 0, 0, x0 + W * d, y0, 0},
                           {W, H, 0, x0 + W * d, y0 - H * d, 0},
                           {0, H, 0, x0, y0 - H * d, 0}});
    return image;
}

const double kScale[3] = {2.5, 2.5, 0};
// The same four tie points flattened into 24 doubles, as the tag stores them.
const double kTies[24] = {0,    0,    0, 500000, 3300000, 0, 4000, 0,    0, 510000, 3300000, 0,
                          4000, 3000, 0, 510000, 3292500, 0, 0,    3000, 0, 500000, 3292500, 0};

TEST(GeoTiff, WrittenTagsCarryTheExactValues) {
    const std::string path = test::TempPath("geo.tif");
    ASSERT_TRUE(Rectified().Save(path, ImageFormat::Tiff));

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // Without our tag extender libtiff reads them as anonymous fields with a 32-bit count.
    for (auto [tag, expected, n] : {std::tuple{33550u, kScale, 3u}, std::tuple{33922u, kTies, 24u}}) {
        const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
        ASSERT_NE(field, nullptr) << tag;
        EXPECT_EQ(TIFFFieldDataType(field), TIFF_DOUBLE);
        double* values = nullptr;
        uint32_t count = 0;
        // TIFF_VARIABLE2 fields take a 32-bit count pointer, others a 16-bit one. Passing the
        // wrong width would write past the count variable.
        if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
            ASSERT_TRUE(TIFFGetField(tif, tag, &count, &values));
        } else {
            uint16_t c16 = 0;
            ASSERT_TRUE(TIFFGetField(tif, tag, &c16, &values));
            count = c16;
        }
        ASSERT_EQ(count, n) << tag;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(values[i], expected[i]) << tag << "[" << i << "]";
    }
    uint16_t compression = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    // The writer's default for this image is uncompressed.
    EXPECT_EQ(compression, COMPRESSION_NONE);
    TIFFClose(tif);

    Image back;
    ASSERT_TRUE(back.Load(path, ImageFormat::Tiff)) << back.LastError();
    ASSERT_EQ(back.GeoPixelScale().size(), 3u);
    EXPECT_EQ(back.GeoPixelScale()[0], 2.5);
    ASSERT_EQ(back.GeoTiePoints().size(), 4u);
    // Tie point 2 is the (4000, 3000) corner.
    EXPECT_EQ(back.GeoTiePoints()[2].x, 510000.0);
    EXPECT_EQ(back.GeoTiePoints()[2].y, 3292500.0);
    EXPECT_EQ(back.GeoTiePoints()[3].j, 3000.0);

    // The reader carries them over to what it writes next (directory conversion).
    const std::string copy = test::TempPath("geo_copy.tif");
    // Saving the loaded image writes its georeference again without setting it.
    ASSERT_TRUE(back.Save(copy, ImageFormat::Tiff));
    Image again;
    ASSERT_TRUE(again.Load(copy, ImageFormat::Tiff));
    EXPECT_EQ(again.GeoTiePoints().size(), 4u);
    EXPECT_EQ(again.GeoPixelScale(), back.GeoPixelScale());
    std::filesystem::remove(copy);
    std::filesystem::remove(path);
}

TEST(GeoTiff, PlainImagesGetNoTags) {
    const std::string path = test::TempPath("plain.tif");
    ASSERT_TRUE(test::Pattern(5, 5, 8).Save(path, ImageFormat::Tiff));
    Image back;
    ASSERT_TRUE(back.Load(path, ImageFormat::Tiff));
    EXPECT_TRUE(back.GeoTiePoints().empty());
    EXPECT_TRUE(back.GeoPixelScale().empty());
    std::filesystem::remove(path);
}

TEST(GeoTiff, GdalSeesTheTiePoints) {
    // Skipped where gdalinfo cannot be run.
    if (std::system("gdalinfo --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "GDAL not installed";
    const std::string path = test::TempPath("geo_gdal.tif");
    ASSERT_TRUE(Rectified().Save(path, ImageFormat::Tiff));
    // Reads all of gdalinfo's text output; its stderr is discarded.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("gdalinfo " + path + " 2>/dev/null").c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string out;
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    // GDAL takes the pixel scale and the first tie point as the geotransform.
    for (const char* expected : {"Origin = (500000.000000000000000,3300000.000000000000000)",
                                 "Pixel Size = (2.500000000000000,-2.500000000000000)"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    std::filesystem::remove(path);
}

} // namespace
} // namespace velmora
