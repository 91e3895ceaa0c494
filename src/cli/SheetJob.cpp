// extract, rectify and batch on one sheet: the options turned into a
// SheetRun, the workflow's run shown on the console as it goes, and its end
// turned into an exit status with the reason in the command's words.
#include "cli/SheetJob.h"

#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/AccuracyOutput.h"
#include "cli/Command.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "cli/OutputCheck.h"
#include "mapsheet/SheetNumber.h"
#include "workflow/Assessment.h"
#include "workflow/Describe.h"
#include "workflow/SheetRun.h"

#include <utility>

namespace velmora::cli {
namespace {

// "50 000" as the sheets write their scales.
std::string Thousands(double value) {
    std::string digits = Format("%.0f", value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// How much a diagnostic explains a stop: an error, then what the frame
// measured, then the lines not found on the way.
int Weight(const Diagnostic& d) {
    if (d.severity == Severity::Error) return 3;
    return d.code == DiagnosticCode::ResolutionMismatch || d.code == DiagnosticCode::CornerOffShape ? 2 : 1;
}

// What explains a stop most among what its step said, in the run's
// language; empty when none had a text.
std::string Detail(const Diagnostics& diagnostics) {
    const Diagnostic* main = nullptr;
    for (const Diagnostic& d : diagnostics)
        if (!d.text.empty() && (!main || Weight(d) > Weight(*main))) main = &d;
    return main ? Say(main->text) : std::string();
}

// A reason to stop with what the step said that led to it.
std::string Because(const std::string& reason, const std::string& detail) {
    return detail.empty() ? reason : reason + ": " + detail;
}

// The sheet as the options describe it; the resolution, where none was
// given, is the scan's own (see SheetRun).
SheetDescription DescriptionOf(const Job& job) {
    SheetDescription d;
    d.sheetNumber = job.sheet;
    if (job.scale) d.scaleDenominator = *job.scale;
    if (job.datum) d.datum = static_cast<Datum>(*job.datum);
    if (job.gridSpacing) d.gridSpacing = *job.gridSpacing;
    if (job.cm) d.centralMeridian = *job.cm;
    d.scanDpi = job.dpi > 0 ? static_cast<float>(job.dpi) : 0.0f;
    return d;
}

// The points the extraction measured but does not vouch for, by name; empty when none.
std::string DoubtfulText(const ControlPointSet& p) {
    static const char* const kCorners[4] = {"top-left", "top-right", "bottom-right", "bottom-left"};
    std::string names;
    int n = 0;
    for (int i = 0; i < 4; ++i)
        if (p.cornerStatus[i] == PointStatus::Doubtful) {
            names += std::string(n++ ? ", " : "") + kCorners[i] + " corner";
        }
    const int corners[4] = {0, p.gridColumns - 1, p.LatticeSize() - 1, p.LatticeSize() - p.gridColumns};
    for (int k = 0; k < p.LatticeSize(); ++k) {
        if (k == corners[0] || k == corners[1] || k == corners[2] || k == corners[3]) continue;
        if (p.GridStatus(k) != PointStatus::Doubtful || !p.IsLatticePointListed(k)) continue;
        names += (n++ ? ", " : "") + ("grid point row " + std::to_string(k / p.gridColumns) + " column " +
                                      std::to_string(k % p.gridColumns));
    }
    if (n == 0) return {};
    return std::to_string(n) + " point(s) doubtful, placed where the other points put them: " + names;
}

// Exit status 3 naming what was not found and what is doubtful; 0 when all held.
SheetResult Finished(const SheetOutcome& o) {
    const int missed = o.missedLines;
    SheetResult r;
    r.rmsMm = o.gridRmsMm;
    if (missed)
        r.reason = std::to_string(missed) +
                   " grid line(s) or segment(s) not found; their points stay at their predicted positions";
    if (const std::string doubtful = DoubtfulText(o.points); !doubtful.empty())
        r.reason += (r.reason.empty() ? "" : "; ") + doubtful;
    if (!r.reason.empty()) r.code = kPartialGrid;
    return r;
}

SheetResult Stopped(std::string reason) { return {kRunStopped, std::move(reason), std::nullopt}; }

// The TIFF layout the options ask for; none for today's plain striped file.
std::optional<TiffWriteOptions> TiffLayoutOf(const Job& job, const RectifierOutputOptions& marks) {
    TiffWriteOptions o;
    o.compression = TiffCompressionFromName(job.compress).value_or(TiffCompression::None);
    o.quality = job.quality;
    o.cog = job.cog;
    o.overviews = job.overviews;
    if (job.tile) {
        o.layout = TiffLayout::Tiles;
        o.tileSize = *job.tile;
    }
    if (marks.nodata) o.nodata = *marks.nodata;
    // The rectifier made the band; the save hands it over.
    const bool alpha = marks.alpha || (marks.clipNeatline && !marks.nodata);
    if (o.Plain() && !alpha) return std::nullopt;
    return o;
}

// The run the options ask for, in the workflow's terms.
SheetRun SheetRunOf(const Job& job, bool rectify) {
    SheetRun run;
    run.scanPath = job.scan;
    run.description = DescriptionOf(job);
    run.rectify = rectify;
    run.pointsPath = rectify ? job.pointsOut : job.output;
    if (!rectify) return run;
    if (!job.method.empty()) run.method = static_cast<RectificationMethod>(IndexOf(job.method, kMethodNames));
    if (!job.resampling.empty()) run.resampling = IndexOf(job.resampling, kResamplingNames);
    if (job.nodata) run.marks.nodata = static_cast<uint8_t>(*job.nodata);
    run.marks.alpha = job.alpha;
    run.marks.clipNeatline = job.clipNeatline;
    run.layout = TiffLayoutOf(job, run.marks);
    run.outputPath = job.output;
    run.reportPath = job.report;
    run.reportJsonPath = job.reportJson;
    run.toleranceMm = job.toleranceMm;
    return run;
}

// Why the run stopped, in the command's words with what the step said.
std::string StopReason(const Job& job, const SheetOutcome& o) {
    const std::string detail = Detail(o.stopSaid);
    switch (o.stop) {
    case SheetStop::None: return {};
    case SheetStop::ScanNotOpened: return "cannot open the scan " + job.scan;
    case SheetStop::SheetNumberRejected:
        return Because("the sheet number " + job.sheet + " was not accepted", detail);
    case SheetStop::SheetNotDescribed: return Because("the sheet cannot be described", detail);
    case SheetStop::CornersNotPlaced: return Because("the sheet corners could not be placed", detail);
    case SheetStop::GridNotPlaced: return Because("the kilometre grid could not be placed", detail);
    case SheetStop::NoGridPoint: return "no kilometre-grid point was found";
    case SheetStop::PointsNotWritten: return o.pointsError;
    case SheetStop::ImageUnusable: return "no rectified image was made";
    case SheetStop::NoRectifiedImage: return Because("no rectified image was made", detail);
    case SheetStop::FitFailed: return "the control points do not determine the transform";
    case SheetStop::ImageNotSaved: return WriteFailure(job.output);
    case SheetStop::ReportNotWritten: return "the report " + job.report + " was not written";
    case SheetStop::ReportJsonNotWritten: return "cannot write " + job.reportJson;
    }
    return {};
}

// The run on the console: each step on the progress line as it starts,
// what it says on stderr as it is said; then its end as an exit status.
class SheetConsole : public SheetListener {
public:
    SheetConsole(Console& ui, const Job& job) : ui_(ui), job_(job) {}

    void starting(SheetStep step) override {
        switch (step) {
        case SheetStep::Open: return ui_.Stage(Words("opening ", "打开 ") + job_.scan);
        case SheetStep::Corners: return ui_.Stage(Words("finding the sheet corners", "提取图廓角点"));
        case SheetStep::Grid: return ui_.Stage(Words("finding the kilometre grid", "提取格网点"));
        case SheetStep::Rectify: return ui_.Stage(Words("rectifying", "纠正"));
        case SheetStep::Save: return ui_.Stage(Words("saving ", "保存 ") + job_.output);
        }
    }
    void said(const Diagnostic& d) override {
        if (!d.text.empty()) ui_.message(d.text);
    }
    void answered(const std::string& question, bool) override { ui_.Answer(question); }

    SheetResult Extracted(const SheetOutcome& o) const {
        return o.stop == SheetStop::None ? Finished(o) : Stopped(StopReason(job_, o));
    }

    // The accuracy figures come last on stdout, once the run has judged the
    // points (also when their JSON could not be written).
    SheetResult Rectified(const SheetOutcome& o) const {
        SheetResult result = o.stop == SheetStop::None ? OverTolerance(Finished(o), *o.assessment)
                                                       : Stopped(StopReason(job_, o));
        const bool assessed = o.stop == SheetStop::None || o.stop == SheetStop::ReportJsonNotWritten;
        if (assessed && (job_.printAccuracy || !job_.reportJson.empty()))
            PrintAccuracy(*o.assessment, o.sheet.params.scaleDenominator);
        return result;
    }

private:
    // With --fail-over-tolerance, exit status 3 naming the points over it.
    SheetResult OverTolerance(SheetResult result, const Assessment& assessment) const {
        if (!job_.failOverTolerance || !assessment.ok || assessment.figures.pass) return result;
        int over = 0;
        for (const PointAccuracy& p : assessment.figures.points) over += p.overTolerance;
        result.code = kPartialGrid;
        result.reason += Format("%s%d point(s) exceed the tolerance of %g mm (largest residual %.2f mm)",
                                result.reason.empty() ? "" : "; ", over, job_.toleranceMm, assessment.figures.maxMm);
        return result;
    }

    Console& ui_;
    const Job& job_;
};

} // namespace

std::string ScaleConflict(const Job& job) {
    // Below 100 the scale field holds a pixel size, which no number contradicts.
    if (!job.scale || *job.scale < 100) return {};
    SheetDescription d;
    d.sheetNumber = job.sheet;
    d.scaleDenominator = *job.scale;  // the hint that reads a short old number
    d.scanDpi = 300;
    const DescribedSheet described = Describe(d);
    const ScaleCodeInfo* code = ScaleCode(described.scaleCode);
    if (!code || code->scaleDenominator == *job.scale) return {};
    return Format("--scale %.0f contradicts the sheet number %s, a 1:%s sheet", *job.scale, job.sheet.c_str(),
                  Thousands(code->scaleDenominator).c_str());
}

void AddLayoutOptions(CLI::App& command, Job& job) {
    command.add_option("--compress", job.compress, "TIFF compression (default none; with a predictor)")
        ->check(OneOf(kCompressionNames));
    command.add_option("--quality", job.quality, "JPEG-in-TIFF quality (default 75)")->check(WholeIn(1, 100));
    AddOptional(command, "--tile", job.tile, "write the TIFF in square tiles of this side (multiple of 16)")
        ->check(WholeIn(16, 4096));
    command.add_flag("--overviews", job.overviews, "internal overviews, averaged, down to about 256 pixels");
    command.add_flag("--cog", job.cog, "Cloud-Optimized GeoTIFF: tiles, overviews, directories before the data");
    auto* nodata = AddOptional(command, "--nodata", job.nodata, "value of the pixels outside the map (0-255)")
                       ->check(WholeIn(0, 255));
    command.add_flag("--alpha", job.alpha, "an alpha band marks the pixels outside the map")->excludes(nodata);
    command.add_flag("--clip-neatline", job.clipNeatline,
                     "nothing outside the sheet's inner frame (NoData, or alpha without --nodata)");
}

bool IsRectifiedOutput(const std::string& path) {
    const std::string ext = PathExtension(path);
    return ext == ".tif" || ext == ".tiff" || ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".pcx" ||
           ext == ".png";
}

SheetResult ExtractSheet(const Job& job, Console& ui) {
    const SheetRun run = SheetRunOf(job, false);
    SheetConsole console(ui, job);
    return console.Extracted(RunSheet(run, &ui, &console));
}

SheetResult RectifySheet(const Job& job, Console& ui) {
    const SheetRun run = SheetRunOf(job, true);
    SheetConsole console(ui, job);
    return console.Rectified(RunSheet(run, &ui, &console));
}

} // namespace velmora::cli
