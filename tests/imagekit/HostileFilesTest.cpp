// Truncated files and headers that promise absurd sizes: an error text, no
// crash, no allocation of the promised size (the tests run under ASan).
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_HAVE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_HAVE_ASAN 1
#endif
#endif
#ifdef VELMORA_HAVE_ASAN
// The sanitizer runtime's hook, declared here: its header is not always installed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif
#include <atomic>

namespace velmora {
namespace {

void Put16(std::string& s, size_t at, uint32_t v) { s[at] = char(v); s[at + 1] = char(v >> 8); }
void Put32(std::string& s, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i)); }

std::string HugeBmp() {
    std::string s(54 + 64, '\0');
    s[0] = 'B', s[1] = 'M';
    Put32(s, 10, 54);
    Put32(s, 14, 40);
    Put32(s, 18, 200000);
    Put32(s, 22, 200000);
    Put16(s, 26, 1);
    Put16(s, 28, 24);
    return s;
}

// Little-endian TIFF, one 8-bit grey strip of 16 bytes.
std::string HugeTiff(uint32_t w, uint32_t h) {
    struct Entry { uint16_t tag, type; uint32_t count, value; };
    const Entry entries[] = {{256, 4, 1, w},   {257, 4, 1, h},   {258, 3, 1, 8},   {259, 3, 1, 1},
                             {262, 3, 1, 1},   {273, 4, 1, 8},   {277, 3, 1, 1},   {278, 4, 1, h},
                             {279, 4, 1, 16}};
    const uint32_t n = sizeof entries / sizeof entries[0];
    std::string s(8 + 16 + 2 + n * 12 + 4, '\0');
    s[0] = 'I', s[1] = 'I';
    Put16(s, 2, 42);
    Put32(s, 4, 24);
    Put16(s, 24, n);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = 26 + i * 12;
        Put16(s, at, entries[i].tag);
        Put16(s, at + 2, entries[i].type);
        Put32(s, at + 4, entries[i].count);
        if (entries[i].type == 3) Put16(s, at + 8, entries[i].value);
        else Put32(s, at + 8, entries[i].value);
    }
    return s;
}

// A small JPEG of ours with its frame header claiming 65500 x 65500 colour pixels.
std::string HugeJpeg() {
    const std::string path = test::TempPath("small.jpg");
    EXPECT_TRUE(test::Pattern(16, 16, 24).Save(path, ImageFormat::Jpeg));
    std::string s = test::ReadFile(path);
    const size_t sof = s.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    for (size_t at : {sof + 5, sof + 7}) s[at] = char(0xFF), s[at + 1] = char(0xDC);
    return s;
}

// A PNG whose header (with a valid checksum) claims 200000 x 200000.
std::string HugePng() {
    const std::string path = test::TempPath("small.png");
    EXPECT_TRUE(test::Pattern(16, 16, 24).Save(path, ImageFormat::Png));
    std::string s = test::ReadFile(path);
    auto put32be = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (24 - 8 * i)); };
    put32be(16, 200000);
    put32be(20, 200000);
    put32be(29, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + 12), 17)));
    return s;
}

// GIF: 65535 x 65535 with 256 colours is just under 4 GiB, but a file of a
// few hundred bytes cannot hold it.
std::string HugeGif() {
    std::string s = "GIF89a";
    s += std::string("\xFF\xFF\xFF\xFF\x00\x00\x00", 7);  // screen, no global table
    s += std::string("\x2C\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x87", 10);  // local table of 256
    s += std::string(768, '\x40');
    s += std::string("\x08\x02\x00\x01\x00\x3B", 6);
    return s;
}

// PCX: 65535 x 65536 with one 8-bit plane is 4 GiB of rows, which the size
// check still allows; the run-length data of a tiny file cannot hold it.
std::string HugePcx() {
    std::string s(128 + 20, '\0');
    s[0] = 10, s[1] = 5, s[2] = 1, s[3] = 8;
    Put16(s, 8, 65534);
    Put16(s, 10, 65535);
    s[65] = 1;
    Put16(s, 66, 65535);
    return s;
}

struct Hostile {
    const char* name;
    ImageFormat format;
    const char* ext;
    std::string (*huge)();
};

class HostileFiles : public testing::TestWithParam<Hostile> {};

TEST_P(HostileFiles, HugeHeaderIsRefusedBeforeAllocating) {
    const Hostile& c = GetParam();
    const std::string path = test::TempPath(std::string("huge_") + c.name + c.ext);
    test::WriteFile(path, c.huge());
    Image image = test::Pattern(3, 3, 24);
    EXPECT_FALSE(image.Load(path, c.format));
    EXPECT_FALSE(image.IsValid());
    EXPECT_FALSE(image.LastError().empty());
    std::filesystem::remove(path);
}

