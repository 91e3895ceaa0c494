/*
 * Gathers the document's control points with both positions set, maps a rectification method to
 * the model the accuracy figures use, and formats the figures as a terminal report. The report
 * lists one row per point in the order AccuracyPoints gives them, then the RMS and maximum lines,
 * then a verdict naming any point over the tolerance.
 */
#include "app/RectificationAccuracy.h"

#include "base/Format.h"
#include "app/SystemParameters.h"

#include <algorithm>

namespace velmora {

std::vector<AccuracyPoint> AccuracyPoints(const ControlPointSet& p) {
    std::vector<AccuracyPoint> out;
    auto add = [&](const char* kind, int index, double X, double Y, float x, float y) {
        // A negative coordinate on either side means the point is not set, so such a point is left
        // out.
        if (X >= 0 && Y >= 0 && x >= 0 && y >= 0) out.push_back({kind, index, {X, Y}, {x, y}});
    };
    for (int c = 0; c < 4; ++c)
        add("corner", c, p.cornerGround[c].X, p.cornerGround[c].Y, p.cornerImage[c].x, p.cornerImage[c].y);
    // Lattice points are counted only up to the shortest of the lattice size and the two lists, so
    // a short list cannot be read past its end.
    const int lattice = std::min<int>({p.LatticeSize(), static_cast<int>(p.gridGround.size()),
                                       static_cast<int>(p.gridImage.size())});
    for (int k = 0; k < lattice; ++k)
        add("grid", k, p.gridGround[k].X, p.gridGround[k].Y, p.gridImage[k].x, p.gridImage[k].y);
    // The same clamp applies to the free points, between their count and the image list.
    const int free = std::min(p.FreeCount(), static_cast<int>(p.freeImage.size()));
    for (int k = 0; k < free; ++k)
        add("free", k, p.freeGround[k].X, p.freeGround[k].Y, p.freeImage[k].x, p.freeImage[k].y);
    return out;
}

AccuracyModel AccuracyModelFor(RectificationMethod method) {
    // Only the polynomial method maps to the bilinear model; every other method maps to affine.
    return method == RectificationMethod::Polynomial ? AccuracyModel::Bilinear : AccuracyModel::Affine;
}

std::string AccuracyText(const std::vector<AccuracyPoint>& points, const AccuracyFigures& f) {
    std::string t = Format("accuracy: %s fit to %zu control points, 1:%.0f, tolerance %.2f mm\n",
                           f.model == AccuracyModel::Affine ? "affine" : "bilinear", points.size(),
                           f.scaleDenominator, f.toleranceMm);
    t += "  point         dx px    dy px     dx m     dy m      mm  left-out px  left-out m\n";
    // Rows pair points with figures by index, up to the shorter list.
    for (size_t i = 0; i < points.size() && i < f.points.size(); ++i) {
        const PointAccuracy& a = f.points[i];
        t += Format("  %-6s %4d %8.3f %8.3f %8.3f %8.3f %7.3f", points[i].kind.c_str(), points[i].index,
                    a.fitted.dxPx, a.fitted.dyPx, a.fitted.dxM, a.fitted.dyM, a.mm);
        // A point without a left-out figure shows dashes in the last two columns.
        t += a.leftOut ? Format(" %12.3f %11.3f", a.leftOut->Px(), a.leftOut->M()) : std::string("            -           -");
        t += a.overTolerance ? "  over\n" : "\n";
    }
    t += Format("  RMS %.3f px, %.3f m, %.3f mm; max %.3f px, %.3f m, %.3f mm; left-out RMS %.3f px, max %.3f px\n",
                f.rmsPx, f.rmsM, f.rmsMm, f.maxPx, f.maxM, f.maxMm, f.leftOutRmsPx, f.leftOutMaxPx);
    // When the figures fail, the verdict lists each point marked over, as kind and index,
    // separated by commas.
    if (f.pass) {
        t += Format("  verdict: every point within %.2f mm at map scale\n", f.toleranceMm);
    } else {
        std::string over;
        for (size_t i = 0; i < points.size() && i < f.points.size(); ++i)
            if (f.points[i].overTolerance)
                over += Format("%s%s %d", over.empty() ? "" : ", ", points[i].kind.c_str(), points[i].index);
        t += Format("  verdict: over %.2f mm at map scale: %s\n", f.toleranceMm, over.c_str());
    }
    return t;
}

} // namespace velmora
