// The panel's four buttons and the row/column re-fit: checks first, then the
// extraction or the rectify command, then the table and the view follow.
#include "app/DlgMapPara.h"
#include "app/GridView.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "app/DiagnosticMessages.h"
#include "base/Format.h"
#include "app/UserInterface.h"
#include "workflow/Extraction.h"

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

void ShowCornerEditing(CGridView& table, bool on) {
    table.editCorners = on;
    table.ShowState();
}

} // namespace

void CDlgMapPara::ExtractCorners() {
    const MeasuredScan scan = ImageToMeasure(app_, false);
    if (!scan.image) return;
    if (app_.Params().interactiveBinarization() && scan.image->Bpp() != 1) return;
    if (cornerUnits == CornerUnits::Graticule) {
        if (!ProjectCorners()) return;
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
        return;
    }

    WaitCursor wait(app_.UI());
    CVelmoraDoc& doc = *app_.GetCurrentDocument();
    doc.ResetPointsKeepCorners();
    params.gridColumns = params.gridRows = 2;  // the lattice is gone
    CornerInputs in;
    in.scan = scan;
    in.params = params;
    for (int i = 0; i < 4; ++i) in.cornerGround[i] = doc.points.cornerGround[i];
    in.scanDpi = sheet.scanDpi;
    in.headerDpi = doc.sourceImage ? doc.sourceImage->XDpi() : 0.0f;
    in.dpiStated = dpiStated;
    in.scanPath = doc.PathName();
    const CornerExtraction found = velmora::ExtractCorners(in, app_.UI().progressSink());
    for (int i = 0; i < 4; ++i) {
        doc.points.cornerImage[i] = found.image[i];
        doc.points.cornerStatus[i] = found.status[i];
        if (found.residual) doc.points.cornerResidual[i] = (*found.residual)[i];
    }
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
    CGridView& table = *app_.GetPointTableView();
    table.SetCoordinateMode(1);
    table.SetCornerEditing(true);
    table.ShowCorners(true);
}

namespace {

void GenerateLattice(CVelmoraApp& app, CDlgMapPara& panel, bool locate) {
    CGridView& table = *app.GetPointTableView();
    if (!panel.ValidateCorners()) {
        ShowCornerEditing(table, true);
        return;
    }
    if (!panel.ValidateMapParams()) return;
    const MeasuredScan scan = ImageToMeasure(app, !locate);
    if (!scan.image) return;

    CVelmoraDoc& doc = *app.GetCurrentDocument();
    GridInputs in;
    in.scan = scan;
    in.params = panel.params;
    in.points = doc.points;
    in.standardSheet = doc.standardSheet;
    in.locate = locate;
    in.sheetNumber = panel.sheet.sheetNumber;
    GridExtraction grid = velmora::ExtractGrid(in, app.UI().progressSink());
    ShowDiagnostics(app.UI(), grid.diagnostics);
    if (!grid.generated) return;
    doc.history.Clear();  // a new lattice: earlier hand edits no longer apply
    panel.params = grid.params;
    if (!grid.applied) return;
    doc.points = std::move(grid.points);

    table.selectedPoint = 0;
    ShowCornerEditing(table, false);
    table.RebuildTable();
    app.GetImageView()->Invalidate();
}

} // namespace

void CDlgMapPara::ExtractGrid() { GenerateLattice(app_, *this, true); }

void CDlgMapPara::ProjectInitialGrid() { GenerateLattice(app_, *this, false); }

void CDlgMapPara::StartRectify() {
    if (!ValidateMapParams()) return;
    app_.GetCurrentDocument()->OnRectify();
}

namespace {

void RefineLine(CVelmoraApp& app, CDlgMapPara& panel, bool row, double x1, double y1, double x2, double y2,
                int index) {
    CGridView& table = *app.GetPointTableView();
    ShowCornerEditing(table, false);
    if (!panel.ValidateCorners()) {
        ShowCornerEditing(table, true);
        return;
    }
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ControlPointSet& pts = doc.points;
    if (pts.gridColumns < 2 || pts.gridRows < 2 || !pts.HasLattice()) return;
    if (index < 0 || index >= (row ? pts.gridRows : pts.gridColumns)) return;

    // The lattice measured is the set's own, whatever size the panel last saw.
    MapParams measured = panel.params;
    measured.gridColumns = pts.gridColumns;
    measured.gridRows = pts.gridRows;
    Diagnostics said;
    RefineGridLine(ImageToMeasure(app, true), measured, pts.gridImage, row, index, x1, y1, x2, y2, &said);
    for (const Diagnostic& d : said) app.UI().message(d.text);

    app.GetImageView()->Invalidate();
    ShowCornerEditing(table, false);
    table.RebuildTable();
}

} // namespace

void CDlgMapPara::RefineGridRow(double x1, double y1, double x2, double y2, int row) {
    RefineLine(app_, *this, true, x1, y1, x2, y2, row);
}

void CDlgMapPara::RefineGridColumn(double x1, double y1, double x2, double y2, int column) {
    RefineLine(app_, *this, false, x1, y1, x2, y2, column);
}

} // namespace velmora
