// velmora-cli extract / rectify: the whole job without a window, driven
// through the application exactly as a user drives it — open the scan, fill
// the map-parameter panel in its numbered order, press "自动提取图幅角点",
// "自动提取格网点" and "纠正", save. Messages the panel would show go to stderr.
#include "app/DlgMapPara.h"
#include "app/DocReport.h"
#include "app/SystemParameters.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/PointsJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kExtractUsage =
    "extract SCAN --sheet NUMBER [--dpi N] [--scale N] [--grid-spacing M] [--datum D] [--cm DMS] -o POINTS.json";
constexpr const char* kRectifyUsage =
    "rectify SCAN --sheet NUMBER [--dpi N] [--scale N] [--grid-spacing M] [--datum D] [--cm DMS] "
    "[--method grid|affine|polynomial] [--resampling nearest|bilinear|bicubic] -o OUT.tif "
    "[--points-out POINTS.json] [--report REPORT.txt]";

struct Job {
    std::string scan, sheet, output, pointsOut, report;
    double dpi = 0;
    std::optional<double> scale, cm;
    std::optional<int> gridSpacing, datum;
    std::string method, resampling;
};

const std::vector<std::string> kMethods = {"grid", "affine", "polynomial"};
const std::vector<std::string> kResamplings = {"nearest", "bilinear", "bicubic"};

int Fail(const char* command, const std::string& text, int code = 2) {
    std::fprintf(stderr, "velmora-cli %s: %s\n", command, text.c_str());
    return code;
}

// The options both commands share; the ranges are those the panel accepts.
void AddJobOptions(CLI::App& command, Job& job, const char* output) {
    command.add_option("SCAN", job.scan, "the scanned sheet (TIFF, BMP, JPEG, GIF, PCX or PNG)")->required();
    command.add_option("--sheet", job.sheet, "sheet number, new or old national numbering")->required();
    command.add_option("--dpi", job.dpi, "scan resolution in dots per inch (default: the scan's own)")
        ->check(NumberIn(10, 2049));
    AddOptional(command, "--scale", job.scale, "scale denominator N of 1:N (default: from the sheet number)")
        ->check(NumberIn(0.0001, 1000000));
    AddOptional(command, "--grid-spacing", job.gridSpacing, "kilometre-grid spacing in metres")
        ->check(WholeIn(1, 1000000));
    AddOptional(command, "--datum", job.datum, "0 = 1954北京坐标系, 1 = 1980西安坐标系")->check(WholeIn(0, 1));
    AddOptional(command, "--cm", job.cm, "central meridian, d.mmss (frame switched to longitude/latitude)")
        ->check(NumberIn(-180, 180));
    command.add_option("-o", job.output, output)->required();
}

bool CornersPlaced(const ControlPointSet& p) {
    for (const ImagePoint& c : p.cornerImage)
        if (!(c.x >= 0 && c.y >= 0)) return false;
    return true;
}

// Exit status of a run that finished but measured not every grid line: the
// points of those lines stay at their predicted positions.
constexpr int kPartialGrid = 3;

// Opens the scan, fills the panel, extracts corners and grid. Empty on
// success, else the reason the run stops; `missedLines` counts the grid
// lines the extraction reported as not found.
std::string DescribeAndExtract(CVelmoraApp& app, const ConsoleUserInterface& ui, CMapParaControls& controls,
                               const Job& job, int& missedLines) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();
    controls.Attach(panel);
    if (!app.OpenDocument(DocumentPath(job.scan))) return "cannot open the scan " + job.scan;

    // 1. the sheet number, then leaving the field.
    controls.sheetText = job.sheet;
    if (!panel.OnSheetNumberChanged()) return "the sheet number " + job.sheet + " was not accepted";
    // 3. the scale (2, the datum, follows below as the options are applied in this order).
    if (job.scale) {
        controls.scaleDenominator = *job.scale;
        panel.OnScaleChanged();
    }
    // 2. the datum, through its combo: the corners are projected again (and
    // the panel derives the scale's grid spacing again).
    if (job.datum && *job.datum != panel.datum) {
        controls.datum = *job.datum;
        panel.OnDatumChanged();
    }
    if (job.scale && panel.scaleDenominator != *job.scale) {
        controls.scaleDenominator = *job.scale;
        panel.OnScaleChanged();
    }
    // 5. the central meridian: its field opens with the graticule frame; the
    // corner extraction then projects the corners with it.
    if (job.cm) {
        controls.frameKind = 0;
        panel.OnGraticuleClicked();
        controls.centralMeridian = *job.cm;
        panel.OnFieldChanged();
    }
    // 4. the grid spacing, after every reaction that derives it, so that it holds.
    if (job.gridSpacing) {
        controls.gridSpacing = *job.gridSpacing;
        panel.OnFieldChanged();
    }
    // 6. the scan resolution; without one, the scan's own header.
    const float headerDpi = doc.sourceImage ? doc.sourceImage->XDpi() : 0.0f;
    controls.scanDpi = job.dpi > 0 ? static_cast<float>(job.dpi) : headerDpi;
    panel.OnFieldChanged();

    // A message during the corner extraction means a frame line was not
    // found or not fitted: the expected position stood in for it, millimetres
    // away from the corner.
    const auto& shown = ui.messages;
    size_t before = shown.size();
    panel.ExtractCorners();
    if (!CornersPlaced(doc.points) || shown.size() > before) return "the sheet corners could not be placed";
    before = shown.size();
    panel.ExtractGrid();
    if (!doc.points.HasLattice()) return "the kilometre grid could not be placed";
    if (doc.points.RecountValid() == 0) return "no kilometre-grid point was found";
    // Every message but the one naming the doubtful points is a line not found.
    missedLines = static_cast<int>(shown.size() - before) - (doc.points.CountDoubtful() > 0 ? 1 : 0);
    return {};
}

