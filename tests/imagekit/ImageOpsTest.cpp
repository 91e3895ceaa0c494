// Pixel operations: brightness/contrast, equalisation, threshold, negative, crop, scaling.
#include "TestImages.h"

#include "imagekit/Image.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

Image Grey(int w, int h, std::initializer_list<uint8_t> levels) {
    Image image;
    EXPECT_TRUE(image.Create(w, h, 8));
    auto it = levels.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixelIndex(x, y, *it++);
    return image;
}

// At (50, 50) the table saturates at both ends: inputs up to 9 map to 0 and inputs from 180 map to
// 255. Between those, each step in the input adds about 1.5 to the output, so 128 gives 178 and
// 179 gives 254.
TEST(Light, FiftyFiftyFollowsTheSinglePrecisionFactor) {
    uint8_t t[256];
    BrightnessContrastTable(50, 50, t);
    const std::pair<int, int> cases[] = {{128, 178}, {9, 0}, {0, 0}, {10, 1}, {129, 179},
                                         {130, 180},  // exact 1.5 would give 181
                                         {179, 254}, {180, 255}, {255, 255}, {178, 252}};
    for (auto [in, out] : cases) EXPECT_EQ(t[in], out) << "v=" << in;
}

// Indexing the second table with the first's output applies both adjustments in turn. For example,
// 50 becomes 128 after both, and every input from 100 up ends at white.
TEST(Light, TheTwoStripAdjustmentsCompose) {
    uint8_t first[256], second[256];
    BrightnessContrastTable(100, 70, first);
    BrightnessContrastTable(50, 50, second);
    EXPECT_EQ(second[first[0]], 1);
    EXPECT_EQ(second[first[50]], 128);
    for (int v = 100; v < 256; ++v) EXPECT_EQ(second[first[v]], 255) << v;
}

// On 24-bit pixels each channel goes through the same table. The first field is blue, so blue 128
// becomes 178 and then 252 after a second Light.
TEST(Light, AppliesPerChannelAndKeepsTheGreyRamp) {
    Image rgb;
    ASSERT_TRUE(rgb.Create(1, 1, 24));
    rgb.SetPixelColor(0, 0, {128, 9, 180, 0});
    ASSERT_TRUE(rgb.Light(50, 50));
    EXPECT_EQ(rgb.GetPixelColor(0, 0), (Rgb{178, 0, 255, 0}));
    ASSERT_TRUE(rgb.Light(50, 50));
    EXPECT_EQ(rgb.GetPixelColor(0, 0).blue, 252);

    Image grey = Grey(2, 1, {128, 9});
    ASSERT_TRUE(grey.Light(50, 50));
    EXPECT_TRUE(grey.IsGrayScale());
    EXPECT_EQ(grey.GetPixelIndex(0, 0), 178);
    EXPECT_EQ(grey.GetPixelIndex(1, 0), 0);

    // On a palette image Light rewrites the palette entries through the table, and every pixel
    // keeps its index.
    Image pal = test::Pattern(3, 1, 8);
    const auto before = pal.Palette();
    const uint8_t index = pal.GetPixelIndex(1, 0);
    ASSERT_TRUE(pal.Light(50, 50));
    EXPECT_EQ(pal.GetPixelIndex(1, 0), index);
    uint8_t t[256];
    BrightnessContrastTable(50, 50, t);
    EXPECT_EQ(pal.PaletteEntry(index).red, t[before[index].red]);
}

