// velmora-cli batch: many sheets from one list, on several threads. Every
// sheet has its own console and workflow run; nothing in the core is shared
// between them but the codecs' once-only set-up.
#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/Command.h"
#include "cli/BatchList.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "cli/OutputCheck.h"
#include "cli/SheetJob.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "batch LIST.csv [-j N] [--share K/N] [--doubtful-above MM] [--summary BASE] "
    "[--compress none|deflate|lzw|zstd|jpeg|packbits] [--quality Q] [--tile N] [--overviews] [--cog] "
    "[--nodata V | --alpha] [--clip-neatline] [--quiet]   "
    "(columns: scan,sheet[,dpi,scale,spacing,datum,method,resampling,output])";

// The parsed command line, shared with the runner through a shared_ptr.
struct Options {
    std::string list, share, summary;
    int threads = 1;
    // Grid-point RMS in map millimetres above which a finished sheet counts as doubtful.
    double doubtfulMm = 0.3;
    bool quiet = false;
    Job layout;  // the GIS layout every sheet is written in
};


// The world file of out.tif is out.tfw.
std::string WorldFileOf(const std::string& output) { return PathWithoutExtension(output) + ".tfw"; }
// The marker proves that the sheet's outputs are complete; RunOne writes it last.
std::string MarkerOf(const std::string& output) { return output + ".done"; }

