#include "base/FileUtil.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <unistd.h>

namespace velmora {

namespace {
// The last '.' of the file name, on either kind of separator; a dot in a
// folder name is no extension, nor the leading dot of a name (".profile",
// "..").
size_t ExtensionDot(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot <= name) return std::string::npos;
    if (path.compare(name, std::string::npos, "..") == 0) return std::string::npos;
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

namespace {
// Temporary files are named <target>.tmp<pid>_<n>. One whose process is gone
// (killed in the middle of a write) is removed by the next write of its target.
void RemoveStaleTemporaries(const std::string& target) {
    namespace fs = std::filesystem;
    const fs::path path(target);
    const std::string prefix = path.filename().string() + ".tmp";
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const auto underscore = rest.find('_');
        if (underscore == 0 || underscore == std::string::npos || underscore + 1 == rest.size() ||
            rest.find_first_not_of("0123456789_") != std::string::npos || rest.find('_', underscore + 1) != std::string::npos)
            continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // its writer may still run
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}
} // namespace

namespace {
// The temporaries being written, for RemoveLiveTemporaries. A signal handler
// may read it at any moment, so it is a fixed table of plain buffers guarded
// by lock-free flags: a path is copied in before its slot shows it live.
enum SlotState : int { kFree, kFilling, kLive };
struct LiveTemporary {
    std::atomic<int> state{kFree};
    char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);
LiveTemporary g_live[128];

// The slot now holding `path`, -1 when none is free or the path is too long
// (the write goes on; only a stop would leave its temporary behind).
int RegisterTemporary(const std::string& path) {
    if (path.size() >= sizeof g_live[0].path) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_live)); ++i) {
        int expected = kFree;
        if (!g_live[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::memcpy(g_live[i].path, path.c_str(), path.size() + 1);
        g_live[i].state.store(kLive, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnregisterTemporary(int slot) {
    if (slot >= 0) g_live[slot].state.store(kFree, std::memory_order_release);
}

// Registers a temporary for the lifetime of one write.
class LiveTemporaryScope {
public:
    explicit LiveTemporaryScope(const std::string& path) : slot_(RegisterTemporary(path)) {}
    ~LiveTemporaryScope() { UnregisterTemporary(slot_); }
    LiveTemporaryScope(const LiveTemporaryScope&) = delete;
    LiveTemporaryScope& operator=(const LiveTemporaryScope&) = delete;

private:
    int slot_;
};
} // namespace

void RemoveLiveTemporaries() noexcept {
    for (LiveTemporary& live : g_live)
        if (live.state.load(std::memory_order_acquire) == kLive) ::unlink(live.path);
}

bool WriteFileAtomically(const std::string& target, const std::function<bool(const std::string&)>& write) {
    static std::atomic<unsigned> counter{0};
    // Renaming would replace a file the user made read-only; refuse as a plain write would.
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) return false;
    RemoveStaleTemporaries(target);
    const std::string temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const LiveTemporaryScope live(temp);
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