// Each level maps to its cumulative count times 255 over the pixel total, with integer division.
// Here 10 becomes 2*255/4 = 127 and 30 becomes 255.
TEST(HistogramEqualize, GreyLevelsSpreadByTheirCumulativeCounts) {
    Image grey = Grey(4, 1, {10, 10, 20, 30});
    ASSERT_TRUE(grey.HistogramEqualize());
    // H(10)=2, H(20)=3, H(30)=H(255)=4, H(0)=0
    EXPECT_EQ(grey.GetPixelIndex(0, 0), 2 * 255 / 4);
    EXPECT_EQ(grey.GetPixelIndex(2, 0), 3 * 255 / 4);
    EXPECT_EQ(grey.GetPixelIndex(3, 0), 255);
    EXPECT_TRUE(grey.IsGrayScale());

    // Zero-valued pixels count in H(0) and so map to 0.
    Image withBlack = Grey(3, 1, {0, 0, 100});
    ASSERT_TRUE(withBlack.HistogramEqualize());
    EXPECT_EQ(withBlack.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(withBlack.GetPixelIndex(2, 0), 255);
}

TEST(HistogramEqualize, EmptyRangeStaysAndColourKeepsItsHue) {
    // H(0) = H(255) only for an all-black picture; any other single level has
    // H(0) = 0 and so maps to 255 by the formula.
    Image black = Grey(2, 1, {0, 0});
    ASSERT_TRUE(black.HistogramEqualize());
    EXPECT_EQ(black.GetPixelIndex(1, 0), 0);
    Image flat = Grey(3, 2, {77, 77, 77, 77, 77, 77});
    ASSERT_TRUE(flat.HistogramEqualize());
    EXPECT_EQ(flat.GetPixelIndex(2, 1), 255);

    // Colour pixels are equalised by their grey level, and the channels scale together so the hue
    // survives. Grey 40 is 1 of 3 pixels, giving 85; grey 46 is 2 of 3, giving about 170.
    Image rgb;
    ASSERT_TRUE(rgb.Create(3, 1, 24));
    rgb.SetPixelColor(0, 0, {40, 40, 40, 0});
    rgb.SetPixelColor(1, 0, {20, 30, 90, 0});  // reddish, grey 46
    rgb.SetPixelColor(2, 0, {200, 200, 200, 0});
    ASSERT_TRUE(rgb.HistogramEqualize());
    EXPECT_EQ(rgb.GetPixelColor(0, 0), (Rgb{85, 85, 85, 0}));  // H(40)=1 of 3
    EXPECT_EQ(rgb.GetPixelColor(2, 0), (Rgb{255, 255, 255, 0}));
    const Rgb c = rgb.GetPixelColor(1, 0);
    EXPECT_NEAR(GrayOf(c.red, c.green, c.blue), 170, 1);  // H(46)=2 of 3
    EXPECT_GT(c.red, c.green);
    EXPECT_GT(c.green, c.blue);
}

// Only grey strictly above the level turns white, so 128 stays black and 129 turns white. The
// result is a 1-bit image with a black entry 0 and a white entry 1, and its dpi is kept.
TEST(Threshold, GreyAboveLevelBecomesWhite) {
    Image rgb;
    ASSERT_TRUE(rgb.Create(3, 1, 24));
    rgb.SetPixelColor(0, 0, {128, 128, 128, 0});
    rgb.SetPixelColor(1, 0, {129, 129, 129, 0});
    rgb.SetPixelColor(2, 0, {0, 0, 255, 0});  // red 255 -> grey 76
    rgb.SetXDpi(400);
    ASSERT_TRUE(rgb.Threshold(128));
    EXPECT_EQ(rgb.Bpp(), 1);
    EXPECT_EQ(rgb.PaletteEntry(0), (Rgb{0, 0, 0, 0}));
    EXPECT_EQ(rgb.PaletteEntry(1), (Rgb{255, 255, 255, 0}));
    EXPECT_EQ(rgb.GetPixelIndex(0, 0), 0);
    EXPECT_EQ(rgb.GetPixelIndex(1, 0), 1);
    EXPECT_EQ(rgb.GetPixelIndex(2, 0), 0);
    EXPECT_EQ(rgb.XDpi(), 400.0f);

    // A 4-bit palette image is thresholded on each pixel's grey colour. The expected values come
    // from an untouched copy.
    Image pal = test::Pattern(9, 3, 4);
    Image expected = pal;
    ASSERT_TRUE(pal.Threshold(100));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) EXPECT_EQ(pal.GetPixelIndex(x, y), expected.GetPixelGray(x, y) > 100 ? 1 : 0);
}

