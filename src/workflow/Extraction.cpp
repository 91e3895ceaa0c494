// Corner and grid extraction with the checks that judge what was found.
#include "workflow/Extraction.h"

#include "base/Format.h"
#include "extract/GridGeneration.h"
#include "mapsheet/MapChecks.h"

#include <cmath>

namespace velmora {
namespace {

// The corner names the messages use: top-left, top-right, bottom-right, bottom-left.
constexpr const char* kCornerNames[4] = {"左上", "右上", "右下", "左下"};

// Closeness is relative: a/b must lie within kDpiTolerance of 1, so the allowed gap grows with b.
// Callers pass a positive b.
bool Near(double a, double b) { return std::fabs(a / b - 1.0) <= kDpiTolerance; }

// The found corners against the sheet's shape and the stated resolution: a
// frame that does not fit is said and its corners marked doubtful.
void CheckCorners(const CornerInputs& in, CornerExtraction& out) {
    CornerCheck check;
    GroundXY ground[4];
    ImagePoint image[4];
    for (int i = 0; i < 4; ++i) ground[i] = in.cornerGround[i], image[i] = out.image[i];
    // When the corners cannot be checked, residual stays absent and the statuses stay as they are.
    if (!CheckSheetCorners(image, ground, in.params.scaleDenominator, check)) return;
    std::array<float, 4> residual{};
    // Millimetres become scan pixels: 0.5 mm at 254 dpi gives 5 px.
    for (int i = 0; i < 4; ++i) residual[i] = static_cast<float>(check.offMm[i] * in.scanDpi / 25.4);
    out.residual = residual;
    const float scanDpi = in.scanDpi, headerDpi = in.headerDpi;
    // A frame that measures a different resolution marks all four corners doubtful and skips the
    // per-corner shape check below.
    if (scanDpi > 0 && !Near(check.frameDpi, scanDpi)) {
        // A frame sought at a resolution far off is not the frame; the look
        // at the file's own resolution says what the frame really measures.
        const double frameAtHeader = headerDpi > 0 && !Near(headerDpi, scanDpi)
                                         ? FrameDpiMeasuredAt(in.scan, in.params, headerDpi, ground)
                                         : 0.0;
        const bool headerFits = frameAtHeader > 0 && Near(frameAtHeader, headerDpi);
        const double frameDpi = headerFits ? frameAtHeader : check.frameDpi;
        std::string header;
        // The file's recorded resolution is mentioned only when the frame agrees with it and it
        // differs from the stated scan resolution.
        if (headerDpi > 0 && Near(frameDpi, headerDpi) && headerDpi != scanDpi)
            header = Format("，扫描文件记录为%.0f dpi", static_cast<double>(headerDpi));
        out.diagnostics.Add(DiagnosticCode::ResolutionMismatch, Severity::Warning,
                            Format("图廓大小与影像分辨率%.0f dpi不符：按图廓约为%.0f dpi%s",
                                   static_cast<double>(scanDpi), frameDpi, header.c_str()),
                            {0, 1, 2, 3});
        out.status.fill(PointStatus::Doubtful);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // Only corners beyond kCornerToleranceMm are marked and named; the others keep their
        // status.
        if (check.offMm[i] <= kCornerToleranceMm) continue;
        out.status[i] = PointStatus::Doubtful;
        out.diagnostics.Add(DiagnosticCode::CornerOffShape, Severity::Warning,
                            Format("%s图廓角点与图幅形状不符(相差%.1f毫米)", kCornerNames[i], check.offMm[i]), {i});
    }
}

// Lines mostly not where the sheet number puts them: no lattice to rectify with.
bool Misplaced(const GridLattice& lattice) {
    int listed = 0, predicted = 0;
    for (const PointStatus s : lattice.status) {
        if (s == PointStatus::None) continue;
        ++listed;
        if (s == PointStatus::Predicted) ++predicted;
    }
    // The lattice counts as misplaced when more than four points are listed and twice the
    // misplaced plus predicted points exceeds the listed count less four. For example, with 20
    // listed, 5 misplaced and 4 predicted: 2 × 9 = 18 > 16, so the lattice is misplaced.
    return listed > 4 && 2 * (lattice.misplaced + predicted) > listed - 4;
}

void TakeLattice(ControlPointSet& pts, GridLattice& lattice) {
    // Columns and rows are set first because LatticeSize, used for gridValidCount below, depends
    // on them.
    pts.gridColumns = lattice.columns;
    pts.gridRows = lattice.rows;
    // The lattice's vectors are moved out, so `lattice` must not be read after this call.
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
}

// The corners as the grid's transform judged them (measured again where they
// stood out), and the doubtful points named: they are not reported as found.
void JudgeMeasuredLattice(ControlPointSet& pts, Diagnostics& out) {
    // Without a status for every lattice point, nothing is judged and no message is given.
    if (pts.gridStatus.size() != static_cast<size_t>(pts.LatticeSize())) return;
    // These are the lattice indices of top-left, top-right, bottom-right and bottom-left. With 5
    // columns and 4 rows they are 0, 4, 19 and 15.
    const int at[4] = {0, pts.gridColumns - 1, pts.LatticeSize() - 1, pts.LatticeSize() - pts.gridColumns};
    std::string names;
    std::vector<int> concerned;
    for (int i = 0; i < 4; ++i) {
        const size_t k = static_cast<size_t>(at[i]);
        // An unlisted lattice corner leaves the extracted sheet corner as it was.
        if (pts.gridStatus[k] == PointStatus::None) continue;
        pts.cornerImage[i] = pts.gridImage[k];
        pts.cornerStatus[i] = pts.gridStatus[k];
        pts.cornerResidual[i] = pts.gridResidual[k];
        if (pts.cornerStatus[i] == PointStatus::Doubtful) {
            names += Format(" %s图廓角点", kCornerNames[i]);
            concerned.push_back(at[i]);
        }
    }
    int doubtful = 0;
    for (int k = 0; k < pts.LatticeSize(); ++k) {
        if (k == at[0] || k == at[1] || k == at[2] || k == at[3]) continue;
        if (pts.GridStatus(k) != PointStatus::Doubtful || !pts.IsLatticePointListed(k)) continue;
        concerned.push_back(k);
        // Only the first eight non-corner doubtful points are named, as (row, column); later ones
        // are counted but not named.
        if (++doubtful <= 8) names += Format(" (%d,%d)", k / pts.gridColumns, k % pts.gridColumns);
    }
    // The count comes from the whole set, so it can exceed the names shown, and " ..." then marks
    // the cut.
    doubtful = pts.CountDoubtful();
    if (doubtful > 0)
        out.Add(DiagnosticCode::PointsDoubtful, Severity::Warning,
                Format("%d个点可疑(格网点已置于预测位置):%s%s", doubtful, names.c_str(), doubtful > 8 ? " ..." : ""),
                std::move(concerned));
}

} // namespace

Diagnostics CheckCornerPositions(const ControlPointSet& points, float scanDpi, int gridSpacing) {
    Diagnostics out;
    CornerPositions c;
    for (int i = 0; i < 4; ++i) {
        c.X[i] = points.cornerGround[i].X;
        c.Y[i] = points.cornerGround[i].Y;
        c.x[i] = points.cornerImage[i].x;
        c.y[i] = points.cornerImage[i].y;
    }
    // A failing check that said nothing still gets a CornersRejected entry, so failure is never
    // returned as an empty list.
    if (!ValidateCorners(scanDpi, gridSpacing, c, &out) && out.empty())
        out.Add(DiagnosticCode::CornersRejected, Severity::Error, {});
    return out;
}

bool CornerExtraction::Placed() const {
    for (const ImagePoint& c : image)
        if (!(c.x >= 0 && c.y >= 0)) return false;
    return true;
}

bool CornerExtraction::Doubted() const {
    // Any Warning or Error counts; Info notes, such as the message about a measured resolution, do
    // not.
    for (const Diagnostic& d : diagnostics)
        if (d.severity != Severity::Info) return true;
    return false;
}

namespace {

// The resolution a file records that says nothing of the scan: none, or a
// writer's default the frame does not bear out.
bool HeaderSaysNothing(const CornerInputs& in) {
    // The header is distrusted only when the user stated no resolution and the header gives none
    // or gives a writer's default.
    return !in.dpiStated && (!(in.headerDpi > 0) || IsDefaultResolution(in.headerDpi, in.scanPath));
}

MapParams AtResolution(MapParams p, double dpi) {
    p.outputDpi = dpi;
    // Pixel size in metres is the scale denominator × 25.4 / (dpi × 1000). At 1:50000 and 254 dpi
    // that is 5 m, so a 1000 m grid spacing becomes 200 px.
    p.pixelSize = p.scaleDenominator * 25.4 / (dpi * 1000.0);
    p.gridSpacingPixels = static_cast<int32_t>(std::lround(p.gridSpacing / p.pixelSize));
    return p;
}

} // namespace

CornerExtraction ExtractCorners(const CornerInputs& in, ProgressSink* progress) {
    CornerExtraction out;
    // A trusted resolution skips straight to the single extraction at the end.
    if (HeaderSaysNothing(in)) {
        // The frame at the file's resolution first; where it does not hold
        // there, the resolution the frame itself measures.
        Diagnostics quiet;
        CornerExtraction trial;
        // The trial collects its messages apart, and it is accepted only if the extraction and the
        // checks raised nothing at all.
        if (in.scanDpi > 0) {
            trial.image = ExtractSheetCorners(in.scan, in.params, &quiet, progress);
            CheckCorners(in, trial);
        }
        if (in.scanDpi > 0 && !trial.Doubted() && quiet.empty()) return trial;
        {
            GroundXY ground[4];
            for (int i = 0; i < 4; ++i) ground[i] = in.cornerGround[i];
            // Otherwise the frame measures the resolution; a non-positive result falls through to
            // a plain extraction at the given resolution.
            const double dpi = MeasureScanDpi(in.scan, in.params, ground, progress);
            if (dpi > 0) {
                CornerInputs measured = in;
                measured.params = AtResolution(in.params, dpi);
                measured.scanDpi = static_cast<float>(dpi);
                measured.dpiStated = true;
                // The recursion ends after one level, because dpiStated is now true and
                // HeaderSaysNothing returns false.
                out = ExtractCorners(measured, progress);
                out.measuredDpi = measured.scanDpi;
                Diagnostics said;
                said.Add(DiagnosticCode::ResolutionMismatch, Severity::Info,
                         in.headerDpi > 0 ? Format("扫描文件记录的分辨率%.0f dpi与图廓不符：按图廓量得%.0f dpi，以此继续",
                                                   static_cast<double>(in.headerDpi), dpi)
                                          : Format("扫描文件未记录分辨率：按图廓量得%.0f dpi，以此继续", dpi));
                // The note about the measured resolution comes first, ahead of the recursive run's
                // own messages.
                said.Append(out.diagnostics);
                out.diagnostics = std::move(said);
                return out;
            }
        }
    }
    out.image = ExtractSheetCorners(in.scan, in.params, &out.diagnostics, progress);
    CheckCorners(in, out);
    return out;
}

GridExtraction ExtractGrid(const GridInputs& in, ProgressSink* progress) {
    GridExtraction out;
    out.params = in.params;
    GridLattice lattice;
    out.generated = GenerateGrid(out.params, in.scan, in.points, in.standardSheet, in.locate, lattice,
                                 &out.diagnostics, progress);
    if (!out.generated) {
        // The input parameters are restored, so a failed generation returns them unchanged.
        out.params = in.params;
        return out;
    }
    // A misplaced lattice is not taken: generated is true but applied stays false and `points` is
    // left default.
    if (in.locate && Misplaced(lattice)) {
        out.diagnostics.Add(DiagnosticCode::GridMisplaced, Severity::Error,
                            Format("格网线大多不在图号%s所定的位置：请检查图号(是否相邻图幅)、格网间距和坐标系",
                                   in.sheetNumber.c_str()));
        return out;
    }
    out.points = in.points;
    TakeLattice(out.points, lattice);
    // Corners are judged again only when lines were measured; a predicted layout keeps the input
    // corners.
    if (in.locate) JudgeMeasuredLattice(out.points, out.diagnostics);
    out.params.gridColumns = out.points.gridColumns;
    out.params.gridRows = out.points.gridRows;
    out.applied = true;
    return out;
}

} // namespace velmora
