// Residuals and left-out residuals of the global fits against a case worked
// by hand, and the verdict at map scale.
#include "workflow/AccuracyText.h"
#include "fitting/Accuracy.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A 10 m square far out on the plane, 2 scan pixels per metre, rows running
// south; the image x of the last corner is measured `error` pixels too far east.
std::vector<AccuracyPoint> Square(double error) {
    const double X0 = 512340.0, Y0 = 3541230.0;
    std::vector<AccuracyPoint> p;
    const double g[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
    for (int i = 0; i < 4; ++i)
        p.push_back({"grid", i, {X0 + g[i][0], Y0 + g[i][1]}, {2 * g[i][0] + (i == 3 ? error : 0), 200 - 2 * g[i][1]}});
    return p;
}

TEST(Accuracy, AffineResidualsAndLeftOutOnesMatchTheHandComputation) {
    // The square leaves one degree of freedom to an affine fit, the pattern
    // (+1, -1, -1, +1): an error e at the last corner shows as e/4 at every
    // corner. Left out, each corner is predicted from the three others, which
    // carry the whole error onto it: e at every corner. Metres go through the
    // fitted transform: over all four points x = 2.2 X + 0.2 Y + ..., so a
    // pixel east is 1/2.2 m; without corner 0 or 1 the x scale is 2.4, without
    // corner 2 or 3 it stays 2.
    const auto points = Square(4.0);
    const auto f = ComputeAccuracy(points, AccuracyModel::Affine, 5000, kDefaultToleranceMm);
    ASSERT_TRUE(f);
    const double fittedPx[4] = {-1, 1, 1, -1}, leftOutPx[4] = {-4, 4, 4, -4};
    const double leftOutM[4] = {-4 / 2.4, 4 / 2.4, 4 / 2.0, -4 / 2.0};
    for (int i = 0; i < 4; ++i) {
        const PointAccuracy& a = f->points[i];
        EXPECT_NEAR(a.fitted.dxPx, fittedPx[i], 1e-6) << i;
        EXPECT_NEAR(a.fitted.dyPx, 0, 1e-6) << i;
        EXPECT_NEAR(a.fitted.dxM, fittedPx[i] / 2.2, 1e-6) << i;
        EXPECT_NEAR(a.fitted.dyM, 0, 1e-6) << i;
        ASSERT_TRUE(a.leftOut) << i;
        EXPECT_NEAR(a.leftOut->dxPx, leftOutPx[i], 1e-6) << i;
        EXPECT_NEAR(a.leftOut->dyPx, 0, 1e-6) << i;
        EXPECT_NEAR(a.leftOut->dxM, leftOutM[i], 1e-6) << i;
        EXPECT_NEAR(a.mm, 1 / 2.2 * 1000 / 5000, 1e-9) << i;  // 0.45 m at 1:5000 is 0.09 mm
    }
    EXPECT_NEAR(f->rmsPx, 1, 1e-6);
    EXPECT_NEAR(f->maxPx, 1, 1e-6);
    EXPECT_NEAR(f->rmsM, 1 / 2.2, 1e-6);
    EXPECT_NEAR(f->maxMm, 1 / 2.2 / 5, 1e-6);
    EXPECT_NEAR(f->leftOutRmsPx, 4, 1e-6);
    EXPECT_TRUE(f->pass);
}

TEST(Accuracy, VerdictAgainstTheToleranceAtMapScale) {
    // 16 px of error: 4 px = 4/2.8 m = 0.29 mm at 1:5000 at every corner;
    // 20 px: 5 px = 5/3 m = 0.33 mm.
    const auto bad = ComputeAccuracy(Square(20.0), AccuracyModel::Affine, 5000, 0.3);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->pass);
    for (const PointAccuracy& a : bad->points) EXPECT_TRUE(a.overTolerance);
    const std::string text = AccuracyText(Square(20.0), *bad);
    EXPECT_NE(text.find("verdict: over 0.30 mm at map scale: grid 0, grid 1, grid 2, grid 3"), std::string::npos)
        << text;
    // The same points pass a wider tolerance, and a good set passes the rule.
    EXPECT_TRUE(ComputeAccuracy(Square(20.0), AccuracyModel::Affine, 5000, 0.5)->pass);
    const auto good = ComputeAccuracy(Square(0.4), AccuracyModel::Affine, 5000, 0.3);
    ASSERT_TRUE(good);
    EXPECT_TRUE(good->pass);
    EXPECT_NE(AccuracyText(Square(0.4), *good).find("verdict: every point within 0.30 mm"), std::string::npos);
}

TEST(Accuracy, TooFewOrDegeneratePointsGiveNoFigures) {
    auto points = Square(1.0);
    // Four points fix a bilinear transform exactly: no residual, nothing to leave out.
    const auto exact = ComputeAccuracy(points, AccuracyModel::Bilinear, 5000, 0.3);
    ASSERT_TRUE(exact);
    for (const PointAccuracy& a : exact->points) {
        EXPECT_NEAR(a.fitted.Px(), 0, 1e-6);
        EXPECT_FALSE(a.leftOut);
    }
    points.resize(2);
    EXPECT_FALSE(ComputeAccuracy(points, AccuracyModel::Affine, 5000, 0.3));
    EXPECT_FALSE(ComputeAccuracy({}, AccuracyModel::Affine, 5000, 0.3));
    EXPECT_FALSE(ComputeAccuracy(Square(1.0), AccuracyModel::Affine, 0, 0.3));
    // Three points on one line determine no affine transform.
    std::vector<AccuracyPoint> line;
    for (int i = 0; i < 4; ++i) line.push_back({"free", i, {500000.0 + i, 3000000.0 + i}, {1.0 * i, 2.0 * i}});
    EXPECT_FALSE(ComputeAccuracy(line, AccuracyModel::Affine, 5000, 0.3));
}

TEST(Accuracy, DocumentPointsAreTheSetOnes) {
    ControlPointSet p;
    p.cornerGround[0] = {1000, 2000};
    p.cornerImage[0] = {5, 6};
    p.cornerGround[1] = {1000, 2000};  // no image position: left out
    p.ResetLattice(2, 1);
    p.gridGround[1] = {1100, 2000, 1, 0};
    p.gridImage[1] = {50, 6};
    p.freeGround.push_back({1050, 1900, -1, 0});
    p.freeImage.push_back({30, 40});
    const auto points = AccuracyPoints(p);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].kind, "corner");
    EXPECT_EQ(points[1].kind, "grid");
    EXPECT_EQ(points[1].index, 1);
    EXPECT_EQ(points[2].kind, "free");
    EXPECT_EQ(points[2].image.y, 40);
}

} // namespace
