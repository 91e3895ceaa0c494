// velmora-cli batch: many sheets from one list, on several threads. Every
// sheet has its own application and document; nothing in the core is shared
// between them but the codecs' once-only set-up.
#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/SheetJob.h"
#include "mapsheet/SheetNumber.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "batch LIST.csv [-j N] [--share K/N] [--doubtful-above MM] [--quiet]   "
    "(columns: scan,sheet[,dpi,scale,spacing,datum,method,resampling,output])";

const std::vector<std::string> kColumns = {"scan",   "sheet",      "dpi",       "scale", "spacing",
                                           "datum", "method",     "resampling", "output"};

struct Options {
    std::string list, share;
    int threads = 1;
    double doubtfulMm = 0.3;
    bool quiet = false;
};

struct Sheet {
    int line = 0;             // in the list, from 1
    std::string name;         // the sheet number as listed
    Job job;
    std::string error;        // a row that cannot run
    std::string fingerprint;  // what the outputs were made from
    // Outcome.
    std::string status = "failed", note;
    std::optional<double> rmsMm;
    double seconds = 0;
    bool kept = false;
};

std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// One CSV line: commas between fields, double quotes around a field that
// holds commas or quotes (a quote doubled inside).
std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false, wasQuoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"' && Trim(fields.back()).empty()) {
            fields.back().clear();
            quoted = wasQuoted = true;
        } else if (c == ',') {
            if (!wasQuoted) fields.back() = Trim(fields.back());
            fields.emplace_back();
            wasQuoted = false;
        } else if (!wasQuoted) {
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
    return (p.is_absolute() ? p : base / p).lexically_normal().string();
}

// Empty when the row is good, else what is wrong with it.
std::string FillJob(const std::map<std::string, std::string>& row, const fs::path& base, Job& job) {
    auto get = [&](const char* name) {
        const auto it = row.find(name);
        return it == row.end() ? std::string() : it->second;
    };
    auto number = [&](const char* name, double lo, double hi, bool whole, double& out) -> std::string {
        const std::string text = get(name);
        const auto v = ParseNumber(text);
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
    job.method = get("method");
    if (!job.method.empty() && IndexOf(job.method, kMethodNames) < 0)
        return "method '" + job.method + "' is not grid, affine or polynomial";
    job.resampling = get("resampling");
    if (!job.resampling.empty() && IndexOf(job.resampling, kResamplingNames) < 0)
        return "resampling '" + job.resampling + "' is not nearest, bilinear or bicubic";
    job.output = get("output").empty() ? PathWithoutExtension(job.scan) + "_rectified.tif"
                                       : Resolve(base, get("output"));
    if (!IsRectifiedOutput(job.output)) return "output must end in .tif, .tiff, .bmp, .jpg, .jpeg, .png or .pcx";
    return {};
}

// The list's sheets; false with `error` when the list cannot be read at all.
bool ReadList(const std::string& path, std::vector<Sheet>& sheets, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const fs::path base = fs::absolute(path).parent_path();
    std::vector<std::string> columns = kColumns;
    std::string line;
    bool first = true;
    for (int number = 1; std::getline(in, line); ++number) {
        if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::vector<std::string> fields = SplitCsv(line);
        // A first line that starts with a column name names the columns.
        if (first && IndexOf(fields[0], kColumns) >= 0) {
            first = false;
            for (const std::string& f : fields) {
                if (IndexOf(f, kColumns) < 0) {
                    error = Format("%s:%d: unknown column '%s'", path.c_str(), number, f.c_str());
                    return false;
                }
                if (std::count(fields.begin(), fields.end(), f) > 1) {
                    error = Format("%s:%d: column '%s' named twice", path.c_str(), number, f.c_str());
                    return false;
                }
            }
            for (const char* needed : {"scan", "sheet"})
                if (IndexOf(needed, fields) < 0) {
                    error = Format("%s:%d: no column '%s'", path.c_str(), number, needed);
                    return false;
                }
            columns = fields;
            continue;
        }
        first = false;
        Sheet s;
        s.line = number;
        s.name = fields.size() > 1 && !fields[1].empty() ? fields[1] : "-";
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < fields.size() && i < columns.size(); ++i) row[columns[i]] = fields[i];
        if (row.count("sheet") && !row["sheet"].empty()) s.name = row["sheet"];
        if (s.name == "-" && row.count("scan"))
            s.name = SheetNumberFromFileName(row["scan"]).value_or("-");
        if (fields.size() > columns.size())
            s.error = Format("%zu fields, at most %zu expected", fields.size(), columns.size());
        else
            s.error = FillJob(row, base, s.job);
        sheets.push_back(std::move(s));
    }
    return true;
}

