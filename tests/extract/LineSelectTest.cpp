// Picking the line out of a cleaned strip and fitting it.
#include "StripFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test {
namespace {

TEST(SelectGridLine, PrefersTheCandidateOnTheExpectedLineOnlyWhenFarBetter) {
    // Two strokes across the strip: the weaker exactly on the expected row 30,
    // the stronger (a short parallel stroke beside it adds support) `offset`
    // rows below. Deviation 0 beats 40 - 10; it does not beat 10 - 10.
    struct Case {
        int offset;
        int chosenRow;
    };
    for (const Case& k : {Case{20, 30}, Case{5, 35}}) {
        StripFixture f(80, 200);
        const int strong = 30 + k.offset;
        f.HLine(30, 2, 197);
        f.HLine(strong, 2, 197);
        f.HLine(strong + 2, 60, 140);
        f.d().e0 = f.d().e1 = 30;
        f.d().isRow = true;
        EXPECT_TRUE(f.d().SelectGridLine());
        EXPECT_GT(f.Count(k.chosenRow, kLinePixel), 150) << k.offset;
        EXPECT_LT(f.Count(k.chosenRow == 30 ? strong : 30, kLinePixel), 10) << k.offset;
        EXPECT_TRUE(Texts(f.said).empty());
    }
}

TEST(SelectGridLine, WithoutAPairReportsAndDrawsTheExpectedLine) {
    // No stroke starts left of C/4.
    StripFixture f(60, 200);
    f.HLine(20, 60, 197);
    f.HLine(40, 70, 140);
    f.d().e0 = 25;
    f.d().e1 = 35;
    f.d().isRow = false;
    f.d().lineIndex = 3;
    EXPECT_FALSE(f.d().SelectGridLine());
    ASSERT_EQ(f.said.size(), 1u);
    EXPECT_EQ(f.said[0].text, "第3列找不到格网线");
    EXPECT_EQ(f.at(25, 0), kLinePixel);
    EXPECT_EQ(f.at(35, 199), kLinePixel);
}

TEST(SelectFrameEdge, IgnoresStrokesOfThirtyPositionsOrFewer) {
    for (auto [length, row] : {std::pair{31, 20}, std::pair{30, 30}}) {
        StripFixture f(50, 44);
        for (int r = 20; r <= 25; ++r) f.HLine(r, 10, 10 + length - 1);
        f.d().e0 = f.d().e1 = 30;
        f.d().SelectFrameEdge(0);
        EXPECT_GT(f.Count(row, kLinePixel), 25) << length;
    }
}

TEST(CollectLinePoints, FollowsChainsFromLeftToRight) {
    StripFixture f(20, 30);
    f.HLine(5, 3, 8, kLinePixel);
    f.at(6, 9) = kLinePixel;  // the chain steps down
    f.HLine(12, 15, 17, kLinePixel);
    ASSERT_EQ(f.d().CollectLinePoints(), 10);
    EXPECT_EQ(f.d().PointColumns(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 15, 16, 17}));
    EXPECT_EQ(f.d().PointRows(), (std::vector<int>{5, 5, 5, 5, 5, 5, 6, 12, 12, 12}));
    EXPECT_EQ(f.at(5, 3), kCollected);
}

TEST(FitLineRobust, FitsTheAgreeingPointsOnly) {
    struct Case {
        std::vector<int> offLine;  // indices moved 3 pixels off y = 0.5x + 2
    };
    for (const Case& k : {Case{{3, 6}}, Case{{0, 5}}, Case{{}}}) {
        std::vector<int> xs, ys;
        for (int i = 0; i < 10; ++i) {
            xs.push_back(2 * i);
            ys.push_back(i + 2);
        }
        for (int i : k.offLine) ys[static_cast<size_t>(i)] += 3;
        double slope = 7, intercept = 7;
        ASSERT_TRUE(FitLineRobust(xs.data(), ys.data(), 10, 1.0, slope, intercept));
        EXPECT_NEAR(slope, 0.5, 1e-12);
        EXPECT_NEAR(intercept, 2.0, 1e-12);
    }
}

