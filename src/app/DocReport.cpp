/*
 * Gathers the rectification report's inputs from the document, map panel, system parameters and
 * point table, and writes the report. OnReport asks for a file and writes the current state.
 * WriteRunReport, for a run without a window, first switches the table to point listing, rebuilds
 * it and computes residuals, so the inputs it collects are fresh.
 */
#include "app/DocReport.h"

#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "fitting/LeastSquares.h"
#include "points/ControlPointSet.h"

#include <vector>

namespace velmora {

ReportInputs CollectReportInputs(CVelmoraApp& app, const ReportTime& time) {
    ReportInputs in;
    in.points = &app.GetCurrentDocument()->points;
    const CDlgMapPara* panel = app.GetMapPanel();
    in.scanDpi = panel->sheet.scanDpi;
    in.scaleDenominator = panel->sheet.scaleDenominator;
    in.datum = static_cast<int>(panel->SheetDatum());
    in.coefficients = panel->coefficients;
    in.rectificationMethod = app.Params().rectificationMethod;
    // The residuals the last assessment left on the document, as the table shows them.
    std::vector<double> dx, dy;
    app.GetPointTableView()->ResidualColumns(dx, dy);
    // σX and σY come from the residual columns shown in the table, not from the document's
    // residuals.
    ComputeMeanSquareErrors(dx, dy, in.sigmaX, in.sigmaY);
    // Without a lattice the rows hold the corners, which the report does not list.
    if (in.points->HasLattice()) in.residuals = app.GetCurrentDocument()->residuals;
    in.time = time;
    return in;
}

bool WriteRunReport(const std::string& path, CVelmoraApp& app, const ReportTime& time) {
    PointTable& table = *app.GetPointTableView();
    // Corner editing goes off first so the rebuilt table lists the points rather than the corners,
    // and residuals are computed only after that rebuild.
    table.SetCornerEditing(false);
    table.RebuildTable();
    table.ComputeResiduals();
    return WriteReport(path, CollectReportInputs(app, time));
}

void CVelmoraDoc::OnReport() {
    if (!HasReportContent(points)) return;
    FileRequest request;
    request.defaultExtension = "txt";
    request.suggestedName = "VelmoraRpt.txt";
    request.filter = "输出报告(*.txt)|*.txt|All Files (*.*)|*.*||";
    UserInterface& ui = app_.UI();
    const auto path = ui.chooseSaveFile(request);
    if (!path) return;
    // The time passed is the current UTC time; a write failure is reported with the chosen path.
    if (!WriteReport(*path, CollectReportInputs(app_, CurrentUtcTime()))) ui.message("无法写入文件 " + *path + "。");
}

} // namespace velmora