std::string WorldFileOf(const std::string& output) { return PathWithoutExtension(output) + ".tfw"; }
std::string MarkerOf(const std::string& output) { return output + ".done"; }

// What the outputs depend on: the row and the scan's size and time.
std::string Fingerprint(const Job& job) {
    std::error_code ec;
    const auto size = fs::file_size(job.scan, ec);
    const auto time = fs::last_write_time(job.scan, ec).time_since_epoch().count();
    nlohmann::json j = {{"scan", job.scan},
                        {"scanBytes", ec ? 0 : size},
                        {"scanTime", ec ? 0 : static_cast<long long>(time)},
                        {"sheet", job.sheet},
                        {"dpi", job.dpi},
                        {"scale", job.scale ? *job.scale : -1.0},
                        {"spacing", job.gridSpacing ? *job.gridSpacing : -1},
                        {"datum", job.datum ? *job.datum : -1},
                        {"method", job.method},
                        {"resampling", job.resampling},
                        {"output", job.output}};
    return j.dump();
}

// A sheet is complete when its marker, written last, was made from the same
// row and scan, and the image and world file it vouches for are there.
bool Complete(Sheet& s) {
    std::ifstream in(MarkerOf(s.job.output), std::ios::binary);
    if (!in) return false;
    const nlohmann::json m = nlohmann::json::parse(in, nullptr, false);
    if (!m.is_object() || m.value("made from", std::string()) != s.fingerprint) return false;
    std::error_code ec;
    if (!fs::is_regular_file(s.job.output, ec) || !fs::is_regular_file(WorldFileOf(s.job.output), ec)) return false;
    const std::string status = m.value("status", std::string());
    if (status != "done" && status != "doubtful") return false;
    s.status = status;
    s.note = m.value("note", std::string());
    if (m.contains("rmsMm") && m["rmsMm"].is_number()) s.rmsMm = m["rmsMm"].get<double>();
    s.kept = true;
    return true;
}

void RunOne(Sheet& s, double doubtfulMm) {
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    // Whatever vouched for the old outputs goes first: a run stopped from here
    // on leaves the sheet incomplete.
    fs::remove(MarkerOf(s.job.output), ec);
    ConsoleUserInterface ui;
    ui.quiet = true;
    const SheetResult r = RectifySheet(s.job, ui);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.rmsMm = r.rmsMm;
    if (r.code == kRunStopped) {
        s.status = "failed";
        s.note = r.reason;
        if (!ui.messages.empty()) s.note += " (" + ui.messages.back() + ")";
        return;
    }
    s.status = "done";
    if (r.code == kPartialGrid) {
        s.status = "doubtful";
        s.note = r.reason;
    } else if (r.rmsMm && *r.rmsMm > doubtfulMm) {
        s.status = "doubtful";
        s.note = Format("grid points scatter %.3f mm about a smooth fit", *r.rmsMm);
    }
    nlohmann::json m = {{"made from", s.fingerprint}, {"status", s.status}, {"note", s.note}};
    if (s.rmsMm) m["rmsMm"] = *s.rmsMm;
    if (!WriteBytesAtomically(MarkerOf(s.job.output), m.dump() + "\n")) {
        s.status = "failed";
        s.note = "the marker " + MarkerOf(s.job.output) + " was not written";
    }
}

