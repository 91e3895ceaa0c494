// Grid-point location, row/column refinement and sheet-corner extraction.
#include "extract/GridPoints.h"

#include "base/Format.h"
#include "base/ProgressBar.h"
#include "extract/FrameLocate.h"
#include "extract/GreyRefine.h"
#include "extract/GridLineDetector.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velmora {

namespace {

// Caption shown on the progress bar while the grid lines are located.
constexpr const char* kLocateCaption = "精确定位格网点...";

// Adds 0.5 and truncates toward zero, so it rounds half up for non-negative values: 12.5 gives 13
// and 12.49 gives 12.
inline int Round(double v) { return static_cast<int>(v + 0.5); }
// Clearing the low two bits rounds a non-negative value down to a multiple of 4 (47 gives 44);
// Align8 clears three bits and rounds down to a multiple of 8 (47 gives 40).
inline int Align4(int v) { return v & ~3; }
inline int Align8(int v) { return v & ~7; }

// Positions far outside any scan (or not numbers) are not measured.
bool Usable(ImagePoint p) {
    // The 1e7 bound also keeps later conversions of these coordinates to int in range.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e7f && std::fabs(p.y) < 1e7f;
}

bool Found(const LineArrays& lines, size_t k) {
    // A lattice point counts as found only when both its row line and its column line were fitted;
    // either slope left at NotFoundValue means not found.
    return lines.hSlope[k] != NotFoundValue && lines.vSlope[k] != NotFoundValue;
}

// The lattice points of row or column `index`.
std::vector<int> LinePoints(const GridLattice& lattice, bool row, int index) {
    // For a row the indices are index*columns + i across all columns; for a column they are
    // i*columns + index. With 5 columns, column 2 gives 2, 7, 12 and so on.
    std::vector<int> points;
    const int n = row ? lattice.columns : lattice.rows;
    for (int i = 0; i < n; ++i) points.push_back(row ? index * lattice.columns + i : i * lattice.columns + index);
    return points;
}

// What the line detector said, once the grey values have had their say: a
// missed line only while a point of it is still placed by prediction. Then
// every point left at its prediction is named by one of its lines, the one
// not found where the detector tells, so that no miss goes unsaid.
void SayMissedLines(const GridLattice& lattice, const LineArrays& lines, const Diagnostics& held, Diagnostics& out) {
    const size_t count = static_cast<size_t>(lattice.columns) * static_cast<size_t>(lattice.rows);
    const auto predicted = [&](int k) {
        return k >= 0 && static_cast<size_t>(k) < lattice.status.size() &&
               lattice.status[static_cast<size_t>(k)] == PointStatus::Predicted;
    };
    std::vector<char> named(count, 0);
    auto name = [&](const std::vector<int>& points) {
        for (int k : points)
            if (k >= 0 && static_cast<size_t>(k) < count) named[static_cast<size_t>(k)] = 1;
    };
    for (const Diagnostic& d : held) {
        const bool missedLine = d.code == DiagnosticCode::GridLineNotFound && !d.points.empty();
        // A held GridLineNotFound whose points have all left Predicted (the grey refinement placed
        // them) is dropped; every other held diagnostic passes through unchanged.
        if (missedLine && std::none_of(d.points.begin(), d.points.end(), predicted)) continue;
        out.Add(d.code, d.severity, d.text, d.points);
        // Points already covered by a passed-on miss are not reported again in the loop below.
        if (missedLine) name(d.points);
    }
    const int C = lattice.columns;
    // Any point still at its prediction and not yet covered gets a warning of its own; naming the
    // whole line then covers that line's other predicted points.
    for (size_t k = 0; k < count && k < lattice.status.size(); ++k) {
        if (lattice.status[k] != PointStatus::Predicted || named[k]) continue;
        const int r = static_cast<int>(k / static_cast<size_t>(C)), c = static_cast<int>(k % static_cast<size_t>(C));
        // The column is named only when this point's vertical line is missing and its horizontal
        // one was found; in every other case, including both missing, the row is named.
        const bool row = !(k < lines.vSlope.size() && lines.vSlope[k] == NotFoundValue &&
                           lines.hSlope[k] != NotFoundValue);
        std::vector<int> points = LinePoints(lattice, row, row ? r : c);
        name(points);
        out.Add(DiagnosticCode::GridLineNotFound, Severity::Warning,
                Format(row ? "第%d行找不到格网线" : "第%d列找不到格网线", row ? r : c), std::move(points));
    }
}

} // namespace

void LineArrays::Reset(size_t count) {
    // Every entry starts as NotFoundValue, so any line the detector does not write still reads as
    // not found.
    hSlope.assign(count, NotFoundValue);
    hIntercept.assign(count, NotFoundValue);
    vSlope.assign(count, NotFoundValue);
    vIntercept.assign(count, NotFoundValue);
    hGuessed.assign(count, 0);
    vGuessed.assign(count, 0);
}

ImagePoint IntersectLines(double hSlope, double hIntercept, double vSlope, double vIntercept) {
    // Substituting x = vIntercept + vSlope*y into y = hSlope*x + hIntercept gives y*(1 -
    // vSlope*hSlope) = hSlope*vIntercept + hIntercept. For example, h slope 0 and intercept 100
    // with v slope 0 and intercept 50 gives (50, 100).
    const double y = (vIntercept * hSlope + hIntercept) / (1.0 - vSlope * hSlope);
    const double x = vIntercept + vSlope * y;
    return {static_cast<float>(x), static_cast<float>(y)};
}

