/*
 * Tests SampleGrey's channel weights, BlockThresholds' per-block thresholds weighed from (x, y,
 * value) samples by distance, and Binarize's 1-bit result. Binarize marks black where the grey is
 * at or below the local threshold, a sample value plus 10. Expected pixels are worked out in the
 * test from the same numbers.
 */
#include "imageprep/Binarization.h"

#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Palette entry 1 of Binarize's output is this colour, so it means a black pixel.
bool IsBlack(const Image& im, int x, int y) { return im.GetPixelColor(x, y) == Rgb{0, 0, 0, 0}; }

TEST(Binarization, SampleGreyWeighsRedLightlyAndBlueHeavily) {
    EXPECT_EQ(SampleGrey({0, 0, 255, 0}), 28);   // 0.11 * 255
    EXPECT_EQ(SampleGrey({255, 0, 0, 0}), 76);   // 0.30 * 255
    EXPECT_EQ(SampleGrey({0, 255, 0, 0}), 150);  // 0.59 * 255
    EXPECT_EQ(SampleGrey({255, 255, 255, 0}), 255);
}

TEST(Binarization, OneSampleOf100IsAThresholdOf110Everywhere) {
    // Columns of increasing blue (grey steps of 0.3) so that 110 and 111 both occur.
    const int w = 40, h = 20;
    Image src;
    ASSERT_TRUE(src.Create(w, h, 24));
    bool saw110 = false, saw111 = false;
    for (int x = 0; x < w; ++x) {
        // Each column raises the first channel by one and the grey by about 0.3, so several
        // columns share grey 110 and 111.
        const Rgb c{uint8_t(90 + x), 110, 110, 0};
        const int g = SampleGrey(c);
        saw110 |= g == 110;
        saw111 |= g == 111;
        for (int y = 0; y < h; ++y) src.SetPixelColor(x, y, c);
    }
    ASSERT_TRUE(saw110 && saw111);

    test::ProgressRecorder ui;
    Image out;
    // A single sample of 100 gives a threshold of 110 across the whole image.
    ASSERT_TRUE(Binarize(src, {{3, 4, 100}}, out, &ui));
    ASSERT_EQ(out.Bpp(), 1);
    EXPECT_EQ(out.PaletteEntry(0), (Rgb{255, 255, 255, 0}));
    EXPECT_EQ(out.PaletteEntry(1), (Rgb{0, 0, 0, 0}));
    for (int x = 0; x < w; ++x) {
        const bool dark = SampleGrey({uint8_t(90 + x), 110, 110, 0}) <= 110;
        for (int y = 0; y < h - 1; ++y) ASSERT_EQ(IsBlack(out, x, y), dark) << x << "," << y;
        EXPECT_FALSE(IsBlack(out, x, h - 1)) << "bottom row stays white";
    }
    EXPECT_EQ(ui.captions, std::vector<std::string>{"二值化..."});
    // Rows 0 to 18, 19 of 20, are reported as 95 percent.
    EXPECT_EQ(ui.positions.back(), 95);  // 19 of 20 rows: the bottom row is not computed
}

TEST(Binarization, TwoSamplesGiveGrowingBlockThresholdsAndAFlatLastBlock) {
    // 50 at the left edge, 150 at the right edge, both on the reference row.
    const std::vector<BinarizationSample> s = {{0, 8, 50}, {63, 8, 150}};
    const std::vector<double> t = BlockThresholds(s, 64, 8);
    // A 64-pixel width gives four 16-pixel blocks, plus a fifth equal to the fourth.
    ASSERT_EQ(t.size(), 5u);
    // Block k sits at x = 16k, and each sample weighs by the other's distance: block 1 is 16 from
    // x 0 and 47 from x 63, giving (2400 + 2350) / 63, about 75.4.
    const double expected[] = {50.0, (150 * 16 + 50 * 47) / 63.0, (50 * 31 + 150 * 32) / 63.0,
                               (50 * 15 + 150 * 48) / 63.0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(t[k], expected[k], 1e-9) << k;
    EXPECT_EQ(t[4], t[3]);

    // Across the image the black columns are those whose interpolated
    // threshold reaches the grey, in steps of 1/16 of the block difference.
    for (uint8_t v : {70, 90, 120, 140}) {
        Image src;
        ASSERT_TRUE(src.Create(64, 16, 24));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 64; ++x) src.SetPixelColor(x, y, {v, v, v, 0});
        Image out;
        ASSERT_TRUE(Binarize(src, s, out, nullptr));
        const int g = SampleGrey({v, v, v, 0});
        for (int x = 0; x < 64; ++x) {
            const int k = x / 16, e = x % 16;
            const double next = k + 1 < 4 ? expected[k + 1] : expected[3];
            // Interpolates e sixteenths of the way toward the next block, adds 10 and truncates.
            const int local = int(((16 - e) * expected[k] + e * next) / 16 + 10);
            // Rows 0 to 14 only, since the bottom row stays white.
            for (int y = 0; y < 15; ++y) ASSERT_EQ(IsBlack(out, x, y), local >= g) << int(v) << " at " << x;
        }
    }
}

TEST(Binarization, NearestSampleWinsAndTiesGoToTheLowerNumber) {
    // Sample 1 and 2 equally near block 0; sample 0 far away.
    const std::vector<BinarizationSample> s = {{500, 500, 10}, {0, 3, 100}, {0, 13, 200}};
    const std::vector<double> t = BlockThresholds(s, 16, 8);
    ASSERT_EQ(t.size(), 2u);
    // 150 is the mean of 100 and 200, and the distant sample does not shift it.
    EXPECT_DOUBLE_EQ(t[0], 150.0);
    // Nearer sample weighs more.
    const std::vector<double> u = BlockThresholds({{0, 0, 0}, {0, 30, 120}}, 16, 10);
    // The distances are 10 and 20, so the nearer sample weighs 20: (0 * 20 + 120 * 10) / 30 = 40.
    EXPECT_DOUBLE_EQ(u[0], (120 * 10 + 0 * 20) / 30.0);
}

TEST(Binarization, RefusesAnEmptySampleList) {
    Image src;
    ASSERT_TRUE(src.Create(4, 4, 8));
    Image out;
    EXPECT_FALSE(Binarize(src, {}, out, nullptr));
    // A refusal leaves the output image invalid.
    EXPECT_FALSE(out.IsValid());
}

TEST(Binarization, PaletteImagesAreMeasuredByTheirColours) {
    Image src;
    ASSERT_TRUE(src.Create(16, 12, 8));
    src.SetPaletteEntry(1, {255, 0, 0, 0});  // pure blue: grey 76
    src.SetPaletteEntry(2, {0, 0, 255, 0});  // pure red: grey 28
    for (int y = 0; y < 12; ++y) {
        src.SetPixelIndex(3, y, 1);
        src.SetPixelIndex(4, y, 2);
        src.SetPixelIndex(5, y, 255);
    }
    Image out;
    ASSERT_TRUE(Binarize(src, {{0, 0, 40}}, out, nullptr));  // threshold 50
    EXPECT_FALSE(IsBlack(out, 3, 0));
    EXPECT_TRUE(IsBlack(out, 4, 0));
    // Index 255 keeps the colour Create gave it, and that colour is not black here.
    EXPECT_FALSE(IsBlack(out, 5, 0));
}

} // namespace
} // namespace velmora
