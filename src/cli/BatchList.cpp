// velmora-cli batch: the list of sheets, read from CSV.
#include "cli/BatchList.h"

#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/Command.h"
#include "mapsheet/SheetNumber.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

// Returns empty for an all-blank string; otherwise strips spaces, tabs, CR and LF at both ends.
std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// One CSV line: commas between fields, double quotes around a field that
// holds commas or quotes (a quote doubled inside).
std::vector<std::string> SplitCsv(const std::string& line) {
    // The vector starts with one empty field, so an empty line gives one field and n commas give
    // n+1 fields.
    std::vector<std::string> fields(1);
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one '"' and skips its partner; a single quote
            // closes the field.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"' && Trim(fields.back()).empty()) {
            fields.back().clear();
            quoted = wasQuoted = true;
        } else if (c == ',') {
            // Only unquoted fields are trimmed, so spaces inside quotes survive.
            if (!wasQuoted) fields.back() = Trim(fields.back());
            fields.emplace_back();
            wasQuoted = false;
        } else if (!wasQuoted) {
            // After a closing quote, characters up to the next comma are dropped; for example
            // `"a,b" x,c` gives "a,b" and "c".
            fields.back() += c;
        }
    }
    if (!wasQuoted) fields.back() = Trim(fields.back());
    return fields;
}

// A relative path in the list is relative to the list's folder, so a list
// travels with its scans.
std::string Resolve(const fs::path& base, const std::string& path) {
    const fs::path p(path);
    // lexically_normal folds "." and ".." without touching the disk; for example base /d/list with
    // "../scans/a.tif" gives /d/scans/a.tif.
    return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

// Empty when the row is good, else what is wrong with it.
std::string FillJob(const std::map<std::string, std::string>& row, const fs::path& base, Job& job) {
    // A missing column and an empty cell look the same to every check below.
    auto get = [&](const char* name) {
        const auto it = row.find(name);
        return it == row.end() ? std::string() : it->second;
    };
    auto number = [&](const char* name, double lo, double hi, bool whole, double& out) -> std::string {
        const std::string text = get(name);
        const auto v = ParseNumber(text);
        // A value must parse, lie within [lo, hi] and, when `whole` is set, have no fraction;
        // spacing "10.5" gives "spacing '10.5' is not a whole number from 1 to 1e+06".
        if (!v || *v < lo || *v > hi || (whole && *v != std::trunc(*v)))
            return Format("%s '%s' is not a%s number from %g to %g", name, text.c_str(), whole ? " whole" : "", lo, hi);
        out = *v;
        return {};
    };
    if (get("scan").empty()) return "no scan";
    job.scan = Resolve(base, get("scan"));
    job.sheet = get("sheet");
    // An empty sheet cell: the number the scan's file name carries.
    if (job.sheet.empty()) job.sheet = SheetNumberFromFileName(job.scan).value_or("");
    if (job.sheet.empty()) return "no sheet number, and the scan's file name holds none";
    // Without a dpi, the scan's own.
    if (!get("dpi").empty())
        if (auto e = number("dpi", 10, 2049, false, job.dpi); !e.empty()) return e;
    double v = 0;
    if (!get("scale").empty()) {
        if (auto e = number("scale", 0.0001, 1000000, false, v); !e.empty()) return e;
        job.scale = v;
    }
    if (!get("spacing").empty()) {
        if (auto e = number("spacing", 1, 1000000, true, v); !e.empty()) return e;
        job.gridSpacing = static_cast<int>(v);
    }
    if (!get("datum").empty()) {
        if (auto e = number("datum", 0, 1, true, v); !e.empty()) return e;
        job.datum = static_cast<int>(v);
    }
    // The first seven characters of ScaleConflict's text are replaced by "scale".
    if (std::string conflict = ScaleConflict(job); !conflict.empty()) return "scale" + conflict.substr(7);
    job.method = get("method");
    if (!job.method.empty() && IndexOf(job.method, kMethodNames) < 0)
        return "method '" + job.method + "' is not grid, affine or polynomial";
    job.resampling = get("resampling");
    if (!job.resampling.empty() && IndexOf(job.resampling, kResamplingNames) < 0)
        return "resampling '" + job.resampling + "' is not nearest, bilinear or bicubic";
    // By default the output sits beside the scan; /s/a.TIF becomes /s/a_rectified.tif.
    job.output = get("output").empty() ? PathWithoutExtension(job.scan) + "_rectified.tif"
                                       : Resolve(base, get("output"));
    if (!IsRectifiedOutput(job.output)) return "output must end in .tif, .tiff, .bmp, .jpg, .jpeg, .png or .pcx";
    return {};
}

// A line of plain words, no path or number among them: a header, perhaps misspelt.
bool HeaderLike(const std::vector<std::string>& fields) {
    // A known column name in the first field makes the line a header, whatever follows.
    if (IndexOf(fields[0], kColumns) >= 0) return true;
    for (const std::string& f : fields)
        for (const char c : f)
            if (!std::isalpha(static_cast<unsigned char>(c)) && c != '_' && c != ' ') return false;
    // A line of words whose first field is empty, such as ",sheet", is not a header.
    return !fields[0].empty();
}

} // namespace

