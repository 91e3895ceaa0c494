#include "base/FileUtil.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace velmora {

namespace {
// The last '.' of the file name; a dot in a folder name is no extension.
size_t ExtensionDot(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < 3) return std::string::npos;
    const auto slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > dot) return std::string::npos;
    return dot;
}
} // namespace

std::string PathExtension(const std::string& path) {
    const auto dot = ExtensionDot(path);
    if (dot == std::string::npos) return {};
    std::string ext = path.substr(dot);
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string PathWithoutExtension(const std::string& path) {
    const auto dot = ExtensionDot(path);
    if (dot == std::string::npos) return path;
    return path.substr(0, dot);
}

bool WriteFileAtomically(const std::string& target, const std::function<bool(const std::string&)>& write) {
    static std::atomic<unsigned> counter{0};
    const std::string temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    bool ok = write(temp);
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

bool WriteBytesAtomically(const std::string& target, const std::string& bytes) {
    return WriteFileAtomically(target, [&](const std::string& temp) {
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok = (std::fclose(f) == 0) && ok;
        return ok;
    });
}

} // namespace velmora
