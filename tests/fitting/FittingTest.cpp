/*
 * Checks the least-squares affine and bilinear fits, the Cholesky solver, matrix inversion and
 * multiplication, the exact three-point affine solve and the mean square errors, each on data
 * whose answer is known in advance. ProgressRecorder records the captions and positions that a fit
 * reports. DiagnosticCapture records the diagnostic lines written while it is alive.
 */
#include "base/Diagnostics.h"
#include "fitting/LeastSquares.h"
#include "fitting/LinearAlgebra.h"
#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace velmora;

namespace {
// Collects diagnostic lines for the life of the object.
struct DiagnosticCapture {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> old;
    // The old handler is kept so the destructor can restore it, so lines are captured only for
    // this object's scope.
    DiagnosticCapture() { old = SetDiagnosticHandler([this](const std::string& l) { lines.push_back(l); }); }
    ~DiagnosticCapture() { SetDiagnosticHandler(old); }
};
} // namespace

TEST(FitAffine, ParallelogramIsReproducedAndTermThreeKept) {
    test::ProgressRecorder ui;
    // x = 3 + 0.5X - 0.25Y, y = -7 + 0.125X + 2Y on a parallelogram.
    const std::vector<Point2d> src = {{0, 0}, {400, 40}, {460, 340}, {60, 300}};
    std::vector<Point2d> dst;
    for (auto p : src) dst.push_back({3 + 0.5 * p.x - 0.25 * p.y, -7 + 0.125 * p.x + 2 * p.y});
    TransformCoefficients c;
    // Term three is preset so the test can show that FitAffine leaves the bilinear term alone.
    c.term[3] = {42.0, 43.0};
    ASSERT_TRUE(FitAffine(src, dst, c, &ui));
    EXPECT_NEAR(c.term[0].x, 3, 1e-9);
    EXPECT_NEAR(c.term[1].x, 0.5, 1e-12);
    EXPECT_NEAR(c.term[2].x, -0.25, 1e-12);
    EXPECT_NEAR(c.term[0].y, -7, 1e-9);
    EXPECT_NEAR(c.term[1].y, 0.125, 1e-12);
    EXPECT_NEAR(c.term[2].y, 2, 1e-12);
    EXPECT_EQ(c.term[3].x, 42.0);
    // Each source point maps back exactly, for example (400, 40) gives 3 + 200 - 10 = 193.
    for (size_t k = 0; k < src.size(); ++k)
        EXPECT_NEAR(c.term[0].x + src[k].x * c.term[1].x + src[k].y * c.term[2].x, dst[k].x, 1e-9);
    EXPECT_EQ(ui.captions.front(), "计算仿射变换系数...");
    EXPECT_EQ(ui.positions.back(), 50);  // the affine bar ends half way
    EXPECT_EQ(ui.progressEnded, 1);
}

TEST(FitAffine, ExactZeroPivotFailsAndLeavesTheWordToTheCaller) {
    test::ProgressRecorder ui;
    const std::vector<Point2d> src = {{0, 0}, {1, 0}, {2, 0}};  // on a line: N22 is exactly 0
    const std::vector<Point2d> dst = {{0, 0}, {1, 1}, {2, 2}};
    TransformCoefficients c;
    EXPECT_FALSE(FitAffine(src, dst, c, &ui));
    // The same failure is checked again without a progress recorder.
    EXPECT_FALSE(FitAffine(src, dst, c));
}

TEST(FitBilinear, ExactOnBilinearDataSkipsUnsetAndFailsWhenAllUnset) {
    test::ProgressRecorder ui;
    std::vector<Point2d> src;
    std::vector<Point2f> dst;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double X = c * 100.0, Y = r * 80.0;
            src.push_back({X, Y});
            // The points are generated with an X*Y term and stored as float, which is why term
            // zero is only held to 1e-4.
            dst.push_back({static_cast<float>(10 + 0.5 * X + 0.25 * Y + 0.001 * X * Y),
                           static_cast<float>(20 - 0.25 * X + 0.5 * Y - 0.002 * X * Y)});
        }
    src.push_back({50, 50});
    dst.push_back({-1.0f, -1.0f});  // unset: must not pull the fit to (-1, -1)
    TransformCoefficients c;
    ASSERT_TRUE(FitBilinear(src, dst, c, &ui));
    EXPECT_NEAR(c.term[0].x, 10, 1e-4);
    EXPECT_NEAR(c.term[3].x, 0.001, 1e-8);
    EXPECT_NEAR(c.term[3].y, -0.002, 1e-8);
    EXPECT_EQ(ui.captions.front(), "计算整体多项式系数...");
    EXPECT_EQ(ui.positions.back(), 90);  // 9 of 10 points used

    // With every destination default-constructed no point is left to fit, so the fit must fail.
    std::vector<Point2f> unset(src.size());
    EXPECT_FALSE(FitBilinear(src, unset, c, &ui));
}

