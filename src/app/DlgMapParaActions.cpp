// The panel's four buttons and the row/column re-fit: checks first, then the
// extraction or the rectify command, then the table and the view follow.
#include "app/DlgMapPara.h"
#include "app/GridView.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "base/Format.h"
#include "base/UserInterface.h"
#include "extract/GridGeneration.h"
#include "extract/GridPoints.h"

#include <cmath>
#include <functional>

namespace velmora {
namespace {

constexpr const char* kCornerNames[4] = {"左上", "右上", "右下", "左下"};

// The found corners against the sheet's shape and the stated resolution: a
// frame that does not fit is said and its corners marked doubtful.
// `frameDpiAt` measures the frame again as if the scan had a given resolution.
void CheckCorners(UserInterface& ui, ControlPointSet& points, double scaleDenominator, float scanDpi,
                  float headerDpi, const std::function<double(float)>& frameDpiAt) {
    for (PointStatus& s : points.cornerStatus) s = PointStatus::Measured;
    CornerCheck check;
    if (!CheckSheetCorners(points.cornerImage, points.cornerGround, scaleDenominator, check)) return;
    for (int i = 0; i < 4; ++i) points.cornerResidual[i] = static_cast<float>(check.offMm[i] * scanDpi / 25.4);
    if (scanDpi > 0 && std::fabs(check.frameDpi / scanDpi - 1.0) > kDpiTolerance) {
        // A frame sought at a resolution far off is not the frame; the look
        // at the file's own resolution says what the frame really measures.
        const double frameAtHeader =
            headerDpi > 0 && std::fabs(headerDpi / scanDpi - 1.0) > kDpiTolerance ? frameDpiAt(headerDpi) : 0.0;
        const bool headerFits = frameAtHeader > 0 && std::fabs(frameAtHeader / headerDpi - 1.0) <= kDpiTolerance;
        const double frameDpi = headerFits ? frameAtHeader : check.frameDpi;
        std::string header;
        if (headerDpi > 0 && std::fabs(frameDpi / headerDpi - 1.0) <= kDpiTolerance && headerDpi != scanDpi)
            header = Format("，扫描文件记录为%.0f dpi", static_cast<double>(headerDpi));
        ui.message(Format("图廓大小与影像分辨率%.0f dpi不符：按图廓约为%.0f dpi%s", static_cast<double>(scanDpi),
                          frameDpi, header.c_str()));
        for (PointStatus& s : points.cornerStatus) s = PointStatus::Doubtful;
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (check.offMm[i] <= kCornerToleranceMm) continue;
        points.cornerStatus[i] = PointStatus::Doubtful;
        ui.message(Format("%s图廓角点与图幅形状不符(相差%.1f毫米)", kCornerNames[i], check.offMm[i]));
    }
}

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
    if (frameKind == 0) {
        if (!ProjectCorners()) return;
        frameKind = 1;
        ShowValues();
        OnPlaneClicked();
    }
    if (!ValidateMapParams()) return;

    WaitCursor wait(app_.UI());
    CVelmoraDoc& doc = *app_.GetCurrentDocument();
    doc.ResetPointsKeepCorners();
    params.gridColumns = params.gridRows = 2;  // the lattice is gone
    ReadControls();
    const auto corners = ExtractSheetCorners(app_.UI(), scan, params);
    for (int i = 0; i < 4; ++i) doc.points.cornerImage[i] = corners[i];
    CheckCorners(app_.UI(), doc.points, params.scaleDenominator, scanDpi,
                 doc.sourceImage ? doc.sourceImage->XDpi() : 0.0f, [&](float dpi) {
                     return FrameDpiMeasuredAt(app_.UI(), scan, params, dpi, doc.points.cornerGround);
                 });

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
    GridLattice lattice;
    if (!GenerateGrid(app.UI(), panel.params, scan, doc.points, doc.standardSheet, locate, lattice)) return;
    doc.history.Clear();  // a new lattice: earlier hand edits no longer apply

    // Lines mostly not where the sheet number puts them: no lattice to rectify with.
    if (locate) {
        int listed = 0, predicted = 0;
        for (size_t k = 0; k < lattice.status.size(); ++k) {
            if (lattice.status[k] == PointStatus::None) continue;
            ++listed;
            if (lattice.status[k] == PointStatus::Predicted) ++predicted;
        }
        if (listed > 4 && 2 * (lattice.misplaced + predicted) > listed - 4) {
            app.UI().message(Format("格网线大多不在图号%s所定的位置：请检查图号(是否相邻图幅)、格网间距和坐标系",
                                    panel.sheetText.c_str()));
            return;
        }
    }

    ControlPointSet& pts = doc.points;
    pts.gridColumns = lattice.columns;
    pts.gridRows = lattice.rows;
    pts.gridGround = std::move(lattice.ground);
    pts.gridImage = std::move(lattice.image);
    pts.rowFirst = std::move(lattice.rowFirst);
    pts.rowLast = std::move(lattice.rowLast);
    pts.columnFirst = std::move(lattice.columnFirst);
    pts.columnLast = std::move(lattice.columnLast);
    pts.rowSearchHeight = lattice.rowSearchHeight;
    pts.columnSearchWidth = lattice.columnSearchWidth;
    pts.gridValidCount = pts.LatticeSize();
    pts.gridStatus = std::move(lattice.status);
    pts.gridResidual = std::move(lattice.residual);
    if (locate && pts.gridStatus.size() == static_cast<size_t>(pts.LatticeSize())) {
        const int at[4] = {0, pts.gridColumns - 1, pts.LatticeSize() - 1, pts.LatticeSize() - pts.gridColumns};
        // The corners as the grid's transform judged them (measured again where they stood out).
        std::string names;
        for (int i = 0; i < 4; ++i) {
            const size_t k = static_cast<size_t>(at[i]);
            if (pts.gridStatus[k] == PointStatus::None) continue;
            pts.cornerImage[i] = pts.gridImage[k];
            pts.cornerStatus[i] = pts.gridStatus[k];
            pts.cornerResidual[i] = pts.gridResidual[k];
            if (pts.cornerStatus[i] == PointStatus::Doubtful) names += Format(" %s图廓角点", kCornerNames[i]);
        }
        // Doubtful points are not reported as found: they are named here.
        int doubtful = 0;
        for (int k = 0; k < pts.LatticeSize(); ++k) {
            if (k == at[0] || k == at[1] || k == at[2] || k == at[3]) continue;
            if (pts.GridStatus(k) != PointStatus::Doubtful || !pts.IsLatticePointListed(k)) continue;
            if (++doubtful <= 8) names += Format(" (%d,%d)", k / pts.gridColumns, k % pts.gridColumns);
        }
        doubtful = pts.CountDoubtful();
        if (doubtful > 0)
            app.UI().message(Format("%d个点可疑(格网点已置于预测位置):%s%s", doubtful, names.c_str(), doubtful > 8 ? " ..." : ""));
    }
    panel.params.gridColumns = pts.gridColumns;
    panel.params.gridRows = pts.gridRows;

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
    RefineGridLine(app.UI(), ImageToMeasure(app, true), measured, pts.gridImage, row, index, x1, y1, x2, y2);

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