std::string MissedText(int missed) {
    return std::to_string(missed) +
           " grid line(s) or segment(s) not found; their points stay at their predicted positions";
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
int PartialResult(const char* command, int missed, const ControlPointSet& points) {
    std::string text = missed ? MissedText(missed) : std::string();
    const std::string doubtful = DoubtfulText(points);
    if (!doubtful.empty()) text += (text.empty() ? "" : "; ") + doubtful;
    return text.empty() ? 0 : Fail(command, text, kPartialGrid);
}

int RunExtract(const Job& job) {
    CMapParaControls controls;  // outlives the panel that reads it
    ConsoleUserInterface ui;
    CVelmoraApp app(ui);
    int missed = 0;
    if (const std::string e = DescribeAndExtract(app, ui, controls, job, missed); !e.empty())
        return Fail("extract", e);
    std::string error;
    if (!WritePointsJson(job.output, app.GetCurrentDocument()->points, error)) return Fail("extract", error);
    return PartialResult("extract", missed, app.GetCurrentDocument()->points);
}

int RunRectify(const CLI::App& command, const Job& job) {
    const std::string ext = PathExtension(DocumentPath(job.output));
    if (ext != ".tif" && ext != ".tiff" && ext != ".bmp" && ext != ".jpg" && ext != ".jpeg" && ext != ".pcx")
        return UsageError(command, "-o: the output must end in .tif, .tiff, .bmp, .jpg, .jpeg or .pcx");
    CMapParaControls controls;
    ConsoleUserInterface ui;
    CVelmoraApp app(ui);
    // Method and resampling as set beforehand with "设置纠正参数"; dialog 150
    // then opens with them and is confirmed.
    if (!job.method.empty()) app.Params().rectificationMethod = IndexOf(job.method, kMethods);
    if (!job.resampling.empty()) app.Params().resamplingMethod = IndexOf(job.resampling, kResamplings);
    int missed = 0;
    if (const std::string e = DescribeAndExtract(app, ui, controls, job, missed); !e.empty())
        return Fail("rectify", e);
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    std::string error;
    if (!job.pointsOut.empty() && !WritePointsJson(job.pointsOut, doc.points, error)) return Fail("rectify", error);

    const size_t before = ui.messages.size();
    app.GetMapPanel()->StartRectify();
    if (!doc.rectifiedImage || !doc.rectifiedImage->IsValid()) return Fail("rectify", "no rectified image was made");
    // A failed fit is shown as a message and leaves a white image: not a success here.
    if (ui.messages.size() > before) return Fail("rectify", "the control points do not determine the transform");
    if (!doc.SaveRectified(DocumentPath(job.output))) return Fail("rectify", "the output was not written");
    if (!job.report.empty() && !WriteRunReport(job.report, app, CurrentUtcTime()))
        return Fail("rectify", "the report " + job.report + " was not written");
    return PartialResult("rectify", missed, doc.points);
}

CommandRunner SetUpExtract(CLI::App& command) {
    auto job = std::make_shared<Job>();
    AddJobOptions(command, *job, "POINTS.json to write the corners and grid points to");
    return [job] { return RunExtract(*job); };
}

CommandRunner SetUpRectify(CLI::App& command) {
    auto job = std::make_shared<Job>();
    AddJobOptions(command, *job, "the rectified image: .tif, .tiff, .bmp, .jpg, .jpeg or .pcx (world file beside it)");
    command.add_option("--method", job->method, "rectification method (default grid)")->check(OneOf(kMethods));
    command.add_option("--resampling", job->resampling, "resampling (default bilinear)")->check(OneOf(kResamplings));
    command.add_option("--points-out", job->pointsOut, "also write the control points to this POINTS.json");
    command.add_option("--report", job->report, "also write the rectification report to this file");
    return [job, &command] { return RunRectify(command, *job); };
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