TEST(FitLineRobust, FailsOnOneXAndOnTooFewPoints) {
    const int xs[] = {4, 4, 4, 4}, ys[] = {1, 2, 3, 4};
    double slope = 7, intercept = 7;
    EXPECT_FALSE(FitLineRobust(xs, ys, 1, 1.0, slope, intercept));
    EXPECT_EQ(slope, 7);
    EXPECT_FALSE(FitLineRobust(xs, ys, 4, 1.0, slope, intercept));
    EXPECT_EQ(slope, 0);
    EXPECT_EQ(intercept, 0);
}

TEST(FitSegmentLines, ReportsAFailedFitAndGoesOn) {
    StripFixture f(40, 100);
    for (int r = 5; r <= 30; ++r) f.at(r, 50) = kLinePixel;  // one x only
    const ImagePoint grid[2] = {{50, 10}, {-1, -1}};
    double hs[2], hi[2];
    f.d().gridColumns = 2, f.d().gridRows = 1, f.d().gridImage = grid;
    f.d().outputs = {hs, hi, nullptr, nullptr};
    f.d().isRow = true;
    f.d().FitSegmentLines(0, true);
    ASSERT_EQ(f.said.size(), 1u);
    EXPECT_EQ(f.said[0].text, "拟合水平直线(第1条第0段)时失败");
    EXPECT_EQ(hs[0], 0.0);  // the strip's top edge
    EXPECT_EQ(hs[1], NotFoundValue);
}

// A grid point left of where the marked line begins is fitted on the first
// list points, however far away: ten before the raised cursor and, for a row,
// ten after it. A staircase stepping every 50 columns gives a row's first
// point a flat line through the first step; a column's wider window sees the
// steps.
TEST(FitSegmentLines, PointBeforeTheLineUsesItsFirstListPoints) {
    for (bool row : {true, false}) {
        StripFixture f(80, 400);
        for (int c = 200; c < 400; ++c) f.at(40 + (c - 200) / 50, c) = kLinePixel;
        const ImagePoint grid[2] = {{20, 40}, {300, 42}};
        const ImagePoint column[2] = {{40, 20}, {42, 300}};  // only y matters for a column
        double s[2], i[2];
        f.d().gridColumns = row ? 2 : 1, f.d().gridRows = row ? 1 : 2;
        f.d().gridImage = row ? grid : column;
        f.d().outputs = {s, i, s, i};
        f.d().isRow = row;
        f.d().FitSegmentLines(0, true);
        EXPECT_TRUE(Texts(f.said).empty());
        if (row) {
            EXPECT_EQ(s[0], 0.0);
            EXPECT_EQ(i[0], 40.0);
        } else {
            EXPECT_GT(s[0], 0.01);
        }
    }
}