// For 1-bit images the two palette entries swap, and pixel indices stay as they were.
TEST(Negative, PaletteImagesInvertThePaletteOnly) {
    Image bilevel;
    ASSERT_TRUE(bilevel.Create(5, 1, 1));
    bilevel.SetPixelIndex(2, 0, 1);
    ASSERT_TRUE(bilevel.Negative());
    EXPECT_EQ(bilevel.PaletteEntry(0), (Rgb{255, 255, 255, 0}));
    EXPECT_EQ(bilevel.PaletteEntry(1), (Rgb{0, 0, 0, 0}));
    EXPECT_EQ(bilevel.GetPixelIndex(2, 0), 1);

    // Every channel becomes 255 minus itself, so negating twice restores the original.
    const Image original = test::Pattern(7, 3, 24);
    Image rgb = original;
    ASSERT_TRUE(rgb.Negative());
    const Rgb a = original.GetPixelColor(3, 2), b = rgb.GetPixelColor(3, 2);
    EXPECT_EQ(b.red, 255 - a.red);
    EXPECT_EQ(b.blue, 255 - a.blue);
    ASSERT_TRUE(rgb.Negative());
    EXPECT_TRUE(test::SamePixels(rgb, original));
}

// The right and bottom edges are exclusive, and the box is clipped to the image. Here the box runs
// from x 3 to 40 on a 21-wide image, giving 21 - 3 = 18 columns, and from y 2 to 7, giving 5 rows.
TEST(Crop, CopiesTheBoxClippedToTheImage) {
    for (int bpp : {1, 4, 8, 24}) {
        const Image image = test::Pattern(21, 9, bpp);
        Image out;
        ASSERT_TRUE(image.Crop(3, 2, 40, 7, out)) << bpp;
        ASSERT_EQ(out.Width(), 18);
        ASSERT_EQ(out.Height(), 5);
        EXPECT_EQ(out.Bpp(), bpp);
        EXPECT_EQ(out.XDpi(), image.XDpi());
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 18; ++x)
                ASSERT_EQ(out.GetPixelColor(x, y), image.GetPixelColor(x + 3, y + 2)) << bpp << " " << x << "," << y;
    }
    // The output may be the image itself. Cropping from (5, 5) to (10, 10) leaves a 5x5 image that
    // starts at the old (5, 5).
    Image self = test::Pattern(10, 10, 8);
    const Rgb corner = self.GetPixelColor(5, 5);
    ASSERT_TRUE(self.Crop(5, 5, 10, 10, self));
    EXPECT_EQ(self.Width(), 5);
    EXPECT_EQ(self.GetPixelColor(0, 0), corner);
    Image none;
    // A box of zero width fails, and so does a box lying wholly outside the now 5x5 image.
    EXPECT_FALSE(self.Crop(6, 0, 6, 3, none));
    EXPECT_FALSE(self.Crop(20, 20, 30, 30, none));
}

// Doubling repeats each source pixel: output (x, y) takes source (x/2, y/2). Halving takes every
// second pixel: output (x, y) takes source (x*2, y*2). This holds for each bit depth.
TEST(ScaledNearest, RepeatsAndSkipsPixels) {
    for (int bpp : {1, 4, 8, 24}) {
        const Image image = test::Pattern(6, 4, bpp);
        Image big, small;
        ASSERT_TRUE(image.ScaledNearest(12, 8, big));
        ASSERT_TRUE(image.ScaledNearest(3, 2, small));
        EXPECT_EQ(big.Bpp(), bpp);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(big.GetPixelColor(x, y), image.GetPixelColor(x / 2, y / 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) ASSERT_EQ(small.GetPixelColor(x, y), image.GetPixelColor(x * 2, y * 2));
    }
}

} // namespace
} // namespace velmora
