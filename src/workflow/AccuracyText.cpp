/*
 * Renders fitted accuracy figures as terminal text. It writes a header naming the model, point
 * count, scale and tolerance, then one row per point that pairs the caller's points with the
 * figures' per-point residuals by position. A summary of RMS and maximum values follows, then a
 * verdict that names every point over tolerance when the figures do not pass.
 */
#include "workflow/AccuracyText.h"

#include "base/Format.h"

#include <algorithm>

namespace velmora {

std::string AccuracyText(const std::vector<AccuracyPoint>& points, const AccuracyFigures& f) {
    std::string t = Format("accuracy: %s fit to %zu control points, 1:%.0f, tolerance %.2f mm\n",
                           f.model == AccuracyModel::Affine ? "affine" : "bilinear", points.size(),
                           f.scaleDenominator, f.toleranceMm);
    t += "  point         dx px    dy px     dx m     dy m      mm  left-out px  left-out m\n";
    // Rows stop at the shorter of the two vectors, so a point without figures (or figures without
    // a point) is left out rather than read out of range.
    for (size_t i = 0; i < points.size() && i < f.points.size(); ++i) {
        const PointAccuracy& a = f.points[i];
        t += Format("  %-6s %4d %8.3f %8.3f %8.3f %8.3f %7.3f", points[i].kind.c_str(), points[i].index,
                    a.fitted.dxPx, a.fitted.dyPx, a.fitted.dxM, a.fitted.dyM, a.mm);
        // A point without a left-out residual gets dashes padded to the width of the two numeric
        // columns, so the row stays aligned with the header.
        t += a.leftOut ? Format(" %12.3f %11.3f", a.leftOut->Px(), a.leftOut->M()) : std::string("            -           -");
        t += a.overTolerance ? "  over\n" : "\n";
    }
    t += Format("  RMS %.3f px, %.3f m, %.3f mm; max %.3f px, %.3f m, %.3f mm; left-out RMS %.3f px, max %.3f px\n",
                f.rmsPx, f.rmsM, f.rmsMm, f.maxPx, f.maxM, f.maxMm, f.leftOutRmsPx, f.leftOutMaxPx);
    if (f.pass) {
        t += Format("  verdict: every point within %.2f mm at map scale\n", f.toleranceMm);
    } else {
        std::string over;
        // The same shorter-of-both bound as the table, so the verdict names only points that were
        // printed.
        for (size_t i = 0; i < points.size() && i < f.points.size(); ++i)
            if (f.points[i].overTolerance)
                over += Format("%s%s %d", over.empty() ? "" : ", ", points[i].kind.c_str(), points[i].index);
        t += Format("  verdict: over %.2f mm at map scale: %s\n", f.toleranceMm, over.c_str());
    }
    return t;
}

} // namespace velmora