void LocateLines(const MeasuredScan& scan, const MapParams& params, const GridLattice& lattice,
                 LineArrays& lines, Diagnostics* out, ProgressSink* progressSink) {
    const size_t count = static_cast<size_t>(lattice.columns) * static_cast<size_t>(lattice.rows);
    // Resetting before the guards means that an early return leaves every line as not found rather
    // than holding stale values.
    lines.Reset(count);
    if (!scan.image || !scan.image->IsValid() || count == 0 || lattice.image.size() < count) return;
    if (lattice.rowFirst.size() < static_cast<size_t>(lattice.rows) || lattice.rowLast.size() < static_cast<size_t>(lattice.rows) ||
        lattice.columnFirst.size() < static_cast<size_t>(lattice.columns) ||
        lattice.columnLast.size() < static_cast<size_t>(lattice.columns))
        return;
    // A row or column is measured only when both its first and last listed indices fall inside the
    // lattice.
    auto listed = [&](int32_t first, int32_t last) {
        return first >= 0 && last >= 0 && static_cast<size_t>(first) < count && static_cast<size_t>(last) < count;
    };
    const Image& image = *scan.image;
    const int W = image.Width(), H = image.Height();

    CProgressBar progress(progressSink);
    progress.SetCaption(kLocateCaption);

    // Margin above and below the predicted line is an eighth of the grid spacing in pixels, at
    // least 48; a spacing of 800 pixels gives 100.
    const int e = std::max(params.gridSpacingPixels / 8, 48);
    const int search = std::clamp(std::max(lattice.rowSearchHeight, lattice.columnSearchWidth), 0, std::max(W, H));
    // The strip is sized once for the run: the tallest search plus both margins, and the longest
    // image side, each rounded to a multiple of 8 with room to spare.
    ByteMatrix strip(Align8(search + 2 * e + 15),
                     Align8(std::max(W - 1, H - 1) + 7));
    ByteMatrix work(strip.Rows(), strip.Columns());
    // When the caller passes no Diagnostics, the detector still needs somewhere to write, so it
    // writes into this local object, which is then discarded.
    Diagnostics ignored;
    GridLineDetector detector(out ? *out : ignored, image, scan.imageKind, scan.sourcePalette, strip, work);
    // Run limits scale with the grid spacing; 800 pixels gives a maxRun of 200 and a minRun of 66.
    detector.maxRun = params.gridSpacingPixels / 4;
    detector.minRun = detector.maxRun / 3;
    detector.gridColumns = lattice.columns;
    detector.gridRows = lattice.rows;
    detector.gridImage = lattice.image.data();
    // The detector writes results straight into these vectors, so they must keep the size Reset
    // gave them for the whole run.
    detector.outputs = {lines.hSlope.data(), lines.hIntercept.data(), lines.vSlope.data(),
                        lines.vIntercept.data(), lines.hGuessed.data(), lines.vGuessed.data()};

    // Rows advance the progress from 0 to 50 and columns from 50 to 100.
    float position = 0.0f;
    for (int i = 0; i < lattice.rows; ++i) {
        if (!listed(lattice.rowFirst[static_cast<size_t>(i)], lattice.rowLast[static_cast<size_t>(i)])) continue;
        // P is the row's first listed point and Q its last; the strip runs from P to Q across the
        // image.
        const ImagePoint P = lattice.image[static_cast<size_t>(lattice.rowFirst[static_cast<size_t>(i)])];
        const ImagePoint Q = lattice.image[static_cast<size_t>(lattice.rowLast[static_cast<size_t>(i)])];
        if (!Usable(P) || !Usable(Q)) continue;
        // The strip spans the row's predicted y range widened by e, clamped to the image and
        // rounded down to a multiple of 4. For example, P.y 1000, Q.y 1010 and e 100 give top 900
        // and bottom 1108.
        const int top = Align4(std::max(std::min(Round(P.y), Round(Q.y)) - e, 0));
        const int bottom = Align4(std::min(std::max(Round(P.y), Round(Q.y)) + e, H - 1));
        // The strip extends 48 pixels beyond each end of the row, and its left and right edges are
        // aligned down to a multiple of 8.
        const int left = Align8(std::max(Round(P.x - 48.0), 0));
        const int right = Align8(std::min(Round(Q.x + 48.0), W - 1));
        // The strip height is capped by the rows the matrix holds.
        detector.R = std::min(bottom - top, strip.Rows());
        detector.C = right - left;
        const int C = detector.C, R = detector.R;
        // A level predicted row gets a flat reference line at strip row 10, swept 50 times.
        if (P.x == Q.x) {
            detector.refX0 = 0, detector.refY0 = 10, detector.refX1 = C - 1, detector.refY1 = 10;
            detector.sweepCount = 50;
        } else {
            // The rise is the predicted change in y across the strip's width. A change of 10 over
            // 1000 pixels with C of 1100 gives 10.99, so d is 11: the reference line goes from
            // (0,0) to (C-1,11), and sweepCount R-11 keeps every swept copy inside the strip.
            const double rise = (static_cast<double>(Q.y) - P.y) * (C - 1) / (static_cast<double>(Q.x) - P.x);
            if (rise >= 0) {
                const int d = Round(rise);
                detector.refX0 = 0, detector.refY0 = 0, detector.refX1 = C - 1, detector.refY1 = d;
                detector.sweepCount = R - d;
            } else {
                // This rounds the size of a negative rise half up: -10.99 gives 11, so the
                // reference line falls from row 11 to row 0.
                const int d = -static_cast<int>(rise - 0.5);
                detector.refX0 = 0, detector.refY0 = d, detector.refX1 = C - 1, detector.refY1 = 0;
                detector.sweepCount = R - d;
            }
        }
        // e0 and e1 are the predicted strip rows of the line's two ends.
        detector.e0 = Round(P.y - top);
        detector.e1 = Round(Q.y - top);
        detector.lineIndex = i;
        detector.isRow = true;
        detector.RunGridLineStrip(StripOrientation::Horizontal, left, top);
        position += 50.0f / static_cast<float>(lattice.rows);
        progress.SetPos(static_cast<int>(position));
    }

    for (int j = 0; j < lattice.columns; ++j) {
        if (!listed(lattice.columnFirst[static_cast<size_t>(j)], lattice.columnLast[static_cast<size_t>(j)])) continue;
        const ImagePoint P = lattice.image[static_cast<size_t>(lattice.columnFirst[static_cast<size_t>(j)])];
        const ImagePoint Q = lattice.image[static_cast<size_t>(lattice.columnLast[static_cast<size_t>(j)])];
        if (!Usable(P) || !Usable(Q)) continue;
        // Columns use a transposed strip: its columns run down the image, from 48 pixels above P
        // to 48 below Q, and its rows run across the image, widened by e.
        const int top = Align4(std::max(Round(P.y - 48.0), 0));
        const int bottom = Align4(std::min(Round(Q.y + 48.0), H - 1));
        const int left = Align8(std::max(std::min(Round(P.x), Round(Q.x)) - e, 0));
        const int right = Align8(std::min(std::max(Round(P.x), Round(Q.x)) + e, W - 1));
        detector.C = bottom - top;
        detector.R = std::min(right - left, strip.Rows());
        const int C = detector.C, R = detector.R;
        if (P.y == Q.y) {
            // A predicted vertical column gets a flat reference line at strip row 20, swept 40
            // times.
            detector.refX0 = 0, detector.refY0 = 20, detector.refX1 = C - 1, detector.refY1 = 20;
            detector.sweepCount = 40;
        } else {
            // Strip rows count leftwards from the right edge.
            const double rise = (static_cast<double>(Q.x) - P.x) * (C - 1) / (static_cast<double>(Q.y) - P.y);
            if (rise >= 0) {
                const int d = Round(rise);
                // Because strip rows grow leftwards, a line leaning right going down starts at
                // strip row d and ends at row 0.
                detector.refX0 = 0, detector.refY0 = d, detector.refX1 = C - 1, detector.refY1 = 0;
                detector.sweepCount = R - d;
            } else {
                const int d = -static_cast<int>(rise - 0.5);
                detector.refX0 = 0, detector.refY0 = 0, detector.refX1 = C - 1, detector.refY1 = d;
                detector.sweepCount = R - d;
            }
        }
        // The strip row of an end is its distance from the strip's right edge.
        detector.e0 = Round(right - P.x);
        detector.e1 = Round(right - Q.x);
        detector.lineIndex = j;
        detector.isRow = false;
        detector.RunGridLineStrip(StripOrientation::Vertical, left, top);
        position += 50.0f / static_cast<float>(lattice.columns);
        progress.SetPos(static_cast<int>(position));
    }
}

