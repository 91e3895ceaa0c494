/*
 * Checks everything a run plans to write before the work starts. CheckOutputs first refuses
 * outputs that coincide with an input or with each other (code 1). It then tests each output for a
 * directory in its place, for a folder that can be written, checked by creating a real probe file,
 * and for write permission on an existing file (code 2). Last, it compares the estimated bytes
 * with the free space in the main output's folder. CheckBeforeWork turns the result into the
 * command's error. After a failed write, WriteFailure and SystemReason re-probe the same
 * conditions to name a system reason.
 */
#include "cli/OutputCheck.h"

#include "workflow/RectifiedFiles.h"
#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/Command.h"
#include "imagekit/GeoSidecar.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

// Normalising makes "a/./b" and "a/b" compare equal. When absolute() fails, the path as given is
// normalised instead. Symbolic links are not resolved here.
fs::path Full(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    return (ec ? fs::path(path) : full).lexically_normal();
}

// fs::equivalent needs both files to exist, and then it catches links to the same file. When
// either file is missing, the normalised absolute paths are compared instead.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return Full(a) == Full(b);
}

// Whether a file can be made in `folder`: the only sure test (a read-only
// mount, /sys or a permission denied to this user all show here).
std::string ProbeFolder(const fs::path& folder) {
    // The process id in the name keeps concurrent runs from probing with the same file. O_EXCL
    // means an existing file is never opened or truncated.
    const std::string probe = (folder / (".velmora-check" + std::to_string(::getpid()))).string();
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    // An existing file with the probe's name is counted as no problem. Any other failure returns
    // its strerror text as the reason.
    if (fd < 0) return errno == EEXIST ? std::string() : std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Decimal megabytes, rounded to whole ones: 2,400,000 bytes gives "2 MB".
std::string Megabytes(std::uintmax_t bytes) { return Format("%.0f MB", static_cast<double>(bytes) / 1e6); }

// The folder `output` goes into, made when asked; empty when it can be written.
std::string FolderProblem(const std::string& output, bool create, std::map<fs::path, std::string>& seen) {
    // The map caches one verdict per folder, so outputs sharing a folder are created and probed
    // only once. An empty cached string means the folder is usable.
    const fs::path folder = Full(output).parent_path();
    if (const auto it = seen.find(folder); it != seen.end()) return it->second;
    // The reference points into the map entry, so each "return problem = ..." both stores and
    // returns the verdict.
    std::string& problem = seen[folder];
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        if (!create) return problem = "the folder " + folder.string() + " does not exist";
        // A false result with no error code means nothing had to be made, and it is not treated as
        // a failure.
        if (!fs::create_directories(folder, ec) && ec)
            return problem = "cannot make the folder " + folder.string() + ": " + ec.message();
    }
    if (!fs::is_directory(folder, ec)) return problem = folder.string() + " is not a folder";
    if (const std::string why = ProbeFolder(folder); !why.empty())
        return problem = "cannot write in " + folder.string() + ": " + why;
    return problem;
}

} // namespace

