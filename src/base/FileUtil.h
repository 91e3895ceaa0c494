#pragma once
// Writing files so that a failed write never leaves a half file where a
// good one was: write beside the target, then rename into place.
#include <functional>
#include <string>

namespace velmora {

// The file name's extension: from its last '.' to the end, lower-cased, dot
// included; empty when the name has no '.' but a leading one. Relative and
// absolute paths alike, with '/' or '\\' between the folders.
std::string PathExtension(const std::string& path);
// The path before that extension (the whole path when it has none).
std::string PathWithoutExtension(const std::string& path);

// Calls `write` with a temporary path beside `target` (`<target>.tmp<pid>_<n>`);
// when it returns true the temporary file is renamed to `target`, otherwise
// removed. False on any failure, and without writing when `target` is a file
// that may not be written. Temporaries left by a killed process are removed.
bool WriteFileAtomically(const std::string& target, const std::function<bool(const std::string& tempPath)>& write);
// Writes `bytes` to `target` atomically.
bool WriteBytesAtomically(const std::string& target, const std::string& bytes);

// Removes the temporary files of the atomic writes under way in this process.
// Async-signal-safe: a handler of SIGINT or SIGTERM calls it before the
// process ends, so a stopped run leaves no half-written file behind. Completed
// outputs are untouched (they no longer carry a temporary name).
void RemoveLiveTemporaries() noexcept;

} // namespace velmora
