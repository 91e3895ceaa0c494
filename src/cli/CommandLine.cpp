// The command line's shared parts: synopses, usage errors and value checks.
#include "base/Format.h"
#include "cli/Command.h"

#include <cstdio>
#include <map>
#include <sstream>

namespace velmora::cli {
namespace {

// A function-local static, built on first use, so SetUsage works even when called from registrars
// during static initialisation. It is keyed by the App's address, so an App must stay at one
// address once its usage is set.
std::map<const CLI::App*, std::string>& Usages() {
    static std::map<const CLI::App*, std::string> usages;
    return usages;
}

// "gk forward" for the subcommand forward of gk; empty for the tool itself.
std::string PathOf(const CLI::App& app) {
    std::string path;
    // Walks up through the parents but leaves out the root, which has no parent. For example,
    // forward under gk under the tool gives "forward", then "gk forward".
    for (const CLI::App* a = &app; a && a->get_parent(); a = a->get_parent())
        path = a->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// %g gives short forms, so 1e6 shows as "1e+06" and 0.0001 as "0.0001".
std::string Shown(double v) { return Format("%g", v); }

// One line of text for roff: backslashes and minus signs kept as typed.
std::string RoffText(const std::string& line) {
    std::string out;
    for (char c : line) {
        // In roff, \e prints a backslash and \- prints a real minus sign rather than a hyphen.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

// `text` as roff lines (for a no-fill block): no line taken for a request.
std::string RoffLines(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A zero-width \& before a leading '.' or '\'' keeps roff from reading the line as a
        // request.
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) out += "\\&";
        out += RoffText(line) + "\n";
    }
    return out;
}

std::string RoffHeader(const std::string& name, const std::string& summary, const std::string& version) {
    std::string upper;
    // Only ASCII letters are raised, so "velmora-cli-warp" becomes "VELMORA-CLI-WARP"; the header
    // names section 1 and leaves the date field empty.
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return ".TH " + upper + " 1 \"\" \"velmora-cli " + version + "\" \"Velmora\"\n.SH NAME\n" + RoffText(name) + " \\- " +
           RoffLines(summary);
}

// The usage line is the synopsis; the rest of the help is the description.
std::string HelpWithoutUsage(const std::string& help) {
    const auto end = help.find('\n');
    // Help that does not start with "usage: ", or has no line end, is returned whole; otherwise
    // the blank lines after the usage line are skipped too.
    if (help.rfind("usage: ", 0) != 0 || end == std::string::npos) return help;
    return help.substr(help.find_first_not_of('\n', end));
}

std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        // Positionals such as SCAN have no name to complete, so they are skipped.
        if (!option->nonpositional()) continue;
        for (const std::string& l : option->get_lnames()) names.push_back("--" + l);
        for (const std::string& s : option->get_snames()) names.push_back("-" + s);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// `text` inside single quotes for a shell, on one line.
std::string ShellQuoted(std::string text) {
    std::string out = "'";
    for (char c : text) {
        // A quote inside is written as close, escaped quote, reopen ('\''); a newline becomes a
        // space so that the word stays on one line.
        if (c == '\'') out += "'\\''";
        else out += c == '\n' ? ' ' : c;
    }
    return out + "'";
}

std::string OneLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

// A later call for the same app replaces the earlier synopsis.
void SetUsage(const CLI::App& app, std::string usage) { Usages()[&app] = std::move(usage); }

std::string UsageOf(const CLI::App& app) {
    const auto it = Usages().find(&app);
    return it == Usages().end() ? std::string() : it->second;
}

// Prints, for example, "velmora-cli warp: TEXT", then the synopsis line only when one is set, then
// the --help hint.
int UsageError(const CLI::App& app, const std::string& text) {
    const std::string path = PathOf(app), usage = UsageOf(app);
    const std::string who = path.empty() ? "velmora-cli" : "velmora-cli " + path;
    std::fprintf(stderr, "%s: %s\n", who.c_str(), text.c_str());
    if (!usage.empty()) std::fprintf(stderr, "usage: velmora-cli %s\n", usage.c_str());
    std::fprintf(stderr, "Run '%s --help' for more information.\n", who.c_str());
    return kExitUsage;
}

std::vector<const CLI::App*> CommandsOf(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

std::string ManPage(const CLI::App& command, const std::string& version) {
    const std::string path = PathOf(command);
    // "gk forward" becomes "velmora-cli-gk-forward", with every space turned into a dash.
    std::string name = "velmora-cli-" + path;
    for (char& c : name)
        if (c == ' ') c = '-';
    const std::string who = "velmora-cli " + path;
    // A top-level command's parent is the tool, whose path is empty, so its help is prefixed with
    // just "velmora-cli".
    const std::string parent = PathOf(*command.get_parent());
    // The same text as `velmora-cli COMMAND --help`.
    const std::string help = command.help(parent.empty() ? "velmora-cli" : "velmora-cli " + parent);
    std::string page = RoffHeader(name, command.get_description(), version);
    page += ".SH SYNOPSIS\n.nf\n" + RoffLines("velmora-cli " + UsageOf(command)) + ".fi\n";
    // The usage line is left out here because the SYNOPSIS section already shows it.
    page += ".SH DESCRIPTION\n.nf\n" + RoffLines(HelpWithoutUsage(help)) + ".fi\n";
    // Each subcommand gets a section of its own holding its full help.
    for (const CLI::App* sub : CommandsOf(command)) {
        page += ".SH \"" + RoffText(who + " " + sub->get_name()) + "\"\n";
        page += ".nf\n" + RoffLines(sub->help(who)) + ".fi\n";
    }
    page += ".SH SEE ALSO\nvelmora\\-cli(1)\n";
    return page;
}

std::string ToolManPage(const CLI::App& tool, const std::string& overview, const std::string& version) {
    std::string page = RoffHeader("velmora-cli", "rectify scanned topographic map sheets without a window", version);
    page += ".SH SYNOPSIS\n.nf\nvelmora\\-cli COMMAND [ARGS...]\nvelmora\\-cli COMMAND \\-\\-help\nvelmora\\-cli \\-\\-version\n"
            "velmora\\-cli \\-\\-completion bash|zsh\n.fi\n";
    page += ".SH DESCRIPTION\n" + RoffLines(tool.get_description() + ".") + ".PP\n.nf\n" + RoffLines(overview) + ".fi\n";
    page += ".SH SEE ALSO\n";
    const auto commands = CommandsOf(tool);
    // A comma follows every entry but the last.
    for (size_t i = 0; i < commands.size(); ++i)
        page += RoffText("velmora-cli-" + commands[i]->get_name()) + "(1)" + (i + 1 < commands.size() ? ",\n" : "\n");
    return page;
}

std::string BashCompletion(const CLI::App& tool) {
    std::string subcommandCases, wordCases;
    // Before any command word, the three tool flags and every command name are offered.
    std::vector<std::string> commandNames{"--help", "--version", "--completion"};
    for (const CLI::App* command : CommandsOf(tool)) {
        const std::string name = command->get_name();
        commandNames.push_back(name);
        std::vector<std::string> words = OptionNames(*command);
        const auto subs = CommandsOf(*command);
        // For a command with subcommands, a case branch adds the next word to $at only when it is
        // one of the names, padded with spaces so that only whole words match. For example, "gk
        // forward" then selects that subcommand's options, and the subcommand names are also
        // offered as words of the command.
        if (!subs.empty()) {
            std::vector<std::string> subNames;
            for (const CLI::App* sub : subs) {
                subNames.push_back(sub->get_name());
                wordCases += "        " + ShellQuoted(name + " " + sub->get_name()) + ") words=" +
                             ShellQuoted(Joined(OptionNames(*sub))) + " ;;\n";
            }
            subcommandCases += "            " + ShellQuoted(name) + ") [[ \" " + Joined(subNames) +
                               " \" == *\" $word \"* ]] && at=\"$at $word\" ;;\n";
            words.insert(words.end(), subNames.begin(), subNames.end());
        }
        wordCases += "        " + ShellQuoted(name) + ") words=" + ShellQuoted(Joined(words)) + " ;;\n";
    }
    // The script skips dashed words, takes the first other word as the command and maybe the next
    // as a subcommand, then picks the word list by $at; an unknown $at offers nothing, and -o
    // default falls back to file names.
    return "# bash completion for velmora-cli, made from its own commands\n"
           "_velmora_cli() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} at= word words i\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        [[ $word == -* ]] && continue\n"
           "        case \"$at\" in\n"
           "            '') at=$word ;;\n" +
           subcommandCases +
           "        esac\n"
           "    done\n"
           "    case \"$at\" in\n"
           "        '') words=" + ShellQuoted(Joined(commandNames)) + " ;;\n" +
           wordCases +
           "        *) words= ;;\n"
           "    esac\n"
           "    # Past the command, a word without a dash is a file: left to the default completion.\n"
           "    if [[ -n $at && $cur != -* ]]; then\n"
           "        local w sub=\n"
           "        for w in $words; do [[ $w != -* ]] && sub=\"$sub $w\"; done\n"
           "        words=$sub\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "}\n"
           "complete -o default -F _velmora_cli velmora-cli\n";
}

std::string ZshCompletion(const CLI::App& tool) {
    // Entries for _describe: "name:description", colons in the name escaped.
    auto entries = [](const std::vector<std::pair<std::string, std::string>>& items) {
        std::string out;
        for (const auto& [name, description] : items) {
            std::string escaped;
            for (char c : name) escaped += c == ':' ? std::string("\\:") : std::string(1, c);
            out += " " + ShellQuoted(escaped + ":" + OneLine(description));
        }
        return out;
    };
    auto options = [](const CLI::App& app) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const CLI::Option* option : app.get_options()) {
            // Positionals are skipped, as in OptionNames.
            if (!option->nonpositional()) continue;
            for (const std::string& l : option->get_lnames()) items.emplace_back("--" + l, option->get_description());
            for (const std::string& s : option->get_snames()) items.emplace_back("-" + s, option->get_description());
        }
        return items;
    };
    std::vector<std::pair<std::string, std::string>> commands;
    std::string subcommandCases, wordCases;
    for (const CLI::App* command : CommandsOf(tool)) {
        const std::string name = command->get_name();
        commands.emplace_back(name, command->get_description());
        std::vector<std::pair<std::string, std::string>> subs;
        for (const CLI::App* sub : CommandsOf(*command)) {
            subs.emplace_back(sub->get_name(), sub->get_description());
            wordCases += "        " + ShellQuoted(name + " " + sub->get_name()) + ") opts=(" +
                         entries(options(*sub)) + ") ;;\n";
        }
        if (!subs.empty()) {
            std::string names;
            for (const auto& s : subs) names += " " + s.first;
            subcommandCases += "            " + ShellQuoted(name) + ") [[ \"" + names +
                               " \" == *\" $word \"* ]] && at=\"$at $word\" ;;\n";
        }
        wordCases += "        " + ShellQuoted(name) + ") opts=(" + entries(options(*command)) + ") subs=(" +
                     entries(subs) + ") ;;\n";
    }
    // In zsh, words[1] is the tool itself, so the scan starts at 2. A dashed prefix offers
    // options, otherwise subcommands when there are any, otherwise files.
    return "#compdef velmora-cli\n"
           "# zsh completion for velmora-cli, made from its own commands\n"
           "local at= word i\n"
           "local -a opts subs\n"
           "for ((i = 2; i < CURRENT; i++)); do\n"
           "    word=${words[i]}\n"
           "    [[ $word == -* ]] && continue\n"
           "    case \"$at\" in\n"
           "        '') at=$word ;;\n" +
           subcommandCases +
           "    esac\n"
           "done\n"
           "case \"$at\" in\n"
           "    '') opts=('--help:show the commands' '--version:show the version and commit' "
           "'--completion:print a shell completion script') subs=(" + entries(commands) + ") ;;\n" +
           wordCases +
           "esac\n"
           "if [[ $PREFIX == -* ]]; then\n"
           "    _describe -t options option opts\n"
           "elif (( ${#subs} )); then\n"
           "    _describe -t commands command subs\n"
           "else\n"
           "    _files\n"
           "fi\n";
}

CLI::Validator NumberIn(double lo, double hi, bool lowOpen) {
    // For example, NumberIn(0, 1e6, true) reads "above 0 and at most 1e+06".
    const std::string range =
        lowOpen ? "above " + Shown(lo) + " and at most " + Shown(hi) : "from " + Shown(lo) + " to " + Shown(hi);
    return CLI::Validator(
        [lo, hi, lowOpen, range](std::string& text) -> std::string {
            const auto v = ParseNumber(text);
            // ParseNumber rejects an empty text, trailing characters and infinities; an empty
            // string returned means CLI11 accepts the value.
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
            // Comparing with trunc lets "2.0" and "1e0" pass as whole, while "2.5" fails.
            if (v && *v == std::trunc(*v) && *v >= lo && *v <= hi) return {};
            return "'" + text + "' is not a whole number " + range;
        },
        "WHOLE NUMBER " + range);
}

CLI::Validator OneOf(std::vector<std::string> names) {
    std::string list;
    // {"grid", "affine", "polynomial"} gives "grid, affine or polynomial"; two names give "a or
    // b", and one name gives just that name.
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
