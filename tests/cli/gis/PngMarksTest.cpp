// velmora-cli crop and prep keep a PNG's transparency: a PNG written from a
// transparent PNG holds the same alpha, byte for byte (turned with a
// rotation), and a JPEG, BMP or PCX, which hold none, show the pixels laid
// over white as the file read did. Read back by our reader, and as GDAL and
// ImageMagick see the files.
#include "cli/CliRun.h"
#include "imagekit/Image.h"
#include "support/Shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velmora {
namespace {

using velmora::clitest::CliStatus;

using velmora::testsupport::HaveTool;
using velmora::testsupport::Shell;

constexpr int W = 40, H = 26;

// A rectified-looking RGBA PNG with a transparent collar on the left, a
// partly transparent column at its edge, and a six-line world file.
std::vector<uint8_t> WriteSource(const std::string& path, Image& shown) {
    Image im;
    EXPECT_TRUE(im.Create(W, H, 24));
    std::vector<uint8_t> alpha(static_cast<size_t>(W) * H, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            im.SetPixelColor(x, y, {uint8_t(x * 6), uint8_t(y * 9), uint8_t(200 - x * 4), 0});
            if (x < 7) alpha[y * W + x] = 0;
            if (x == 7) alpha[y * W + x] = static_cast<uint8_t>(60 + y * 5);
        }
    im.SetAlpha(std::make_shared<const std::vector<uint8_t>>(alpha));
    EXPECT_TRUE(im.Save(path, ImageFormat::Png)) << im.LastError();
    std::ofstream(path.substr(0, path.size() - 4) + ".tfw") << "2.0\n0.0\n0.0\n-2.0\n500001.0\n3799999.0\n";
    EXPECT_TRUE(shown.Load(path, ImageFormat::Png)) << shown.LastError();
    return alpha;
}

TEST(PngMarks, CropAndPrepKeepTheAlphaOfAPng) {
    const std::string dir = testing::TempDir() + "/png_marks/";
    std::filesystem::create_directories(dir);
    Image shown;
    const std::vector<uint8_t> alpha = WriteSource(dir + "src.png", shown);
    struct Case {
        const char* command;  // after IN and before OUT, or the crop box after them
        const char* out;
        bool crop;
        bool band;  // the output holds the band
        bool turned;
    } cases[] = {
        {"crop", "cut.png", true, true, false},        {"crop", "cut.tif", true, true, false},
        {"crop", "cut.bmp", true, false, false},       {"prep grey", "grey.png", false, true, false},
        {"prep rotate-cw", "cw.png", false, true, true}, {"prep invert", "invert.bmp", false, false, false},
    };
    const int left = 3, top = 2, right = 31, bottom = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = dir + c.out;
        const std::string args = c.crop ? std::string("crop ") + dir + "src.png " + std::to_string(left) + " " +
                                              std::to_string(top) + " " + std::to_string(right) + " " +
                                              std::to_string(bottom) + " " + out
                                        : std::string(c.command) + " " + dir + "src.png " + out;
        ASSERT_EQ(CliStatus(args), 0) << args;
        Image back;
        ASSERT_TRUE(back.Load(out, FormatFromExtension(std::filesystem::path(out).extension().string())))
            << back.LastError();
        ASSERT_EQ(static_cast<bool>(back.Alpha()), c.band);
        int wrongAlpha = 0, wrongColour = 0;
        for (int y = 0; y < back.Height(); ++y)
            for (int x = 0; x < back.Width(); ++x) {
                // The source pixel this one came from.
                const int sx = c.crop ? x + left : c.turned ? y : x, sy = c.crop ? y + top : c.turned ? H - 1 - x : y;
                const uint8_t a = alpha[sy * W + sx];
                if (c.band) wrongAlpha += (*back.Alpha())[static_cast<size_t>(y) * back.Width() + x] != a;
                // Shown as the source was, within a level for partial alpha
                // taken from under white and laid over it again; inverted
                // and grey shown over white alike.
                const Rgb was = shown.GetPixelColor(sx, sy), now = back.GetPixelColor(x, y);
                int want = was.red;
                if (std::string(c.command) == "prep invert") want = a == 0 ? 255 : a == 255 ? 255 - was.red : now.red;
                if (std::string(c.command) == "prep grey") want = a == 0 ? 255 : GrayOf(was.red, was.green, was.blue);
                const int tolerance = a == 255 || a == 0 ? 0 : std::string(c.command) == "prep grey" ? 2 : 1;
                wrongColour += std::abs(now.red - want) > tolerance;
            }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(wrongColour, 0);
        if (!c.band || std::filesystem::path(out).extension() != ".png") continue;
        if (HaveTool("identify")) {
            const std::string channels = Shell("identify -format '%[channels]' '" + out + "'");
            EXPECT_TRUE(channels.rfind("srgba", 0) == 0 || channels.rfind("graya", 0) == 0) << channels;
        }
        if (HaveTool("gdalinfo")) {
            const std::string info = Shell("gdalinfo '" + out + "'");
            EXPECT_NE(info.find("ColorInterp=Alpha"), std::string::npos) << info;
        }
    }
}

} // namespace
} // namespace velmora