void LocateGridPoints(const MeasuredScan& scan, const MapParams& params, GridLattice& lattice,
                      const ImagePoint cornerImage[4], Diagnostics* out, ProgressSink* progress) {
    const size_t count = static_cast<size_t>(lattice.columns) * static_cast<size_t>(lattice.rows);
    if (count == 0 || lattice.image.size() < count) return;
    LineArrays lines;
    Diagnostics held;  // a line the detector missed may yet be found on the grey values
    LocateLines(scan, params, lattice, lines, &held, progress);
    // The predictions are copied before RefineAndCheckLattice overwrites lattice.image, because
    // they are the reference the check compares against.
    const std::vector<ImagePoint> predicted = lattice.image;
    RefineAndCheckLattice(scan, lattice, lines, predicted, cornerImage, params.scaleDenominator);
    // Misses are reported only after the refinement, because only then does status show which
    // points are still placed by prediction.
    if (out) SayMissedLines(lattice, lines, held, *out);
}

// Re-measures one row or column between the two given ends. Each point moves only across the line
// (its y for a row, its x for a column).
void RefineGridLine(const MeasuredScan& scan, const MapParams& params, std::vector<ImagePoint>& gridImage,
                    bool row, int index, double x1, double y1, double x2, double y2, Diagnostics* out) {
    if (!scan.image || !scan.image->IsValid()) return;
    const int columns = params.gridColumns, rows = params.gridRows;
    if (columns < 1 || rows < 1 || gridImage.size() < static_cast<size_t>(columns) * rows) return;
    if (index < 0 || index >= (row ? rows : columns)) return;
    for (double v : {x1, y1, x2, y2})
        if (!std::isfinite(v) || std::fabs(v) > 1e7) return;
    const int gsp = params.gridSpacingPixels;
    // g is the length along the line and d the extent across it. g must be between one and 100
    // grid spacings; for a row, an x2 left of x1 makes g negative, and the call returns.
    const int g = static_cast<int>(row ? x2 - x1 : y2 - y1);
    const int d = static_cast<int>(row ? std::fabs(y2 - y1) : std::fabs(x2 - x1));
    if (g < gsp || static_cast<int64_t>(g) > 100 * static_cast<int64_t>(gsp)) return;

    const Image& image = *scan.image;
    const int W = image.Width(), H = image.Height();
    // No strip is larger than the scan, whatever the end points claim.
    const int extent = std::max(W, H);
    // The strip holds the line's across-extent and length with margins, each capped by the larger
    // image side.
    ByteMatrix strip(Align8(std::min(d, extent) + 71), Align8(std::min(g, extent) + 103));
    ByteMatrix work(strip.Rows(), strip.Columns());
    Diagnostics ignored;
    GridLineDetector detector(out ? *out : ignored, image, scan.imageKind, scan.sourcePalette, strip, work);
    detector.maxRun = gsp / 4;
    detector.minRun = detector.maxRun / 3;
    detector.gridColumns = columns;
    detector.gridRows = rows;
    detector.gridImage = gridImage.data();
    detector.lineIndex = index;
    detector.isRow = row;
    // Only one orientation runs, so the horizontal and vertical outputs share one pair of arrays,
    // and the guessed flags stay null.
    const size_t entries = static_cast<size_t>(std::max(columns, rows));
    std::vector<double> slopes(entries, NotFoundValue), intercepts(entries, NotFoundValue);
    detector.outputs = {slopes.data(), intercepts.data(), slopes.data(), intercepts.data()};

    if (row) {
        // A row strip spans 16 pixels above and below the ends' y range and 40 pixels beyond their
        // x, with each edge aligned to a multiple of 8.
        const int top = Align8(std::max(std::min(Round(y1), Round(y2)) - 16, 0));
        const int bottom = Align8(std::min(std::max(Round(y1), Round(y2)) + 16, H - 1));
        const int left = Align8(std::max(Round(x1 - 40), 0));
        const int right = Align8(std::min(Round(x2 + 40), W - 1));
        detector.R = bottom - top;
        detector.C = right - left;
        // k0 and k1 are the strip columns of the two ends, the columns kept in single-line mode.
        detector.k0 = Round(x1 - left);
        detector.k1 = Round(x2 - left);
        detector.e0 = Round(y1 - top);
        detector.e1 = Round(y2 - top);
        // m shifts the reference line so that its upper end lies at row 0. For example, with top
        // 984, y1 1000 and y2 1006, e0 is 16, e1 is 22 and m is 16, giving a reference line from
        // row 0 to row 6 and sweepCount R-6.
        const int m = static_cast<int>(std::min(y1, y2) - top);
        detector.refX0 = detector.k0, detector.refY0 = detector.e0 - m;
        detector.refX1 = detector.k1, detector.refY1 = detector.e1 - m;
        detector.sweepCount = detector.R - std::max(detector.e0, detector.e1) + m;
        detector.RunSingleLineStrip(StripOrientation::Horizontal, left, top);
    } else {
        const int left = Align8(std::max(std::min(Round(x1), Round(x2)) - 16, 0));
        const int right = Align8(std::min(std::max(Round(x1), Round(x2)) + 16, W - 1));
        const int top = Align8(std::max(Round(y1 - 40), 0));
        const int bottom = Align8(std::min(Round(y2 + 40), H - 1));
        detector.R = right - left;
        detector.C = bottom - top;
        detector.k0 = Round(y1 - top);
        detector.k1 = Round(y2 - top);
        // In the transposed strip, rows count from the right edge, so m is taken from the end
        // nearer that edge.
        detector.e0 = Round(right - x1);
        detector.e1 = Round(right - x2);
        const int m = static_cast<int>(right - std::max(x1, x2));
        detector.refX0 = detector.k0, detector.refY0 = detector.e0 - m;
        detector.refX1 = detector.k1, detector.refY1 = detector.e1 - m;
        detector.sweepCount = detector.R - std::max(detector.e0, detector.e1) + m;
        detector.RunSingleLineStrip(StripOrientation::Vertical, left, top);
    }

    // The end segments never move points.
    const int count = row ? columns : rows;
    // Finds the first and last entries that received a fit; both are cleared below, so a single
    // fitted entry is cleared as well.
    int first = -1, last = -1;
    for (int k = 0; k < count; ++k) {
        if (slopes[static_cast<size_t>(k)] == NotFoundValue) continue;
        if (first < 0) first = k;
        last = k;
    }
    if (first >= 0) {
        slopes[static_cast<size_t>(first)] = intercepts[static_cast<size_t>(first)] = NotFoundValue;
        slopes[static_cast<size_t>(last)] = intercepts[static_cast<size_t>(last)] = NotFoundValue;
    }
    for (int k = 0; k < count; ++k) {
        const double slope = slopes[static_cast<size_t>(k)], intercept = intercepts[static_cast<size_t>(k)];
        if (slope == NotFoundValue) continue;
        if (row) {
            // The point keeps its x and takes y from the fitted line; the column case mirrors this
            // and keeps y.
            ImagePoint& p = gridImage[static_cast<size_t>(index * columns + k)];
            p.y = static_cast<float>(p.x * slope + intercept);
        } else {
            ImagePoint& p = gridImage[static_cast<size_t>(k * columns + index)];
            p.x = static_cast<float>(p.y * slope + intercept);
        }
    }
}

