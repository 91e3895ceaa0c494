// ./run.sh ARGS runs velmora-cli in the caller's directory and keeps standard
// output for the tool alone. VELMORA_CLI stands in for the Release build,
// which the test build does not make.
#include "CliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::clitest {
namespace {

TEST(RunSh, RelativePathsFromTheCallersDirectoryAndJsonOnStdout) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "elsewhere";
    std::filesystem::create_directories(dir);
    const std::string prefix = "cd '" + dir.string() + "' && VELMORA_CLI='" + VELMORA_CLI + "' '" +
                               VELMORA_SOURCE_DIR + "/run.sh' ";
    const CliResult made = Shell(prefix + "synth --sheet J50G040040 --dpi 50 --no-content -o rel.tif --truth rel.json");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "rel.tif"));

    const CliResult json = Shell(prefix + "sheet J50G040040 --json > sheet.json && python3 -m json.tool sheet.json");
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find("\"newNumber\""), std::string::npos) << json.out;
}

} // namespace
} // namespace velmora::clitest
