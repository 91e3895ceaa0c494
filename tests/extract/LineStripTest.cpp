// Strips: loading, two-level conversion, run filters, cleaning and thinning.
#include "StripFixture.h"

#include <gtest/gtest.h>

#include <utility>

namespace velmora::test {
namespace {

TEST(DigitalLine, WalksSixteenDotSixteenFromStartToEnd) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    };
    const Case cases[] = {
        {0, 0, 10, 3, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
        {4, 4, 4, 4, {{4, 4}}},
        // Steep: y is the major axis.
        {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        // Backwards along the major axis still ends on the end point.
        {6, 0, 0, 2, {{6, 0}, {5, 0}, {4, 1}, {3, 1}, {2, 1}, {1, 2}, {0, 2}}},
        // Equal deltas go along x.
        {0, 0, 2, -2, {{0, 0}, {1, -1}, {2, -2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        WalkDigitalLine(c.x0, c.y0, c.x1, c.y1, [&](int x, int y) { got.emplace_back(x, y); });
        EXPECT_EQ(got, c.pixels) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(LoadStrip, ConvertsEveryDepthAndOrientation) {
    Diagnostics said;
    ByteMatrix strip(16, 16), work(16, 16);

    Image colour;
    colour.Create(20, 20, 24);
    uint8_t* p = colour.Row(3) + 3 * 5;  // blue, green, red
    p[0] = 10, p[1] = 200, p[2] = 100;    // 0.30*100 + 0.59*200 + 0.11*10 = 149.1
    GridLineDetector d24(said, colour, 0, nullptr, strip, work);
    d24.R = 10, d24.C = 10;
    d24.LoadStrip(StripOrientation::Horizontal, 2, 1);
    EXPECT_EQ(strip[2][3], 149);

    // Vertical: strip[r][c] is the pixel (XR - r, Y0 + c), XR = X0 + R.
    d24.LoadStrip(StripOrientation::Vertical, 0, 0);
    EXPECT_EQ(d24.XR, 10);
    EXPECT_EQ(strip[5][3], 149);

    // 1 bit: index 1 is ink, read bit by bit from any origin; XR = X0 + R - 1.
    Image bilevel;
    bilevel.Create(40, 20, 1);
    bilevel.SetPixelIndex(13, 4, 1);
    GridLineDetector d1(said, bilevel, 2, nullptr, strip, work);
    d1.R = 10, d1.C = 10;
    d1.LoadStrip(StripOrientation::Horizontal, 11, 2);
    EXPECT_EQ(strip[2][2], kInk);
    EXPECT_EQ(strip[2][3], kBackground);
    d1.LoadStrip(StripOrientation::Vertical, 5, 0);
    EXPECT_EQ(d1.XR, 14);
    EXPECT_EQ(strip[1][4], kInk);

    // Indexed colour: each entry by its luminance, mid greys stay grey.
    Image indexed;
    indexed.Create(10, 10, 8);
    std::vector<Rgb> palette(256);
    palette[1] = {0, 0, 0, 0};
    palette[2] = {50, 50, 50, 0};
    palette[3] = {100, 100, 100, 0};
    for (int i = 0; i < 3; ++i) indexed.SetPixelIndex(i, 0, static_cast<uint8_t>(i + 1));
    GridLineDetector d8(said, indexed, 2, &palette, strip, work);
    d8.R = 8, d8.C = 8;
    d8.LoadStrip(StripOrientation::Horizontal, 0, 0);
    EXPECT_EQ(strip[0][0], 0);
    EXPECT_EQ(strip[0][1], 50);
    EXPECT_EQ(strip[0][2], 100);

    // Other depths load nothing.
    Image sixteen;
    sixteen.Create(10, 10, 4);
    GridLineDetector d4(said, sixteen, 0, nullptr, strip, work);
    d4.R = 8, d4.C = 8;
    d4.LoadStrip(StripOrientation::Horizontal, 0, 0);
    EXPECT_FALSE(d4.Loaded());
}

TEST(GradientBlocks, CutsRightBandThenBottomBandThenFullBlocks) {
    // 130 rows x 250 columns: a 50-column band, a 30-row band, two blocks.
    // Uniform grey 120 with one bright pixel: the region holding it gets a
    // threshold of 160 (all ink), the others 30 (all background). The bottom
    // band also sees the edge that the right band left in the shared corner,
    // which it thresholds a second time.
    struct Case {
        int r, c;
        bool blockLeft, blockRight, rightBand, corner;
    };
    const Case cases[] = {
        {50, 150, false, true, false, false},
        {110, 20, false, false, false, false},
        {50, 220, false, false, true, true},
    };
    for (const Case& k : cases) {
        StripFixture f(130, 250);
        f.Fill(120);
        f.at(k.r, k.c) = 200;
        f.d().BinarizeGradientBlocks();
        EXPECT_EQ(f.at(10, 10) == kInk, k.blockLeft) << k.r << "," << k.c;
        EXPECT_EQ(f.at(90, 110) == kInk, k.blockRight) << k.r << "," << k.c;
        EXPECT_EQ(f.at(10, 240) == kInk, k.rightBand) << k.r << "," << k.c;
        EXPECT_EQ(f.at(120, 100), kInk) << k.r << "," << k.c;
        EXPECT_EQ(f.at(99, 100) == kInk, k.blockRight) << k.r << "," << k.c;
        EXPECT_EQ(f.at(120, 240) == kInk, k.corner) << k.r << "," << k.c;
        EXPECT_EQ(f.at(k.r, k.c), kBackground);
    }
}

TEST(GradientBlocks, UniformBlockGetsThresholdThirty) {
    for (auto [grey, expected] : {std::pair{30, kInk}, std::pair{31, kBackground}}) {
        StripFixture f(100, 100);
        f.Fill(static_cast<uint8_t>(grey));
        f.d().BinarizeGradientBlocks();
        EXPECT_EQ(f.at(50, 50), expected) << grey;
    }
}

TEST(Otsu, SplitsTwoLevelsAndLeavesOneLevelWhite) {
    StripFixture f(20, 20);
    f.Fill(200);
    for (int r = 5; r < 10; ++r) f.HLine(r, 0, 19, 60);
    f.d().BinarizeOtsu();
    EXPECT_EQ(f.at(6, 3), kInk);
    EXPECT_EQ(f.at(15, 3), kBackground);

    StripFixture single(20, 20);
    single.Fill(90);
    single.d().BinarizeOtsu();  // threshold 0
    EXPECT_EQ(single.at(3, 3), kBackground);
}

TEST(SweepLine, KeepsOnlyLongRunsBridgingShortGaps) {
    struct Case {
        const char* before;
        const char* after;
    };
    // maxRun 20, minRun 6.
    const Case cases[] = {
        {"###################...#", "......................#"},
        {"####################...", "####################..."},
        {"############..########.", "############..########."},
        {"####.####################...", ".....####################..."},
        {"..........###", "..........###"},  // pending at the end stays
        {"#######...#########", "..........#########"},
    };
    for (const Case& k : cases) {
        const int n = static_cast<int>(std::string(k.before).size());
        StripFixture f(10, 40);
        for (int c = 0; c < n; ++c) f.at(3, c + 2) = k.before[c] == '#' ? kInk : kBackground;
        f.d().SweepLine(2, 3, n + 1, 3, 20, 6);
        EXPECT_EQ(f.RowText(3, 2, n + 1), k.after) << k.before;
    }
}

TEST(CleanBand, DropsCrossingBarsAndThinsTheLine) {
    StripFixture f(60, 200);
    for (int r = 20; r <= 23; ++r) f.HLine(r, 0, 199);  // 4 pixels thick along the band
    for (int r = 40; r <= 44; ++r) f.HLine(r, 50, 99);  // a blot 5 pixels high
    f.d().refX0 = 0, f.d().refY0 = 0, f.d().refX1 = 199, f.d().refY1 = 0;
    f.d().sweepCount = 60;
    f.d().maxRun = 20;
    f.d().minRun = 6;
    f.d().CleanBand();
    for (int c = 6; c <= 193; ++c) {
        EXPECT_EQ(f.CountColumn(c, kInk), 1) << c;
        int row = -1;
        for (int r = 0; r < 60; ++r) {
            if (f.at(r, c) == kInk) row = r;
        }
        EXPECT_TRUE(row >= 20 && row <= 23) << c;
    }
    for (int c : {0, 1, 198, 199}) EXPECT_EQ(f.CountColumn(c, kInk), 0);
}

// A one-pixel line whose slope differs from the band's reference line crosses
// the sweep lines in short runs, which the run filter erases; the same line
// swept along its own slope stays whole.
TEST(CleanBand, ThinLineSurvivesOnlyAlongItsOwnSlope) {
    struct Case {
        int referenceRise;
        int minColumns, maxColumns;
    };
    for (const Case& k : {Case{12, 590, 600}, Case{20, 0, 300}}) {
        StripFixture f(60, 600);
        f.Fill(kBackground);
        WalkDigitalLine(0, 20, 599, 32, [&](int c, int r) { f.at(r, c) = kInk; });
        f.d().refX0 = 0, f.d().refY0 = 0, f.d().refX1 = 599, f.d().refY1 = k.referenceRise;
        f.d().sweepCount = 40;
        f.d().maxRun = 60;
        f.d().minRun = 20;
        f.d().CleanBand();
        int columns = 0;
        for (int c = 0; c < 600; ++c) columns += f.CountColumn(c, kInk) > 0;
        EXPECT_GE(columns, k.minColumns) << k.referenceRise;
        EXPECT_LE(columns, k.maxColumns) << k.referenceRise;
    }
}

TEST(Thinning, KeepsTwoPixelLineConnected) {
    StripFixture f(30, 60);
    for (int r = 12; r <= 13; ++r) f.HLine(r, 3, 56);
    f.d().Thin();
    int previous = -1;
    for (int c = 6; c <= 53; ++c) {
        ASSERT_EQ(f.CountColumn(c, kInk), 1) << c;
        int row = f.at(12, c) == kInk ? 12 : 13;
        ASSERT_EQ(f.at(row, c), kInk) << c;
        if (previous >= 0) {
            EXPECT_LE(std::abs(row - previous), 1);
        }
        previous = row;
    }
}

TEST(FrameStrip, KeepsBarsThreePixelsThick) {
    StripFixture f(40, 120);
    for (int r = 10; r <= 11; ++r) f.HLine(r, 5, 114);  // 2 thick: goes
    for (int r = 25; r <= 27; ++r) f.HLine(r, 5, 114);  // 3 thick: stays
    f.HLine(33, 5, 12);                                  // short stroke: goes
    f.d().CleanFrameStrip();
    EXPECT_EQ(f.Count(10, kInk) + f.Count(11, kInk), 0);
    for (int r = 25; r <= 27; ++r) EXPECT_EQ(f.Count(r, kInk), 110);
    EXPECT_EQ(f.Count(33, kInk), 0);
}

TEST(KeepColumns, ClearsOutsideTheRange) {
    StripFixture f(10, 30);
    f.HLine(4, 0, 29);
    f.d().KeepColumns(5, 20);
    EXPECT_EQ(f.RowText(4, 0, 29), ".....###############..........");
}

} // namespace
} // namespace velmora::test
