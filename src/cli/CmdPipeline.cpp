// velmora-cli extract / rectify: the whole job on one sheet without a window.
// Messages the panel would show go to stderr.
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/OutputCheck.h"
#include "cli/SheetJob.h"
#include "mapsheet/SheetNumber.h"

#include <cstdio>
#include <memory>
#include <string>

namespace velmora::cli {
namespace {

constexpr const char* kExtractUsage =
    "extract SCAN [--sheet NUMBER] [--dpi N] [--scale N] [--grid-spacing M] [--datum D] [--cm DMS] -o POINTS.json "
    "[--quiet]";
constexpr const char* kRectifyUsage =
    "rectify SCAN [--sheet NUMBER] [--dpi N] [--scale N] [--grid-spacing M] [--datum D] [--cm DMS] "
    "[--method grid|affine|polynomial] [--resampling nearest|bilinear|bicubic] -o OUT.tif "
    "[--points-out POINTS.json] [--report REPORT.txt] [--report-json ACCURACY.json] [--tolerance-mm MM] "
    "[--fail-over-tolerance] "
    "[--compress none|deflate|lzw|zstd|jpeg|packbits] [--quality Q] [--tile N] [--overviews] [--cog] "
    "[--nodata V | --alpha] [--clip-neatline] [--quiet]";

// Job gathers what the sheet run needs. quiet stays outside it because it only steers the console
// interface and the sheet-number note.
struct Options {
    Job job;
    bool quiet = false;
};

// The options both commands share; the ranges are those the panel accepts.
void AddJobOptions(CLI::App& command, Options& o, const char* output) {
    // Both commands bind their options into the same Job; only the help text for -o differs
    // between them.
    Job& job = o.job;
    command.add_option("SCAN", job.scan, "the scanned sheet (TIFF, BMP, JPEG, GIF, PCX or PNG)")->required();
    command.add_option("--sheet", job.sheet,
                       "sheet number, new or old national or international numbering (default: the one the scan's "
                       "file name carries, such as J50G040040.tif or O-37-122.jpg)");
    command.add_option("--dpi", job.dpi, "scan resolution in dots per inch (default: the scan's own)")
        ->check(NumberIn(10, 2049));
    AddOptional(command, "--scale", job.scale, "scale denominator N of 1:N (default: from the sheet number)")
        ->check(NumberIn(0.0001, 1000000));
    AddOptional(command, "--grid-spacing", job.gridSpacing, "kilometre-grid spacing in metres")
        ->check(WholeIn(1, 1000000));
    AddOptional(command, "--datum", job.datum, "0 = 1954 Beijing, 1 = 1980 Xi'an, 2 = 1942 Pulkovo")
        ->check(WholeIn(0, 2));
    AddOptional(command, "--cm", job.cm, "central meridian, d.mmss (frame switched to longitude/latitude)")
        ->check(NumberIn(-180, 180));
    command.add_option("-o", job.output, output)->required();
    // --quiet is copied into ui.quiet by each runner and also silences the note in
    // TakeSheetNumber.
    command.add_flag("-q,--quiet", o.quiet, "no progress and no panel messages, only the reason a run stops");
}

// Without --sheet, the number the scan's file name carries, said on stderr;
// empty when it carries none.
std::string TakeSheetNumber(Options& o) {
    // An explicit --sheet wins. Otherwise the number from the file name is stored in the job, so
    // the later checks and the sheet run use it too. The stderr note is skipped under --quiet.
    if (!o.job.sheet.empty()) return o.job.sheet;
    o.job.sheet = SheetNumberFromFileName(o.job.scan).value_or("");
    if (!o.job.sheet.empty() && !o.quiet)
        std::fprintf(stderr, "velmora-cli: sheet %s, from the scan's file name\n", o.job.sheet.c_str());
    return o.job.sheet;
}

// The reason a run stopped, or the lines it missed, as the last line on stderr.
int Report(ConsoleUserInterface& ui, const char* command, const SheetResult& r) {
    // Nothing is printed on success, and the result's code becomes the exit status unchanged.
    if (r.code != 0) ui.Print(std::string("velmora-cli ") + command + ": " + r.reason);
    return r.code;
}

CommandRunner SetUpExtract(CLI::App& command) {
    auto o = std::make_shared<Options>();
    AddJobOptions(command, *o, "POINTS.json to write the corners and grid points to");
    // The runner captures command by reference, so the CLI::App must outlive the run. The checks
    // run in order: sheet number, scale conflict, then the files. A usage error therefore ends the
    // run before any file is touched.
    return [o, &command] {
        if (TakeSheetNumber(*o).empty())
            return UsageError(command, "--sheet is required: the scan's file name holds no sheet number");
        if (const std::string conflict = ScaleConflict(o->job); !conflict.empty()) return UsageError(command, conflict);
        // Extraction declares only the scan as read and only the POINTS.json named by -o as
        // written.
        if (const int e = CheckBeforeWork(command, {{o->job.scan}, {o->job.output}})) return e;
        ConsoleUserInterface ui;
        ui.quiet = o->quiet;
        return Report(ui, "extract", ExtractSheet(o->job, ui));
    };
}

// What a rectification reads and writes.
OutputPlan PlanOf(const Job& job) {
    // The plan lists the scan as read, the files RectifiedFilesOf derives from -o as written, and
    // the size EstimateOutputBytes gives for the scan.
    OutputPlan plan{{job.scan}, RectifiedFilesOf(job.output), EstimateOutputBytes(job.scan)};
    // The optional outputs join the written list only when a path was given, so empty paths never
    // reach CheckBeforeWork.
    for (const std::string* extra : {&job.pointsOut, &job.report, &job.reportJson})
        if (!extra->empty()) plan.writes.push_back(*extra);
    return plan;
}

CommandRunner SetUpRectify(CLI::App& command) {
    auto o = std::make_shared<Options>();
    Job& job = o->job;
    AddJobOptions(command, *o,
                  "the rectified image: .tif, .tiff, .bmp, .jpg, .jpeg, .png or .pcx (world file beside it)");
    // --method and --resampling accept only the names in kMethodNames and kResamplingNames; when
    // left out, the Job's own values apply.
    command.add_option("--method", job.method, "rectification method (default grid)")->check(OneOf(kMethodNames));
    command.add_option("--resampling", job.resampling, "resampling (default bilinear)")
        ->check(OneOf(kResamplingNames));
    command.add_option("--points-out", job.pointsOut, "also write the control points to this POINTS.json");
    command.add_option("--report", job.report, "also write the rectification report to this file");
    command.add_option("--report-json", job.reportJson,
                       "also write the accuracy figures (residuals, left-out residuals, verdict) as JSON");
    command.add_option("--tolerance-mm", job.toleranceMm,
                       "largest residual at map scale in millimetres for the verdict (default 0.3)")
        ->check(NumberIn(0, 1000, true));
    command.add_flag("--fail-over-tolerance", job.failOverTolerance,
                     "exit 3 when a point's residual exceeds --tolerance-mm (off by default: the image is written "
                     "either way, and the verdict is printed)");
    AddLayoutOptions(command, job);
    // Set at setup rather than by a flag, so rectify always asks for the accuracy figures, while
    // extract leaves the Job's value as it is.
    job.printAccuracy = true;
    return [o, &command] {
        // The output extension is checked first, ahead of the sheet number, so a wrong -o fails at
        // once as a usage error.
        if (!IsRectifiedOutput(o->job.output))
            return UsageError(command, "-o: the output must end in .tif, .tiff, .bmp, .jpg, .jpeg, .png or .pcx");
        if (TakeSheetNumber(*o).empty())
            return UsageError(command, "--sheet is required: the scan's file name holds no sheet number");
        if (const std::string conflict = ScaleConflict(o->job); !conflict.empty()) return UsageError(command, conflict);
        // Unlike extract, this check covers every file rectification writes, together with the
        // estimated output size.
        if (const int e = CheckBeforeWork(command, PlanOf(o->job))) return e;
        ConsoleUserInterface ui;
        ui.quiet = o->quiet;
        return Report(ui, "rectify", RectifySheet(o->job, ui));
    };
}

const CommandRegistrar extractReg("extract", kExtractUsage,
                                  "Open a scan, describe the sheet as the panel does and extract its corners and "
                                  "kilometre-grid points.",
                                  &SetUpExtract);
const CommandRegistrar rectifyReg("rectify", kRectifyUsage,
                                  "Extract as extract does, then rectify the scan and save the image with its world "
                                  "file.",
                                  &SetUpRectify);

} // namespace
} // namespace velmora::cli
