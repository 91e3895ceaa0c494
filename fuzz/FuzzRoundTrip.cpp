// The TIFF writer's layouts against the readers: any image a reader accepts,
// written in every layout and compression, reads back with the same pixels
// (JPEG, being lossy, with the same size). A difference or a failed write of
// options the writer accepted is a find.
#include "imagekit/Image.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace velmora;

// Picks the reader from the leading bytes; for example, BM gives BMP. Anything unrecognised goes
// to the PCX reader, so every input reaches one.
ImageFormat Sniff(const uint8_t* d, size_t n) {
    if (n >= 4 && ((d[0] == 'I' && d[1] == 'I') || (d[0] == 'M' && d[1] == 'M'))) return ImageFormat::Tiff;
    if (n >= 4 && d[0] == 0x89 && d[1] == 'P') return ImageFormat::Png;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return ImageFormat::Bmp;
    if (n >= 3 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F') return ImageFormat::Gif;
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) return ImageFormat::Jpeg;
    return ImageFormat::Pcx;
}

// Three layouts per compression: strips, and two tile sizes, the larger with overviews and COG.
// Compressions this build lacks are left out, so there are at most 18 entries.
std::vector<TiffWriteOptions> Layouts() {
    std::vector<TiffWriteOptions> all;
    auto add = [&](TiffLayout layout, TiffCompression c, int tile, bool overviews, bool cog) {
        TiffWriteOptions o;
        o.layout = layout;
        o.compression = c;
        o.tileSize = tile;
        o.overviews = overviews;
        o.cog = cog;
        if (TiffCompressionAvailable(c)) all.push_back(o);
    };
    for (TiffCompression c : {TiffCompression::None, TiffCompression::Lzw, TiffCompression::Deflate,
                              TiffCompression::Zstd, TiffCompression::PackBits, TiffCompression::Jpeg}) {
        add(TiffLayout::Strips, c, 512, false, false);
        add(TiffLayout::Tiles, c, 16, false, false);
        add(TiffLayout::Tiles, c, 32, true, true);
    }
    return all;
}

// Compares colours through GetPixelColor, so images stored differently that decode to the same RGB
// still match; alpha is not compared.
bool SameColours(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const Rgb p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            if (p.red != q.red || p.green != q.green || p.blue != q.blue) return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<TiffWriteOptions> layouts = Layouts();
    // The process id in the name keeps parallel fuzzing processes off each other's file.
    static const std::string path = "/tmp/velmora_fuzz_roundtrip_" + std::to_string(getpid()) + ".tif";
    Image image;
    if (!image.LoadFromMemory(data, size, Sniff(data, size)) || !image.IsValid()) return 0;
    // Many runs a second: only small pictures go through every layout.
    if (static_cast<uint64_t>(image.Width()) * image.Height() > 300 * 300) return 0;
    for (const TiffWriteOptions& o : layouts) {
        std::string error;
        // The writer's own validation must agree with the write: an accepted option set that fails
        // to write, or a refused one that writes, aborts.
        const bool accepted = ValidateTiffWriteOptions(o, image, error);
        // The options go on a copy, so each layout starts from the decoded image.
        Image copy = image;
        copy.SetTiffWriteOptions(o);
        const bool written = copy.Save(path, ImageFormat::Tiff);
        if (accepted != written) std::abort();
        if (!written) continue;
        Image back;
        if (!back.Load(path, ImageFormat::Tiff)) std::abort();
        // JPEG is lossy, so only its size is checked.
        if (o.compression == TiffCompression::Jpeg) {
            if (back.Width() != image.Width() || back.Height() != image.Height()) std::abort();
        } else if (!SameColours(image, back)) {
            std::abort();
        }
    }
    std::remove(path.c_str());
    return 0;
}
