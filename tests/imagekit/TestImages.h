/*
 * Builds small test images with distinct pixels, compares two images by colour, and runs
 * ImageMagick's convert, reading its binary PPM output back as 24-bit reference pixels. Pattern
 * optionally fills the palette, sets every pixel and fixes the resolution at 300 x 200 DPI.
 * SamePixels compares only size and the red, green and blue of GetPixelColor, so a palette image
 * and a 24-bit image showing the same colours count as equal.
 */
#pragma once
// Small images with distinct pixels, comparison, and ImageMagick helpers.
#include "imagekit/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::test {

// The same name always gives the same path, so tests that reuse a name overwrite each other's
// file.
inline std::string TempPath(const std::string& name) { return testing::TempDir() + "velmora_ik_" + name; }

// Pattern image: indices cycle through the palette, 24-bit pixels vary per channel.
inline Image Pattern(int width, int height, int bpp, bool colourPalette = true) {
    Image image;
    EXPECT_TRUE(image.Create(width, height, bpp)) << image.LastError();
    // Only the non-24-bit branch below uses this as a modulus, so the 24-bit case never depends on
    // its value.
    const int colours = image.ColorCount();
    if (bpp <= 8 && colourPalette)
        for (int i = 0; i < colours; ++i)
            image.SetPaletteEntry(i, {uint8_t(i * 37 + 5), uint8_t(255 - i * 11), uint8_t(i * 3 + 100), 0});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each channel is a different function of x and y, so a pixel placed at the wrong
            // position or a swapped channel changes the colour seen.
            if (bpp == 24)
                image.SetPixelColor(x, y, {uint8_t(x * 9 + y), uint8_t(y * 13 + 7), uint8_t((x ^ y) * 5), 0});
            else
                image.SetPixelIndex(x, y, uint8_t((x * 7 + y * 3) % colours));
        }
    image.SetXDpi(300);
    image.SetYDpi(200);
    return image;
}

// Returning an AssertionResult lets EXPECT_TRUE print the size mismatch or the first differing
// pixel; the fourth Rgb field is ignored.
inline ::testing::AssertionResult SamePixels(const Image& a, const Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << "size " << a.Width() << "x" << a.Height() << " vs " << b.Width()
                                             << "x" << b.Height();
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const Rgb p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
            if (p.red != q.red || p.green != q.green || p.blue != q.blue)
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << "): " << int(p.red) << "," << int(p.green) << ","
                       << int(p.blue) << " vs " << int(q.red) << "," << int(q.green) << "," << int(q.blue);
        }
    return ::testing::AssertionSuccess();
}

inline bool HaveConvert() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// Runs ImageMagick's convert with the given arguments.
inline bool Convert(const std::string& args) {
    // The arguments go into the shell unquoted, so callers must quote paths themselves.
    return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads a binary PPM (P6, maxval 255) as ImageMagick writes it: the reference pixels.
inline bool ReadPpm(const std::string& path, Image& image) {
    const std::string data = ReadFile(path);
    int w = 0, h = 0, maxval = 0, consumed = 0;
    // Whitespace in the format skips spaces and newlines alike; %n stores the offset just after
    // maxval. A header with # comments fails to parse.
    if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || maxval != 255) return false;
    // The +1 steps over the single whitespace byte that ends the header.
    size_t pos = static_cast<size_t>(consumed) + 1;
    // For a 4 x 2 image, 24 bytes must follow pos before the image is created.
    if (data.size() < pos + size_t(w) * h * 3 || !image.Create(w, h, 24)) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, pos += 3)
            image.SetPixelColor(x, y, {uint8_t(data[pos + 2]), uint8_t(data[pos + 1]), uint8_t(data[pos]), 0});
    return true;
}

} // namespace velmora::test
