// Reads an image and writes it as a TIFF, as `tiffcp` copies one: the whole
// process of this against `tiffcp -c none|zip IN OUT` is the codecs' floor.
//
//   tiff_copy IN OUT [none|deflate]
#include "imagekit/Image.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tiff_copy IN OUT [none|deflate]\n");
        return 2;
    }
    velmora::Image image;
    if (!image.Load(argv[1], velmora::ImageFormat::Tiff)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.LastError().c_str());
        return 1;
    }
    image.SetCodecOption(argc > 3 && std::strcmp(argv[3], "deflate") == 0 ? 8 : 1);
    if (!image.Save(argv[2], velmora::ImageFormat::Tiff)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], image.LastError().c_str());
        return 1;
    }
    return 0;
}