// Now as "2026-12-17T01:02:03Z".
std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The scan's modification time in nanoseconds since 1970 (the file clock's
// own count starts elsewhere and reads negative).
long long ModifiedNs(const std::string& path) {
    struct stat st {};
    // A scan that cannot be stat'ed counts as time 0.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// What the outputs depend on: the row, the layout and the scan's size and time.
nlohmann::json Fingerprint(const Job& job) {
    std::error_code ec;
    const auto size = fs::file_size(job.scan, ec);
    // Unset optional values are written as -1, so any change between set and unset changes the
    // fingerprint.
    nlohmann::json j = {{"scan", job.scan},
                        {"scanBytes", ec ? 0 : size},
                        {"scanTime", ModifiedNs(job.scan)},
                        {"sheet", job.sheet},
                        {"dpi", job.dpi},
                        {"scale", job.scale ? *job.scale : -1.0},
                        {"spacing", job.gridSpacing ? *job.gridSpacing : -1},
                        {"datum", job.datum ? *job.datum : -1},
                        {"method", job.method},
                        {"resampling", job.resampling},
                        {"output", job.output}};
    // The layout only when one is asked for, so that plain outputs stay complete.
    if (job.compress != "none" || job.tile || job.cog || job.overviews || job.nodata || job.alpha || job.clipNeatline)
        j["layout"] = {{"compress", job.compress}, {"quality", job.quality},   {"tile", job.tile.value_or(0)},
                       {"cog", job.cog},           {"overviews", job.overviews}, {"nodata", job.nodata.value_or(-1)},
                       {"alpha", job.alpha},       {"clipNeatline", job.clipNeatline}};
    return j;
}

// A sheet is complete when its marker, written last, was made from the same
// row and scan, and the image and world file it vouches for are there.
bool Complete(Sheet& s, const nlohmann::json& fingerprint) {
    std::ifstream in(MarkerOf(s.job.output), std::ios::binary);
    if (!in) return false;
    // The parse does not throw; a damaged marker gives a non-object and the sheet is run again.
    const nlohmann::json m = nlohmann::json::parse(in, nullptr, false);
    // The whole recorded fingerprint must equal the current one, so a changed row, layout, scan
    // size or scan time causes a rerun.
    if (!m.is_object() || !m.contains("madeFrom") || m["madeFrom"] != fingerprint) return false;
    std::error_code ec;
    if (!fs::is_regular_file(s.job.output, ec) || !fs::is_regular_file(WorldFileOf(s.job.output), ec)) return false;
    const std::string status = m.value("status", std::string());
    // Only done or doubtful sheets are kept; RunOne writes no marker for a failed run.
    if (status != "done" && status != "doubtful") return false;
    s.status = status;
    s.note = m.value("note", std::string());
    if (m.contains("rmsMm") && m["rmsMm"].is_number()) s.rmsMm = m["rmsMm"].get<double>();
    // A kept sheet shows "kept" as its time and 0 seconds in the summary.
    s.kept = true;
    return true;
}

// Notes come from many places; a table row and a CSV line hold one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

void RunOne(Sheet& s, double doubtfulMm) {
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    // Whatever vouched for the old outputs goes first: a run stopped from here
    // on leaves the sheet incomplete.
    fs::remove(MarkerOf(s.job.output), ec);
    // Each sheet has its own quiet console, so worker threads do not write progress over one
    // another.
    Console ui;
    ui.quiet = true;
    const SheetResult r = RectifySheet(s.job, ui);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    s.rmsMm = r.rmsMm;
    // A stopped or failed run leaves no marker.
    if (r.code == kRunStopped) {
        s.status = "failed";
        s.note = OneLine(r.reason);
        return;
    }
    s.status = "done";
    if (r.code == kPartialGrid) {
        s.status = "doubtful";
        s.note = OneLine(r.reason);
    } else if (r.rmsMm && *r.rmsMm > doubtfulMm) {
        s.status = "doubtful";
        s.note = Format("grid points scatter %.3f mm about a smooth fit", *r.rmsMm);
    }
    // `madeFrom` is the fingerprint that Prepare stored as text, parsed back so that Complete can
    // compare it as JSON.
    nlohmann::json m = {{"madeFrom", nlohmann::json::parse(s.fingerprint)},
                        {"status", s.status},
                        {"note", s.note},
                        {"finished", UtcNow()},
                        {"seconds", s.seconds}};
    if (s.rmsMm) m["rmsMm"] = *s.rmsMm;
    // The marker is written atomically; if that fails, the sheet is reported as failed even though
    // its image was written.
    if (!WriteBytesAtomically(MarkerOf(s.job.output), m.dump(2) + "\n")) {
        s.status = "failed";
        s.note = WriteFailure(MarkerOf(s.job.output));
    }
}

// The table, in the order of the list; on a stop, the rows under way and
// those not begun say so.
std::string Table(const std::vector<Sheet>& sheets, bool stopping) {
    // The column is at least as wide as its heading, "sheet".
    size_t width = 5;
    for (const Sheet& s : sheets) width = std::max(width, s.name.size());
    std::string table = Format("%-*s  %-8s  %7s  %8s  %s\n", static_cast<int>(width), "sheet", "status", "RMS mm",
                               "time s", "note");
    for (const Sheet& s : sheets) {
        std::string status = s.status, note = s.note;
        // When stopping, rows still running show "stopped", rows not begun show "not run", and
        // their notes are dropped.
        if (stopping && s.state != Sheet::State::Finished)
            status = s.state == Sheet::State::Running ? "stopped" : "not run", note.clear();
        // RMS and time are shown only for finished rows.
        const bool shown = s.state == Sheet::State::Finished;
        const std::string rms = shown && s.rmsMm ? Format("%.3f", *s.rmsMm) : "-";
        const std::string time = s.kept ? "kept" : shown ? Format("%.1f", s.seconds) : "-";
        table += Format("%-*s  %-8s  %7s  %8s  %s\n", static_cast<int>(width), s.name.c_str(), status.c_str(),
                        rms.c_str(), time.c_str(), note.c_str());
    }
    return table;
}

// The summary files: every row decided in this run, appended as it is.
class Summary {
public:
    bool Open(const std::string& base, std::string& error) {
        csvPath_ = base + ".csv";
        jsonPath_ = base + ".jsonl";
        std::error_code ec;
        // The CSV header is written only for a new or empty file; later runs append below it.
        const bool fresh = !fs::exists(csvPath_, ec) || fs::file_size(csvPath_, ec) == 0;
        // Append mode keeps earlier runs' rows; `started_` tells which run a row belongs to.
        csv_ = std::fopen(csvPath_.c_str(), "ab");
        json_ = std::fopen(jsonPath_.c_str(), "ab");
        if (!csv_ || !json_) {
            // The error names whichever file could not be opened, the CSV first.
            error = WriteFailure(csv_ ? jsonPath_ : csvPath_);
            return false;
        }
        if (fresh) std::fputs("started,line,sheet,scan,output,status,rms_mm,seconds,note\n", csv_);
        started_ = UtcNow();
        return true;
    }
    ~Summary() {
        if (csv_) std::fclose(csv_);
        if (json_) std::fclose(json_);
    }
    // RunAll calls Add under its mutex, and RunBatch calls it before any thread starts, so writes
    // never interleave.
    void Add(const Sheet& s) {
        const std::string rms = s.rmsMm ? Format("%.4f", *s.rmsMm) : "";
        std::fprintf(csv_, "%s,%d,%s,%s,%s,%s,%s,%.1f,%s\n", started_.c_str(), s.line, Csv(s.name).c_str(),
                     Csv(s.job.scan).c_str(), Csv(s.job.output).c_str(), s.status.c_str(), rms.c_str(),
                     s.kept ? 0.0 : s.seconds, Csv(OneLine(s.note)).c_str());
        nlohmann::json j = {{"started", started_}, {"line", s.line},     {"sheet", s.name},
                            {"scan", s.job.scan},  {"output", s.job.output}, {"status", s.status},
                            {"kept", s.kept},      {"seconds", s.kept ? 0.0 : s.seconds}, {"note", s.note}};
        j["rmsMm"] = s.rmsMm ? nlohmann::json(*s.rmsMm) : nlohmann::json();
        std::fputs((j.dump() + "\n").c_str(), json_);
        // Each row is flushed at once, so rows already decided survive a stop.
        std::fflush(csv_);
        std::fflush(json_);
    }
    std::vector<std::string> Paths() const { return {csvPath_, jsonPath_}; }

private:
    static std::string Csv(const std::string& field) {
        // Only commas and quotes force quoting; notes have their line breaks removed by OneLine
        // first. For example, a"b becomes "a""b".
        if (field.find_first_of(",\"") == std::string::npos) return field;
        std::string q = "\"";
        for (const char c : field) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    }
    std::string csvPath_, jsonPath_, started_;
    std::FILE* csv_ = nullptr;
    std::FILE* json_ = nullptr;
};

// Rows that cannot run, two rows writing one file and outputs that cannot be
// written fail before any work; complete sheets are kept. The rest to do.
std::vector<Sheet*> Prepare(std::vector<Sheet>& sheets, const std::string& list, const Job& layout) {
    // Maps each normalized absolute output path to the first line that claimed it.
    std::map<std::string, int> outputs;
    std::vector<Sheet*> todo;
    for (Sheet& s : sheets) {
        if (s.error.empty()) {
            // Every runnable row takes the command line's layout; the list has no columns for it.
            s.job.compress = layout.compress;
            s.job.quality = layout.quality;
            s.job.tile = layout.tile;
            s.job.cog = layout.cog;
            s.job.overviews = layout.overviews;
            s.job.nodata = layout.nodata;
            s.job.alpha = layout.alpha;
            s.job.clipNeatline = layout.clipNeatline;
            const auto [it, fresh] = outputs.emplace(fs::absolute(s.job.output).lexically_normal().string(), s.line);
            // The later of two rows writing one file fails and names the earlier line.
            if (!fresh) s.error = Format("the same output as line %d", it->second);
        }
        if (s.error.empty()) {
            OutputPlan plan{{list, s.job.scan}, RectifiedFilesOf(s.job.output), EstimateOutputBytes(s.job.scan), true};
            // The marker is added to the files that CheckOutputs checks.
            plan.writes.push_back(MarkerOf(s.job.output));
            if (const OutputProblem p = CheckOutputs(plan); p.code != 0) s.error = p.text;
        }
        if (!s.error.empty()) {
            // A refused row is finished at once, with its line number in the note.
            s.note = OneLine(Format("line %d: %s", s.line, s.error.c_str()));
            s.state = Sheet::State::Finished;
            continue;
        }
        const nlohmann::json fingerprint = Fingerprint(s.job);
        // The fingerprint is stored as text for RunOne to put into the new marker.
        s.fingerprint = fingerprint.dump();
        if (Complete(s, fingerprint)) s.state = Sheet::State::Finished;
        else todo.push_back(&s);
    }
    return todo;
}

// Runs `todo` on the threads; every change of a row goes to the summary and
// to the table a stop prints.
void RunAll(std::vector<Sheet>& sheets, const std::vector<Sheet*>& todo, const Options& o, Summary& summary) {
    Console ui;
    ui.quiet = o.quiet;
    std::mutex mutex;
    std::condition_variable changed;
    // Each thread takes the next index, so every sheet runs exactly once.
    std::atomic<size_t> next{0};
    size_t finished = 0;
    auto work = [&] {
        for (size_t k; (k = next++) < todo.size();) {
            {
                std::lock_guard lock(mutex);
                todo[k]->state = Sheet::State::Running;
                // Table reads every row, so it is built under the same lock that guards the state
                // changes.
                SetStopReport(Table(sheets, true));
            }
            // The sheet runs outside the lock, so sheets proceed in parallel.
            RunOne(*todo[k], o.doubtfulMm);
            std::lock_guard lock(mutex);
            todo[k]->state = Sheet::State::Finished;
            SetStopReport(Table(sheets, true));
            summary.Add(*todo[k]);
            ++finished;
            // Wakes the main loop to update the caption at once.
            changed.notify_one();
        }
    };
    CProgressBar bar(&ui);
    // Said before any thread starts, so a quick list still shows where it began.
    bar.SetCaption(Words(Format("batch: 0 of %zu sheets", todo.size()), Format("批处理: 0/%zu幅", todo.size())));
    bar.SetPos(0);
    // No more threads than sheets are started, and at least one; -j 8 with 3 sheets starts 3.
    const int threads = std::min<int>(o.threads, static_cast<int>(std::max<size_t>(todo.size(), 1)));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    std::unique_lock lock(mutex);
    for (;;) {
        bar.SetCaption(Words(Format("batch: %zu of %zu sheets", finished, todo.size()),
                             Format("批处理: %zu/%zu幅", finished, todo.size())));
        // For example, 2 of 3 finished gives 66.
        bar.SetPos(todo.empty() ? 100 : static_cast<int>(100 * finished / todo.size()));
        if (finished == todo.size()) break;
        // The wait ends on a notify or after a second, and `finished` is read only under the lock.
        changed.wait_for(lock, std::chrono::seconds(1));
    }
    lock.unlock();
    for (std::thread& t : pool) t.join();
}

int RunBatch(const CLI::App& command, const Options& o) {
    int shareIndex = 0, shareCount = 1;
    if (!o.share.empty()) {
        char tail = 0;
        // The %c catches trailing characters: "2/4x" matches three items and is refused.
        if (std::sscanf(o.share.c_str(), "%d/%d%c", &shareIndex, &shareCount, &tail) != 2 || shareCount < 1 ||
            shareIndex < 1 || shareIndex > shareCount)
            return UsageError(command, "--share: '" + o.share + "' is not K/N with 1 <= K <= N");
        // Made zero-based for the modulo below.
        --shareIndex;
    }
    std::vector<Sheet> all, sheets;
    std::string error;
    if (const int code = ReadList(o.list, all, error); code != 0) {
        if (code == kExitUsage) return UsageError(command, error);
        std::fprintf(stderr, "velmora-cli batch: %s\n", error.c_str());
        return code;
    }
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % static_cast<size_t>(shareCount)) == shareIndex) sheets.push_back(std::move(all[i]));

    // By default, list.csv gets list-summary.csv and list-summary.jsonl beside it.
    const std::string summaryBase = o.summary.empty() ? PathWithoutExtension(o.list) + "-summary" : o.summary;
    if (const int e = CheckBeforeWork(command, {{o.list}, {summaryBase + ".csv", summaryBase + ".jsonl"}, 0, true}))
        return e;
    const std::vector<Sheet*> todo = Prepare(sheets, o.list, o.layout);
    Summary summary;
    if (!summary.Open(summaryBase, error)) {
        std::fprintf(stderr, "velmora-cli batch: %s\n", error.c_str());
        return kRunStopped;
    }
    // Rows already decided, whether refused or kept, go into the summary before any work starts.
    for (const Sheet& s : sheets)
        if (s.state == Sheet::State::Finished) summary.Add(s);
    // A stop before or during the run prints this table; it is cleared once every sheet is done.
    SetStopReport(Table(sheets, true));
    RunAll(sheets, todo, o, summary);
    SetStopReport({});

    int failed = 0, doubtful = 0;
    for (const Sheet& s : sheets) {
        failed += s.status == "failed";
        doubtful += s.status == "doubtful";
    }
    std::fputs(Table(sheets, false).c_str(), stdout);
    std::fflush(stdout);
    // Any failed sheet gives kRunStopped, otherwise any doubtful sheet gives kPartialGrid,
    // otherwise 0.
    return failed ? kRunStopped : doubtful ? kPartialGrid : 0;
}