// Fits a similarity transform (scale, rotation, shift) from ground to image as one complex factor
// by least squares, then reports the scale as a resolution and each corner's residual in map
// millimetres.
bool CheckSheetCorners(const ImagePoint cornerImage[4], const GroundXY cornerGround[4], double scaleDenominator,
                       CornerCheck& out) {
    // Resetting first means that every failure path returns with zeros in out.
    out = CornerCheck{};
    if (!(scaleDenominator > 0)) return false;
    // Complex numbers: ground (X, -Y) so that north is up like the image's -y.
    double zx[4], zy[4], wx[4], wy[4], mzx = 0, mzy = 0, mwx = 0, mwy = 0;
    for (int i = 0; i < 4; ++i) {
        if (!Usable(cornerImage[i]) || cornerImage[i].x < 0 || cornerImage[i].y < 0) return false;
        zx[i] = cornerGround[i].X;
        zy[i] = -cornerGround[i].Y;
        wx[i] = cornerImage[i].x;
        wy[i] = cornerImage[i].y;
        // Centroids of both point sets are taken, so the fit needs no separate shift term.
        mzx += zx[i] / 4;
        mzy += zy[i] / 4;
        mwx += wx[i] / 4;
        mwy += wy[i] / 4;
    }
    double nr = 0, ni = 0, d = 0;
    // With a the centred ground point and b the centred image point, the least-squares factor is
    // the sum of b*conj(a) divided by the sum of |a|^2.
    for (int i = 0; i < 4; ++i) {
        const double ax = zx[i] - mzx, ay = zy[i] - mzy, bx = wx[i] - mwx, by = wy[i] - mwy;
        // (b) * conj(a)
        nr += bx * ax + by * ay;
        ni += by * ax - bx * ay;
        d += ax * ax + ay * ay;
    }
    if (!(d > 0)) return false;
    const double ar = nr / d, ai = ni / d;
    // The factor's modulus is pixels per ground unit, which the code treats as metres. For
    // example, 0.2 pixels per metre at a scale of 1:50000 gives 10 pixels per map millimetre,
    // which is 254 dpi.
    const double pixelsPerMetre = std::hypot(ar, ai);
    if (!(pixelsPerMetre > 0) || !std::isfinite(pixelsPerMetre)) return false;
    const double pixelsPerMapMm = pixelsPerMetre * scaleDenominator / 1000.0;
    out.frameDpi = pixelsPerMapMm * 25.4;
    for (int i = 0; i < 4; ++i) {
        const double ax = zx[i] - mzx, ay = zy[i] - mzy;
        // Each corner is predicted from its centred ground point, and its residual is the distance
        // to where it was found, converted to map millimetres.
        const double px = mwx + ar * ax - ai * ay, py = mwy + ar * ay + ai * ax;
        out.offMm[i] = std::hypot(wx[i] - px, wy[i] - py) / pixelsPerMapMm;
    }
    return true;
}

