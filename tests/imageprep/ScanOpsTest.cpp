#include "imageprep/ScanOps.h"

#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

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

// The margin marks a TIFF read leaves on the image: an alpha band (the
// pixels shown laid over white) and a NoData value.
std::shared_ptr<std::vector<uint8_t>> PatternAlpha(int w, int h) {
    auto band = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) (*band)[y * w + x] = x < 2 ? 0 : (x + 2 * y) % 4 == 0 ? uint8_t(40 + x * 9 + y) : 255;
    return band;
}

// Each pixel laid over white under its alpha, as the readers leave it.
void LayOverWhite(Image& im, const std::vector<uint8_t>& alpha) {
    const int channels = im.Bpp() / 8;
    for (int y = 0; y < im.Height(); ++y)
        for (int x = 0; x < im.Width(); ++x)
            for (int c = 0; c < channels; ++c) {
                uint8_t& v = im.Row(y)[x * channels + c];
                v = LaidOverWhite(v, alpha[y * im.Width() + x]);
            }
}

TEST(NoMapMarks, RotationsTurnTheAlphaBandWithThePixelsAndKeepNoData) {
    const int w = 37, h = 70;  // crosses the rotation's bands and tiles
    for (int bpp : {8, 24}) {
        Image src = Pattern(w, h, bpp, 5);
        const auto band = PatternAlpha(w, h);
        src.SetAlpha(band);
        src.SetNoData(3);
        for (Rotation r : {Rotation::Clockwise, Rotation::CounterClockwise, Rotation::HalfTurn}) {
            Image im = src;
            ASSERT_TRUE(RotateImage(im, r, nullptr));
            ASSERT_TRUE(im.Alpha());
            ASSERT_EQ(im.Alpha()->size(), band->size());
            EXPECT_EQ(im.NoData(), 3.0);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int tx = r == Rotation::Clockwise ? h - 1 - y : r == Rotation::CounterClockwise ? y : w - 1 - x;
                    const int ty = r == Rotation::Clockwise ? x : r == Rotation::CounterClockwise ? w - 1 - x : h - 1 - y;
                    wrong += (*im.Alpha())[ty * im.Width() + tx] != (*band)[y * w + x];
                }
            EXPECT_EQ(wrong, 0) << bpp << " bits, rotation " << static_cast<int>(r);
        }
    }
}

// Inverting under alpha inverts the colour beneath each pixel: an opaque
// pixel becomes 255 - v, a transparent one stays white, a partial one shows
// the inverse of its colour laid over white (within a level, as the colour
// is known only to the level it shows). A grey image keeps its ramp, so it
// is still written as grey with alpha. Inverting twice restores the pixels
// that are opaque or transparent.
TEST(NoMapMarks, InversionUnderAlphaInvertsTheColourBeneathAndKeepsTheMarginWhite) {
    for (int bpp : {8, 24}) {
        Image colours = Pattern(23, 9, bpp, 11);
        if (bpp == 8) colours.SetGreyPalette();
        const auto band = PatternAlpha(23, 9);
        Image im = colours;
        LayOverWhite(im, *band);
        im.SetAlpha(band);
        im.SetNoData(9);
        const Image shown = im;
        ASSERT_TRUE(InvertImage(im, nullptr));
        EXPECT_EQ(im.NoData(), 246.0);
        if (bpp == 8) {
            EXPECT_TRUE(im.IsGrayScale());
        }
        const int channels = bpp / 8;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 23; ++x)
                for (int c = 0; c < channels; ++c) {
                    const uint8_t a = (*band)[y * 23 + x];
                    const int got = im.Row(y)[x * channels + c], own = colours.Row(y)[x * channels + c];
                    const int want = LaidOverWhite(255 - own, a);
                    if (a == 255 || a == 0)
                        ASSERT_EQ(got, want) << x << "," << y;
                    else
                        ASSERT_LE(std::abs(got - want), 1) << x << "," << y << " alpha " << int(a);
                }
        ASSERT_TRUE(InvertImage(im, nullptr));
        EXPECT_EQ(im.NoData(), 9.0);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 23; ++x) {
                const uint8_t a = (*band)[y * 23 + x];
                if (a == 0 || a == 255) {
                    ASSERT_EQ(im.GetPixelColor(x, y), shown.GetPixelColor(x, y)) << x << "," << y;
                }
            }
    }
    // A palette image keeps its indices, so its NoData index still marks the same pixels.
    Image palette = Pattern(6, 4, 8);
    palette.SetNoData(4);
    ASSERT_TRUE(InvertImage(palette, nullptr));
    EXPECT_EQ(palette.NoData(), 4.0);
}

// Grey of a NoData colour stays NoData and no map pixel comes out as NoData:
// a map pixel of that grey moves one level off it. Values no sample can
// hold mark nothing and stay as they are.
TEST(NoMapMarks, GreyKeepsNoDataPixelsApartFromTheMap) {
    Image im;
    ASSERT_TRUE(im.Create(4, 1, 24));
    im.SetPixelColor(0, 0, {200, 200, 200, 0});  // NoData
    im.SetPixelColor(1, 0, {200, 200, 201, 0});  // grey 200: a map pixel
    im.SetPixelColor(2, 0, {0, 0, 255, 0});      // grey 76
    im.SetPixelColor(3, 0, {200, 0, 200, 0});    // only two samples of the value: a map pixel
    const auto band = PatternAlpha(4, 1);
    im.SetAlpha(band);
    im.SetNoData(200);
    ASSERT_TRUE(GreyImage(im));
    EXPECT_EQ(im.NoData(), 200.0);
    EXPECT_EQ(im.Alpha(), band);
    EXPECT_EQ(im.GetPixelIndex(0, 0), 200);
    EXPECT_EQ(im.GetPixelIndex(1, 0), 201);
    EXPECT_EQ(im.GetPixelIndex(2, 0), 76);
    EXPECT_NE(im.GetPixelIndex(3, 0), 200);

    // A palette image: the NoData index becomes the grey of its entry.
    Image pal;
    ASSERT_TRUE(pal.Create(3, 1, 8));
    pal.SetPaletteEntry(5, {0, 0, 255, 0});   // grey 76
    pal.SetPaletteEntry(6, {76, 76, 76, 0});  // grey 76 as well, a map colour
    pal.SetPixelIndex(0, 0, 5);
    pal.SetPixelIndex(1, 0, 6);
    pal.SetPixelIndex(2, 0, 7);
    pal.SetNoData(5);
    ASSERT_TRUE(GreyImage(pal));
    EXPECT_EQ(pal.NoData(), 76.0);
    EXPECT_EQ(pal.GetPixelIndex(0, 0), 76);
    EXPECT_EQ(pal.GetPixelIndex(1, 0), 77);
    EXPECT_EQ(pal.GetPixelIndex(2, 0), 7);

    for (double value : {-9999.0, 300.0, 12.5}) {
        Image odd;
        ASSERT_TRUE(odd.Create(2, 1, 24));
        odd.SetPixelColor(0, 0, {12, 12, 12, 0});
        odd.SetNoData(value);
        ASSERT_TRUE(GreyImage(odd));
        EXPECT_EQ(odd.NoData(), value);
        EXPECT_EQ(odd.GetPixelIndex(0, 0), 12);
    }
}

} // namespace
} // namespace velmora
