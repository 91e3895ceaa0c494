// velmora-cli warp: rectifies a scan with the control points of a POINTS.json
// file and writes the image with its ".tfw" world file.
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/Console.h"
#include "cli/Messages.h"
#include "cli/OutputCheck.h"
#include "cli/SheetJob.h"
#include "workflow/PointsJson.h"
#include "workflow/RectifiedFiles.h"
#include "workflow/Rectification.h"
#include "workflow/Scan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// Rectifies one scan from the command line. SetUp binds the options into a shared Options that the
// returned runner later hands to RunWarp. RunWarp then works in this order: it checks the output
// name, checks the files, reads the control points and the recorded map system, and lets --cm,
// --datum and --scale override that system. It then opens the scan, runs Rectify with a Console as
// its progress sink, and saves the image with its world file. Every stop after parsing goes
// through Fail or UsageError, so the exit status is 2 or 1, or whatever CheckBeforeWork returns.
constexpr const char* kUsage =
    "warp SCAN --points POINTS.json --pixel-size PS --dpi OUT_DPI [--method grid|affine|polynomial] "
    "[--resampling nearest|bilinear|bicubic] [--datum D --cm DMS --scale N] -o OUT.(tif|bmp|jpg|pcx) [--quiet]";

// The progress line is cleared first so that the error starts on a line of its own; the default
// status 2 keeps run failures apart from kExitUsage (1).
int Fail(const std::string& text, int code = 2) {
    Console::ClearProgress();
    std::fprintf(stderr, "velmora-cli warp: %s\n", Say(text).c_str());
    return code;
}

// The defaults "grid" and "bilinear" stand when the options are left out; datum, cm and scale stay
// empty unless given, so RunWarp can tell "not given" from a value.
struct Options {
    std::string scan, pointsPath, output, method = "grid", resampling = "bilinear";
    double pixelSize = 0, dpi = 0;
    std::optional<int> datum;
    std::optional<double> cm, scale;
    bool quiet = false;
};

// The corners `points` lacks, by name ("top-left, bottom-right"); empty when all are set.
std::string MissingCorners(const ControlPointSet& points) {
    // Index i names cornerImage[i] and cornerGround[i], so this order must follow theirs.
    static const char* const kNames[4] = {"top-left", "top-right", "bottom-right", "bottom-left"};
    std::string names;
    // A corner is missing when any of its image or ground coordinates is negative or NaN; the
    // negated form makes NaN fail. For example, a cornerImage[0] of (-1, 5) together with a NaN
    // cornerGround[2].X gives "top-left, bottom-right".
    for (int i = 0; i < 4; ++i)
        if (!(points.cornerImage[i].x >= 0 && points.cornerImage[i].y >= 0) ||
            !(points.cornerGround[i].X >= 0 && points.cornerGround[i].Y >= 0))
            names += std::string(names.empty() ? "" : ", ") + kNames[i];
    return names;
}

