// velmora-cli warp end to end: arguments, malformed input, and the files written.
#include "base/Format.h"
#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

using namespace velmora;

namespace {

// Runs velmora-cli warp on a 200 by 160 grey gradient scan with four corner points, checks the
// size of the BMP it writes and the first line of its world file, then runs a table of bad
// arguments and inputs and checks each exit code and stderr message. Every Warp call reads stderr
// back from the same temp file, so the calls must run one after another.
struct Result {
    int code = -1;
    std::string err;
};

Result Warp(const std::string& args) {
    const std::string errPath = testing::TempDir() + "/warp-stderr.txt";
    // Stdout is thrown away and stderr goes to a file. Paths are single-quoted so the shell keeps
    // them whole. A run ended by a signal reports code -1.
    const int status = std::system(Format("'%s' warp %s >/dev/null 2>'%s'", VELMORA_CLI, args.c_str(), errPath.c_str()).c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errPath);
    std::stringstream s;
    s << in.rdbuf();
    r.err = s.str();
    return r;
}

const char* kPoints =
    R"({"corners":[{"ground":[5000,9000],"image":[20,20]},{"ground":[5160,9000],"image":[180,20]},)"
    R"({"ground":[5160,8880],"image":[180,140]},{"ground":[5000,8880],"image":[20,140]}]})";

} // namespace

TEST(WarpCli, WritesImageAndWorldFileAndRefusesBadInput) {
    const std::string dir = testing::TempDir() + "/warp-cli";
    std::filesystem::create_directories(dir);
    Image scan;
    scan.Create(200, 160, 8);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) scan.Row(y)[x] = static_cast<uint8_t>(x + y);
    ASSERT_TRUE(scan.Save(dir + "/scan.tif", ImageFormat::Tiff));
    std::ofstream(dir + "/points.json") << kPoints;
    std::ofstream(dir + "/broken.json") << R"({"corners":[{"ground":[5000,9000]}]})";
    // Shared prefix for the good run and most of the failing cases; each case adds only the option
    // it breaks and an output path.
    const std::string base = "'" + dir + "/scan.tif' --points '" + dir + "/points.json' --pixel-size 1 --dpi 254 ";

    const Result ok = Warp(base + "--method polynomial --resampling bicubic -o '" + dir + "/out.bmp'");
    ASSERT_EQ(ok.code, 0) << ok.err;
    Image out;
    ASSERT_TRUE(out.Load(dir + "/out.bmp", ImageFormat::Bmp)) << out.LastError();
    EXPECT_EQ(out.Width(), 232);
    EXPECT_EQ(out.Height(), 176);
    std::ifstream tfw(dir + "/out.tfw");
    std::string first;
    std::getline(tfw, first);
    // The first line of the world file is the x pixel size, which is 1 from --pixel-size 1. The
    // file has CRLF line endings, hence the trailing carriage return.
    EXPECT_EQ(first, "1.000000\r");

    struct Case { std::string args; int code; const char* needle; };
    // Code 1 marks rejected arguments and code 2 an input or output that fails; needle is text the
    // stderr must contain.
    const Case cases[] = {
        {"", 1, "usage"},
        {base + "-o '" + dir + "/x.png'", 1, ".tif"},
        {base + "--method projective -o '" + dir + "/x.tif'", 1, "--method"},
        {base + "--resampling cubic -o '" + dir + "/x.tif'", 1, "--resampling"},
        {"'" + dir + "/scan.tif' --points '" + dir + "/points.json' --pixel-size -1 --dpi 254 -o '" + dir + "/x.tif'", 1,
         "--pixel-size"},
        {"'" + dir + "/scan.tif' --points '" + dir + "/broken.json' --pixel-size 1 --dpi 254 -o '" + dir + "/x.tif'", 2,
         "four points"},
        {"'" + dir + "/scan.tif' --points '" + dir + "/none.json' --pixel-size 1 --dpi 254 -o '" + dir + "/x.tif'", 2,
         "cannot open"},
        {"'" + dir + "/missing.tif' --points '" + dir + "/points.json' --pixel-size 1 --dpi 254 -o '" + dir + "/x.tif'",
         2, "scan"},
        {base + "-o '/nonexistent-dir/x.tif'", 2, "/nonexistent-dir does not exist"},
    };
    for (const auto& c : cases) {
        const Result r = Warp(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << c.args << "\n" << r.err;
    }
    // No failing run may leave an x.tif behind.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x.tif"));
}