// A dark, 3-pixel line y = 50 + 0.02 x on light paper through the whole
// grid-line chain, in a horizontal and (transposed) in a vertical strip.
TEST(GridLineStrip, SegmentFitsFollowACleanLine) {
    for (bool vertical : {false, true}) {
        Diagnostics said;
        Image scan;
        const int length = 400, across = 120;
        vertical ? scan.Create(across, length, 8) : scan.Create(length, across, 8);
        for (int y = 0; y < scan.Height(); ++y)
            for (int x = 0; x < scan.Width(); ++x) scan.Row(y)[x] = 230;
        for (int t = 0; t < length; ++t) {
            const int centre = static_cast<int>(std::lround(50 + 0.02 * t));
            for (int k = -1; k <= 1; ++k)
                vertical ? scan.SetPixelIndex(centre + k, t, 40) : scan.SetPixelIndex(t, centre + k, 40);
        }
        ByteMatrix strip(across, length), work(across, length);
        GridLineDetector d(said, scan, 0, nullptr, strip, work);
        ImagePoint grid[3];
        for (int k = 0; k < 3; ++k) {
            const float t = 60.0f + 140.0f * k, s = 50.0f + 0.02f * t;
            grid[k] = vertical ? ImagePoint{s, t} : ImagePoint{t, s};
        }
        double hs[3], hi[3], vs[3], vi[3];
        d.outputs = {hs, hi, vs, vi};
        d.gridImage = grid;
        d.gridColumns = vertical ? 1 : 3;
        d.gridRows = vertical ? 3 : 1;
        d.isRow = !vertical;
        d.maxRun = 100, d.minRun = 33;
        d.R = across, d.C = length;
        if (vertical) {
            // Strip rows count leftwards from XR = 120: the line leans the other way.
            d.refX0 = 0, d.refY0 = 8, d.refX1 = length - 1, d.refY1 = 0;
            d.e0 = 120 - 51, d.e1 = 120 - 57;
        } else {
            d.refX0 = 0, d.refY0 = 0, d.refX1 = length - 1, d.refY1 = 8;
            d.e0 = 51, d.e1 = 57;
        }
        d.sweepCount = across - 8;
        d.RunGridLineStrip(vertical ? StripOrientation::Vertical : StripOrientation::Horizontal, 0, 0);
        EXPECT_TRUE(said.empty());
        for (int k = 0; k < 3; ++k) {
            const double slope = vertical ? vs[k] : hs[k], intercept = vertical ? vi[k] : hi[k];
            const double t = 60.0 + 140.0 * k;
            EXPECT_NEAR(slope, 0.02, 0.004) << vertical << k;
            EXPECT_NEAR(slope * t + intercept, 50 + 0.02 * t, 0.6) << vertical << k;
        }
    }
}

// A line two pixels wide is thinned to its upper strip row, so it is measured
// half a pixel off its centre: up in a row strip, and, since vertical strip
// rows count leftwards, to the right in a column strip. This is the steady
// (+0.5, -0.5) px offset of the grid points on scans with even line widths.
TEST(GridLineStrip, EvenWidthLineIsMeasuredOnItsUpperStripRow) {
    for (bool vertical : {false, true}) {
        Diagnostics said;
        Image scan;
        const int length = 400, across = 120;
        vertical ? scan.Create(across, length, 8) : scan.Create(length, across, 8);
        for (int y = 0; y < scan.Height(); ++y)
            for (int x = 0; x < scan.Width(); ++x) scan.Row(y)[x] = 230;
        for (int t = 0; t < length; ++t)
            for (int k : {50, 51}) vertical ? scan.SetPixelIndex(k, t, 40) : scan.SetPixelIndex(t, k, 40);
        ByteMatrix strip(across, length), work(across, length);
        GridLineDetector d(said, scan, 0, nullptr, strip, work);
        const ImagePoint grid[2] = {vertical ? ImagePoint{50.5f, 100} : ImagePoint{100, 50.5f},
                                    vertical ? ImagePoint{50.5f, 300} : ImagePoint{300, 50.5f}};
        double hs[2], hi[2], vs[2], vi[2];
        d.outputs = {hs, hi, vs, vi};
        d.gridImage = grid;
        d.gridColumns = vertical ? 1 : 2;
        d.gridRows = vertical ? 2 : 1;
        d.isRow = !vertical;
        d.maxRun = 100, d.minRun = 33;
        d.R = across, d.C = length;
        d.refX0 = 0, d.refY0 = 10, d.refX1 = length - 1, d.refY1 = 10;
        d.sweepCount = 100;
        d.e0 = d.e1 = vertical ? 120 - 50 : 50;
        d.RunGridLineStrip(vertical ? StripOrientation::Vertical : StripOrientation::Horizontal, 0, 0);
        EXPECT_TRUE(said.empty());
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(vertical ? vs[k] : hs[k], 0.0) << vertical << k;
            EXPECT_EQ(vertical ? vi[k] : hi[k], vertical ? 51.0 : 50.0) << vertical << k;
        }
    }
}

} // namespace
} // namespace velmora::test
