// velmora-cli: the headless tool on the same core as the desktop program.
#include "cli/Command.h"

#include <cstdio>
#include <map>
#include <string>

namespace velmora::cli {
namespace {
struct Entry {
    const char* usage;
    CommandFunction run;
};
std::map<std::string, Entry>& Registry() {
    static std::map<std::string, Entry> registry;
    return registry;
}

void PrintUsage() {
    std::fprintf(stderr, "usage: velmora-cli COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, entry] : Registry()) std::fprintf(stderr, "  %s\n", entry.usage);
}
} // namespace

CommandRegistrar::CommandRegistrar(const char* name, const char* usage, CommandFunction run) {
    Registry()[name] = {usage, run};
}

} // namespace velmora::cli

int main(int argc, char** argv) {
    using namespace velmora::cli;
    if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        PrintUsage();
        return argc < 2 ? 1 : 0;
    }
    const auto it = Registry().find(argv[1]);
    if (it == Registry().end()) {
        std::fprintf(stderr, "velmora-cli: unknown command '%s'\n", argv[1]);
        PrintUsage();
        return 1;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second.run(args);
}
