// One sheet through the workflow: the scan opened, the sheet described, its
// corners and grid extracted, rectified, saved; the run stops with a reason
// by the codes of what the steps said.
#include "cli/SheetJob.h"

#include "app/SystemParameters.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/FileUtil.h"
#include "base/Format.h"
#include "cli/AccuracyOutput.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/Messages.h"
#include "cli/OutputCheck.h"
#include "workflow/PointsJson.h"
#include "workflow/AccuracyJson.h"
#include "workflow/Assessment.h"
#include "workflow/Describe.h"
#include "workflow/Extraction.h"
#include "workflow/PointsJson.h"
#include "workflow/Rectification.h"
#include "workflow/Report.h"
#include "mapsheet/SheetNumber.h"

#include <algorithm>
#include <cmath>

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

// The grid points' spread about the bilinear model through them all, in
// millimetres on the paper map.
std::optional<double> GridRmsMm(const ControlPointSet& p, double dpi) {
    const Assessment a = Assess(p, RectificationMethod::Grid, 0.0);
    if (!a.ok || a.points.size() < 5 || !(dpi > 0)) return std::nullopt;
    return a.figures.rmsPx * 25.4 / dpi;
}

// The scan held by a document of its own (opening classifies it and keeps
// what the rectified output needs of it), with the sheet as described.
struct Session {
    explicit Session(ConsoleUserInterface& ui) : app(ui), doc(*app.GetCurrentDocument()) {}
    CVelmoraApp app;
    CVelmoraDoc& doc;
    DescribedSheet sheet;
    int missedLines = 0;  // grid lines or segments the extraction did not find
};


// How much a diagnostic explains a stop: an error, then what the frame
// measured, then the lines not found on the way.
int Weight(const Diagnostic& d) {
    if (d.severity == Severity::Error) return 3;
    return d.code == DiagnosticCode::ResolutionMismatch || d.code == DiagnosticCode::CornerOffShape ? 2 : 1;
}

// Says each diagnostic in order; returns the one that explains most, in the
// run's language, empty when none had a text.
std::string Said(ConsoleUserInterface& ui, const Diagnostics& diagnostics) {
    const Diagnostic* main = nullptr;
    for (const Diagnostic& d : diagnostics) {
        if (d.text.empty()) continue;
        ui.message(d.text);
        if (!main || Weight(d) > Weight(*main)) main = &d;
    }
    return main ? Say(main->text) : std::string();
}

// A reason to stop with what the step said that led to it.
std::string Because(const std::string& reason, const std::string& detail) {
    return detail.empty() ? reason : reason + ": " + detail;
}

// The sheet as the options describe it; the resolution, where none was
// given, is the scan's own (see WithScanDpi).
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

// Without a resolution of the user's, the scan's own header (or, where it
// records none, a stand-in the frame's measure replaces).
void WithScanDpi(SheetDescription& d, float headerDpi) {
    if (d.scanDpi > 0) return;
    d.scanDpi = headerDpi > 0 ? headerDpi : 300.0f;
}

// What the options fix before the scan is opened, in the workflow's terms.
struct RunInputs {
    SheetDescription description;  // scanDpi 0 until the scan says it
    bool dpiStated = false;        // the user gave the resolution
    std::string scanPath;
};

RunInputs InputsOf(const Job& job) { return {DescriptionOf(job), job.dpi > 0, job.scan}; }

MeasuredScan ScanOf(const CVelmoraDoc& doc) {
    MeasuredScan scan;
    scan.image = doc.sourceImage.get();
    scan.imageKind = doc.imageKind;
    scan.sourcePalette = doc.sourcePalette ? &*doc.sourcePalette : nullptr;
    return scan;
}

