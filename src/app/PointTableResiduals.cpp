// The residual columns: each listed point against the transform the method
// stands for, from the one residual computation, recomputed after every edit.
#include "app/PointTable.h"

#include "app/DiagnosticMessages.h"
#include "app/DlgMapPara.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/Format.h"
#include "workflow/Assessment.h"

#include <map>

namespace velmora {

std::string PointTable::ResidualText(int row, int column) const {
    const CVelmoraDoc* doc = Document();
    if (!doc) return {};
    const auto it = doc->residuals.find(RowPointNumber(row));
    if (it == doc->residuals.end()) return {};
    // A residual over the tolerance carries a mark that reads without colour.
    const char* mark = rows_[static_cast<size_t>(row)].overToleranceMm > 0 ? " !" : "";
    return Format("%9.6lf%s", column == kColResidualX ? it->second.x : it->second.y, mark);
}

Assessment PointTable::AssessPoints() const {
    const CDlgMapPara* panel = app_.GetMapPanel();
    return Assess(Document()->points, app_.Params().rectificationMethod, panel ? panel->sheet.scaleDenominator : 0.0);
}

void PointTable::ShowAssessment(const Assessment& a) {
    CVelmoraDoc* doc = Document();
    doc->residuals.clear();
    std::map<int, size_t> judged;  // point number -> index in the assessment
    for (size_t i = 0; i < a.pointNumbers.size() && i < a.figures.points.size(); ++i) judged[a.pointNumbers[i]] = i;
    // Without a lattice the rows show the corners: row i + 1 takes corner i.
    const bool corners = !doc->points.HasLattice();
    for (int r = 1; r < RowCount(); ++r) {
        const int point = corners ? (r <= 4 ? r - 1 : -1) : RowPointNumber(r);
        rows_[r].overToleranceMm = 0;
        const auto it = a.ok ? judged.find(point) : judged.end();
        if (it != judged.end()) {
            const PointAccuracy& f = a.figures.points[it->second];
            doc->residuals[RowPointNumber(r)] = {f.fitted.dxPx, f.fitted.dyPx};
            if (f.overTolerance) rows_[r].overToleranceMm = f.mm;
        }
    }
}

void PointTable::ComputeResiduals() {
    const int n = RowCount();
    if (n < 3) return;
    if (!Document()) return;
    const Assessment a = AssessPoints();
    if (!a.ok) {
        ShowDiagnostics(app_.UI(), a.diagnostics);
        return;
    }
    ShowAssessment(a);
    Redraw();
}

void PointTable::RefreshResiduals() {
    const CVelmoraDoc* doc = Document();
    if (!doc || editCorners || RowCount() < 3) return;
    // Too few points or no method: the columns stay empty rather than stale.
    ShowAssessment(AssessPoints());
    app_.Events().PointsChanged();
}

bool PointTable::IsRowOverTolerance(int row) const {
    return row >= 1 && row < RowCount() && rows_[row].overToleranceMm > 0;
}

double PointTable::RowResidualMm(int row) const {
    return row >= 1 && row < RowCount() ? rows_[row].overToleranceMm : 0.0;
}

void PointTable::ResidualColumns(std::vector<double>& dx, std::vector<double>& dy) const {
    dx.clear();
    dy.clear();
    const CVelmoraDoc* doc = Document();
    for (int r = 1; r < RowCount(); ++r) {
        Point2d d;
        if (doc)
            if (const auto it = doc->residuals.find(RowPointNumber(r)); it != doc->residuals.end()) d = it->second;
        dx.push_back(d.x);
        dy.push_back(d.y);
    }
}

} // namespace velmora
