// The application driven exactly as a user drives it — open the scan, fill
// the map-parameter panel in its numbered order, press "自动提取图幅角点",
// "自动提取格网点" and "纠正", save.
#include "cli/SheetJob.h"

#include "app/DlgMapPara.h"
#include "app/DocReport.h"
#include "app/SystemParameters.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/FileUtil.h"
#include "cli/AccuracyOutput.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/PointsJson.h"
#include "fitting/LeastSquares.h"

#include <algorithm>
#include <cmath>

namespace velmora::cli {
namespace {

bool CornersPlaced(const ControlPointSet& p) {
    for (const ImagePoint& c : p.cornerImage)
        if (!(c.x >= 0 && c.y >= 0)) return false;
    return true;
}

// The panel reads its fields from the controls, so they outlive it.
struct Session {
    explicit Session(ConsoleUserInterface& ui) : app(ui) {}
    CMapParaControls controls;
    CVelmoraApp app;
};

std::optional<double> GridRmsMm(const ControlPointSet& p, double dpi) {
    std::vector<Point2d> ground;
    std::vector<Point2f> image;
    const int n = std::min<int>(p.LatticeSize(), std::min(p.gridGround.size(), p.gridImage.size()));
    Point2d mean;
    for (int k = 0; k < n; ++k) {
        const GroundPoint& g = p.gridGround[k];
        const ImagePoint& i = p.gridImage[k];
        if (!(g.X >= 0 && g.Y >= 0 && i.x >= 0 && i.y >= 0)) continue;
        ground.push_back({g.X, g.Y});
        image.push_back({i.x, i.y});
        mean.x += g.X;
        mean.y += g.Y;
    }
    // Centred coordinates keep the normal equations well conditioned; the
    // bilinear basis spans the same functions after the shift.
    for (Point2d& g : ground) {
        g.x -= mean.x / static_cast<double>(ground.size());
        g.y -= mean.y / static_cast<double>(ground.size());
    }
    TransformCoefficients t;
    if (ground.size() < 5 || !FitBilinear(nullptr, ground, image, t)) return std::nullopt;
    double sum = 0;
    for (size_t k = 0; k < ground.size(); ++k) {
        const double X = ground[k].x, Y = ground[k].y;
        const double dx = t.term[0].x + t.term[1].x * X + t.term[2].x * Y + t.term[3].x * X * Y - image[k].x;
        const double dy = t.term[0].y + t.term[1].y * X + t.term[2].y * Y + t.term[3].y * X * Y - image[k].y;
        sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / static_cast<double>(ground.size())) * 25.4 / dpi;
}

// Opens the scan, fills the panel, extracts corners and grid. Empty on
// success, else the reason the run stops; `missedLines` counts the grid
// lines the extraction reported as not found.
std::string DescribeAndExtract(Session& s, ConsoleUserInterface& ui, const Job& job, int& missedLines) {
    CVelmoraApp& app = s.app;
    CMapParaControls& controls = s.controls;
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();
    controls.Attach(panel);
    ui.Stage("opening " + job.scan);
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
    ui.Stage("finding the sheet corners");
    panel.ExtractCorners();
    if (!CornersPlaced(doc.points) || shown.size() > before) return "the sheet corners could not be placed";
    before = shown.size();
    ui.Stage("finding the kilometre grid");
    panel.ExtractGrid();
    if (!doc.points.HasLattice()) return "the kilometre grid could not be placed";
    if (doc.points.RecountValid() == 0) return "no kilometre-grid point was found";
    // Every message but the one naming the doubtful points is a line not found.
    missedLines = static_cast<int>(shown.size() - before) - (doc.points.CountDoubtful() > 0 ? 1 : 0);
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

SheetResult Stopped(std::string reason) { return {kRunStopped, std::move(reason), std::nullopt}; }

} // namespace

bool IsRectifiedOutput(const std::string& path) {
    const std::string ext = PathExtension(DocumentPath(path));
    return ext == ".tif" || ext == ".tiff" || ext == ".bmp" || ext == ".jpg" || ext == ".jpeg" || ext == ".pcx";
}

SheetResult ExtractSheet(const Job& job, ConsoleUserInterface& ui) {
    Session s(ui);
    int missed = 0;
    if (std::string e = DescribeAndExtract(s, ui, job, missed); !e.empty()) return Stopped(std::move(e));
    const ControlPointSet& points = s.app.GetCurrentDocument()->points;
    std::string error;
    if (!WritePointsJson(job.output, points, error)) return Stopped(error);
    return Finished(missed, points, s.app.GetMapPanel()->scanDpi);
}

SheetResult RectifySheet(const Job& job, ConsoleUserInterface& ui) {
    Session s(ui);
    CVelmoraApp& app = s.app;
    // Method and resampling as set beforehand with "设置纠正参数"; dialog 150
    // then opens with them and is confirmed.
    if (!job.method.empty()) app.Params().rectificationMethod = static_cast<RectificationMethod>(IndexOf(job.method, kMethodNames));
    if (!job.resampling.empty()) app.Params().resamplingMethod = IndexOf(job.resampling, kResamplingNames);
    int missed = 0;
    if (std::string e = DescribeAndExtract(s, ui, job, missed); !e.empty()) return Stopped(std::move(e));
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    std::string error;
    if (!job.pointsOut.empty() && !WritePointsJson(job.pointsOut, doc.points, error)) return Stopped(error);

    const size_t before = ui.messages.size();
    ui.Stage("rectifying");
    app.GetMapPanel()->StartRectify();
    if (!doc.rectifiedImage || !doc.rectifiedImage->IsValid()) return Stopped("no rectified image was made");
    // A failed fit is shown as a message and leaves a white image: not a success here.
    if (ui.messages.size() > before) return Stopped("the control points do not determine the transform");
    ui.Stage("saving " + job.output);
    doc.rectifiedCodecOption = kCompressionCodes[std::max(0, IndexOf(job.compress, kCompressionNames))];
    if (!doc.SaveRectified(DocumentPath(job.output))) return Stopped("the output was not written");
    if (!job.report.empty() && !WriteRunReport(job.report, app, CurrentUtcTime()))
        return Stopped("the report " + job.report + " was not written");
    if ((job.printAccuracy || !job.reportJson.empty()) &&
        !ReportAccuracy(app, job.toleranceMm, job.reportJson, error))
        return Stopped(error);
    return Finished(missed, doc.points, app.GetMapPanel()->scanDpi);
}

} // namespace velmora::cli
