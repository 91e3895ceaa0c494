// velmora-cli prep, index-dir, binarize and crop on real files.
#include "imageprep/Binarization.h"
#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Each test starts from an emptied prep_cli folder. Run executes the CLI and leaves its standard
// error in `errors` for the failure messages.
class CliPrep : public testing::Test {
protected:
    fs::path dir = fs::path(testing::TempDir()) / "prep_cli";
    std::string errors;

    void SetUp() override {
        // Removing the folder first means files left by an earlier run cannot satisfy the checks
        // that nothing was written.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    int Run(const std::string& args) {
        const fs::path err = dir / "stderr.txt";
        // Only standard error goes to a file. VELMORA_CLI must be defined at compile time as the
        // tool's path.
        const int rc = std::system((std::string(VELMORA_CLI) + " " + args + " 2> '" + err.string() + "'").c_str());
        std::ifstream in(err);
        errors.assign(std::istreambuf_iterator<char>(in), {});
        // A process ended by a signal gives -1, which matches no expected exit code.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Single quotes make the shell pass a path with spaces as one word.
    std::string P(const char* name) { return "'" + (dir / name).string() + "'"; }
    Image Load(const char* name, ImageFormat f = ImageFormat::Tiff) {
        Image im;
        // A failed load is reported together with the image's last error, and the image is
        // returned all the same.
        EXPECT_TRUE(im.Load((dir / name).string(), f)) << name << ": " << im.LastError();
        return im;
    }
    void Write(const char* name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

// Red is 10x, green 10y and blue x+y, each wrapping modulo 256, so a moved pixel can be traced
// back to its source position.
Image Gradient(int w, int h) {
    Image im;
    EXPECT_TRUE(im.Create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.SetPixelColor(x, y, {uint8_t(x * 10), uint8_t(y * 10), uint8_t(x + y), 0});
    return im;
}

TEST_F(CliPrep, PrepOperationsWriteTheirResult) {
    Image src = Gradient(5, 3);
    // The tie point's x of 1000 and the scale of 2 are carried in the TIFF, and indexing must keep
    // them.
    src.SetGeoTiePoints({{0, 0, 0, 1000, 2000, 0}});
    src.SetGeoPixelScale(2, 2, 0);
    ASSERT_TRUE(src.Save((dir / "in.tif").string(), ImageFormat::Tiff));

    ASSERT_EQ(Run("prep rotate-cw " + P("in.tif") + " " + P("cw.bmp")), 0) << errors;
    const Image cw = Load("cw.bmp", ImageFormat::Bmp);
    EXPECT_EQ(cw.Width(), 3);
    EXPECT_EQ(cw.Height(), 5);
    // Turning 5×3 clockwise gives 3×5. Source (4,0) lands at (2,4), because a pixel (x,y) goes to
    // (height-1-y, x).
    EXPECT_EQ(cw.GetPixelColor(2, 4), src.GetPixelColor(4, 0));

    ASSERT_EQ(Run("prep invert " + P("in.tif") + " " + P("inv.tif")), 0) << errors;
    // Inversion takes each channel from 255: the blue of (1,1) is 2, so the result is 253.
    EXPECT_EQ(Load("inv.tif").GetPixelColor(1, 1).blue, 255 - src.GetPixelColor(1, 1).blue);

    ASSERT_EQ(Run("prep index " + P("in.tif") + " " + P("idx.tif")), 0) << errors;
    const Image idx = Load("idx.tif");
    // Indexing turns the 24-bit image into an 8-bit one.
    EXPECT_EQ(idx.Bpp(), 8);
    ASSERT_EQ(idx.GeoTiePoints().size(), 1u);
    EXPECT_DOUBLE_EQ(idx.GeoTiePoints()[0].x, 1000);

    ASSERT_EQ(Run("prep grey " + P("in.tif") + " " + P("grey.tif")), 0) << errors;
    EXPECT_TRUE(Load("grey.tif").IsGrayScale());

    // An 8-bit image cannot be indexed; nothing is written.
    EXPECT_EQ(Run("prep index " + P("grey.tif") + " " + P("idx2.tif")), 2);
    // A refused operation must not leave a partial output behind.
    EXPECT_FALSE(fs::exists(dir / "idx2.tif"));
    // An unknown operation is a usage error (1). A missing input and an unsupported .tga output
    // are failures (2), and none of them writes x.tif.
    EXPECT_EQ(Run("prep mirror " + P("in.tif") + " " + P("x.tif")), 1);
    EXPECT_EQ(Run("prep invert " + P("missing.tif") + " " + P("x.tif")), 2);
    EXPECT_EQ(Run("prep invert " + P("in.tif") + " " + P("x.tga")), 2);
    EXPECT_FALSE(fs::exists(dir / "x.tif"));
}

TEST_F(CliPrep, BinarizeReadsSamplesCountedFromTheTop) {
    // Dark line work (grey 60) on the top row only, paper (200) elsewhere.
    Image src;
    ASSERT_TRUE(src.Create(40, 12, 24));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 40; ++x) {
            // Only row 0 is dark, so the result shows whether sample rows are counted from the
            // top.
            const uint8_t v = y == 0 ? 60 : 200;
            src.SetPixelColor(x, y, {v, v, v, 0});
        }
    ASSERT_TRUE(src.Save((dir / "scan.tif").string(), ImageFormat::Tiff));
    // The sample is column 3, row 0, on the dark row. A CRLF line end and a trailing blank line
    // must be accepted.
    Write("samples.txt", "3 0\r\n\n");
    ASSERT_EQ(Run("binarize " + P("scan.tif") + " --samples " + P("samples.txt") + " " + P("bin.tif")), 0) << errors;
    const Image bin = Load("bin.tif");
    EXPECT_EQ(bin.Bpp(), 1);
    // The sampled dark row becomes black, and the paper rows become white.
    EXPECT_EQ(bin.GetPixelColor(10, 0), (Rgb{0, 0, 0, 0}));
    EXPECT_EQ(bin.GetPixelColor(10, 5), (Rgb{255, 255, 255, 0}));

    // Each of these fails with exit code 2 and no output: a row that is not a number, row 12 past
    // the last row 11, three numbers on a line, and an empty file.
    for (const char* bad : {"3 x\n", "3 12\n", "1 2 3\n", ""}) {
        Write("bad.txt", bad);
        EXPECT_EQ(Run("binarize " + P("scan.tif") + " --samples " + P("bad.txt") + " " + P("bad.tif")), 2) << bad;
        EXPECT_FALSE(fs::exists(dir / "bad.tif"));
    }
    // Without --samples, the extra positional argument is a usage error.
    EXPECT_EQ(Run("binarize " + P("scan.tif") + " " + P("samples.txt") + " " + P("bad.tif")), 1);
}

TEST_F(CliPrep, CropMovesTheWorldFileOrigin) {
    ASSERT_TRUE(Gradient(30, 20).Save((dir / "rect.tif").string(), ImageFormat::Tiff));
    // The six lines give a 2.5 pixel size, no rotation, and an origin at (500000, 3300000).
    Write("rect.tfw", "2.500000\r\n0.000000\r\n0.000000\r\n-2.500000\r\n500000.000000\r\n3300000.000000\r\n");
    // Corners (25,15) and (5,2) give a 20×13 cut whose top-left is source pixel (5,2). The new
    // origin is 500000+5×2.5=500012.5 and 3300000−2×2.5=3299995.
    ASSERT_EQ(Run("crop " + P("rect.tif") + " 25 15 5 2 " + P("cut.tif")), 0) << errors;
    const Image cut = Load("cut.tif");
    EXPECT_EQ(cut.Width(), 20);
    EXPECT_EQ(cut.Height(), 13);
    EXPECT_EQ(cut.GetPixelColor(0, 0), Gradient(30, 20).GetPixelColor(5, 2));
    std::ifstream tfw(dir / "cut.tfw");
    std::string text((std::istreambuf_iterator<char>(tfw)), {});
    EXPECT_NE(text.find("500012.500000\r\n3299995.000000\r\n"), std::string::npos) << text;
    // After its six numbers, the written world file also states the cut size.
    EXPECT_NE(text.find("WIDTH=  20\r\nHEIGHT= 13\r\n"), std::string::npos) << text;

    // Without a world file the GeoTIFF tags of the cut image give the origin.
    fs::remove(dir / "cut.tfw");
    // With no cut.tfw, the origin must come from the GeoTIFF tags the first crop wrote. Adding the
    // offset (2,1) gives 500012.5+2×2.5=500017.5 and 3299995−1×2.5=3299992.5.
    ASSERT_EQ(Run("crop " + P("cut.tif") + " 2 1 20 13 " + P("cut2.tif")), 0) << errors;
    std::ifstream tfw2(dir / "cut2.tfw");
    std::string text2((std::istreambuf_iterator<char>(tfw2)), {});
    EXPECT_NE(text2.find("500017.500000\r\n3299992.500000\r\n"), std::string::npos) << text2;

    // A world file that is not one refuses the crop; nothing is written.
    Write("rect.tfw", "2.5\n0\n0\n-2.5\n500000\n");
    // A world file with only five lines is refused.
    EXPECT_EQ(Run("crop " + P("rect.tif") + " 0 0 5 5 " + P("none.tif")), 2);
    Write("rect.tfw", "2.5\n0.1\n0\n-2.5\n500000\n3300000\n");
    // A nonzero rotation term is refused as well.
    EXPECT_EQ(Run("crop " + P("rect.tif") + " 0 0 5 5 " + P("none.tif")), 2);
    // A corner that is not a number is a usage error (1) and not a failure.
    EXPECT_EQ(Run("crop " + P("rect.tif") + " 0 0 five 5 " + P("none.tif")), 1);
    // None of the three refused crops wrote none.tif.
    EXPECT_FALSE(fs::exists(dir / "none.tif"));
}

TEST_F(CliPrep, IndexDirExitsByTheOutcome) {
    fs::create_directories(dir / "src");
    fs::create_directories(dir / "dst");
    ASSERT_TRUE(Gradient(4, 4).Save((dir / "src" / "one.TIF").string(), ImageFormat::Tiff));
    // One .TIF in src is converted into dst under the same name.
    ASSERT_EQ(Run("index-dir " + P("src") + " " + P("dst")), 0) << errors;
    EXPECT_NE(errors.find("已经处理完毕 1 个文件"), std::string::npos);
    // The name keeps its upper-case extension, and the copy is 8-bit.
    EXPECT_EQ(Load("dst/one.TIF").Bpp(), 8);
    // Giving the same folder as both input and output fails with exit code 2.
    EXPECT_EQ(Run("index-dir " + P("src") + " " + P("src")), 2);
    EXPECT_NE(errors.find("输入和输出目录不能相同"), std::string::npos);
}

} // namespace
} // namespace velmora