OutputProblem CheckOutputs(const OutputPlan& plan) {
    // The overlap checks run before any filesystem test, so a usage error (code 1) is reported
    // ahead of system refusals.
    for (size_t i = 0; i < plan.writes.size(); ++i) {
        const std::string& out = plan.writes[i];
        for (const std::string& in : plan.reads)
            if (SameFile(out, in))
                return {1, "the output " + out + " is also an input of this run (" + in +
                               "); it would be overwritten: choose another output"};
        // Each output is compared only with the earlier ones, so every pair is checked once and
        // the later name of a duplicate is the one reported.
        for (size_t k = 0; k < i; ++k)
            if (SameFile(out, plan.writes[k])) return {1, out + " is named as two outputs of this run"};
    }
    std::map<fs::path, std::string> folders;
    for (const std::string& out : plan.writes) {
        std::error_code ec;
        if (fs::is_directory(out, ec)) return {2, "cannot write " + out + ": it is a directory"};
        if (std::string why = FolderProblem(out, plan.createFolders, folders); !why.empty())
            return {2, "cannot write " + out + ": " + why};
        if (fs::exists(out, ec) && ::access(out.c_str(), W_OK) != 0)
            return {2, "cannot write " + out + ": " + std::strerror(errno)};
    }
    // Only the main output's folder is measured, against the whole plan's bytes. A zero estimate
    // or a failed statvfs skips this check.
    if (!plan.writes.empty() && plan.bytes > 0) {
        const fs::path folder = Full(plan.writes.front()).parent_path();
        struct statvfs fsInfo {};
        if (::statvfs(folder.c_str(), &fsInfo) == 0) {
            // f_bavail counts the blocks available to unprivileged users. For example, 1,000
            // blocks of 4,096 bytes give 4,096,000 bytes, shown as "4 MB".
            const std::uintmax_t available = static_cast<std::uintmax_t>(fsInfo.f_bavail) * fsInfo.f_frsize;
            if (available < plan.bytes)
                return {2, "cannot write " + plan.writes.front() + ": about " + Megabytes(plan.bytes) +
                               " needed, " + Megabytes(available) + " free in " + folder.string()};
        }
    }
    return {};
}

std::vector<std::string> RectifiedFilesOf(const std::string& output) {
    // The .tfw and .prj names are always listed. A six-line world file is added only when its
    // extension lookup returns one. The .aux.xml file is added for every extension except .tif,
    // .tiff and .pcx.
    const std::string base = PathWithoutExtension(output), ext = PathExtension(output);
    std::vector<std::string> files{output, base + ".tfw", base + ".prj"};
    if (const std::string six = SixLineWorldFileExtension(ext); !six.empty()) files.push_back(base + six);
    if (ext != ".tif" && ext != ".tiff" && ext != ".pcx") files.push_back(GdalAuxXmlPath(output));
    return files;
}

// Code 1 is handed to UsageError, and its value is returned. Code 2 is printed as "velmora-cli
// COMMAND: TEXT" and returned as 2.
int CheckBeforeWork(const CLI::App& command, const OutputPlan& plan) {
    const OutputProblem p = CheckOutputs(plan);
    if (p.code == 1) return UsageError(command, p.text);
    if (p.code != 0) std::fprintf(stderr, "velmora-cli %s: %s\n", command.get_name().c_str(), p.text.c_str());
    return p.code;
}

std::string WriteFailure(const std::string& output) {
    const std::string why = SystemReason(output);
    return "cannot write " + output + (why.empty() ? "" : ": " + why);
}

// The checks run in order and the first that fails names the reason: a missing folder (ENOENT), a
// failed probe, no free blocks (ENOSPC), then a denied write on an existing file.
std::string SystemReason(const std::string& output) {
    std::error_code ec;
    const fs::path folder = Full(output).parent_path();
    if (!fs::is_directory(folder, ec)) return std::strerror(ENOENT);
    if (std::string why = ProbeFolder(folder); !why.empty()) return why;
    struct statvfs fsInfo {};
    if (::statvfs(folder.c_str(), &fsInfo) == 0 && fsInfo.f_bavail == 0) return std::strerror(ENOSPC);
    if (fs::exists(output, ec) && ::access(output.c_str(), W_OK) != 0) return std::strerror(errno);
    return {};
}

// When the size cannot be read, 0 is returned, which makes CheckOutputs skip its space check. As
// an example, a 5,000,000-byte JPEG scan is estimated at 40,000,000 bytes.
std::uintmax_t EstimateOutputBytes(const std::string& scan) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(scan, ec);
    if (ec) return 0;
    // A compressed scan grows when rectified uncompressed; a factor of a
    // typical JPEG or PNG scan's compression keeps the guess on the safe side
    // without refusing runs that would fit.
    const std::string ext = PathExtension(scan);
    if (ext == ".jpg" || ext == ".jpeg") return size * 8;
    if (ext == ".png" || ext == ".gif") return size * 3;
    return size;
}

} // namespace velmora::cli