std::string ColumnList() {
    std::string list;
    // Joins the names with commas, in kColumns order.
    for (const std::string& c : kColumns) list += (list.empty() ? "" : ",") + c;
    return list;
}

// The list's sheets; false with `error` when the list cannot be read at all.
int ReadList(const std::string& path, std::vector<Sheet>& sheets, std::string& error) {
    // The file is read in binary, so a CR before the LF stays in `line`; Trim and SplitCsv's
    // last-field trim remove it.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return kRunStopped;
    }
    // Relative paths in rows are resolved against the list's absolute folder, not the working
    // directory.
    const fs::path base = fs::absolute(path).parent_path();
    std::vector<std::string> columns = kColumns;
    std::string line;
    bool first = true;
    // `number` counts every physical line, blank and comment lines included, so messages point at
    // the real line of the file.
    for (int number = 1; std::getline(in, line); ++number) {
        // A UTF-8 byte-order mark is stripped while no header or data line has yet been seen.
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string trimmed = Trim(line);
        // Blank and '#' lines are skipped without ending `first`, so a header may follow them.
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::vector<std::string> fields = SplitCsv(line);
        // A first line of words (no file among them) names the columns.
        if (first && HeaderLike(fields)) {
            first = false;
            for (const std::string& f : fields) {
                if (IndexOf(f, kColumns) < 0) {
                    error = Format("%s:%d: unknown column '%s'; the columns are %s", path.c_str(), number, f.c_str(),
                                   ColumnList().c_str());
                    return kExitUsage;
                }
                // A column named twice is refused, because the later cell would overwrite the
                // earlier one in `row`.
                if (std::count(fields.begin(), fields.end(), f) > 1) {
                    error = Format("%s:%d: column '%s' named twice; the columns are %s", path.c_str(), number,
                                   f.c_str(), ColumnList().c_str());
                    return kExitUsage;
                }
            }
            // Whatever the header names, it must include scan and sheet.
            for (const char* needed : {"scan", "sheet"})
                if (IndexOf(needed, fields) < 0) {
                    error = Format("%s:%d: no column '%s'; the columns are %s", path.c_str(), number, needed,
                                   ColumnList().c_str());
                    return kExitUsage;
                }
            // Later cells are mapped by the header's order instead of kColumns' order.
            columns = fields;
            continue;
        }
        first = false;
        Sheet s;
        s.line = number;
        // The shown name falls back to the second field, then to "-", so a broken row still has a
        // label in the table.
        s.name = fields.size() > 1 && !fields[1].empty() ? fields[1] : "-";
        std::map<std::string, std::string> row;
        // A row with fewer fields than columns simply lacks the remaining keys.
        for (size_t i = 0; i < fields.size() && i < columns.size(); ++i) row[columns[i]] = fields[i];
        if (row.count("sheet") && !row["sheet"].empty()) s.name = row["sheet"];
        // With no sheet cell, the name comes from the scan's file name when it holds a number.
        if (s.name == "-" && row.count("scan"))
            s.name = SheetNumberFromFileName(row["scan"]).value_or("-");
        // Too many fields are an error; the row is never filled in part.
        if (fields.size() > columns.size())
            s.error = Format("%zu fields, at most %zu expected", fields.size(), columns.size());
        else
            s.error = FillJob(row, base, s.job);
        // Rows with an error are kept so they show in the table and summary as failed.
        sheets.push_back(std::move(s));
    }
    // An empty list is not an error here; it yields no sheets.
    return 0;
}

} // namespace velmora::cli
