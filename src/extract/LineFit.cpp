// Straight-line fits of the marked line: one local fit per grid point
// (segments) or one fit for a whole frame edge.
#include "extract/GridLineDetector.h"

#include "base/Format.h"

#include <algorithm>
#include <cmath>

namespace velmora {

// Fits y = slope·x + intercept to n points whose xs are taken in ascending order: a line through a
// pair of opposite points picks the inliers, and a least-squares fit over them gives the result.
// False, with both outputs left unset, for fewer than two points, or with both set to zero when
// the inliers' xs are all equal.
bool FitLineRobust(const int* xs, const int* ys, int n, double tolerance, double& slope,
                   double& intercept) {
    if (n < 2) return false;
    // Rounded 80 % of the points: 8 of 10, 2 of 2.
    const int quota = static_cast<int>(0.8 * n + 0.5);
    auto inliers = [&](double a, double b, double limit) {
        int count = 0;
        for (int k = 0; k < n; ++k)
            if (std::fabs(ys[k] - a * xs[k] - b) < limit) ++count;
        return count;
    };
    auto lineThrough = [&](int i, double& a, double& b) {
        // Pair i with its mirror, n - 1 - i: the outermost pairs come first, where a point's error
        // tilts the line least.
        const int j = n - 1 - i;
        a = static_cast<double>(ys[j] - ys[i]) / (xs[j] - xs[i]);
        b = ys[i] - xs[i] * a;
    };

    // The line through a pair of opposite points that enough points agree with.
    int chosen = -1, bestPair = 0, bestCount = 0;
    for (int i = 0; i < n / 2; ++i) {
        const int j = n - 1 - i;
        // Pairs under 3 apart in x give too steep a slope from whole-pixel ys; they are skipped,
        // and a zero gap never reaches the division.
        if (xs[j] - xs[i] < 3) continue;
        double a, b;
        lineThrough(i, a, b);
        const int count = inliers(a, b, tolerance);
        if (count >= quota) {
            chosen = i;
            break;
        }
        if (count > bestCount) {
            bestCount = count;
            bestPair = i;
        }
    }
    double limit = tolerance;
    bool everyPoint = false;
    // No pair reached the quota: the best one is taken with a 20 % wider band.
    if (chosen < 0) {
        chosen = bestPair;
        limit = 1.2 * tolerance;
        // Where even the best pair shares one x, for instance when every pair was skipped and that
        // pair's xs are equal, no line can be drawn through it, so every point enters the fit.
        everyPoint = xs[chosen] == xs[n - 1 - chosen];
    }
    double a = 0.0, b = 0.0;
    if (!everyPoint) lineThrough(chosen, a, b);

    // Integer sums stay exact; 64 bits hold the squared sums of many image coordinates.
    int64_t k = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int p = 0; p < n; ++p) {
        if (!everyPoint && !(std::fabs(ys[p] - a * xs[p] - b) < limit)) continue;
        ++k;
        sx += xs[p];
        sy += ys[p];
        sxx += static_cast<int64_t>(xs[p]) * xs[p];
        sxy += static_cast<int64_t>(xs[p]) * ys[p];
    }
    // Zero where the inliers share one x, or where none is left.
    const int64_t d = k * sxx - sx * sx;
    if (d == 0) {
        slope = 0.0;
        intercept = 0.0;
        return false;
    }
    const double dd = static_cast<double>(d);
    intercept = (static_cast<double>(sy) * static_cast<double>(sxx) - static_cast<double>(sx) * static_cast<double>(sxy)) / dd;
    slope = (static_cast<double>(k) * static_cast<double>(sxy) - static_cast<double>(sy) * static_cast<double>(sx)) / dd;
    return true;
}