namespace {

// Point k of a 2 x 2 lattice (top-left, top-right, bottom-left, bottom-right)
// is corner kCornerOfPoint[k] (top-left, top-right, bottom-right, bottom-left).
constexpr int kCornerOfPoint[4] = {0, 1, 3, 2};

// The outer frame's four edges (top, bottom, left, right) into `frame`: from
// grey profiles first, bar and inner line on every side; where that does not
// hold (a frame of one line, a scan without a bar), the frame strips find the
// frame's outer edge. True when the profiles held (`located` then has them).
bool LocateFrameEdges(const MeasuredScan& scan, const MapParams& params, LineArrays& frame,
                      std::array<FrameSide, 4>& located, Diagnostics& out) {
    const Image& image = *scan.image;
    const int W = image.Width(), H = image.Height();
    // The profile path runs only when the resolution is known; outputDpi/25.4 is pixels per
    // millimetre.
    if (params.outputDpi > 0) {
        located = LocateFrame(GreyScan(scan), params.outputDpi / 25.4);
        // Profiles are used only when all four sides found both the bar and the inner line;
        // otherwise all four edges come from the strips.
        const bool profiled = std::all_of(located.begin(), located.end(),
                                          [](const FrameSide& f) { return f.barFound && f.innerFound; });
        if (profiled) {
            // Edges 0 and 1 (top, bottom) go into the horizontal arrays and edges 2 and 3 (left,
            // right) into the vertical ones, each from the bar's outer edge.
            for (size_t e = 0; e < 4; ++e) {
                const GreyLine& g = located[e].barOuter;
                (e < 2 ? frame.hSlope : frame.vSlope)[e] = g.slope;
                (e < 2 ? frame.hIntercept : frame.vIntercept)[e] = g.intercept;
            }
            return true;
        }
    }
    const int M = std::max(W, H);
    // Each fallback strip is F rows deep, an eighth of the larger image side rounded down to a
    // multiple of 4, and lies along one image edge.
    const int F = Align4(static_cast<int>(0.125 * M));
    ByteMatrix strip(static_cast<int>(0.125 * M), Align8(M + 7));
    ByteMatrix work(strip.Rows(), strip.Columns());
    GridLineDetector detector(out, image, scan.imageKind, scan.sourcePalette, strip, work);
    detector.outputs = {frame.hSlope.data(), frame.hIntercept.data(), frame.vSlope.data(), frame.vIntercept.data()};
    struct FrameStrip {
        StripOrientation orientation;
        int x0, y0, columns, expected;
    };
    // The bottom and right strips start F+8 pixels inside the image; expected gives the strip row
    // where the edge is looked for.
    const FrameStrip strips[4] = {
        {StripOrientation::Horizontal, 0, 0, Align4(W), F / 3},
        {StripOrientation::Horizontal, 0, H - F - 8, Align4(W), 2 * F / 3},
        {StripOrientation::Vertical, 0, 0, Align4(H), 4 * F / 5},
        {StripOrientation::Vertical, W - F - 8, 0, Align4(H), F / 3},
    };
    for (int edge = 0; edge < 4; ++edge) {
        const FrameStrip& s = strips[edge];
        detector.R = F;
        detector.C = s.columns;
        detector.e0 = detector.e1 = s.expected;
        detector.RunFrameStrip(s.orientation, s.x0, s.y0, edge);
    }
    // False tells the caller that located holds nothing usable.
    return false;
}

// The inner frame lines at each corner (point k of a 2 x 2 lattice): from the
// profiles where they held, else searched a little inside the outer bar.
// What the search says goes to `held`.
void LocateInnerFrameLines(const MeasuredScan& scan, const MapParams& params, const std::array<ImagePoint, 4>& corners,
                           const std::array<FrameSide, 4>* located, LineArrays& lines, Diagnostics& held,
                           ProgressSink* progress) {
    lines.Reset(4);
    if (located) {
        // Point k: top-left, top-right, bottom-left, bottom-right.
        for (size_t k = 0; k < 4; ++k) {
            // Point k takes the top inner line for k 0 and 1 and the bottom one otherwise, and the
            // left inner line for even k and the right one for odd k.
            const GreyLine& h = (*located)[k < 2 ? 0 : 1].inner;
            const GreyLine& v = (*located)[k % 2 == 0 ? 2 : 3].inner;
            lines.hSlope[k] = h.slope, lines.hIntercept[k] = h.intercept;
            lines.vSlope[k] = v.slope, lines.vIntercept[k] = v.intercept;
        }
        return;
    }
    const ImagePoint tl = corners[0], tr = corners[1], br = corners[2], bl = corners[3];
    // a is an inset in pixels proportional to outputDpi, and zero below a scale denominator of
    // 100; the 2 x 2 lattice predicts the inner lines moved inward by a on both axes.
    const int a = params.scaleDenominator >= 100 ? static_cast<int>(params.outputDpi * 0.31496062992125984) : 0;
    const float fa = static_cast<float>(a);
    GridLattice lattice;
    lattice.columns = lattice.rows = 2;
    lattice.image = {{tl.x + fa, tl.y + fa}, {tr.x - fa, tr.y + fa}, {bl.x + fa, bl.y - fa}, {br.x - fa, br.y - fa}};
    // Row 0 runs from point 0 to point 1 and row 1 from 2 to 3; column 0 runs from 0 to 2 and
    // column 1 from 1 to 3.
    lattice.rowFirst = {0, 2};
    lattice.rowLast = {1, 3};
    lattice.columnFirst = {0, 1};
    lattice.columnLast = {2, 3};
    // The search size is the largest slant of any edge between its two corners, so that each strip
    // takes in the whole tilt.
    const int search = std::max({static_cast<int>(std::fabs(tl.y - tr.y)), static_cast<int>(std::fabs(br.y - bl.y)),
                                 static_cast<int>(std::fabs(tl.x - bl.x)), static_cast<int>(std::fabs(tr.x - br.x))});
    lattice.rowSearchHeight = lattice.columnSearchWidth = search;
    LocateLines(scan, params, lattice, lines, &held, progress);
}

// Each corner on the centres of its two inner frame lines, read from the
// grey values over a quarter of each edge from the corner inwards. `outer`
// are the corners of the outer frame edges. False when a corner was not centred.
bool CentreCornersOnGrey(const MeasuredScan& scan, const MapParams& params, const LineArrays& frame,
                         const LineArrays& lines, const std::array<ImagePoint, 4>& outer,
                         std::array<ImagePoint, 4>& corners) {
    const ImagePoint tl = outer[0], tr = outer[1], br = outer[2], bl = outer[3];
    const GreyScan grey(scan);
    // halfWidth is a quarter millimetre in pixels, clamped to 3..12; 300 dpi gives 3 and 600 dpi
    // gives 6.
    const int halfWidth = std::clamp(static_cast<int>(std::lround(0.25 * params.outputDpi / 25.4)), 3, 12);
    // Samples within skipHalf of the corner are left out, so the crossing line's ink does not pull
    // the centres; halfWidth 6 leaves out 15 pixels on each side.
    const double skipHalf = 2.0 * halfWidth + 3.0;
    const double width = 0.5 * (std::fabs(tr.x - tl.x) + std::fabs(br.x - bl.x));
    const double height = 0.5 * (std::fabs(bl.y - tl.y) + std::fabs(br.y - tr.y));
    bool allCentred = true;
    for (size_t k = 0; k < 4; ++k) {
        ImagePoint& corner = corners[static_cast<size_t>(kCornerOfPoint[k])];
        const bool left = k % 2 == 0, top = k < 2;
        // From the inner frame lines where they were found, else from the frame
        // edges themselves (a sheet whose frame is one line has no bar outside it).
        GreyLine h{true, lines.hSlope[k], lines.hIntercept[k]};
        GreyLine v{false, lines.vSlope[k], lines.vIntercept[k]};
        const size_t he = top ? 0 : 1, ve = left ? 2 : 3;
        // edges means both outer frame edges at this corner were found.
        const bool edges = frame.hSlope[he] != NotFoundValue && frame.vSlope[ve] != NotFoundValue;
        if (!Found(lines, k)) {
            if (!edges) {
                allCentred = false;
                continue;
            }
            h = {true, frame.hSlope[he], frame.hIntercept[he]};
            v = {false, frame.vSlope[ve], frame.vIntercept[ve]};
        } else if (edges) {
            // The inner line's short fit near the corner may tilt; the whole
            // edge's slope through the corner found does not.
            h.slope = frame.hSlope[he];
            // The horizontal line is rebuilt through the current corner with the outer edge's
            // slope; the vertical line is rebuilt the same way below.
            h.intercept = corner.y - h.slope * corner.x;
            v.slope = frame.vSlope[ve];
            v.intercept = corner.x - v.slope * corner.y;
        }
        RefineWindow along;
        along.halfWidth = halfWidth;
        // The window covers a quarter of the width from the corner into the sheet: rightwards for
        // left corners and leftwards for right ones.
        along.from = left ? corner.x : corner.x - 0.25 * width;
        along.to = left ? corner.x + 0.25 * width : corner.x;
        along.skip = {{corner.x - skipHalf, corner.x + skipHalf}};
        RefineWindow down;
        down.halfWidth = halfWidth;
        down.from = top ? corner.y : corner.y - 0.25 * height;
        down.to = top ? corner.y + 0.25 * height : corner.y;
        down.skip = {{corner.y - skipHalf, corner.y + skipHalf}};
        // The && short-circuits, so the vertical line is not refined when the horizontal one
        // failed.
        bool centred = RefineLineOnGrey(grey, along, h) && RefineLineOnGrey(grey, down, v);
        const ImagePoint p = IntersectLines(h.slope, h.intercept, v.slope, v.intercept);
        // The centred corner is accepted only within 2*halfWidth+2 pixels of where it started,
        // which is 14 pixels for halfWidth 6.
        centred = centred && Usable(p) && std::hypot(p.x - corner.x, p.y - corner.y) < 2.0 * halfWidth + 2.0;
        if (centred)
            corner = p;
        else
            allCentred = false;
    }
    return allCentred;
}

} // namespace

