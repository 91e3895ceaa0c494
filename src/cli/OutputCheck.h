#pragma once
// Everything a run will write, checked before any work: a missing folder, a
// read-only one, a directory in the output's place, the input itself as the
// output, or a full disk would otherwise show only after minutes of work.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::cli {

struct OutputPlan {
    std::vector<std::string> reads;   // files the run reads: never written
    std::vector<std::string> writes;  // files the run writes, the main output first
    std::uintmax_t bytes = 0;         // about how much the run writes
    bool createFolders = false;       // make missing folders (batch)
};

struct OutputProblem {
    int code = 0;      // 0 none, 1 usage (the command line names it), 2 the system refuses
    std::string text;  // "cannot write OUT: Permission denied", ...
};

OutputProblem CheckOutputs(const OutputPlan& plan);

// The check said as the command's error: a usage error (1) or "velmora-cli
// COMMAND: TEXT" (2); 0 when every output can be written.
int CheckBeforeWork(const CLI::App& command, const OutputPlan& plan);

// "cannot write OUT: REASON" after a failed write of `output`.
std::string WriteFailure(const std::string& output);

// The files a rectified image brings beside it: world files, .prj, .aux.xml.
std::vector<std::string> RectifiedFilesOf(const std::string& output);

// Why `output` could not be written, as the system says it (strerror), after
// a failed write; empty when the system names no reason.
std::string SystemReason(const std::string& output);

// About how many bytes a rectified image of `scan` takes: its pixels uncompressed
// where the file is small for its kind, else the file's own size.
std::uintmax_t EstimateOutputBytes(const std::string& scan);

} // namespace velmora::cli
