// TIFF layouts that take libtiff's generic RGBA path: the image they give
// must be sized for what that path writes.
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Grey with a second sample of the given extra-sample kind (0 unspecified, 2 unassociated alpha).
std::string GreyWithExtraSample(uint16_t extraKind, uint16_t extraCount) {
    const std::string path = test::TempPath("grey2-" + std::to_string(extraKind) + "-" + std::to_string(extraCount) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    const uint32_t w = 7, h = 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (extraCount) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, extraCount, &extraKind);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint8_t> row(w * 2);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            row[2 * x] = static_cast<uint8_t>(30 * x);
            row[2 * x + 1] = 255;
        }
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return path;
}

TEST(TiffLayout, GreyWithExtraSampleLoadsWithoutOverrunningTheImage) {
    struct Case { uint16_t kind, count; int bpp; };
    // Unspecified or missing extra samples go the generic way (24 bits);
    // a real alpha is composed over white into grey.
    for (const Case c : {Case{EXTRASAMPLE_UNSPECIFIED, 1, 24}, Case{EXTRASAMPLE_UNASSALPHA, 1, 8}}) {
        SCOPED_TRACE(c.kind);
        Image image;
        ASSERT_TRUE(image.Load(GreyWithExtraSample(c.kind, c.count), ImageFormat::Tiff)) << image.LastError();
        EXPECT_EQ(image.Bpp(), c.bpp);
        EXPECT_EQ(image.Width(), 7);
        const uint8_t* row = image.Row(2);
        EXPECT_EQ(row[6 * (c.bpp / 8)], 180);
    }
}

} // namespace
} // namespace velmora
