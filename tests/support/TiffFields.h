#pragma once
// The layout fields of a TIFF's current directory, as another reader of the
// file sees them: the tests check what was written, not what we meant to write.
#include <tiffio.h>

#include <cstdint>
#include <string>

namespace velmora::testsupport {

struct TiffFields {
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, extraCount = 0;
    uint16_t firstExtra = 0;  // EXTRASAMPLE_* of the first extra sample, when there is one
    std::string nodata;       // the GDAL NoData text, empty when absent
};

inline TiffFields ReadTiffFields(TIFF* tif) {
    TiffFields f;
    uint16_t* extra = nullptr;
    char* nodata = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &f.extraCount, &extra);
    if (f.extraCount > 0 && extra) f.firstExtra = extra[0];
    if (TIFFGetField(tif, TIFFTAG_GDAL_NODATA, &nodata) && nodata) f.nodata = nodata;
    return f;
}

} // namespace velmora::testsupport
