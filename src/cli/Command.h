#pragma once
// velmora-cli subcommands register themselves here from their own files.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::cli {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* usage, CommandFunction run);
};

// The document reads a file's extension the desktop way, where a path always
// starts with a drive ("D:\\"); a short relative name such as "a.tif" would
// lose its extension, so files are handed over with their full path.
inline std::string DocumentPath(const std::string& path) {
    std::error_code ec;
    const auto full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

} // namespace velmora::cli
