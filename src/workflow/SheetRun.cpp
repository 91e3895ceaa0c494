#include "workflow/SheetRun.h"

#include "workflow/AccuracyJson.h"
#include "workflow/Extraction.h"
#include "workflow/RectifiedFiles.h"
#include "workflow/Rectification.h"
#include "workflow/Report.h"
#include "workflow/Scan.h"

#include <utility>

namespace velmora {
namespace {

// The run under way: its inputs, what it has so far and what it tells.
struct Underway {
    const SheetRun& in;
    SheetOutcome& out;
    ProgressSink* progress;
    SheetListener* listener;
    Scan scan;
    double pixelSize = 1.0;  // of the sheet as described, for the rectified image's place

    void Starting(SheetStep step) const {
        if (listener) listener->starting(step);
    }
    // What a step said is heard at once and joins the run's account.
    void Say(const Diagnostics& diagnostics) const {
        out.said.Append(diagnostics);
        if (listener)
            for (const Diagnostic& d : diagnostics) listener->said(d);
    }
    // Stops with what the step said as the reason's detail; always false.
    bool Stop(SheetStop stop, const Diagnostics& why = {}) const {
        out.stop = stop;
        out.stopSaid = why;
        return false;
    }
    // A message of the system's that stops the run.
    bool StopSaying(SheetStop stop, const std::string& text) const {
        Diagnostics d;
        if (!text.empty()) d.Add(DiagnosticCode::Message, Severity::Error, text);
        Say(d);
        return Stop(stop);
    }
    MeasuredScan Measured() const {
        MeasuredScan m;
        m.image = scan.image.get();
        m.imageKind = scan.kind;
        m.sourcePalette = scan.palette ? &*scan.palette : nullptr;
        return m;
    }
};

// Without a resolution of the user's, the scan's own header (or, where it
// records none, a stand-in the frame's measure replaces).
float ScanDpiOf(const SheetDescription& d, float headerDpi) {
    if (d.scanDpi > 0) return d.scanDpi;
    return headerDpi > 0 ? headerDpi : 300.0f;
}

// The grid points' spread about the bilinear model through them all, in
// millimetres on the paper map.
std::optional<double> GridSpreadMm(const ControlPointSet& points, double dpi) {
    const Assessment a = Assess(points, RectificationMethod::Grid, 0.0);
    if (!a.ok || a.points.size() < 5 || !(dpi > 0)) return std::nullopt;
    return a.figures.rmsPx * 25.4 / dpi;
}

bool OpenAndDescribe(Underway& r) {
    r.Starting(SheetStep::Open);
    r.scan = OpenScan(r.in.scanPath);
    r.out.raisedToColour = r.scan.raisedToColour;
    if (r.scan.raisedToColour && r.listener) r.listener->answered(kIndexedToColourQuestion, true);
    if (!r.scan.image) return r.StopSaying(SheetStop::ScanNotOpened, r.scan.error);
    SheetDescription description = r.in.description;
    description.scanDpi = ScanDpiOf(description, r.scan.image->XDpi());
    r.out.sheet = Describe(description);
    const Diagnostics& said = r.out.sheet.diagnostics;
    r.Say(said);
    if (said.Has(DiagnosticCode::SheetNumberRejected)) return r.Stop(SheetStop::SheetNumberRejected, said);
    if (!r.out.sheet.ok) return r.Stop(SheetStop::SheetNotDescribed, said);
    r.pixelSize = r.out.sheet.params.pixelSize;
    return true;
}

// The corners from the frame into the points; the sheet described again at
// the resolution the frame measured where that replaced the file's.
bool PlaceCorners(Underway& r) {
    DescribedSheet& sheet = r.out.sheet;
    ControlPointSet& points = r.out.points;
    for (int i = 0; i < 4; ++i) {
        points.cornerGround[i] = sheet.cornerGround[i];
        points.cornerLatitude[i] = sheet.cornerLatitude[i];
        points.cornerLongitude[i] = sheet.cornerLongitude[i];
    }
    CornerInputs corners;
    corners.scan = r.Measured();
    corners.params = sheet.params;
    corners.cornerGround = sheet.cornerGround;
    corners.scanDpi = sheet.sheet.scanDpi;
    corners.headerDpi = r.scan.image->XDpi();
    corners.dpiStated = r.in.description.scanDpi > 0;
    corners.scanPath = r.in.scanPath;
    r.Starting(SheetStep::Corners);
    const CornerExtraction found = ExtractCorners(corners, r.progress);
    for (int i = 0; i < 4; ++i) {
        points.cornerImage[i] = found.image[i];
        points.cornerStatus[i] = found.status[i];
        if (found.residual) points.cornerResidual[i] = (*found.residual)[i];
    }
    // Any word from the corner extraction means a frame line was not found or
    // not fitted, or the frame does not fit the description: the expected
    // position stood in for it, millimetres away from the corner.
    r.Say(found.diagnostics);
    if (found.Doubted() || !found.Placed()) return r.Stop(SheetStop::CornersNotPlaced, found.diagnostics);
    if (found.measuredDpi > 0) {
        SheetDescription d = sheet.sheet;
        d.scanDpi = found.measuredDpi;
        sheet = Describe(d);
        if (!sheet.ok) {
            r.Say(sheet.diagnostics);
            return r.Stop(SheetStop::SheetNotDescribed, sheet.diagnostics);
        }
        r.pixelSize = sheet.params.pixelSize;
    }
    return true;
}

bool PlaceGrid(Underway& r) {
    DescribedSheet& sheet = r.out.sheet;
    r.Starting(SheetStep::Grid);
    const Diagnostics cornerCheck = CheckCornerPositions(r.out.points, sheet.sheet.scanDpi, sheet.sheet.gridSpacing);
    r.Say(cornerCheck);
    if (!cornerCheck.empty()) return r.Stop(SheetStop::GridNotPlaced, cornerCheck);
    GridInputs grid;
    grid.scan = r.Measured();
    grid.params = sheet.params;
    grid.points = r.out.points;
    grid.standardSheet = true;  // a sheet described by its number
    grid.sheetNumber = r.in.description.sheetNumber;
    GridExtraction lattice = ExtractGrid(grid, r.progress);
    r.Say(lattice.diagnostics);
    if (!lattice.applied) return r.Stop(SheetStop::GridNotPlaced, lattice.diagnostics);
    sheet.params = lattice.params;
    r.out.points = std::move(lattice.points);
    if (r.out.points.RecountValid() == 0) return r.Stop(SheetStop::NoGridPoint);
    r.out.missedLines = lattice.diagnostics.Count(DiagnosticCode::GridLineNotFound);
    r.out.gridRmsMm = GridSpreadMm(r.out.points, sheet.sheet.scanDpi);
    return true;
}

bool RectifyAndSave(Underway& r) {
    const MapParams& params = r.out.sheet.params;
    r.Starting(SheetStep::Rectify);
    const Image& source = *r.scan.image;
    if (!RectifiableDepth(source)) return r.StopSaying(SheetStop::ImageUnusable, kUnusableImageText);
    RectifyInputs in;
    in.source = &source;
    in.params = params;
    in.points = &r.out.points;
    in.settings = RectifierSettingsFor(r.scan.kind, r.in.method, r.in.resampling);
    in.output = r.in.marks;
    Rectification run = Rectify(in, r.progress);
    r.Say(run.diagnostics);
    if (!run.image) return r.Stop(SheetStop::NoRectifiedImage, run.diagnostics);
    // A failed fit leaves a white image: not a success here.
    if (run.diagnostics.Has(DiagnosticCode::FitFailed)) return r.Stop(SheetStop::FitFailed);
    FinishRectifiedImage(*run.image, params, r.scan.kind, r.scan.palette);
    r.Starting(SheetStep::Save);
    const MapPlacement place{r.pixelSize, run.x0, run.yTop, RectifiedCrs(params)};
    std::string message;
    if (!SaveRectified(r.in.outputPath, *run.image, place, {1, r.in.layout, run.alpha}, message))
        return r.StopSaying(SheetStop::ImageNotSaved, message);
    r.out.assessment = Assess(r.out.points, r.in.method, r.out.sheet.sheet.scaleDenominator, r.in.toleranceMm);
    if (!r.in.reportPath.empty()) {
        const Assessment& a = *r.out.assessment;
        r.Say(a.diagnostics);
        const ReportInputs report =
            ReportOfRun(r.out.points, r.out.sheet.sheet, r.in.method, run.coefficients, a, CurrentUtcTime());
        if (!WriteReport(r.in.reportPath, report)) return r.Stop(SheetStop::ReportNotWritten);
    }
    if (!r.in.reportJsonPath.empty() &&
        !WriteAssessmentJson(r.in.reportJsonPath, *r.out.assessment, params.scaleDenominator))
        return r.Stop(SheetStop::ReportJsonNotWritten);
    return true;
}

} // namespace

PointsCrs PointsCrsOf(const DescribedSheet& d) {
    return {static_cast<int>(d.sheet.datum.value_or(Datum{})), d.sheet.centralMeridian, d.sheet.scaleDenominator};
}

SheetOutcome RunSheet(const SheetRun& run, ProgressSink* progress, SheetListener* listener) {
    SheetOutcome out;
    Underway r{run, out, progress, listener, {}, 1.0};
    if (!OpenAndDescribe(r) || !PlaceCorners(r) || !PlaceGrid(r)) return out;
    const PointsCrs crs = PointsCrsOf(out.sheet);
    if (!run.pointsPath.empty() && !WritePointsJson(run.pointsPath, out.points, out.pointsError, crs)) {
        r.Stop(SheetStop::PointsNotWritten);
        return out;
    }
    if (run.rectify) RectifyAndSave(r);
    return out;
}

} // namespace velmora