int RunWarp(const CLI::App& command, const Options& o) {
    const std::string ext = PathExtension(o.output);
    // The name is checked before any file is touched, and the failure is reported as a usage error
    // with status 1.
    if (ext != ".tif" && ext != ".tiff" && ext != ".bmp" && ext != ".jpg" && ext != ".jpeg" && ext != ".pcx")
        return UsageError(command, "-o: the output must end in .tif, .tiff, .bmp, .jpg, .jpeg or .pcx");
    // The method's position is cast to RectificationMethod below, so the order of kMethodNames
    // must follow that enum; the OneOf checks in SetUp let through only names from these lists.
    const int method = IndexOf(o.method, kMethodNames), resampling = IndexOf(o.resampling, kResamplingNames);

    // Checks the two inputs, every file the save will write and the estimated size before any
    // work; a nonzero result is returned as the exit status.
    if (const int e = CheckBeforeWork(command, {{o.scan, o.pointsPath}, RectifiedFilesOf(o.output),
                                                EstimateOutputBytes(o.scan)}))
        return e;
    ControlPointSet points;
    std::string error;
    if (!ReadPointsJson(o.pointsPath, points, error)) return Fail(error);
    // The map system: the options', else the one extract wrote with the points.
    std::optional<PointsCrs> crs;
    {
        // The points file is read a second time as one whole text for ParsePointsCrs; binary mode
        // keeps its bytes unchanged.
        std::ifstream in(o.pointsPath, std::ios::binary);
        crs = ParsePointsCrs(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // With --cm, a new system is built: the datum comes from --datum, else the recorded one, else
    // 0, and the scale is the recorded one, else 0. Without --cm, --datum only changes a recorded
    // system and is ignored when none was recorded.
    if (o.cm) crs = PointsCrs{o.datum.value_or(crs ? crs->datum : 0), *o.cm, crs ? crs->scaleDenominator : 0};
    else if (crs && o.datum) crs->datum = *o.datum;
    // --scale applies only when a system exists, whether recorded or made from --cm.
    if (crs && o.scale) crs->scaleDenominator = *o.scale;

    Console ui;
    ui.quiet = o.quiet;
    ui.Stage("opening " + o.scan);
    Scan scan = OpenScan(o.scan);
    // The question is only recorded and shown with the console's default answer; that answer is
    // not used here.
    if (scan.raisedToColour) ui.Answer(kIndexedToColourQuestion);
    if (!scan.image) {
        if (!scan.error.empty()) ui.message(scan.error);
        return Fail("cannot open the scan " + o.scan);
    }
    if (!RectifiableDepth(*scan.image)) return Fail(kUnusableImageText);
    MapParams params;
    params.pixelSize = o.pixelSize;
    params.outputDpi = o.dpi;
    // Without a lattice in the points, the grid falls back to 2 columns by 2 rows.
    params.gridColumns = points.HasLattice() ? points.gridColumns : 2;
    params.gridRows = points.HasLattice() ? points.gridRows : 2;
    // Without any system, the map fields keep MapParams' own defaults.
    if (crs) {
        params.datum = crs->datum;
        params.centralMeridian = crs->centralMeridian;
        params.scaleDenominator = crs->scaleDenominator;
    }

    RectifyInputs in;
    // Rectify gets raw pointers to the scan image and the points, so both locals must outlive the
    // call.
    in.source = scan.image.get();
    in.params = params;
    in.points = &points;
    in.settings = RectifierSettingsFor(scan.kind, static_cast<RectificationMethod>(method), resampling);
    Rectification run = Rectify(in, &ui);
    std::string said;
    // Every non-empty diagnostic is shown, but only the first one is added to a failure text,
    // after ": ".
    for (const Diagnostic& d : run.diagnostics)
        if (!d.text.empty()) {
            ui.message(d.text);
            if (said.empty()) said = ": " + Say(d.text);
        }
    // When no image comes back, the message also names the corners the points lack, since the
    // corners frame the output.
    if (!run.image) {
        const std::string missing = MissingCorners(points);
        return Fail("no rectified image was made" + said +
                    (missing.empty() ? "" : "; " + o.pointsPath + " has no " + missing +
                                                " corner: the corners frame the output (points convert from text "
                                                "loses them)"));
    }
    // A failed fit leaves a white image: not a success here.
    if (run.diagnostics.Has(DiagnosticCode::FitFailed)) return Fail("the control points do not determine the transform");
    // The image is finished in place from the map parameters, the scan kind and its palette before
    // it is saved.
    FinishRectifiedImage(*run.image, params, scan.kind, scan.palette);
    ui.Stage("saving " + o.output);
    std::string message;
    // The world file takes the pixel size, the run's x0 and yTop as the origin, and the system
    // made from params.
    if (!SaveRectified(o.output, *run.image, {o.pixelSize, run.x0, run.yTop, RectifiedCrs(params)}, {}, message)) {
        if (!message.empty()) ui.message(message);
        return Fail(WriteFailure(o.output));
    }
    return 0;
}

// The options live in a shared_ptr so that they outlive SetUp inside the runner closure.
CommandRunner SetUp(CLI::App& command) {
    auto o = std::make_shared<Options>();
    command.add_option("SCAN", o->scan, "the scanned sheet")->required();
    command.add_option("--points", o->pointsPath, "POINTS.json with the control points")->required();
    // The open lower bound excludes 0, so the pixel size and the dpi must be above 0 and at most
    // 1e6.
    command.add_option("--pixel-size", o->pixelSize, "map units (metres) per output pixel")
        ->required()
        ->check(NumberIn(0, 1e6, true));
    command.add_option("--dpi", o->dpi, "resolution written into the output image")
        ->required()
        ->check(NumberIn(0, 1e6, true));
    command.add_option("--method", o->method, "rectification method (default grid)")->check(OneOf(kMethodNames));
    command.add_option("--resampling", o->resampling, "resampling (default bilinear)")->check(OneOf(kResamplingNames));
    // Only the whole numbers 0, 1 and 2 pass.
    AddOptional(command, "--datum", o->datum,
                "0 = 1954 Beijing, 1 = 1980 Xi'an, 2 = 1942 Pulkovo (default: as POINTS.json records)")
        ->check(WholeIn(0, 2));
    AddOptional(command, "--cm", o->cm, "central meridian, d.mmss (default: as POINTS.json records)")
        ->check(NumberIn(0, 180, true));
    AddOptional(command, "--scale", o->scale, "scale denominator N of 1:N (default: as POINTS.json records)")
        ->check(NumberIn(0.0001, 1000000));
    command.add_option("-o", o->output, "the rectified image: .tif, .tiff, .bmp, .jpg, .jpeg or .pcx")->required();
    command.add_flag("-q,--quiet", o->quiet, "no progress and no messages, only the reason a run stops");
    // The closure captures `command` by reference, so that CLI::App must outlive the runner.
    return [o, &command] { return RunWarp(command, *o); };
}

// Registers warp during static initialisation, before main runs.
const CommandRegistrar reg("warp", kUsage, "Rectify a scan with the control points of a POINTS.json file.",
                           &SetUp);

} // namespace
} // namespace velmora::cli
