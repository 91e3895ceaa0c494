// The panel's four buttons and the row/column re-fit: checks first, then the
// extraction or the rectify command, then the table and the view follow.
// Each is prepared on the window's thread from copies of its inputs, runs the
// workflow (on a worker in the window) and applies its result back on the
// window's thread; the set is left as it stands until then.
#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/PointEdit.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "app/DiagnosticMessages.h"
#include "base/Format.h"
#include "app/UserInterface.h"
#include "workflow/Extraction.h"

#include <memory>

namespace velmora {
namespace {

// The image the extraction measures: the binarised image in interactive mode.
MeasuredScan ImageToMeasure(CVelmoraApp& app, bool alwaysScan) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    MeasuredScan scan;
    scan.image = (!alwaysScan && app.Params().interactiveBinarization()) ? doc.binaryImage.get()
                                                                           : doc.sourceImage.get();
    scan.imageKind = doc.imageKind;
    scan.sourcePalette = doc.sourcePalette ? &*doc.sourcePalette : nullptr;
    return scan;
}

void ShowCornerEditing(PointTable& table, bool on) {
    table.editCorners = on;
    table.ShowState();
}

} // namespace

void CDlgMapPara::ExtractCorners() { RunInPlace(PrepareExtractCorners()); }

std::optional<LongJob> CDlgMapPara::PrepareExtractCorners() {
    const MeasuredScan scan = ImageToMeasure(app_, false);
    if (!scan.image) return std::nullopt;
    if (app_.Params().interactiveBinarization() && scan.image->Bpp() != 1) return std::nullopt;
    if (cornerUnits == CornerUnits::Graticule) {
        if (!ProjectCorners()) return std::nullopt;
        cornerUnits = CornerUnits::Plane;
        ShowValues();
        SwitchToPlane(Values());
    }
    // A resolution the field holds only as the file's (a writer's 72 or 96,
    // or none) gives way to the one the frame measures, as on the command
    // line; with none at all the command line's stand-in opens the search.
    const bool dpiStated = !ScanDpiIsTheFiles();
    const float shownDpi = sheet.scanDpi;
    if (!dpiStated && !(sheet.scanDpi > 0)) sheet.scanDpi = kStandInDpi;
    if (!ValidateMapParams()) {
        sheet.scanDpi = shownDpi;
        return std::nullopt;
    }

    auto wait = std::make_shared<WaitCursor>(app_.UI());
    CVelmoraDoc& doc = *app_.GetCurrentDocument();
    params.gridColumns = params.gridRows = 2;  // the lattice is gone
    auto in = std::make_shared<CornerInputs>();
    in->scan = scan;
    in->params = params;
    for (int i = 0; i < 4; ++i) in->cornerGround[i] = doc.points.cornerGround[i];
    in->scanDpi = sheet.scanDpi;
    in->headerDpi = doc.sourceImage ? doc.sourceImage->XDpi() : 0.0f;
    in->dpiStated = dpiStated;
    in->scanPath = doc.PathName();
    auto found = std::make_shared<CornerExtraction>();
    ProgressSink* progress = app_.UI().progressSink();
    LongJob job;
    job.run = [in, found, progress] { *found = velmora::ExtractCorners(*in, progress); };
    job.apply = [this, in, found, shownDpi, wait]() mutable {
        ApplyCorners(*in, *found, shownDpi);
        wait.reset();
    };
    return job;
}

void CDlgMapPara::ApplyCorners(const CornerInputs& in, const CornerExtraction& found, float shownDpi) {
    CVelmoraDoc& doc = *app_.GetCurrentDocument();
    doc.ResetPointsKeepCorners();
    doc.points.SetMeasuredCorners(found.image, found.status, found.residual ? &*found.residual : nullptr);
    if (found.measuredDpi > 0) {
        // The sheet at the frame's resolution: the field shows it, the status line says so.
        sheet.scanDpi = found.measuredDpi;
        ValidateMapParams();
        params.gridColumns = params.gridRows = 2;
        ShowValues();
        app_.Events().StatusText(
            in.headerDpi > 0 ? Format("扫描分辨率按图廓量得%.0f dpi（文件记录为%.0f dpi）",
                                      static_cast<double>(found.measuredDpi), static_cast<double>(in.headerDpi))
                             : Format("扫描分辨率按图廓量得%.0f dpi（文件未记录）", static_cast<double>(found.measuredDpi)));
    } else {
        sheet.scanDpi = shownDpi;
    }
    for (const Diagnostic& d : found.diagnostics) {
        // What the frame measured is the status line's, not a message box's.
        if (found.measuredDpi > 0 && d.code == DiagnosticCode::ResolutionMismatch && d.severity == Severity::Info)
            continue;
        if (!d.text.empty() && d.code != DiagnosticCode::Cancelled) app_.UI().message(d.text);
    }

    app_.GetImageView()->Invalidate();
    PointTable& table = *app_.GetPointTableView();
    table.SetCoordinateMode(1);
    table.SetCornerEditing(true);
    table.ShowCorners(true);
}