TEST_P(HostileFiles, TruncatedFilesAreRefusedAtEveryCut) {
    const Hostile& c = GetParam();
    Image original = test::Pattern(64, 48, 24);
    if (c.format == ImageFormat::Gif) original = test::Pattern(64, 48, 8);
    const std::string full = test::TempPath(std::string("full_") + c.name + c.ext);
    std::string bytes;
    if (c.format == ImageFormat::Gif) {
        if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
        ASSERT_TRUE(original.Save(full + ".bmp", ImageFormat::Bmp));
        ASSERT_TRUE(test::Convert(full + ".bmp " + full));
    } else {
        ASSERT_TRUE(original.Save(full, c.format)) << original.LastError();
    }
    bytes = test::ReadFile(full);
    ASSERT_GT(bytes.size(), 100u);
    const std::string cut = test::TempPath(std::string("cut_") + c.name + c.ext);
    for (size_t length : {size_t{0}, size_t{5}, size_t{40}, bytes.size() / 3, bytes.size() / 2}) {
        test::WriteFile(cut, bytes.substr(0, length));
        Image image;
        EXPECT_FALSE(image.Load(cut, c.format)) << "cut at " << length;
        EXPECT_FALSE(image.IsValid());
        EXPECT_FALSE(image.LastError().empty()) << "cut at " << length;
    }
    std::filesystem::remove(cut);
    std::filesystem::remove(full);
}

// Byte flips anywhere in a valid file: each load either succeeds or says why.
TEST_P(HostileFiles, CorruptedBytesNeverCrash) {
    const Hostile& c = GetParam();
    const std::string full = test::TempPath(std::string("fuzz_src_") + c.name + c.ext);
    Image original = test::Pattern(40, 24, c.format == ImageFormat::Gif ? 8 : 24);
    if (c.format == ImageFormat::Gif) {
        if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick convert not installed";
        ASSERT_TRUE(original.Save(full + ".bmp", ImageFormat::Bmp));
        ASSERT_TRUE(test::Convert(full + ".bmp -interlace GIF " + full));
    } else {
        ASSERT_TRUE(original.Save(full, c.format));
    }
    const std::string bytes = test::ReadFile(full);
    const std::string path = test::TempPath(std::string("fuzz_") + c.name + c.ext);
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 150; ++round) {
        std::string mutated = bytes;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < flips; ++k) {
            // Mostly in the first 200 bytes, where the headers are.
            const size_t at = (next() % 3 == 0 ? next() % mutated.size() : next() % std::min<size_t>(200, mutated.size()));
            mutated[at] = static_cast<char>(next() >> 24);
        }
        test::WriteFile(path, mutated);
        Image image;
        if (!image.Load(path, c.format)) {
            EXPECT_FALSE(image.LastError().empty());
            EXPECT_FALSE(image.IsValid());
        }
    }
    std::filesystem::remove(path);
    std::filesystem::remove(full);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, HostileFiles,
    testing::Values(Hostile{"tiff", ImageFormat::Tiff, ".tif", [] { return HugeTiff(200000, 200000); }},
                    Hostile{"bmp", ImageFormat::Bmp, ".bmp", HugeBmp},
                    Hostile{"jpeg", ImageFormat::Jpeg, ".jpg", HugeJpeg},
                    Hostile{"png", ImageFormat::Png, ".png", HugePng},
                    Hostile{"gif", ImageFormat::Gif, ".gif", HugeGif},
                    Hostile{"pcx", ImageFormat::Pcx, ".pcx", HugePcx}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(HostileFiles, SizeLimitsKeepAnA0SheetAt600Dpi) {
    std::string error;
    EXPECT_TRUE(CheckImageSize(19900, 28100, 24, error));
    EXPECT_FALSE(CheckImageSize(100001, 10, 8, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(CheckImageSize(90000, 90000, 8, error));  // 8.1 GB
    // A TIFF within the side limit but beyond 4 GiB of pixels.
    const std::string path = test::TempPath("big8.tif");
    test::WriteFile(path, HugeTiff(99000, 99000));
    Image image;
    EXPECT_FALSE(image.Load(path, ImageFormat::Tiff));
    EXPECT_FALSE(image.LastError().empty());
    std::filesystem::remove(path);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The largest single allocation since the last reset, where the sanitizer
// lets the test see allocations.
std::atomic<size_t> g_largestAllocation{0};
#ifdef VELMORA_HAVE_ASAN
void OnAllocate(const volatile void*, size_t size) {
    size_t seen = g_largestAllocation.load();
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void OnFree(const volatile void*) {}
#endif

bool WatchAllocations() {
#ifdef VELMORA_HAVE_ASAN
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
    g_largestAllocation = 0;
    return installed;
#else
    return false;
#endif
}

std::string PngChunk(const std::string& type, const std::string& data, uint32_t declaredLength) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(declaredLength >> (24 - 8 * i));
    s += type + data;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data() + 4), type.size() + data.size()));
    for (int i = 0; i < 4; ++i) s += char(crc >> (24 - 8 * i));
    return s;
}

// A few hundred bytes: a small valid PNG with one chunk that declares about
// 2 GB inserted after its header. libpng would allocate the declared length
// of a known chunk before reading it.
TEST(HostileFiles, ChunksDeclaringGigabytesFailFastWithoutAllocatingThem) {
    const std::string path = test::TempPath("chunk.png");
    ASSERT_TRUE(test::Pattern(8, 8, 24).Save(path, ImageFormat::Png));
    const std::string good = test::ReadFile(path);
    const size_t afterHeader = 8 + 25;
    const bool watched = WatchAllocations();
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "PLTE", "hIST", "teSt"}) {
        const std::string bad = good.substr(0, afterHeader) + PngChunk(type, std::string(60, 'x'), 0x7FFFFFF0u) +
                                good.substr(afterHeader);
        ASSERT_LT(bad.size(), 512u);
        test::WriteFile(path, bad);
        WatchAllocations();
        Image image;
        EXPECT_FALSE(image.Load(path, ImageFormat::Png)) << type;
        EXPECT_EQ(image.LastError(), "文件已损坏或不完整 (数据被截断)") << type;
        if (watched) {
            EXPECT_LT(g_largestAllocation.load(), size_t{16} << 20) << type;
        }
    }
    // The same chunks at their true length are read past, the picture kept.
    const std::string text = good.substr(0, afterHeader) + PngChunk("tEXt", std::string("Title\0sheet", 11), 11) +
                             good.substr(afterHeader);
    test::WriteFile(path, text);
    Image image;
    EXPECT_TRUE(image.Load(path, ImageFormat::Png)) << image.LastError();
    EXPECT_TRUE(test::SamePixels(image, test::Pattern(8, 8, 24)));
    std::filesystem::remove(path);
}

