// What an installation of velmora-cli brings: the version with its commit,
// a man page per command made from the command's own help, shell completion
// from the registered commands, and a CLI-only `cmake --install`.
#include "cli/CliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::clitest {
namespace {

namespace fs = std::filesystem;

const fs::path kCliDir = fs::path(VELMORA_CLI).parent_path();
const fs::path kDocs = kCliDir / "docs";

// The command names `velmora-cli --help` lists.
std::vector<std::string> Commands() {
    std::vector<std::string> names;
    std::istringstream lines(Cli("--help").out);
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "commands:") inList = true;
        else if (line.empty()) inList = false;
        else if (inList) names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

TEST(Install, VersionNamesTheProjectVersionAndTheCommit) {
    const CliResult r = Cli("--version");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(^velmora-cli \d+\.\d+(\.\d+)? \(commit [0-9a-zA-Z.-]{7,}\)\n$)")))
        << r.out;
}

TEST(Install, EveryCommandHasAManPageFromItsHelp) {
    const std::vector<std::string> commands = Commands();
    ASSERT_GE(commands.size(), 10u);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const fs::path page = kDocs / ("velmora-cli-" + command + ".1");
        ASSERT_TRUE(fs::exists(page));
        // groff reads it without a warning, and the text shown is the help's.
        const CliResult rendered = Shell("groff -k -man -Tutf8 -ww -P-c -P-b -P-u '" + page.string() + "'");
        EXPECT_EQ(rendered.err, "");
        std::istringstream help(Cli(command + " --help").out);
        std::string line;
        std::getline(help, line);  // the synopsis, which has its own section
        int checked = 0;
        while (std::getline(help, line)) {
            if (line.find_first_not_of(' ') == std::string::npos) continue;
            const std::string text = line.substr(line.find_first_not_of(' '));
            EXPECT_NE(rendered.out.find(text), std::string::npos) << text;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
    EXPECT_TRUE(fs::exists(kDocs / "velmora-cli.1"));
}

TEST(Install, BashCompletesCommandsSubcommandsAndOptions) {
    const std::string script = (kDocs / "velmora-cli.bash").string();
    struct Case {
        const char* words;  // what is typed, the last word being completed
        const char* expected;
    } cases[] = {
        {"velmora-cli rec", "rectify"},
        {"velmora-cli rectify scan.tif --rep", "--report --report-json"},
        {"velmora-cli gk f", "forward"},
        {"velmora-cli gk forward --d", "--datum"},
        {"velmora-cli points c", "convert"},
        {"velmora-cli --vers", "--version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const CliResult r = Shell("bash -c 'source \"" + script + "\"; COMP_WORDS=(" + c.words +
                                  "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _velmora_cli; echo \"${COMPREPLY[*]}\"'");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.expected) + "\n");
    }
    // The printed script is the installed one.
    EXPECT_EQ(Cli("--completion bash").out, Slurp(script));
    EXPECT_EQ(Cli("--completion zsh").out, Slurp((kDocs / "_velmora-cli").string()));
    EXPECT_EQ(Cli("--completion fish").code, 1);
}

TEST(Install, CliComponentInstallsAndRunsAlone) {
    const fs::path build = kCliDir.parent_path().parent_path();
    const fs::path prefix = fs::path(testing::TempDir()) / "prefix";
    fs::remove_all(prefix);
    const CliResult install =
        Shell("cmake --install '" + build.string() + "' --component cli --prefix '" + prefix.string() + "'");
    ASSERT_EQ(install.code, 0) << install.out << install.err;
    for (const char* file : {"bin/velmora-cli", "share/man/man1/velmora-cli.1", "share/man/man1/velmora-cli-rectify.1",
                             "share/bash-completion/completions/velmora-cli",
                             "share/zsh/vendor-completions/_velmora-cli", "share/doc/velmora-cli/copyright"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    EXPECT_FALSE(fs::exists(prefix / "bin/velmora"));
    // A named string: GCC 12 at -O3 reports a false -Wrestrict on "'" + temporary.
    const std::string installed = (prefix / "bin/velmora-cli").string();
    const CliResult version = Shell("'" + installed + "' --version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, Cli("--version").out);
    fs::remove_all(prefix);
}

} // namespace
} // namespace velmora::clitest