CommandRunner SetUp(CLI::App& command) {
    // The options live in a shared_ptr held by the runner, so they outlive SetUp.
    auto o = std::make_shared<Options>();
    command.add_option("LIST", o->list, "CSV list, one sheet a line; an optional first line names the columns")
        ->required();
    command.add_option("-j,--jobs", o->threads, "sheets rectified at the same time (default 1)")
        ->check(WholeIn(1, 256));
    command.add_option("--share", o->share, "only every N-th sheet starting with the K-th, for one of N machines");
    command.add_option("--doubtful-above", o->doubtfulMm,
                       "grid-point RMS in map mm above which a sheet is doubtful (default 0.3)")
        ->check(NumberIn(0, 100));
    command.add_option("--summary", o->summary,
                       "each finished row is appended to BASE.csv and BASE.jsonl (default: LIST-summary beside the "
                       "list)");
    AddLayoutOptions(command, o->layout);
    command.add_flag("-q,--quiet", o->quiet, "no progress");
    return [o, &command] { return RunBatch(command, *o); };
}

// A namespace-scope registrar, so the batch command is registered during static initialization.
const CommandRegistrar reg("batch", kUsage,
                           "Rectify every sheet of a list, skipping those already complete, and print a table.",
                           &SetUp);

} // namespace
} // namespace velmora::cli
