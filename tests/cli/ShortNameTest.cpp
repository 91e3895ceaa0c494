/*
 * Runs velmora-cli from inside its own temporary folder with bare file names, chaining synth,
 * extract and warp, and checks that the warped image and its world file land in that folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;

// A scan named with a short relative path ("a.tif") opens and writes like any other.
TEST(CliPaths, ShortRelativeNamesKeepTheirExtension) {
    const fs::path dir = fs::path(testing::TempDir()) / "short";
    fs::create_directories(dir);
    const std::string cd = "cd '" + dir.string() + "' && ";
    const std::string cli = VELMORA_CLI;
    auto run = [&](const std::string& args) {
        // Each run changes into the folder first, so the names resolve there; standard error is
        // thrown away and a run ended by a signal counts as -1.
        const int rc = std::system((cd + cli + " " + args + " 2>/dev/null").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    ASSERT_EQ(run("synth --sheet J50F020020 --dpi 150 --no-content --seed 5 -o a.tif --truth t.json"), 0);
    EXPECT_EQ(run("extract a.tif --sheet J50F020020 --dpi 150 -o p.json"), 0);
    EXPECT_EQ(run("warp a.tif --points p.json --pixel-size 2 --dpi 100 --method affine -o b.tif"), 0);
    EXPECT_TRUE(fs::exists(dir / "b.tif"));
    EXPECT_TRUE(fs::exists(dir / "b.tfw"));
}