// The corners from the frame into the document's points. Empty on success,
// else the reason the run stops.
std::string PlaceCorners(Session& s, ConsoleUserInterface& ui, float headerDpi, const RunInputs& in) {
    CVelmoraDoc& doc = s.doc;
    doc.pixelSize = s.sheet.params.pixelSize;
    for (int i = 0; i < 4; ++i) {
        doc.points.cornerGround[i] = s.sheet.cornerGround[i];
        doc.points.cornerLatitude[i] = s.sheet.cornerLatitude[i];
        doc.points.cornerLongitude[i] = s.sheet.cornerLongitude[i];
    }
    CornerInputs corners;
    corners.scan = ScanOf(doc);
    corners.params = s.sheet.params;
    corners.cornerGround = s.sheet.cornerGround;
    corners.scanDpi = s.sheet.sheet.scanDpi;
    corners.headerDpi = headerDpi;
    corners.dpiStated = in.dpiStated;
    corners.scanPath = in.scanPath;
    ui.Stage(Words("finding the sheet corners", "提取图廓角点"));
    const CornerExtraction found = ExtractCorners(corners, &ui);
    for (int i = 0; i < 4; ++i) {
        doc.points.cornerImage[i] = found.image[i];
        doc.points.cornerStatus[i] = found.status[i];
        if (found.residual) doc.points.cornerResidual[i] = (*found.residual)[i];
    }
    // Any word from the corner extraction means a frame line was not found or
    // not fitted, or the frame does not fit the description: the expected
    // position stood in for it, millimetres away from the corner.
    const std::string detail = Said(ui, found.diagnostics);
    if (found.Doubted() || !found.Placed()) return Because("the sheet corners could not be placed", detail);
    if (found.measuredDpi > 0) {
        // The sheet at the resolution its frame measures.
        SheetDescription d = s.sheet.sheet;
        d.scanDpi = found.measuredDpi;
        s.sheet = Describe(d);
        if (!s.sheet.ok) return Because("the sheet cannot be described", Said(ui, s.sheet.diagnostics));
        doc.pixelSize = s.sheet.params.pixelSize;
    }
    return {};
}

