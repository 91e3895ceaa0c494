#include "imageprep/IndexColour.h"

#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

Image Filled(int w, int h, Rgb c) {
    Image im;
    EXPECT_TRUE(im.Create(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.SetPixelColor(x, y, c);
    return im;
}

TEST(IndexColour, PureRedGetsEntryZeroAndTheRestIsBlack) {
    const Image src = Filled(5, 4, {0, 0, 255, 0});
    EXPECT_EQ(ColourBin(0, 0, 255), 15);
    test::ProgressRecorder ui;
    Image out;
    ASSERT_TRUE(ConvertToIndexed(src, out, &ui));
    ASSERT_EQ(out.Bpp(), 8);
    EXPECT_EQ(out.PaletteEntry(0), (Rgb{0, 0, 240, 0}));
    for (int i = 1; i < 256; ++i) ASSERT_EQ(out.PaletteEntry(i), (Rgb{0, 0, 0, 0})) << i;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(out.GetPixelIndex(x, y), 0);
    EXPECT_EQ(ui.captions, (std::vector<std::string>{"统计索引...", "生成索引..."}));
    EXPECT_EQ(out.XDpi(), 96.0f);
}

TEST(IndexColour, ColoursDifferingInTheLowBitsShareABin) {
    Image src = Filled(4, 1, {0x56, 0x34, 0x12, 0});
    src.SetPixelColor(1, 0, {0x50, 0x3A, 0x1F, 0});
    src.SetPixelColor(2, 0, {0x60, 0x34, 0x12, 0});  // next blue bin
    Image out;
    ASSERT_TRUE(ConvertToIndexed(src, out, nullptr));
    EXPECT_EQ(out.GetPixelIndex(0, 0), out.GetPixelIndex(1, 0));
    EXPECT_NE(out.GetPixelIndex(0, 0), out.GetPixelIndex(2, 0));
    EXPECT_EQ(out.PaletteEntry(out.GetPixelIndex(0, 0)), (Rgb{0x50, 0x30, 0x10, 0}));
}

TEST(IndexColour, BlackIsMappedToTheLastEntryWhenThePaletteIsNotFull) {
    Image src = Filled(3, 3, {0, 0, 0, 0});
    src.SetPixelColor(0, 0, {0, 200, 0, 0});
    Image out;
    ASSERT_TRUE(ConvertToIndexed(src, out, nullptr));
    EXPECT_EQ(out.GetPixelIndex(1, 1), 255);
    EXPECT_EQ(out.PaletteEntry(255), (Rgb{0, 0, 0, 0}));
    EXPECT_EQ(out.PaletteEntry(out.GetPixelIndex(0, 0)), (Rgb{0, 192, 0, 0}));
}

TEST(IndexColour, EqualCountsKeepTheExchangeRankingsOrder) {
    // Counts 1, 2, 2, 3 in bin order a < b < c < d: the exchange ranking
    // leaves d, c, b, a (a stable sort would give d, b, c, a).
    std::array<uint32_t, kColourBins> hist{};
    const int a = 1, b = 2, c = 3, d = 4;
    hist[a] = 1;
    hist[b] = 2;
    hist[c] = 2;
    hist[d] = 3;
    const IndexPalette p = BuildIndexPalette(hist);
    EXPECT_EQ(p.binIndex[d], 0);
    EXPECT_EQ(p.binIndex[c], 1);
    EXPECT_EQ(p.binIndex[b], 2);
    EXPECT_EQ(p.binIndex[a], 3);
    EXPECT_EQ(p.palette[1], BinColour(c));
}

TEST(IndexColour, BinsBeyondThePaletteGoToTheNearestColour) {
    // 256 frequent bins: every red/green combination with blue 0 except pure
    // red (240, 0, 0), which is replaced by a blue-ish bin (0, 16, 208).
    std::array<uint32_t, kColourBins> hist{};
    const int blueish = (208 >> 4) << 8 | (16 >> 4) << 4;
    for (int bin = 0; bin < 256; ++bin) hist[bin] = 1000;
    hist[15] = 0;  // no pure red in the palette
    hist[blueish] = 1000;
    // Less frequent: a bin next to palette colour (32, 48, 0), and pure blue.
    const int nearRed = (16 >> 4) << 8 | (48 >> 4) << 4 | (32 >> 4);
    const int pureBlue = 15 << 8;
    hist[nearRed] = 500;
    hist[pureBlue] = 1;
    const IndexPalette p = BuildIndexPalette(hist);
    const Rgb blue = p.palette[p.binIndex[pureBlue]];
    EXPECT_EQ(blue, BinColour(blueish));
    EXPECT_EQ(p.palette[p.binIndex[nearRed]], BinColour(3 << 4 | 2));
    for (int i = 0; i < 256; ++i) ASSERT_NE(p.palette[i], BinColour(pureBlue));
}

TEST(IndexColour, OnlyTwentyFourBitImagesConvert) {
    Image src;
    ASSERT_TRUE(src.Create(4, 4, 8));
    Image out;
    EXPECT_FALSE(ConvertToIndexed(src, out, nullptr));
    EXPECT_FALSE(ConvertToIndexed(Image{}, out, nullptr));
}

// A NoData collar must not share an entry with the map: NoData pixels are
// not counted, they get the kept entry (coloured as they were), and no map
// pixel gets it, even with more than 256 bins in the map. The alpha band
// stays with the pixels.
TEST(IndexColour, NoDataPixelsGetTheirOwnEntry) {
    const int w = 64, h = 80;
    Image src = Filled(w, h, {255, 255, 255, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 8; x < w; ++x)  // 16 x 16 x ... bins, white paper among them
            src.SetPixelColor(x, y, (x + y) % 3 ? Rgb{uint8_t(x * 4), uint8_t(y * 3), uint8_t((x ^ y) * 4), 0}
                                                 : Rgb{250, 250, 250, 0});
    src.SetNoData(255);
    const auto band = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h, 255);
    src.SetAlpha(band);
    Image out;
    ASSERT_TRUE(ConvertToIndexed(src, out, nullptr));
    EXPECT_EQ(out.NoData(), double(kNoDataIndex));
    EXPECT_EQ(out.PaletteEntry(kNoDataIndex), (Rgb{255, 255, 255, 0}));
    EXPECT_EQ(out.Alpha(), band);
    int collar = 0, mapOnCollar = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool nodata = x < 8;
            collar += nodata && out.GetPixelIndex(x, y) == kNoDataIndex;
            mapOnCollar += !nodata && out.GetPixelIndex(x, y) == kNoDataIndex;
        }
    EXPECT_EQ(collar, 8 * h);
    EXPECT_EQ(mapOnCollar, 0);
    // The paper keeps its own entry, the colour of its bin.
    EXPECT_EQ(out.PaletteEntry(out.GetPixelIndex(9, 0)), (Rgb{240, 240, 240, 0}));

    // Without NoData all 256 entries are the map's.
    Image plain = src;
    plain.SetNoData(std::nullopt);
    ASSERT_TRUE(ConvertToIndexed(plain, out, nullptr));
    EXPECT_FALSE(out.NoData());
    EXPECT_EQ(out.GetPixelIndex(0, 0), out.GetPixelIndex(9, 0));  // collar and paper share the white bin
}

} // namespace
} // namespace velmora
