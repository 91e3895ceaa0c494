// velmora-cli: the headless tool on the same core as the desktop program.
#include "cli/Command.h"

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace velmora::cli {
namespace {

struct Entry {
    const char* usage;
    const char* description;
    CommandSetup setup;
};

std::map<std::string, Entry>& Registry() {
    static std::map<std::string, Entry> registry;
    return registry;
}

// Help starts with the hand-written synopsis, which names the required
// options the generated one would hide behind "[OPTIONS]".
class Formatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        const std::string usage = UsageOf(*app);
        return usage.empty() ? CLI::Formatter::make_usage(app, name) : "usage: velmora-cli " + usage + "\n";
    }
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string description = make_description(app);
        return make_usage(app, name) + (description.empty() ? "" : "\n" + description) + make_positionals(app) +
               make_groups(app, mode) + make_subcommands(app, mode) + "\n" + make_footer(app);
    }
};

// The subcommand the parser reached last (where an error belongs).
const CLI::App& Deepest(const CLI::App& app) {
    const CLI::App* at = &app;
    for (auto subs = at->get_subcommands(); !subs.empty(); subs = at->get_subcommands()) at = subs.front();
    return *at;
}

void PrintCommands(std::FILE* to) {
    std::fprintf(to, "usage: velmora-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, entry] : Registry()) std::fprintf(to, "  %s\n", entry.usage);
    std::fprintf(to, "\nRun 'velmora-cli COMMAND --help' for the options of one command.\n");
}

} // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* usage, const char* description,
                                   CommandSetup setup) {
    Registry()[name] = {usage, description, setup};
}

int Main(int argc, char** argv) {
    if (argc < 2) {
        PrintCommands(stderr);
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        PrintCommands(stdout);
        return 0;
    }
    if (!Registry().count(first)) {
        std::fprintf(stderr, "velmora-cli: unknown command '%s'\n", first.c_str());
        PrintCommands(stderr);
        return kExitUsage;
    }

    CLI::App app("The headless tool of Velmora", "velmora-cli");
    app.formatter(std::make_shared<Formatter>());
    app.require_subcommand(1, 1);
    std::map<const CLI::App*, CommandRunner> runners;
    for (const auto& [name, entry] : Registry()) {
        CLI::App* command = app.add_subcommand(name, entry.description);
        SetUsage(*command, entry.usage);
        runners[command] = entry.setup(*command);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        return UsageError(Deepest(app), e.what());
    }
    const CLI::App* command = app.get_subcommands().front();
    return runners.at(command)();
}

} // namespace velmora::cli

int main(int argc, char** argv) { return velmora::cli::Main(argc, argv); }
