#pragma once
// velmora-cli subcommands register themselves here from their own files. Each
// declares its arguments on a CLI11 subcommand and returns the function that
// runs it once the whole command line has parsed.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::cli {

// Exit statuses shared by every command.
inline constexpr int kExitUsage = 1;  // the command line is wrong; nothing was done

using CommandRunner = std::function<int()>;
// Declares the command's options on `command`; the runner reads them after parsing.
using CommandSetup = CommandRunner (*)(CLI::App& command);

struct CommandRegistrar {
    // `usage` is the synopsis after "velmora-cli ", `description` one sentence.
    CommandRegistrar(const char* name, const char* usage, const char* description, CommandSetup setup);
};

// The synopsis printed for `app` in its --help and after a usage error.
void SetUsage(const CLI::App& app, std::string usage);

// A usage error found after parsing, worded like the parser's own:
// "velmora-cli COMMAND: TEXT", the synopsis and where to read more. Returns 1.
int UsageError(const CLI::App& app, const std::string& text);

// What a stop (SIGINT, SIGTERM) prints on standard output before the run
// ends: batch's table of what is done so far. Empty for nothing.
void SetStopReport(const std::string& text);

// The synopsis set for `app`, empty when none was.
std::string UsageOf(const CLI::App& app);

// Documents made from the commands themselves, so that they never drift from
// `--help`. `tool` is the tool without a command (velmora-cli itself).
// A man page for `command`: its help text, with the help of its own subcommands.
std::string ManPage(const CLI::App& command, const std::string& version);
// The tool's own man page: `overview` (what `velmora-cli --help` prints) and a list of the commands' pages.
std::string ToolManPage(const CLI::App& tool, const std::string& overview, const std::string& version);
// Shell completion of commands, subcommands and options; files elsewhere.
std::string BashCompletion(const CLI::App& tool);
std::string ZshCompletion(const CLI::App& tool);
// The tool's commands (or a command's subcommands) in their order of registration.
std::vector<const CLI::App*> CommandsOf(const CLI::App& app);

// Finite numbers from `lo` to `hi`; `lowOpen` leaves out `lo` itself.
CLI::Validator NumberIn(double lo, double hi, bool lowOpen = false);
// Whole numbers from `lo` to `hi`.
CLI::Validator WholeIn(double lo, double hi);
// One of `names`, spelled exactly.
CLI::Validator OneOf(std::vector<std::string> names);

// An option that may be left out: `target` stays empty unless given.
template <typename T>
CLI::Option* AddOptional(CLI::App& app, const std::string& name, std::optional<T>& target,
                         const std::string& description) {
    return app.add_option_function<T>(name, [&target](const T& v) { target = v; }, description);
}

// A whole argument as a finite number; nothing for anything else.
inline std::optional<double> ParseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Position of `name` among `names`, -1 when absent.
inline int IndexOf(const std::string& name, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

} // namespace velmora::cli