std::array<ImagePoint, 4> ExtractSheetCorners(const MeasuredScan& scan, const MapParams& params, Diagnostics* out,
                                              ProgressSink* progress) {
    std::array<ImagePoint, 4> corners{};
    LineArrays frame;
    // Edges that are not found stay at NotFoundValue; an invalid image skips the search, so all
    // four corners are then intersections of those values.
    frame.Reset(4);
    Diagnostics ignored;
    Diagnostics& said = out ? *out : ignored;
    const bool valid = scan.image && scan.image->IsValid();
    std::array<FrameSide, 4> located{};
    const bool profiled = valid && LocateFrameEdges(scan, params, frame, located, said);
    // Top with left, top with right, bottom with right, bottom with left.
    corners[0] = IntersectLines(frame.hSlope[0], frame.hIntercept[0], frame.vSlope[2], frame.vIntercept[2]);
    corners[1] = IntersectLines(frame.hSlope[0], frame.hIntercept[0], frame.vSlope[3], frame.vIntercept[3]);
    corners[2] = IntersectLines(frame.hSlope[1], frame.hIntercept[1], frame.vSlope[3], frame.vIntercept[3]);
    corners[3] = IntersectLines(frame.hSlope[1], frame.hIntercept[1], frame.vSlope[2], frame.vIntercept[2]);

    // Inner-line refinement needs a grid spacing of at least 50 pixels and a grid spacing of at
    // least 30; otherwise the outer frame's corners are returned.
    if (!valid || params.gridSpacingPixels < 50 || params.gridSpacing < 30) return corners;
    for (const ImagePoint& p : corners)
        if (!Usable(p)) return corners;

    // An inner frame line not found is said only if the grey values do not
    // find the corner either.
    LineArrays lines;
    Diagnostics held;
    LocateInnerFrameLines(scan, params, corners, profiled ? &located : nullptr, lines, held, progress);
    // The outer corners are kept for CentreCornersOnGrey, which falls back to the outer edges
    // where an inner line is missing.
    const std::array<ImagePoint, 4> outer = corners;
    for (size_t k = 0; k < 4; ++k) {
        if (!Found(lines, k)) continue;
        corners[static_cast<size_t>(kCornerOfPoint[k])] =
            IntersectLines(lines.hSlope[k], lines.hIntercept[k], lines.vSlope[k], lines.vIntercept[k]);
    }
    // Held misses are reported only when some corner could not be centred. They are re-coded as
    // FrameLineNotFound, and their lattice point indices are mapped to corner indices, with any
    // out of 0..3 dropped.
    if (!CentreCornersOnGrey(scan, params, frame, lines, outer, corners))
        for (const Diagnostic& d : held) {
            std::vector<int> concerned;
            for (int k : d.points)
                if (k >= 0 && k < 4) concerned.push_back(kCornerOfPoint[k]);
            said.Add(DiagnosticCode::FrameLineNotFound, d.severity, d.text, std::move(concerned));
        }
    return corners;
}

