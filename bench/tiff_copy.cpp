// Reads an image and writes it as a TIFF, as `tiffcp` copies one: the whole
// process of this against `tiffcp -c none|zip IN OUT` is the codecs' floor.
//
//   tiff_copy IN OUT [none|deflate]
//
// With VELMORA_TIMES=1 in the environment it prints the read's and the
// write's wall seconds on stderr.
#include "imagekit/Image.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
double Seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tiff_copy IN OUT [none|deflate]\n");
        return 2;
    }
    const bool times = std::getenv("VELMORA_TIMES") != nullptr;
    const double start = Seconds();
    velmora::Image image;
    if (!image.Load(argv[1], velmora::ImageFormat::Tiff)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], image.LastError().c_str());
        return 1;
    }
    const double read = Seconds();
    image.SetCodecOption(argc > 3 && std::strcmp(argv[3], "deflate") == 0 ? 8 : 1);
    if (!image.Save(argv[2], velmora::ImageFormat::Tiff)) {
        std::fprintf(stderr, "%s: %s\n", argv[2], image.LastError().c_str());
        return 1;
    }
    if (times) std::fprintf(stderr, "read %.3f s, write %.3f s\n", read - start, Seconds() - read);
    return 0;
}
