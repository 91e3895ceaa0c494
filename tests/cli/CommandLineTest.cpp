// The command line itself: every usage mistake exits 1 with a message that
// names what is wrong, and every command answers --help.
#include "CliRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace velmora::clitest {
namespace {

TEST(CommandLine, UsageMistakesExitOneNamingTheOption) {
    struct Case {
        std::string args, needle;
    };
    // Valid prefixes for extract and warp, so that each case differs only by the one bad argument.
    const std::string job = "extract s.tif --sheet J50F020020 -o p.json ";
    const std::string warp = "warp s.tif --points p.json --dpi 300 -o w.tif ";
    // Each case pairs a command line with text its standard error must contain. The bad values
    // include a negative or too-large dpi, a fractional grid spacing, an unknown option and a
    // stray second input.
    const std::vector<Case> cases = {
        {"", "usage: velmora-cli COMMAND"},
        {"nosuch", "unknown command 'nosuch'"},
        {job + "--dpi 0", "--dpi"},
        {job + "--dpi -5", "--dpi"},
        {job + "--dpi abc", "--dpi"},
        {job + "--dpi 3000", "--dpi"},
        {"extract s.tif --dpi 300 -o p.json", "--sheet is required"},
        {job + "--dpi 300 --scale -1", "--scale"},
        {job + "--dpi 300 --datum 3", "--datum"},
        {job + "--dpi 300 --grid-spacing 1.5", "--grid-spacing"},
        {job + "--dpi 300 --bogus", "--bogus"},
        {job + "--dpi 300 second.tif", "second.tif"},
        {"rectify s.tif --sheet J50F020020 --dpi 300 --method facets -o r.tif", "--method"},
        {"rectify s.tif --sheet J50F020020 --dpi 300 --resampling cubic -o r.tif", "--resampling"},
        {"rectify s.tif --sheet J50F020020 --dpi 300 -o r.gif", "-o"},
        {warp + "--pixel-size 0", "--pixel-size"},
        {warp + "--pixel-size nan", "--pixel-size"},
        {"gk forward --cm 117 95 114", "LAT"},
        {"gk forward --cm 117 32 181", "LON"},
        {"gk forward --datum 3 --cm 117 32 114", "--datum"},
        {"gk inverse 3545851 216458", "--cm"},
        {"gk sideways --cm 117 1 2", "subcommand"},
        {"sheet H50 --frame polar", "--frame"},
        {"sheet H50 --scale x", "--scale"},
        {"points split a.txt b.json", "subcommand"},
        {"points convert a.txt b.png", "IN and OUT"},
        {"prep mirror in.tif out.tif", "OPERATION"},
        {"crop in.tif 0 0 five 5 out.tif", "RIGHT"},
        {"synth --sheet J50F020020 --dpi 20 -o s.tif --truth t.json", "--dpi"},
        {"synth --sheet J50F020020 --dpi 100 --depth 16 -o s.tif --truth t.json", "--depth"},
        {"compare-points a.json b.json --tolerance 0", "--tolerance"},
    };
    // SCOPED_TRACE labels every failure with the arguments of its case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliResult r = Cli(c.args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err;
        // An error message must begin with the tool's name or with its usage line.
        EXPECT_TRUE(r.err.rfind("velmora-cli", 0) == 0 || r.err.rfind("usage: velmora-cli", 0) == 0) << r.err;
        // A usage mistake must print nothing on standard output.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST(CommandLine, EveryCommandAnswersHelp) {
    const CliResult top = Cli("--help");
    ASSERT_EQ(top.code, 0);
    // The command list: the first word of each indented line.
    std::vector<std::string> commands;
    std::istringstream lines(top.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  ", 0) == 0) commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    // At least ten commands are expected, which guards against the list parsing finding almost
    // nothing.
    ASSERT_GE(commands.size(), 10u) << top.out;
    // Subcommands are not on the top-level list, so they are added by hand.
    commands.push_back("gk forward");
    commands.push_back("gk inverse");
    commands.push_back("points convert");
    for (const std::string& name : commands) {
        SCOPED_TRACE(name);
        const CliResult r = Cli(name + " --help");
        EXPECT_EQ(r.code, 0) << r.err;
        // Help goes to standard output, starts with the command's own usage line, and mentions
        // --help.
        EXPECT_EQ(r.out.rfind("usage: velmora-cli " + name, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace velmora::clitest