namespace {

std::optional<LongJob> PrepareLattice(CVelmoraApp& app, CDlgMapPara& panel, bool locate) {
    PointTable& table = *app.GetPointTableView();
    if (!panel.ValidateCorners()) {
        ShowCornerEditing(table, true);
        return std::nullopt;
    }
    if (!panel.ValidateMapParams()) return std::nullopt;
    const MeasuredScan scan = ImageToMeasure(app, !locate);
    if (!scan.image) return std::nullopt;

    CVelmoraDoc& doc = *app.GetCurrentDocument();
    auto in = std::make_shared<GridInputs>();
    in->scan = scan;
    in->params = panel.params;
    in->points = doc.points;
    in->standardSheet = doc.standardSheet;
    in->locate = locate;
    in->sheetNumber = panel.sheet.sheetNumber;
    auto grid = std::make_shared<GridExtraction>();
    ProgressSink* progress = app.UI().progressSink();
    LongJob job;
    job.run = [in, grid, progress] { *grid = velmora::ExtractGrid(*in, progress); };
    job.apply = [&app, &panel, grid] {
        ShowDiagnostics(app.UI(), grid->diagnostics);
        if (!grid->generated) return;
        CVelmoraDoc& doc = *app.GetCurrentDocument();
        doc.history.Clear();  // a new lattice: earlier hand edits no longer apply
        panel.params = grid->params;
        if (!grid->applied) return;
        doc.points.Replace(std::move(grid->points));
        PointTable& table = *app.GetPointTableView();
        table.selectedPoint = 0;
        ShowCornerEditing(table, false);
        table.RebuildTable();
        app.GetImageView()->Invalidate();
    };
    return job;
}

} // namespace

void CDlgMapPara::ExtractGrid() { RunInPlace(PrepareExtractGrid()); }

void CDlgMapPara::ProjectInitialGrid() { RunInPlace(PrepareProjectInitialGrid()); }

std::optional<LongJob> CDlgMapPara::PrepareExtractGrid() { return PrepareLattice(app_, *this, true); }

std::optional<LongJob> CDlgMapPara::PrepareProjectInitialGrid() { return PrepareLattice(app_, *this, false); }

void CDlgMapPara::StartRectify() { RunInPlace(PrepareRectify()); }

std::optional<LongJob> CDlgMapPara::PrepareRectify() {
    if (!ValidateMapParams()) return std::nullopt;
    return app_.GetCurrentDocument()->PrepareRectify();
}

std::optional<LongJob> CDlgMapPara::PrepareRefineLine(bool row, const GridLineEnds& ends) {
    PointTable& table = *app_.GetPointTableView();
    ShowCornerEditing(table, false);
    if (!ValidateCorners()) {
        ShowCornerEditing(table, true);
        return std::nullopt;
    }
    const ControlPointSet& pts = app_.GetCurrentDocument()->points;
    if (pts.gridColumns < 2 || pts.gridRows < 2 || !pts.HasLattice()) return std::nullopt;
    if (ends.index < 0 || ends.index >= (row ? pts.gridRows : pts.gridColumns)) return std::nullopt;

    // The lattice measured is the set's own, whatever size the panel last saw.
    auto measured = std::make_shared<MapParams>(params);
    measured->gridColumns = pts.gridColumns;
    measured->gridRows = pts.gridRows;
    auto image = std::make_shared<std::vector<ImagePoint>>(pts.gridImage);
    auto said = std::make_shared<Diagnostics>();
    const MeasuredScan scan = ImageToMeasure(app_, true);
    LongJob job;
    job.run = [scan, measured, image, said, row, ends] {
        RefineGridLine(scan, *measured, *image, row, ends.index, ends.x1, ends.y1, ends.x2, ends.y2, said.get());
    };
    job.apply = [this, image, said] {
        PointEdit edit(app_);
        app_.GetCurrentDocument()->points.SetLatticeImage(std::move(*image));
        for (const Diagnostic& d : *said) app_.UI().message(d.text);
        app_.GetImageView()->Invalidate();
        PointTable& table = *app_.GetPointTableView();
        ShowCornerEditing(table, false);
        table.RebuildTable();
    };
    return job;
}

void CDlgMapPara::RefineGridRow(double x1, double y1, double x2, double y2, int row) {
    RunInPlace(PrepareRefineLine(true, {row, x1, y1, x2, y2}));
}

void CDlgMapPara::RefineGridColumn(double x1, double y1, double x2, double y2, int column) {
    RunInPlace(PrepareRefineLine(false, {column, x1, y1, x2, y2}));
}

} // namespace velmora
