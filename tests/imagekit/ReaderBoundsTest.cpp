// Files of a few hundred bytes whose headers claim gigabytes: the readers
// must refuse them (or read what is really there) before allocating far more
// than the data can fill. The inputs are the fuzzer's kept regression cases.
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

// Image pixels come from new[]: this executable's new[] records the largest request.
namespace {
std::atomic<size_t> g_largestArray{0};
void* RecordArray(size_t size) {
    size_t seen = g_largestArray.load();
    while (size > seen && !g_largestArray.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size ? size : 1);
}
} // namespace

void* operator new[](size_t size) {
    if (void* p = RecordArray(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return RecordArray(size); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace velmora {
namespace {

std::string Regression(const std::string& name) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/fuzz/regressions/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReaderBounds, SmallFilesCannotClaimHugeImages) {
    struct Case {
        const char* file;
        ImageFormat format;
        bool loads;  // the frame alone is a picture; the others are refused
    } cases[] = {
        {"png/huge-header.png", ImageFormat::Png, false},      {"bmp/rle-huge.bmp", ImageFormat::Bmp, false},
        {"gif/huge-screen.gif", ImageFormat::Gif, true},       {"tiff/lzw-huge.tif", ImageFormat::Tiff, false},
        {"tiff/layout-refused.tif", ImageFormat::Tiff, false}, {"jpeg/huge-header.jpg", ImageFormat::Jpeg, false},
        // Fax coding declared over 65280 samples a pixel (3 GB of row buffer).
        {"geotiff/fax-many-samples.tif", ImageFormat::Tiff, false},
        // A 5 x 4 image in tiles 3 053 453 332 pixels wide (12 GB of tile buffer).
        {"geotiff/tile-huge.tif", ImageFormat::Tiff, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = Regression(c.file);
        ASSERT_LT(bytes.size(), 2000u);
        g_largestArray = 0;
        Image image;
        EXPECT_EQ(image.LoadFromMemory(bytes.data(), bytes.size(), c.format), c.loads) << image.LastError();
        EXPECT_LT(g_largestArray.load(), size_t{16} << 20);
        if (!c.loads) {
            EXPECT_FALSE(image.LastError().empty());
        }
        // The path loader decides the same.
        const std::string path = test::TempPath(std::string("bounds-") + std::to_string(&c - cases));
        std::ofstream(path, std::ios::binary) << bytes;
        Image fromFile;
        EXPECT_EQ(fromFile.Load(path, c.format), c.loads);
        EXPECT_EQ(fromFile.LastError(), image.LastError());
    }
}

TEST(ReaderBounds, GifFrameOnItsScreenKeepsTheBackground) {
    const std::string bytes = Regression("gif/background-fill.gif");
    Image image;
    ASSERT_TRUE(image.LoadFromMemory(bytes.data(), bytes.size(), ImageFormat::Gif)) << image.LastError();
    EXPECT_EQ(image.Width(), 600);
    EXPECT_EQ(image.Height(), 600);
    EXPECT_EQ(image.Bpp(), 1);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 1);  // the frame's one pixel
    EXPECT_EQ(image.GetPixelIndex(599, 599), 1);
    EXPECT_EQ(image.GetPixelIndex(301, 17), 1);
    // Row padding stays clear.
    EXPECT_EQ(image.Row(5)[image.Stride() - 1], 0);
}

TEST(ReaderBounds, PngErrorAfterThePaletteIsAFailure) {
    const std::string bytes = Regression("png/error-after-palette.png");
    Image image;
    EXPECT_FALSE(image.LoadFromMemory(bytes.data(), bytes.size(), ImageFormat::Png));
    EXPECT_NE(image.LastError().find("PNG"), std::string::npos) << image.LastError();
}

TEST(ReaderBounds, MemoryLoadGivesWhatTheFileGives) {
    for (const ImageFormat format : {ImageFormat::Tiff, ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Pcx}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::string path = test::TempPath("memory-load");
        ASSERT_TRUE(test::Pattern(40, 30, 24).Save(path, format));
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        Image fromFile, fromMemory;
        ASSERT_TRUE(fromFile.Load(path, format)) << fromFile.LastError();
        ASSERT_TRUE(fromMemory.LoadFromMemory(bytes.data(), bytes.size(), format)) << fromMemory.LastError();
        EXPECT_TRUE(test::SamePixels(fromFile, fromMemory));
        // Cut short, from memory as from a file.
        EXPECT_FALSE(fromMemory.LoadFromMemory(bytes.data(), bytes.size() / 2, format));
        EXPECT_FALSE(fromMemory.IsValid());
    }
    Image empty;
    EXPECT_FALSE(empty.LoadFromMemory(nullptr, 0, ImageFormat::Png));
}

} // namespace
} // namespace velmora
