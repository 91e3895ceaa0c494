#pragma once
// Running the peers the tests cross-check against (GDAL, libtiff's tools).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace velmora::testsupport {

// Standard output of a shell command; its stderr is dropped.
inline std::string Shell(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    std::string out;
    if (!pipe) return out;
    std::array<char, 4096> buf;
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

// Whether a tool answers `TOOL --version`.
inline bool HaveTool(const std::string& tool) {
    return std::system((tool + " --version >/dev/null 2>&1").c_str()) == 0;
}

} // namespace velmora::testsupport
