// One image format through the kit's own entry point, then what a user does
// next with the decoded scan: grey conversion, a crop and a rotation.
#include "imagekit/Image.h"
#include "imageprep/ScanOps.h"

#include <zlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#ifndef VELMORA_FUZZ_FORMAT
#error "VELMORA_FUZZ_FORMAT names the ImageFormat under test"
#endif

namespace {

using velmora::Image;
using velmora::ImageFormat;

uint32_t BigEndian(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Mutations nearly always break a PNG chunk's CRC, and libpng stops there;
// with the CRCs made right again the mutations reach the decoder.
void RepairPngCrcs(std::vector<uint8_t>& png) {
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const uint32_t length = BigEndian(&png[pos]);
        if (length > png.size() - pos - 12) break;
        const uint8_t* typeAndData = &png[pos + 4];
        const uLong crc = crc32(crc32(0, nullptr, 0), typeAndData, length + 4);
        uint8_t* out = &png[pos + 8 + length];
        out[0] = static_cast<uint8_t>(crc >> 24);
        out[1] = static_cast<uint8_t>(crc >> 16);
        out[2] = static_cast<uint8_t>(crc >> 8);
        out[3] = static_cast<uint8_t>(crc);
        pos += 12 + length;
    }
}

// The steps after a load; each must hold on whatever a decoder produced.
void UseImage(const Image& decoded) {
    {
        Image grey = decoded;
        grey.GrayScale();
    }
    {
        Image part;
        const int w = decoded.Width(), h = decoded.Height();
        decoded.Crop(w / 4, h / 4, w - w / 4 + 1, h - h / 5, part);
    }
    {
        Image turned = decoded;
        velmora::RotateImage(turned, velmora::Rotation::Clockwise, nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ImageFormat format = VELMORA_FUZZ_FORMAT;
    Image image;
    if (format == ImageFormat::Png) {
        std::vector<uint8_t> copy(data, data + size);
        RepairPngCrcs(copy);
        image.LoadFromMemory(copy.data(), copy.size(), format);
    } else {
        image.LoadFromMemory(data, size, format);
    }
    // A band always covers the image it came with.
    if (image.IsValid() && image.Alpha() &&
        image.Alpha()->size() != static_cast<size_t>(image.Width()) * static_cast<size_t>(image.Height()))
        std::abort();
    // The steps after a load work a pixel at a time: on large images they
    // took most of each run, and their branches are all reached on small
    // ones, so the runs go to the readers instead.
    if (image.IsValid() && static_cast<uint64_t>(image.Width()) * static_cast<uint64_t>(image.Height()) <= (1u << 16))
        UseImage(image);
    return 0;
}
