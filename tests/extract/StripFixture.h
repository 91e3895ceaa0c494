/*
 * Builds a white 8-bit image of the given size and hands it, with the strip and work matrices, to
 * a GridLineDetector whose strip starts at the origin. Tests then write pixel values into strip
 * through at, Fill and HLine. They read the result back with RowText, Count and CountColumn.
 */
#pragma once
// A detector over a blank 8-bit scan whose strip the tests paint directly.
#include "extract/GridLineDetector.h"
#include "Said.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

struct StripFixture {
    Diagnostics said;
    Image image;
    ByteMatrix strip, work;
    std::unique_ptr<GridLineDetector> detector;

    // The detector is declared after said, image, strip and work, so all four are already
    // constructed when the constructor passes them to it.
    StripFixture(int rows, int columns) : strip(rows, columns), work(rows, columns) {
        image.Create(columns, rows, 8);
        for (int y = 0; y < rows; ++y) std::memset(image.Row(y), 255, static_cast<size_t>(columns));
        detector = std::make_unique<GridLineDetector>(said, image, 0, nullptr, strip, work);
        detector->R = rows;
        detector->C = columns;
        detector->LoadStrip(StripOrientation::Horizontal, 0, 0);
    }
    GridLineDetector& d() { return *detector; }
    uint8_t& at(int r, int c) { return strip[r][c]; }
    void Fill(uint8_t v) {
        for (int r = 0; r < d().R; ++r) std::memset(strip[r], v, static_cast<size_t>(d().C));
    }
    // The range is inclusive at both ends, so HLine(r, 2, 4) paints three cells.
    void HLine(int r, int c0, int c1, uint8_t v = kInk) {
        for (int c = c0; c <= c1; ++c) strip[r][c] = v;
    }
    // Row r as text: '#' ink, '.' background, digits for other values.
    std::string RowText(int r, int c0, int c1) {
        std::string s;
        for (int c = c0; c <= c1; ++c) {
            const uint8_t v = strip[r][c];
            // Any other value shows as its last decimal digit, so 137 reads as '7'.
            s += v == kInk ? '#' : v == kBackground ? '.' : static_cast<char>('0' + (v % 10));
        }
        return s;
    }
    int Count(int r, uint8_t v) {
        int n = 0;
        for (int c = 0; c < d().C; ++c) n += strip[r][c] == v;
        return n;
    }
    int CountColumn(int c, uint8_t v) {
        int n = 0;
        for (int r = 0; r < d().R; ++r) n += strip[r][c] == v;
        return n;
    }
};

} // namespace velmora::test