// params is taken by value, so the caller's copy keeps its own resolution.
double FrameDpiMeasuredAt(const MeasuredScan& scan, MapParams params, double dpi,
                          const GroundXY cornerGround[4]) {
    if (!(dpi > 0) || !(params.scaleDenominator > 0)) return 0;
    params.outputDpi = dpi;
    // pixelSize is the ground size of one pixel: a scale of 1:10000 at 254 dpi gives 1.0, so a
    // grid spacing of 1000 becomes 1000 pixels.
    params.pixelSize = params.scaleDenominator * 25.4 / (dpi * 1000.0);
    params.gridSpacingPixels = static_cast<int32_t>(std::lround(params.gridSpacing / params.pixelSize));
    // This look's own complaints are not the user's question.
    const std::array<ImagePoint, 4> corners = ExtractSheetCorners(scan, params);
    CornerCheck check;
    // Returns 0 when the corners fail the check.
    return CheckSheetCorners(corners.data(), cornerGround, params.scaleDenominator, check) ? check.frameDpi : 0;
}

bool IsDefaultResolution(double dpi, const std::string& path) {
    // A resolution of 1 or less, or NaN, counts as default.
    if (!(dpi > 1.0)) return true;
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    // A path with no extension, or with its only dot in a directory name, returns false.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only jpg, jpeg, png and bmp at 72 or 96 dpi (within 0.5) count as default.
    const bool writerDefault = ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "bmp";
    return writerDefault && (std::fabs(dpi - 72.0) < 0.5 || std::fabs(dpi - 96.0) < 0.5);
}