TEST(LinearAlgebra, CholeskySolvesAndStopsOnZeroPivot) {
    // N is symmetric positive definite, and b holds two right-hand sides interleaved as a 3 x 2
    // row-major block. For example b[0] = 4 - 4 + 6 = 6 and b[1] = 2 + 2 = 4, and the solutions
    // come back interleaved the same way.
    double n[9] = {4, 2, 2, 2, 5, 3, 2, 3, 6};
    // x = (1, -2, 3) and (0, 1, 1)
    double b[6] = {4 * 1 + 2 * -2 + 2 * 3, 4, 2 - 10 + 9, 8, 2 - 6 + 18, 9};
    ASSERT_TRUE(SolveCholesky(n, 3, b, 2));
    const double want[6] = {1, 0, -2, 1, 3, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(b[i], want[i], 1e-12);
    // The first pivot is zero, so the factorisation cannot start.
    double z[4] = {0, 0, 0, 1};
    double zb[2] = {1, 1};
    EXPECT_FALSE(SolveCholesky(z, 2, zb, 1));
}

TEST(LinearAlgebra, InversionPivotsAndReportsSingular) {
    DiagnosticCapture diag;
    // The zero in the top-left corner forces a row swap, and the matrix is its own inverse.
    double swap[4] = {0, 1, 1, 0};
    ASSERT_TRUE(InvertMatrix(swap, 2));
    EXPECT_EQ(swap[0], 0);
    EXPECT_EQ(swap[1], 1);
    EXPECT_EQ(swap[2], 1);
    EXPECT_EQ(swap[3], 0);

    const double a[9] = {2, -1, 0, -1, 2, -1, 0, -1, 2};
    double inv[9];
    std::copy(a, a + 9, inv);
    ASSERT_TRUE(InvertMatrix(inv, 3));
    double id[9];
    MultiplyMatrices(a, inv, id, 3, 3, 3);
    // The product must be the identity, and i % 4 == 0 picks out the diagonal at indices 0, 4 and
    // 8.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(id[i], i % 4 == 0 ? 1.0 : 0.0, 1e-12);
    EXPECT_TRUE(diag.lines.empty());

    // The determinant is 1*4 - 2*2 = 0, and exactly one diagnostic line must be written.
    double singular[4] = {1, 2, 2, 4};
    EXPECT_FALSE(InvertMatrix(singular, 2));
    ASSERT_EQ(diag.lines.size(), 1u);
    EXPECT_EQ(diag.lines[0], "invers is not availble!");
}

TEST(LinearAlgebra, MultiplyRectangular) {
    const double a[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
    const double b[3] = {1, 0, -1};          // 3 x 1
    // c is preset so that a result left unwritten would show. The rows give 1 - 3 = -2 and 4 - 6 =
    // -2.
    double c[2] = {99, 99};
    MultiplyMatrices(a, b, c, 2, 3, 1);
    EXPECT_EQ(c[0], -2);
    EXPECT_EQ(c[1], -2);
}

TEST(SolveTriangleAffine, ExactThroughCornersAndNoneForCollinear) {
    DiagnosticCapture diag;
    const double X[3] = {10, 50, 20}, Y[3] = {5, 8, 40};
    double x[3], y[3];
    for (int k = 0; k < 3; ++k) x[k] = 1.5 * X[k] - 0.5 * Y[k] + 7, y[k] = 0.2 * X[k] + 1.1 * Y[k] - 3;
    double c[6];
    ASSERT_TRUE(SolveTriangleAffine(X, Y, x, y, c));
    // c holds the x coefficients of X, Y and the constant, followed by the same three for y.
    const double want[6] = {1.5, -0.5, 7, 0.2, 1.1, -3};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], want[i], 1e-10);

    // These three points lie on Y = X / 2. On failure every coefficient must be zeroed and a
    // diagnostic must be written.
    const double LX[3] = {0, 10, 20}, LY[3] = {0, 5, 10};  // on one line
    EXPECT_FALSE(SolveTriangleAffine(LX, LY, x, y, c));
    for (double v : c) EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(diag.lines.empty());
}

TEST(MeanSquareErrors, DeviationsFromTheMeanOverN) {
    const std::vector<double> ones = {1, 1, 1, 1};
    // The empty cell counts as 0, as the mean (1 - 1 + 0 + 2.5) / 4 = 0.625 shows.
    const std::vector<double> spread = {ResidualCellValue("1"), ResidualCellValue("-1"), ResidualCellValue(""),
                                        ResidualCellValue("2.5")};
    // Both outputs are preset to -1 so the test shows that each one is written.
    double sx = -1, sy = -1;
    ComputeMeanSquareErrors(ones, spread, sx, sy);
    EXPECT_EQ(sx, 0.0);
    // mean 0.625; squares 0.140625 + 2.640625 + 0.390625 + 3.515625 = 6.6875; /4 -> 1.671875
    EXPECT_NEAR(sy, std::sqrt(1.671875), 1e-12);
    // Empty input must give zeros rather than the result of dividing by a count of zero.
    ComputeMeanSquareErrors({}, {}, sx, sy);
    EXPECT_EQ(sx, 0.0);
    EXPECT_EQ(sy, 0.0);
}
