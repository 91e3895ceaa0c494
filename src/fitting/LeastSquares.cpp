/*
 * Fits the affine and bilinear global transforms by summing, point by point, the upper triangle of
 * the normal matrix and the right-hand sides. It then solves for both image coordinates at once
 * with a Cholesky solve. The right-hand sides are summed straight into the coefficient terms,
 * which SolveIntoTerms reads and overwrites with the solution, so each fit first zeroes the terms
 * it uses: terms 0-2 for affine, all four for bilinear. A progress bar advances once per point
 * while the sums are built. The residual, mean-square-error and table-cell helpers work on the
 * same coefficient type.
 */
#include "fitting/LeastSquares.h"

#include "base/ProgressBar.h"
#include "fitting/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora {

namespace {
// Solves the normal equations with the right-hand sides held in the first m terms.
bool SolveIntoTerms(double* normal, int m, TransformCoefficients& c) {
    // Mirrors the summed upper triangle into the lower one, so the matrix is fully symmetric
    // before it is factored.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < i; ++j) normal[i * m + j] = normal[j * m + i];
    // The two right-hand sides are interleaved as an m x 2 row-major array, x then y for each
    // term, so a single solve gives both coordinates.
    double rhs[8];
    for (int i = 0; i < m; ++i) rhs[2 * i] = c.term[i].x, rhs[2 * i + 1] = c.term[i].y;
    const bool ok = SolveCholesky(normal, m, rhs, 2);
    for (int i = 0; i < m; ++i) c.term[i] = {rhs[2 * i], rhs[2 * i + 1]};
    return ok;
}
} // namespace

bool FitAffine(std::span<const Point2d> source, std::span<const Point2d> target, TransformCoefficients& c,
               ProgressSink* progress) {
    const size_t n = std::min(source.size(), target.size());
    double N[9] = {};
    for (int t = 0; t < 3; ++t) c.term[t] = {};
    {
        CProgressBar bar(progress);
        bar.SetCaption("计算仿射变换系数...");
        bar.SetPos(0);
        // The bar ends at 50, as it always has.
        const float step = n ? 50.0f / static_cast<float>(n) : 0.0f;
        float progress = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            const double X = source[k].x, Y = source[k].y, x = target[k].x, y = target[k].y;
            // Only the upper-triangle entries of the row-major 3 x 3 normal matrix (indices 0, 1,
            // 2, 4, 5, 8) are summed.
            N[0] += 1, N[1] += X, N[2] += Y, N[4] += X * X, N[5] += X * Y, N[8] += Y * Y;
            c.term[0].x += x, c.term[0].y += y;
            c.term[1].x += X * x, c.term[1].y += X * y;
            c.term[2].x += Y * x, c.term[2].y += Y * y;
            progress += step;
            bar.SetPos(static_cast<int>(progress));
        }
    }
    return SolveIntoTerms(N, 3, c);
}

bool FitBilinear(std::span<const Point2d> source, std::span<const Point2f> target, TransformCoefficients& c,
                 ProgressSink* progress) {
    const size_t n = std::min(source.size(), target.size());
    double N[16] = {};
    for (auto& t : c.term) t = {};
    {
        CProgressBar bar(progress);
        bar.SetCaption("计算整体多项式系数...");
        bar.SetPos(0);
        const float step = n ? 100.0f / static_cast<float>(n) : 0.0f;
        float progress = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            // A point whose image position is exactly (-1, -1) is unset, so it adds nothing to the
            // sums and does not advance the bar.
            if (target[k].x == -1.0f && target[k].y == -1.0f) continue;
            const double X = source[k].x, Y = source[k].y, x = target[k].x, y = target[k].y;
            const double XY = X * Y;
            N[0] += 1, N[1] += X, N[2] += Y, N[3] += XY;
            N[5] += X * X, N[6] += XY, N[7] += X * XY;
            N[10] += Y * Y, N[11] += XY * Y;
            N[15] += XY * XY;
            c.term[0].x += x, c.term[0].y += y;
            c.term[1].x += X * x, c.term[1].y += X * y;
            c.term[2].x += Y * x, c.term[2].y += Y * y;
            c.term[3].x += XY * x, c.term[3].y += XY * y;
            progress += step;
            bar.SetPos(static_cast<int>(progress));
        }
    }
    return SolveIntoTerms(N, 4, c);
}

void ComputeMeanSquareErrors(std::span<const double> dx, std::span<const double> dy, double& sigmaX, double& sigmaY) {
    auto sigma = [](std::span<const double> v) {
        if (v.empty()) return 0.0;
        double mean = 0.0;
        for (double d : v) mean += d;
        mean /= static_cast<double>(v.size());
        double sum = 0.0;
        for (double d : v) sum += (d - mean) * (d - mean);
        // Divides by n, not n - 1: for dx = {1, 3} the mean is 2, the squared deviations sum to 2,
        // and the result is 1.
        return std::sqrt(sum / static_cast<double>(v.size()));
    };
    sigmaX = sigma(dx);
    sigmaY = sigma(dy);
}

void ComputeResiduals(const TransformCoefficients& t, TransformKind kind, std::span<const Point2d> ground,
                      std::span<const Point2d> image, std::span<Point2d> residuals) {
    const size_t n = std::min({ground.size(), image.size(), residuals.size()});
    for (size_t k = 0; k < n; ++k) {
        const CoefficientPair fitted = Apply(t, kind, ground[k].x, ground[k].y);
        residuals[k] = {fitted.x - image[k].x, fitted.y - image[k].y};
    }
}

double ResidualCellValue(const char* text) {
    if (!text || !*text) return 0.0;
    // strtod reads the leading number and stops at the first character it cannot use, so text with
    // no number gives 0.
    return std::strtod(text, nullptr);
}

} // namespace velmora
