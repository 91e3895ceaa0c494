#pragma once
// velmora-cli batch's list: one sheet a line, CSV, an optional first line
// naming the columns.
#include "cli/SheetJob.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

inline const std::vector<std::string> kColumns = {"scan",  "sheet",  "dpi",        "scale", "spacing",
                                                  "datum", "method", "resampling", "output"};

struct Sheet {
    int line = 0;             // in the list, from 1
    std::string name;         // the sheet number as listed
    Job job;
    std::string error;        // a row that cannot run
    std::string fingerprint;  // what the outputs were made from
    // Outcome.
    enum class State { Waiting, Running, Finished } state = State::Waiting;
    std::string status = "failed", note;
    std::optional<double> rmsMm;
    double seconds = 0;
    bool kept = false;
};

// "scan,sheet,dpi,...": the columns a header may name.
std::string ColumnList();

// The list's sheets; 0, or kExitUsage for a header that names unknown columns,
// kRunStopped when the list cannot be read, with `error`.
int ReadList(const std::string& path, std::vector<Sheet>& sheets, std::string& error);

} // namespace velmora::cli
