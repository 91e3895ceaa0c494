/*
 * Runs RunDirectoryConversion over a temporary folder tree and checks two things: what lands in
 * the target, and what must stay untouched. SetUp deletes and rebuilds the tree before each test,
 * so the tests share no files. The first test checks the messages, the target listing, the source
 * bytes, and the converted pixels and georeferencing. The second passes one output to the gdalinfo
 * tool and skips itself when that tool is absent.
 */
#include "app/DlgIndexColour.h"
#include "imageprep/IndexColour.h"

#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes into a string, so the test can tell whether a file's contents
// changed.
std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Relative paths make the sets comparable across temp folders, and the recursion lists anything
// written into sub-folders. A std::set makes the comparison independent of directory order.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// Pixel values depend on position and seed, so each saved file differs. The uint8_t casts wrap:
// for x=19 and seed 3, 19*16+3=307 is stored as 51.
Image Colour(int w, int h, int seed) {
    Image im;
    EXPECT_TRUE(im.Create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im.SetPixelColor(x, y, {uint8_t(x * 16 + seed), uint8_t(y * 40), uint8_t(255 - x * seed), 0});
    return im;
}

// A source folder with geo-referenced colour TIFFs, a grey one, names in
// odd letter case and with backslashes, a sub-folder that looks like a TIFF,
// symlinks in and out, and a target folder that already holds a link back to
// one of the sources.
class DirectoryConversion : public testing::Test {
protected:
    // SetUp removes this root first, so leftovers from an earlier run cannot satisfy or break the
    // listings.
    fs::path root = fs::path(testing::TempDir()) / "prep_dirconv";
    fs::path in = root / "in", out = root / "out", outside = root / "outside";

    void SetUp() override {
        fs::remove_all(root);
        // "sub.tif" is a directory, so a filter that looks only at the extension would wrongly
        // take it as an image.
        fs::create_directories(in / "sub.tif");
        fs::create_directories(out);
        fs::create_directories(outside);

        Image geo = Colour(20, 12, 3);
        // Raster (0,0) is tied to easting 500000 and northing 3300000 at 2.5 units per pixel. The
        // first test and gdalinfo expect these values on the converted a.tif.
        geo.SetGeoTiePoints({{0, 0, 0, 500000, 3300000, 0}});
        geo.SetGeoPixelScale(2.5, 2.5, 0);
        ASSERT_TRUE(geo.Save((in / "a.tif").string(), ImageFormat::Tiff));
        Image grey;
        ASSERT_TRUE(grey.Create(9, 7, 8));
        grey.SetPixelIndex(2, 3, 200);
        ASSERT_TRUE(grey.Save((in / "B.TIF").string(), ImageFormat::Tiff));
        ASSERT_TRUE(Colour(5, 5, 9).Save((in / "c.Tif").string(), ImageFormat::Tiff));
        ASSERT_TRUE(Colour(6, 4, 1).Save((in / "..\\evil.tif").string(), ImageFormat::Tiff));
        ASSERT_TRUE(Colour(7, 3, 2).Save((outside / "far.tif").string(), ImageFormat::Tiff));
        // link.tif leads out of the tree to far.tif, while dangling.tif points at a file that is
        // never created.
        fs::create_symlink(outside / "far.tif", in / "link.tif");
        fs::create_symlink(root / "nothing.tif", in / "dangling.tif");
        std::ofstream(in / "broken.tif") << "not a tiff";
        std::ofstream(in / "notes.txt") << "x";
        // The target already holds a link to the source c.Tif, so writing through the link would
        // overwrite the source.
        fs::create_symlink(in / "c.Tif", out / "c.Tif");
    }
};

TEST_F(DirectoryConversion, ConvertsEveryTiffIntoTheTargetOnly) {
    const std::string sourceBefore = Bytes(in / "c.Tif");
    const auto outsideBefore = Listing(outside);
    test::ScriptedUserInterface ui;
    const auto r = RunDirectoryConversion(ui, in.string(), out.string());
    ASSERT_EQ(r.status, velmora::DirectoryConversion::Status::Done);

    // Unreadable files are counted as the message always did, and named.
    ASSERT_EQ(ui.messages.size(), 2u);
    // Seven entries have TIFF names: a, B, c, evil, link, dangling and broken. sub.tif is a
    // directory and notes.txt is not a TIFF. Five of them convert and two fail.
    EXPECT_EQ(ui.messages[0], "已经处理完毕 7 个文件");
    EXPECT_EQ(ui.messages[1], "以下文件未能转换:\nbroken.tif\ndangling.tif");
    EXPECT_EQ(ui.captions.front(), "统计索引...");

    // Only the five converted files appear in the target; the failed inputs leave nothing behind.
    EXPECT_EQ(Listing(out), (std::set<std::string>{"..\\evil.tif", "B.TIF", "a.tif", "c.Tif", "link.tif"}));
    EXPECT_EQ(Listing(outside), outsideBefore);
    EXPECT_FALSE(fs::exists(root / "evil.tif"));
    EXPECT_EQ(Bytes(in / "c.Tif"), sourceBefore);   // the link in the target was replaced, not followed
    EXPECT_FALSE(fs::is_symlink(out / "c.Tif"));

    Image a;
    ASSERT_TRUE(a.Load((out / "a.tif").string(), ImageFormat::Tiff)) << a.LastError();
    EXPECT_EQ(a.Bpp(), 8);
    EXPECT_EQ(a.Width(), 20);
    ASSERT_EQ(a.GeoTiePoints().size(), 1u);
    EXPECT_DOUBLE_EQ(a.GeoTiePoints()[0].x, 500000);
    EXPECT_DOUBLE_EQ(a.GeoTiePoints()[0].y, 3300000);
    ASSERT_GE(a.GeoPixelScale().size(), 2u);
    EXPECT_DOUBLE_EQ(a.GeoPixelScale()[0], 2.5);
    Image source;
    ASSERT_TRUE(source.Load((in / "a.tif").string(), ImageFormat::Tiff));
    const Rgb c = source.GetPixelColor(4, 5);
    // Each colour pixel becomes the colour of its bin; ColourBin takes blue, green and red in that
    // order.
    EXPECT_EQ(a.GetPixelColor(4, 5), BinColour(ColourBin(c.blue, c.green, c.red)));

    Image b;
    ASSERT_TRUE(b.Load((out / "B.TIF").string(), ImageFormat::Tiff));
    EXPECT_EQ(b.Bpp(), 8);
    // The 8-bit grey input keeps the index 200 that SetUp wrote at (2,3).
    EXPECT_EQ(b.GetPixelIndex(2, 3), 200);
    // link.tif is converted from far.tif, the file its link points to.
    EXPECT_EQ(fs::file_size(out / "link.tif") > 0, true);
}

TEST_F(DirectoryConversion, GdalReadsTheCarriedGeoreferencing) {
    // std::system returns non-zero when the tool cannot run, so the test skips rather than fails.
    if (std::system("gdalinfo --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "gdalinfo not installed";
    test::ScriptedUserInterface ui;
    RunDirectoryConversion(ui, in.string(), out.string());
    const fs::path report = root / "gdalinfo.txt";
    // The quotes protect the temp paths in the shell, and the report file captures stdout and
    // stderr.
    ASSERT_EQ(std::system(("gdalinfo '" + (out / "a.tif").string() + "' > '" + report.string() + "' 2>&1").c_str()), 0);
    const std::string text = Bytes(report);
    EXPECT_NE(text.find("Size is 20, 12"), std::string::npos) << text;
    EXPECT_NE(text.find("Origin = (500000.000000000000000,3300000.000000000000000)"), std::string::npos) << text;
    EXPECT_NE(text.find("Pixel Size = (2.500000000000000,-2.500000000000000)"), std::string::npos) << text;
    // "Color Table" in the report shows that the 8-bit output carries a palette.
    EXPECT_NE(text.find("Color Table"), std::string::npos) << text;
}

} // namespace
} // namespace velmora
