#pragma once
// velmora-cli subcommands register themselves here from their own files.
#include <string>
#include <vector>

namespace velmora::cli {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* usage, CommandFunction run);
};

} // namespace velmora::cli
