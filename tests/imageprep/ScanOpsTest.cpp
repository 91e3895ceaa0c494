#include "imageprep/ScanOps.h"

#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <random>

namespace velmora {
namespace {

// An image of the given depth whose pixels are all different (as far as the
// depth allows) so that any misplaced pixel shows.
Image Pattern(int w, int h, int bpp, unsigned seed = 7) {
    Image im;
    EXPECT_TRUE(im.Create(w, h, bpp));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (bpp == 24)
                im.SetPixelColor(x, y, {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0});
            else
                im.SetPixelIndex(x, y, uint8_t(rng() % (1u << bpp)));
        }
    if (bpp <= 8)
        for (int i = 0; i < im.ColorCount(); ++i) im.SetPaletteEntry(i, {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 9});
    return im;
}

bool SamePixels(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Bpp() != b.Bpp()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixelColor(x, y) != b.GetPixelColor(x, y) || a.GetPixelIndex(x, y) != b.GetPixelIndex(x, y))
                return false;
    return true;
}

class RotationByDepth : public testing::TestWithParam<int> {};

TEST_P(RotationByDepth, RoundTripsRestoreThePixels) {
    // Sizes that cross byte and tile boundaries.
    for (auto [w, h] : {std::pair{13, 7}, std::pair{70, 33}, std::pair{1, 9}}) {
        const Image original = Pattern(w, h, GetParam());
        Image im = original;
        ASSERT_TRUE(RotateImage(im, Rotation::Clockwise, nullptr));
        EXPECT_EQ(im.Width(), h);
        EXPECT_EQ(im.Height(), w);
        ASSERT_TRUE(RotateImage(im, Rotation::CounterClockwise, nullptr));
        EXPECT_TRUE(SamePixels(im, original)) << w << "x" << h;
        ASSERT_TRUE(RotateImage(im, Rotation::HalfTurn, nullptr));
        ASSERT_TRUE(RotateImage(im, Rotation::HalfTurn, nullptr));
        EXPECT_TRUE(SamePixels(im, original)) << w << "x" << h;
        EXPECT_EQ(im.Palette(), original.Palette());
    }
}

TEST_P(RotationByDepth, MovesEachPixelWhereTheTurnSays) {
    const int w = 11, h = 6;
    const Image src = Pattern(w, h, GetParam(), 3);
    for (Rotation r : {Rotation::Clockwise, Rotation::CounterClockwise, Rotation::HalfTurn}) {
        Image im = src;
        ASSERT_TRUE(RotateImage(im, r, nullptr));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb c = src.GetPixelColor(x, y);
                switch (r) {
                case Rotation::Clockwise: ASSERT_EQ(im.GetPixelColor(h - 1 - y, x), c); break;
                case Rotation::CounterClockwise: ASSERT_EQ(im.GetPixelColor(y, w - 1 - x), c); break;
                case Rotation::HalfTurn: ASSERT_EQ(im.GetPixelColor(w - 1 - x, h - 1 - y), c); break;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, RotationByDepth, testing::Values(1, 4, 8, 24));

TEST(Rotation, ThreeByTwoClockwiseReadsTheLeftColumnUpwards) {
    Image im;
    ASSERT_TRUE(im.Create(3, 2, 8));
    const uint8_t v[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) im.SetPixelIndex(x, y, v[y][x]);
    ASSERT_TRUE(RotateImage(im, Rotation::Clockwise, nullptr));
    ASSERT_EQ(im.Width(), 2);
    ASSERT_EQ(im.Height(), 3);
    const uint8_t expected[3][2] = {{4, 1}, {5, 2}, {6, 3}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(im.GetPixelIndex(x, y), expected[y][x]) << x << "," << y;
}

TEST(Rotation, TakesTheNewImagesResolutionAndReportsProgress) {
    Image im = Pattern(5, 40, 24);
    im.SetXDpi(300);
    im.SetYDpi(300);
    test::ProgressRecorder ui;
    ASSERT_TRUE(RotateImage(im, Rotation::CounterClockwise, &ui));
    EXPECT_EQ(im.XDpi(), 96.0f);
    EXPECT_EQ(ui.captions, std::vector<std::string>{"逆时针旋转90度..."});
    ASSERT_FALSE(ui.positions.empty());
    EXPECT_EQ(ui.positions.back(), 100);
    EXPECT_EQ(ui.progressBegun, ui.progressEnded);

    Image empty;
    EXPECT_FALSE(RotateImage(empty, Rotation::Clockwise, nullptr));
}

TEST(Inversion, TwiceRestoresAndPaletteImagesKeepTheirIndices) {
    for (int bpp : {1, 4, 8, 24}) {
        const Image original = Pattern(9, 5, bpp);
        Image im = original;
        ASSERT_TRUE(InvertImage(im, nullptr));
        if (bpp == 24) {
            const Rgb a = original.GetPixelColor(3, 2), b = im.GetPixelColor(3, 2);
            EXPECT_EQ(b.red, 255 - a.red);
            EXPECT_EQ(b.blue, 255 - a.blue);
        } else {
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x) ASSERT_EQ(im.GetPixelIndex(x, y), original.GetPixelIndex(x, y));
            const Rgb a = original.PaletteEntry(1), b = im.PaletteEntry(1);
            EXPECT_EQ(b, (Rgb{uint8_t(255 - a.blue), uint8_t(255 - a.green), uint8_t(255 - a.red), a.reserved}));
        }
        ASSERT_TRUE(InvertImage(im, nullptr));
        EXPECT_TRUE(SamePixels(im, original)) << bpp;
        EXPECT_EQ(im.Palette(), original.Palette());
    }
}

TEST(Inversion, SwapsTheOneBitPalette) {
    Image im;
    ASSERT_TRUE(im.Create(8, 1, 1));
    ASSERT_TRUE(InvertImage(im, nullptr));
    EXPECT_EQ(im.PaletteEntry(0), (Rgb{255, 255, 255, 0}));
    EXPECT_EQ(im.PaletteEntry(1), (Rgb{0, 0, 0, 0}));
}

TEST(Grey, PureRedBecomes76) {
    Image im;
    ASSERT_TRUE(im.Create(2, 1, 24));
    im.SetPixelColor(0, 0, {0, 0, 255, 0});
    im.SetPixelColor(1, 0, {255, 255, 255, 0});
    ASSERT_TRUE(GreyImage(im));
    EXPECT_EQ(im.Bpp(), 8);
    EXPECT_TRUE(im.IsGrayScale());
    EXPECT_EQ(im.GetPixelIndex(0, 0), 76);
    EXPECT_EQ(im.GetPixelIndex(1, 0), 255);
}

} // namespace
} // namespace velmora
