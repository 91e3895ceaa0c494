#pragma once
// Runs velmora-cli (or any shell command) and keeps its exit status, standard
// output and standard error apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace velmora::clitest {

struct CliResult {
    int code = -1;
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `command` is a shell command line; its output goes through files.
inline CliResult Shell(const std::string& command) {
    const std::string out = testing::TempDir() + "cli_stdout.txt", err = testing::TempDir() + "cli_stderr.txt";
    const int status = std::system(("(" + command + ") >'" + out + "' 2>'" + err + "' </dev/null").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

// Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in
// "'" + std::string(...) once this is inlined into a long test.
inline CliResult Cli(const std::string& args) {
    std::string command = "'";
    command += VELMORA_CLI;
    command += "' ";
    command += args;
    return Shell(command);
}

// The exit status alone, the output dropped.
inline int CliStatus(const std::string& args) { return Cli(args).code; }

} // namespace velmora::clitest
