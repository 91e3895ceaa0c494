// The command line's shared parts: synopses, usage errors and value checks.
#include "base/Format.h"
#include "cli/Command.h"

#include <cstdio>
#include <map>

namespace velmora::cli {
namespace {

std::map<const CLI::App*, std::string>& Usages() {
    static std::map<const CLI::App*, std::string> usages;
    return usages;
}

// "gk forward" for the subcommand forward of gk; empty for the tool itself.
std::string PathOf(const CLI::App& app) {
    std::string path;
    for (const CLI::App* a = &app; a && a->get_parent(); a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

std::string Shown(double v) { return Format("%g", v); }

} // namespace

void SetUsage(const CLI::App& app, std::string usage) { Usages()[&app] = std::move(usage); }

std::string UsageOf(const CLI::App& app) {
    const auto it = Usages().find(&app);
    return it == Usages().end() ? std::string() : it->second;
}

int UsageError(const CLI::App& app, const std::string& text) {
    const std::string path = PathOf(app), usage = UsageOf(app);
    const std::string who = path.empty() ? "velmora-cli" : "velmora-cli " + path;
    std::fprintf(stderr, "%s: %s\n", who.c_str(), text.c_str());
    if (!usage.empty()) std::fprintf(stderr, "usage: velmora-cli %s\n", usage.c_str());
    std::fprintf(stderr, "Run '%s --help' for more information.\n", who.c_str());
    return kExitUsage;
}

CLI::Validator NumberIn(double lo, double hi, bool lowOpen) {
    const std::string range =
        lowOpen ? "above " + Shown(lo) + " and at most " + Shown(hi) : "from " + Shown(lo) + " to " + Shown(hi);
    return CLI::Validator(
        [lo, hi, lowOpen, range](std::string& text) -> std::string {
            const auto v = ParseNumber(text);
            if (v && (lowOpen ? *v > lo : *v >= lo) && *v <= hi) return {};
            return "'" + text + "' is not a number " + range;
        },
        "NUMBER " + range);
}

CLI::Validator WholeIn(double lo, double hi) {
    const std::string range = "from " + Shown(lo) + " to " + Shown(hi);
    return CLI::Validator(
        [lo, hi, range](std::string& text) -> std::string {
            const auto v = ParseNumber(text);
            if (v && *v == std::trunc(*v) && *v >= lo && *v <= hi) return {};
            return "'" + text + "' is not a whole number " + range;
        },
        "WHOLE NUMBER " + range);
}

CLI::Validator OneOf(std::vector<std::string> names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return CLI::Validator(
        [names, list](std::string& text) -> std::string {
            if (IndexOf(text, names) >= 0) return {};
            return "'" + text + "' is not " + list;
        },
        list);
}

} // namespace velmora::cli