// Fax coding holds a bit a pixel, so a fax-coded file passes the fill check
// by its rows alone: with 65280 samples of 8 bits declared, its one row of
// 48133 pixels took a 3 GB line buffer before libtiff refused to decode it.
TEST(HostileFiles, FaxCodedTiffWithManySamplesIsRefusedBeforeAllocating) {
    const bool watched = WatchAllocations();
    std::string bad = HugeTiff(48133, 1);
    Put16(bad, 26 + 3 * 12 + 8, 2);      // Compression: CCITT RLE
    Put16(bad, 26 + 4 * 12 + 8, 2);      // RGB
    Put16(bad, 26 + 6 * 12 + 8, 65280);  // SamplesPerPixel
    const std::string path = test::TempPath("fax.tif");
    test::WriteFile(path, bad);
    WatchAllocations();
    Image image;
    EXPECT_FALSE(image.Load(path, ImageFormat::Tiff));
    EXPECT_FALSE(image.LastError().empty());
    if (watched) {
        EXPECT_LT(g_largestAllocation.load(), size_t{64} << 20);
    }
    std::filesystem::remove(path);
}

// A TIFF of a few hundred bytes whose strip arrays declare 2 GB: it loads
// (libtiff may read only the entry the one strip needs) or fails, but never
// allocates what the header declares.
TEST(HostileFiles, TiffTagArraysBeyondTheFileAreNotAllocated) {
    const bool watched = WatchAllocations();
    for (size_t entry : {5u, 8u}) {  // StripOffsets, StripByteCounts
        std::string bad = HugeTiff(16, 16);
        Put32(bad, 26 + entry * 12 + 4, 0x20000000u);
        Put32(bad, 26 + entry * 12 + 8, 8);
        const std::string path = test::TempPath("tags.tif");
        test::WriteFile(path, bad);
        WatchAllocations();
        Image image;
        // libtiff may read just the one entry a strip needs; either way no 2 GB.
        if (!image.Load(path, ImageFormat::Tiff)) {
            EXPECT_FALSE(image.LastError().empty());
        }
        if (watched) {
            EXPECT_LT(g_largestAllocation.load(), size_t{64} << 20) << entry;
        }
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace velmora
