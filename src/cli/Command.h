#pragma once
// velmora-cli subcommands register themselves here from their own files.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::cli {

using CommandFunction = int (*)(const std::vector<std::string>& args);

struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* usage, CommandFunction run);
};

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

// The document reads a file's extension the desktop way, where a path always
// starts with a drive ("D:\\"); a short relative name such as "a.tif" would
// lose its extension, so files are handed over with their full path.
inline std::string DocumentPath(const std::string& path) {
    std::error_code ec;
    const auto full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
}

} // namespace velmora::cli