int RunBatch(const CLI::App& command, const Options& o) {
    int shareIndex = 0, shareCount = 1;
    if (!o.share.empty()) {
        char tail = 0;
        if (std::sscanf(o.share.c_str(), "%d/%d%c", &shareIndex, &shareCount, &tail) != 2 || shareCount < 1 ||
            shareIndex < 1 || shareIndex > shareCount)
            return UsageError(command, "--share: '" + o.share + "' is not K/N with 1 <= K <= N");
        --shareIndex;
    }
    std::vector<Sheet> all, sheets;
    std::string error;
    if (!ReadList(o.list, all, error)) {
        std::fprintf(stderr, "velmora-cli batch: %s\n", error.c_str());
        return kRunStopped;
    }
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % static_cast<size_t>(shareCount)) == shareIndex) sheets.push_back(std::move(all[i]));

    // Rows that cannot run, and two rows writing one file, fail before any work.
    std::map<std::string, int> outputs;
    std::vector<Sheet*> todo;
    for (Sheet& s : sheets) {
        if (s.error.empty()) {
            const auto [it, fresh] = outputs.emplace(s.job.output, s.line);
            if (!fresh) s.error = Format("the same output as line %d", it->second);
        }
        if (!s.error.empty()) {
            s.note = Format("line %d: %s", s.line, s.error.c_str());
            continue;
        }
        s.fingerprint = Fingerprint(s.job);
        if (!Complete(s)) todo.push_back(&s);
    }

    ConsoleUserInterface ui;
    ui.quiet = o.quiet;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    size_t finished = 0;
    auto work = [&] {
        for (size_t k; (k = next++) < todo.size();) {
            RunOne(*todo[k], o.doubtfulMm);
            std::lock_guard lock(mutex);
            ++finished;
            changed.notify_one();
        }
    };
    {
        CProgressBar bar(ui.progressSink());
        // Said before any thread starts, so a quick list still shows where it began.
        bar.SetCaption(Format("batch: 0 of %zu sheets", todo.size()));
        bar.SetPos(0);
        const int threads = std::min<int>(o.threads, static_cast<int>(std::max<size_t>(todo.size(), 1)));
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
        std::unique_lock lock(mutex);
        for (;;) {
            bar.SetCaption(Format("batch: %zu of %zu sheets", finished, todo.size()));
            bar.SetPos(todo.empty() ? 100 : static_cast<int>(100 * finished / todo.size()));
            if (finished == todo.size()) break;
            changed.wait_for(lock, std::chrono::seconds(1));
        }
        lock.unlock();
        for (std::thread& t : pool) t.join();
    }

    // The table, in the order of the list.
    size_t width = 5;
    for (const Sheet& s : sheets) width = std::max(width, s.name.size());
    std::string table = Format("%-*s  %-8s  %7s  %8s  %s\n", static_cast<int>(width), "sheet", "status", "RMS mm",
                               "time s", "note");
    int failed = 0, doubtful = 0;
    for (const Sheet& s : sheets) {
        failed += s.status == "failed";
        doubtful += s.status == "doubtful";
        const std::string rms = s.rmsMm ? Format("%.3f", *s.rmsMm) : "-";
        const std::string time = s.kept ? "kept" : Format("%.1f", s.seconds);
        table += Format("%-*s  %-8s  %7s  %8s  %s\n", static_cast<int>(width), s.name.c_str(), s.status.c_str(),
                        rms.c_str(), time.c_str(), s.note.c_str());
    }
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
    return failed ? kRunStopped : doubtful ? kPartialGrid : 0;
}

CommandRunner SetUp(CLI::App& command) {
    auto o = std::make_shared<Options>();
    command.add_option("LIST", o->list, "CSV list, one sheet a line; an optional first line names the columns")
        ->required();
    command.add_option("-j,--jobs", o->threads, "sheets rectified at the same time (default 1)")
        ->check(WholeIn(1, 256));
    command.add_option("--share", o->share, "only every N-th sheet starting with the K-th, for one of N machines");
    command.add_option("--doubtful-above", o->doubtfulMm,
                       "grid-point RMS in map mm above which a sheet is doubtful (default 0.3)")
        ->check(NumberIn(0, 100));
    command.add_flag("-q,--quiet", o->quiet, "no progress");
    return [o, &command] { return RunBatch(command, *o); };
}

const CommandRegistrar reg("batch", kUsage,
                           "Rectify every sheet of a list, skipping those already complete, and print a table.",
                           &SetUp);

} // namespace
} // namespace velmora::cli
