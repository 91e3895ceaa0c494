// Outputs that cannot be written are refused before any work, with the
// output's own name and the system's reason; the input is never an output.
#include "CliRun.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace velmora::clitest {
namespace {

namespace fs = std::filesystem;

// Each test starts from a fresh "outputs/" folder holding a 40x30 scan, a world file beside it, a
// points file with no corners, and a directory whose name ends in .tif.
class OutputChecks : public testing::Test {
protected:
    std::string d;
    void SetUp() override {
        d = testing::TempDir() + "outputs/";
        // Clearing the folder first matters because the test later asserts that no "missing"
        // folder exists, and a leftover from an earlier run would make that fail.
        fs::remove_all(d);
        // A directory with an image's extension, so an output path can look like a valid image
        // name and still be refused as a directory.
        fs::create_directories(d + "dir.tif");
        Image image;
        ASSERT_TRUE(image.Create(40, 30, 8));
        ASSERT_TRUE(image.Save(d + "scan.tif", ImageFormat::Tiff));
        std::ofstream(d + "scan.tfw") << "1\n0\n0\n-1\n500000\n3000000\n";
        std::ofstream(d + "points.json") << R"({"corners":[]})";
    }
};

TEST_F(OutputChecks, RefusedBeforeAnyWorkNamingTheOutputAndWhy) {
    const std::string scan = d + "scan.tif", before = Slurp(scan);
    const std::string rectify = "rectify " + scan + " --sheet J50F020020 ";
    struct Case {
        std::string args;
        int code;
        std::string said;
    };
    // Code 2 marks a path the system cannot write, code 1 a path clashing with an input or with
    // another output; "said" need only appear somewhere in standard error. "./scan.tif" names the
    // input by another spelling and must still be caught, and "scan.tif.d" is a folder that does
    // not exist.
    const std::vector<Case> cases = {
        {rectify + "-o " + d + "missing/out.tif", 2, "cannot write " + d + "missing/out.tif: the folder " + d +
                                                          "missing does not exist"},
        {rectify + "-o " + d + "dir.tif", 2, "cannot write " + d + "dir.tif: it is a directory"},
        {rectify + "-o " + scan, 1, "the output " + scan + " is also an input of this run"},
        {rectify + "-o " + d + "./scan.tif", 1, "is also an input of this run"},
        {rectify + "-o " + d + "a.tif --points-out " + d + "a.tif", 1, "is named as two outputs of this run"},
        {rectify + "-o /sys/velmora.tif", 2, "cannot write /sys/velmora.tif: cannot write in /sys: "},
        {"extract " + scan + " --sheet J50F020020 -o " + d + "missing/p.json", 2, "missing does not exist"},
        {"warp " + scan + " --points " + d + "points.json --pixel-size 1 --dpi 100 -o " + scan, 1,
         "is also an input"},
        {"warp " + scan + " --points " + d + "points.json --pixel-size 1 --dpi 100 -o " + d + "dir.tif", 2,
         "it is a directory"},
        {"prep invert " + scan + " " + scan, 1, "is also an input"},
        {"prep invert " + scan + " " + d + "missing/i.tif", 2, "does not exist"},
        {"crop " + scan + " 0 0 10 10 " + scan, 1, "is also an input"},
        {"crop " + scan + " 0 0 10 10 " + d + "scan.tif.d/c.tif", 2, "does not exist"},
        {"binarize " + scan + " --samples " + d + "points.json " + d + "points.json", 1, "is also an input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // Refused before the scan was even opened.
        EXPECT_EQ(r.err.find("opening"), std::string::npos) << r.err;
    }
    // After every refusal the scan is byte for byte what it was, and no run created the folder its
    // output lacked.
    EXPECT_EQ(Slurp(scan), before);
    EXPECT_FALSE(fs::exists(d + "missing"));
    // /sys refuses whatever the user: the reason is the system's own.
    const CliResult sys = Cli(rectify + "-o /sys/velmora.tif");
    EXPECT_TRUE(sys.err.find("Read-only file system") != std::string::npos ||
                sys.err.find("Permission denied") != std::string::npos)
        << sys.err;
}

TEST_F(OutputChecks, ReadOnlyFolderGivesTheSystemsReason) {
    // Root ignores permission bits, so the folder would be writable and there would be no refusal
    // to check.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    fs::create_directories(d + "ro");
    // Read and enter but not write: the folder can be listed, yet no file can be created in it.
    fs::permissions(d + "ro", fs::perms::owner_read | fs::perms::owner_exec);
    const CliResult r = Cli("rectify " + d + "scan.tif --sheet J50F020020 -o " + d + "ro/out.tif");
    // Write permission is restored before the checks, so the next SetUp can still remove the
    // folder even if an expectation fails.
    fs::permissions(d + "ro", fs::perms::owner_all);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("cannot write " + d + "ro/out.tif: cannot write in " + d + "ro: Permission denied"),
              std::string::npos)
        << r.err;
}

} // namespace
} // namespace velmora::clitest