void GridLineDetector::FitSegmentLines(int index, bool absolute) {
    if (!loaded_ || !gridImage) return;
    const int n = CollectLinePoints();
    const bool row = isRow;
    double* slopes = row ? outputs.hSlope : outputs.vSlope;
    double* intercepts = row ? outputs.hIntercept : outputs.vIntercept;
    uint8_t* guessed = row ? outputs.hGuessed : outputs.vGuessed;
    const int count = row ? gridColumns : gridRows;
    int b = 0;
    for (int k = 0; k < count; ++k) {
        const int g = row ? index * gridColumns + k : k * gridColumns + index;
        const int out = absolute ? g : k;
        const ImagePoint& p = gridImage[g];
        if (p.x < 0) {
            slopes[out] = NotFoundValue;
            intercepts[out] = NotFoundValue;
            continue;
        }
        // The point's place along the strip, rounded, in the strip's own coordinates; b is then
        // advanced to the first collected point at or past it, and b only grows because the line's
        // points come in order.
        const int t = static_cast<int>(row ? p.x - X0 + 0.5 : p.y - Y0 + 0.5);
        while (b < n && xs_[static_cast<size_t>(b)] < t) ++b;
        // At least 10 points before the window's centre, so a point near the strip's start still
        // gets a fit.
        if (b < 10) b = 10;
        const int before = std::min(b, 100);
        // A row's window is symmetric about the point; a column's takes up to 100 points past it
        // whatever it took before.
        const int after = row ? std::min(before, n - b) : std::min(100, n - b);
        const int start = std::min(b - before, n);
        const int end = std::min(n, b + std::max(after, 0));
        double slope = 0.0, intercept = 0.0;
        if (!FitLineRobust(xs_.data() + start, ys_.data() + start, end - start, 1.0, slope, intercept))
            said_.Add(DiagnosticCode::GridLineNotFound, Severity::Warning,
                      Format(row ? "拟合水平直线(第%d条第%d段)时失败" : "拟合垂直线(第%d条第%d段)时失败", index + 1, k));
        // The strip fit y' = a·t + b maps back to the image: horizontally with t = x - X0 and y' =
        // y - Y0; vertically with t = y - Y0 and y' = XR - x, which gives x = -a·y + XR - b +
        // a·Y0.
        if (orientation == StripOrientation::Horizontal) {
            slopes[out] = slope;
            intercepts[out] = intercept - X0 * slope + Y0;
        } else {
            slopes[out] = -slope;
            intercepts[out] = XR - intercept + Y0 * slope;
        }
        if (guessed) guessed[out] = guessed_ ? 1 : 0;
    }
}

void GridLineDetector::FitFrameLine(int edge) {
    if (!loaded_) return;
    const bool horizontal = edge < 2;
    double& slopeOut = horizontal ? outputs.hSlope[edge] : outputs.vSlope[edge];
    double& interceptOut = horizontal ? outputs.hIntercept[edge] : outputs.vIntercept[edge];
    slopeOut = NotFoundValue;
    interceptOut = NotFoundValue;
    const int n = CollectLinePoints();
    fitX_.clear();
    fitY_.clear();
    if (n > 0) {
        // Horizontal edges keep every 20th point, vertical ones about 100 points in all; the first
        // and last points are always kept so the fit spans the whole edge.
        const int step = horizontal ? 20 : std::max(1, n / 100);
        auto take = [&](int i) {
            fitX_.push_back(xs_[static_cast<size_t>(i)]);
            fitY_.push_back(ys_[static_cast<size_t>(i)]);
        };
        take(0);
        for (int i = step; i < n; i += step) take(i);
        take(n - 1);
    }
    double slope = NotFoundValue, intercept = NotFoundValue;
    const int m = static_cast<int>(fitX_.size());
    if (!FitLineRobust(fitX_.data(), fitY_.data(), m, 1.0, slope, intercept))
        said_.Add(DiagnosticCode::FrameLineNotFound, Severity::Warning,
                  horizontal ? Format("拟合水平直线(第%d条)时失败", edge + 1)
                             : Format("拟合垂直线(第%d条时失败", edge + 1));
    // Without two points the fit leaves nothing to convert: the edge stays not found.
    if (m < 2) return;
    if (orientation == StripOrientation::Horizontal) {
        slopeOut = slope;
        interceptOut = intercept - X0 * slope + Y0;
    } else {
        slopeOut = -slope;
        interceptOut = XR - intercept + Y0 * slope;
    }
}

} // namespace velmora
