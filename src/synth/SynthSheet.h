#pragma once
// Synthetic scanned topographic sheets with exactly known control points:
// the project's yardstick for the extraction. The drawing code here is its
// own (coverage rendering of ideal lines) and shares nothing with the
// extraction, so a fault in one cannot hide a fault in the other.
#include "imagekit/Image.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora::synth {

struct GroundXY {
    double X = 0;  // easting, false easting included
    double Y = 0;  // northing
};

// Geodetic latitude and longitude in radians to the sheet's plane.
using ProjectFn = std::function<GroundXY(double latitude, double longitude)>;

// A sheet framed by two meridians and two parallels.
struct SheetSpec {
    std::string number;        // printed above the frame
    double northLatitude = 0;  // radians
    double westLongitude = 0;
    double height = 0;         // radians of latitude
    double width = 0;          // radians of longitude
    ProjectFn project;
    double scaleDenominator = 10000;
    int gridSpacing = 1000;    // metres
};

enum class ScanDepth { Colour24, Grey8, Bilevel1, Palette8 };

// The bar outside the inner frame: alone, with a hairline outside it, or
// with a patterned border band between two hairlines.
enum class OuterFrame { Bar, Double, Ornate };

struct ScanOptions {
    double dpi = 300;
    double rotateDegrees = 0;  // counter-clockwise as seen on screen
    double shrinkPercent = 0;  // paper shrink across the sheet; 0.7 of it along
    double warpMm = 0.2;       // amplitude of the smooth paper warp
    double blurSigma = 0.55;   // scanner optics, pixels
    double noise = 4;          // grey-level standard deviation
    ScanDepth depth = ScanDepth::Colour24;
    uint64_t seed = 1;
    bool content = true;       // contours, roads, rivers, settlements, names
    bool minuteBand = false;   // the minute band 8.4-9.2 mm outside the frame
    // Bilevel scans: grey above this is white.
    int bilevelThreshold = 170;
    double gridLineMm = 0.12;  // printed width of the kilometre lines
    // Uneven scanner light: the darkest part of the scan gets this much less.
    double illumination = 0;
    // Paper beyond the outer frame on every side (0: cut at the frame's outer
    // edge); below zero the usual margins of a sheet.
    double marginMm = -1;
    OuterFrame outerFrame = OuterFrame::Bar;
    // Sides ('t', 'r', 'b', 'l') where the scan ends 5 mm outside the inner
    // frame, the outer frame cut off, as on a sheet trimmed or scanned short.
    std::string cutSides;
    bool fills = false;          // woodland, water and built-up fills across the grid
    bool labelsOnLines = false;  // numbers and names printed across kilometre lines
    bool shufflePalette = false; // palette entries in a seeded random order
};

// Image positions use pixel centres at integer coordinates: pixel (i, j)
// covers [i - 0.5, i + 0.5) x [j - 0.5, j + 0.5).
struct TruthPoint {
    GroundXY ground;
    double x = 0, y = 0;
};

struct TruthGridPoint {
    int column = 0;  // kilometre line index from the west
    int row = 0;     // from the north
    TruthPoint point;
};

// Where a kilometre line meets the inner frame.
struct TruthBorderPoint {
    char side = 't';  // 't', 'r', 'b', 'l': the frame edge met
    bool vertical = true;  // the kilometre line is a line of constant easting
    TruthPoint point;
};

struct Truth {
    int width = 0, height = 0;
    std::array<TruthPoint, 4> corners;  // top-left, top-right, bottom-right, bottom-left
    std::array<double, 4> cornerLongitude{}, cornerLatitude{};  // radians
    std::vector<double> eastings;       // kilometre lines of the grid, west to east
    std::vector<double> northings;      // north to south
    std::vector<TruthGridPoint> grid;   // intersections inside the frame
    std::vector<TruthBorderPoint> border;
};

// Draws the sheet into `out` (depth per options) and fills `truth`.
// False with `error` when the sizes are refused.
bool RenderSheet(const SheetSpec& sheet, const ScanOptions& options, Image& out, Truth& truth,
                 std::string& error);

// Pure geometry: the truth without drawing (width and height included).
bool ComputeTruth(const SheetSpec& sheet, const ScanOptions& options, Truth& truth, std::string& error);

} // namespace velmora::synth
