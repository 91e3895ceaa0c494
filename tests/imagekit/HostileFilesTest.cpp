// Truncated files and headers that promise absurd sizes: an error text, no
// crash, no allocation of the promised size (the tests run under ASan).
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(
    Codecs, HostileFiles,
    testing::Values(Hostile{"tiff", ImageFormat::Tiff, ".tif", [] { return HugeTiff(200000, 200000); }},
                    Hostile{"bmp", ImageFormat::Bmp, ".bmp", HugeBmp}),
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