double MeasureScanDpi(const MeasuredScan& scan, const MapParams& params,
                      const GroundXY cornerGround[4], ProgressSink* progress) {
    if (!scan.image || !scan.image->IsValid() || !(params.scaleDenominator > 0)) return 0;
    // The sheet's frame in map millimetres; the scan holds it with its margin.
    auto mm = [&](int a, int b) {
        // Distance between two corners in map millimetres: 5000 ground units apart at 1:10000 is
        // 500 mm.
        return std::hypot(cornerGround[a].X - cornerGround[b].X, cornerGround[a].Y - cornerGround[b].Y) * 1000.0 /
               params.scaleDenominator;
    };
    const double widthMm = 0.5 * (mm(0, 1) + mm(3, 2)), heightMm = 0.5 * (mm(0, 3) + mm(1, 2));
    if (!(widthMm > 10) || !(heightMm > 10) || !std::isfinite(widthMm + heightMm)) return 0;
    // The resolution at which the frame would fill the scan on its tighter axis: 6000 pixels
    // across 500 mm gives 304.8 dpi.
    const double largest = 25.4 * std::min(scan.image->Width() / widthMm, scan.image->Height() / heightMm);
    auto measure = [&](double dpi, double& frameDpi) {
        MapParams p = params;
        p.outputDpi = dpi;
        p.pixelSize = p.scaleDenominator * 25.4 / (dpi * 1000.0);
        p.gridSpacingPixels = static_cast<int32_t>(std::lround(p.gridSpacing / p.pixelSize));
        const std::array<ImagePoint, 4> corners = ExtractSheetCorners(scan, p, nullptr, progress);
        CornerCheck check;
        if (!CheckSheetCorners(corners.data(), cornerGround, p.scaleDenominator, check)) return false;
        // The negated test also rejects a NaN residual, so a corner must be within
        // kCornerToleranceMm.
        for (double off : check.offMm)
            if (!(off <= kCornerToleranceMm)) return false;
        frameDpi = check.frameDpi;
        return frameDpi > 0;
    };
    // Trials 7 % apart: the frame is found within a quarter of its size.
    for (double trial = largest; trial >= std::max(20.0, 0.3 * largest); trial *= 0.93) {
        double first = 0, second = 0;
        // A measurement must land within a quarter of its trial; it is then measured again at the
        // measured value, and accepted when the two agree within kDpiTolerance of the first.
        if (!measure(trial, first) || std::fabs(first - trial) > 0.25 * trial) continue;
        if (measure(first, second) && std::fabs(second - first) <= kDpiTolerance * first) return second;
    }
    // 0 means that no trial converged.
    return 0;
}

} // namespace velmora