// Opens the scan, describes the sheet, extracts corners and grid into the
// document's points. Empty on success, else the reason the run stops.
std::string DescribeAndExtract(Session& s, ConsoleUserInterface& ui, const RunInputs& in) {
    CVelmoraDoc& doc = s.doc;
    ui.Stage(Words("opening ", "打开 ") + in.scanPath);
    if (!doc.Open(in.scanPath)) return "cannot open the scan " + in.scanPath;
    const float headerDpi = doc.sourceImage->XDpi();
    SheetDescription description = in.description;
    WithScanDpi(description, headerDpi);
    s.sheet = Describe(description);
    const std::string described = Said(ui, s.sheet.diagnostics);
    if (s.sheet.diagnostics.Has(DiagnosticCode::SheetNumberRejected))
        return Because("the sheet number " + description.sheetNumber + " was not accepted", described);
    if (!s.sheet.ok) return Because("the sheet cannot be described", described);
    if (std::string e = PlaceCorners(s, ui, headerDpi, in); !e.empty()) return e;

    ui.Stage(Words("finding the kilometre grid", "提取格网点"));
    const Diagnostics cornerCheck = CheckCornerPositions(doc.points, s.sheet.sheet.scanDpi, s.sheet.sheet.gridSpacing);
    if (const std::string detail = Said(ui, cornerCheck); !cornerCheck.empty())
        return Because("the kilometre grid could not be placed", detail);
    GridInputs grid;
    grid.scan = ScanOf(doc);
    grid.params = s.sheet.params;
    grid.points = doc.points;
    grid.standardSheet = true;  // a sheet described by its number
    grid.sheetNumber = in.description.sheetNumber;
    GridExtraction lattice = ExtractGrid(grid, &ui);
    const std::string gridSaid = Said(ui, lattice.diagnostics);
    if (!lattice.applied) return Because("the kilometre grid could not be placed", gridSaid);
    s.sheet.params = lattice.params;
    doc.points = std::move(lattice.points);
    if (doc.points.RecountValid() == 0) return "no kilometre-grid point was found";
    s.missedLines = lattice.diagnostics.Count(DiagnosticCode::GridLineNotFound);
    return {};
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
SheetResult Finished(int missed, const ControlPointSet& points, double dpi) {
    SheetResult r;
    r.rmsMm = GridRmsMm(points, dpi);
    if (missed)
        r.reason = std::to_string(missed) +
                   " grid line(s) or segment(s) not found; their points stay at their predicted positions";
    if (const std::string doubtful = DoubtfulText(points); !doubtful.empty())
        r.reason += (r.reason.empty() ? "" : "; ") + doubtful;
    if (!r.reason.empty()) r.code = kPartialGrid;
    return r;
}

// The map system of the points, for a warp from them later.
PointsCrs CrsOf(const DescribedSheet& d) {
    return {static_cast<int>(d.sheet.datum.value_or(Datum{})), d.sheet.centralMeridian, d.sheet.scaleDenominator};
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


// The rectification the options ask for: method, resampling, the marks of
// the pixels outside the map and the TIFF layout.
struct RectifyOptions {
    RectificationMethod method = RectificationMethod::Grid;
    int resampling = kResampleBilinear;
    RectifierOutputOptions marks;
    std::optional<TiffWriteOptions> layout;
};

RectifyOptions RectifyOptionsOf(const Job& job) {
    RectifyOptions o;
    if (!job.method.empty()) o.method = static_cast<RectificationMethod>(IndexOf(job.method, kMethodNames));
    if (!job.resampling.empty()) o.resampling = IndexOf(job.resampling, kResamplingNames);
    if (job.nodata) o.marks.nodata = static_cast<uint8_t>(*job.nodata);
    o.marks.alpha = job.alpha;
    o.marks.clipNeatline = job.clipNeatline;
    o.layout = TiffLayoutOf(job, o.marks);
    return o;
}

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

SheetResult ExtractSheet(const Job& job, ConsoleUserInterface& ui) {
    const RunInputs in = InputsOf(job);
    Session s(ui);
    if (std::string e = DescribeAndExtract(s, ui, in); !e.empty()) return Stopped(std::move(e));
    std::string error;
    if (!WritePointsJson(job.output, s.doc.points, error, CrsOf(s.sheet))) return Stopped(error);
    return Finished(s.missedLines, s.doc.points, s.sheet.sheet.scanDpi);
}

SheetResult RectifySheet(const Job& job, ConsoleUserInterface& ui) {
    const RunInputs inputs = InputsOf(job);
    const RectifyOptions options = RectifyOptionsOf(job);
    const RectificationMethod method = options.method;
    Session s(ui);
    if (std::string e = DescribeAndExtract(s, ui, inputs); !e.empty()) return Stopped(std::move(e));
    CVelmoraDoc& doc = s.doc;
    std::string error;
    if (!job.pointsOut.empty() && !WritePointsJson(job.pointsOut, doc.points, error, CrsOf(s.sheet)))
        return Stopped(error);

    ui.Stage(Words("rectifying", "纠正"));
    if (doc.sourceImage->Bpp() != 8 && doc.sourceImage->Bpp() != 24) {
        ui.message("该图像格式异常");
        return Stopped("no rectified image was made");
    }
    RectifyInputs in;
    in.source = doc.sourceImage.get();
    in.params = s.sheet.params;
    in.points = &doc.points;
    in.settings = doc.RectifySettings(method, options.resampling);
    in.output = options.marks;
    Rectification run = Rectify(in, &ui);
    const std::string rectifySaid = Said(ui, run.diagnostics);
    const TransformCoefficients coefficients = run.coefficients;
    if (!run.image) return Stopped(Because("no rectified image was made", rectifySaid));
    // A failed fit leaves a white image: not a success here.
    if (run.diagnostics.Has(DiagnosticCode::FitFailed))
        return Stopped("the control points do not determine the transform");
    doc.KeepRectification(std::move(run), s.sheet.params);
    ui.Stage(Words("saving ", "保存 ") + job.output);
    doc.rectifiedTiffOptions = options.layout;
    if (!doc.SaveRectified(job.output)) return Stopped(WriteFailure(job.output));

    const Assessment assessment = Assess(doc.points, method, s.sheet.sheet.scaleDenominator, job.toleranceMm);
    if (!job.report.empty()) {
        Said(ui, assessment.diagnostics);
        if (!WriteReport(job.report, ReportOfRun(doc.points, s.sheet.sheet, method, coefficients, assessment,
                                                 CurrentUtcTime())))
            return Stopped("the report " + job.report + " was not written");
    }
    if (job.printAccuracy || !job.reportJson.empty()) {
        PrintAccuracy(assessment, s.sheet.params.scaleDenominator);
        if (!job.reportJson.empty() &&
            !WriteAssessmentJson(job.reportJson, assessment, s.sheet.params.scaleDenominator))
            return Stopped("cannot write " + job.reportJson);
    }
    SheetResult result = Finished(s.missedLines, doc.points, s.sheet.sheet.scanDpi);
    if (job.failOverTolerance && assessment.ok && !assessment.figures.pass) {
        int over = 0;
        for (const PointAccuracy& p : assessment.figures.points) over += p.overTolerance;
        result.code = kPartialGrid;
        result.reason += Format("%s%d point(s) exceed the tolerance of %g mm (largest residual %.2f mm)",
                                result.reason.empty() ? "" : "; ", over, job.toleranceMm, assessment.figures.maxMm);
    }
    return result;
}

} // namespace velmora::cli
