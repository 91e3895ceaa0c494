// velmora-cli: the headless tool on the same core as the desktop program.
#include "base/FileUtil.h"
#include "cli/Command.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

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

// A stop (Ctrl-C, or SIGTERM from a job's time limit) removes the outputs
// being written and ends the run with the shell's status for the signal;
// everything written completely stays. Only async-signal-safe calls here.
bool g_progressOnTerminal = false;

void OnStopSignal(int number) {
    RemoveLiveTemporaries();
    static const char kCleared[] = "\r\033[K";
    if (g_progressOnTerminal) (void)!::write(STDERR_FILENO, kCleared, sizeof kCleared - 1);
    static const char kInterrupted[] = "velmora-cli: interrupted; files not written completely were removed\n";
    static const char kTerminated[] = "velmora-cli: terminated; files not written completely were removed\n";
    if (number == SIGINT) (void)!::write(STDERR_FILENO, kInterrupted, sizeof kInterrupted - 1);
    else (void)!::write(STDERR_FILENO, kTerminated, sizeof kTerminated - 1);
    ::_exit(128 + number);
}

void InstallStopHandlers() {
    g_progressOnTerminal = ::isatty(STDERR_FILENO) == 1;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal while the first is handled waits; the handler ends the process.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int number : {SIGINT, SIGTERM}) {
        struct sigaction previous {};
        // A shell runs background jobs with SIGINT ignored; they stay deaf to it.
        if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(number, &action, nullptr);
    }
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
    InstallStopHandlers();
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
