// velmora-cli: the headless tool on the same core as the desktop program.
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/Messages.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace velmora::cli {

// "2.0 (commit 0123456789ab)", written at build time.
extern const char* const kVelmoraVersion;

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

// The stop report in two buffers: the handler reads the one published last
// while the next is written into the other.
std::string g_stopReports[2];
std::atomic<int> g_stopReport{-1};
std::atomic<bool> g_stopping{false};

void OnStopSignal(int number) {
    g_stopping.store(true);
    RemoveLiveTemporaries();
    static const char kCleared[] = "\r\033[K";
    if (g_progressOnTerminal) (void)!::write(STDERR_FILENO, kCleared, sizeof kCleared - 1);
    static const char kInterrupted[] = "velmora-cli: interrupted; files not written completely were removed\n";
    static const char kTerminated[] = "velmora-cli: terminated; files not written completely were removed\n";
    if (const int at = g_stopReport.load(); at >= 0) {
        const std::string& report = g_stopReports[at];
        (void)!::write(STDOUT_FILENO, report.data(), report.size());
    }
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

std::string CommandsText() {
    std::string text = "usage: velmora-cli COMMAND [ARGS...]\n\ncommands:\n";
    for (const auto& [name, entry] : Registry()) text += "  " + std::string(entry.usage) + "\n";
    return text +
           "\nRun 'velmora-cli COMMAND --help' for the options of one command.\n"
           "velmora-cli --version prints the version and the commit it was built from;\n"
           "velmora-cli --completion bash|zsh prints a shell completion script.\n"
           "--panel-messages, anywhere on the line, shows the desktop panel's Chinese messages instead of\n"
           "English ones (as does a Chinese locale, LANG=zh_CN.UTF-8).\n";
}

void PrintCommands(std::FILE* to) { std::fputs(CommandsText().c_str(), to); }

// The man pages and completion scripts, written into `folder` when the tool is built.
int WriteDocs(const CLI::App& app, const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files{
        {"velmora-cli.1", ToolManPage(app, CommandsText(), kVelmoraVersion)},
        {"velmora-cli.bash", BashCompletion(app)},
        {"_velmora-cli", ZshCompletion(app)}};
    for (const CLI::App* command : CommandsOf(app))
        files.emplace_back("velmora-cli-" + command->get_name() + ".1", ManPage(*command, kVelmoraVersion));
    for (const auto& [name, text] : files) {
        if (!WriteBytesAtomically(folder + "/" + name, text)) {
            std::fprintf(stderr, "velmora-cli: cannot write %s/%s\n", folder.c_str(), name.c_str());
            return 2;
        }
    }
    return 0;
}

} // namespace

void SetStopReport(const std::string& text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (g_stopping.load()) return;
    if (text.empty()) {
        g_stopReport.store(-1);
        return;
    }
    const int next = g_stopReport.load() == 0 ? 1 : 0;
    g_stopReports[next] = text;
    g_stopReport.store(next);
}

CommandRegistrar::CommandRegistrar(const char* name, const char* usage, const char* description,
                                   CommandSetup setup) {
    Registry()[name] = {usage, description, setup};
}

// Takes --panel-messages out of the arguments, wherever it stands: it is
// the run's language, not an option of one command.
int TakePanelMessages(int argc, char** argv) {
    bool panel = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string(argv[i]) == "--panel-messages") panel = true;
        else argv[kept++] = argv[i];
    }
    ChooseLanguage(panel);
    return kept;
}

int Main(int argc, char** argv) {
    InstallStopHandlers();
    argc = TakePanelMessages(argc, argv);
    if (argc < 2) {
        PrintCommands(stderr);
        return kExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        PrintCommands(stdout);
        return 0;
    }
    if (first == "--version" && argc == 2) {
        std::printf("velmora-cli %s\n", kVelmoraVersion);
        return 0;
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
    if (first == "--completion") {
        const std::string shell = argc == 3 ? argv[2] : "";
        if (shell != "bash" && shell != "zsh") {
            std::fprintf(stderr, "velmora-cli: --completion needs bash or zsh\nusage: velmora-cli --completion bash|zsh\n");
            return kExitUsage;
        }
        std::fputs((shell == "bash" ? BashCompletion(app) : ZshCompletion(app)).c_str(), stdout);
        return 0;
    }
    if (first == "--write-docs" && argc == 3) return WriteDocs(app, argv[2]);
    if (!Registry().count(first)) {
        std::fprintf(stderr, "velmora-cli: unknown command '%s'\n", first.c_str());
        PrintCommands(stderr);
        return kExitUsage;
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
