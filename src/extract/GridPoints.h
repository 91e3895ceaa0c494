#pragma once
// Turning line measurements into control points: every row and column of an
// expected kilometre grid, one row or column again on request, and the four
// sheet corners from the frame.
#include "imagekit/Image.h"
#include "mapsheet/MapParams.h"
#include "points/ControlPointSet.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velmora {

class UserInterface;

// The scan being measured with what its pixels mean.
struct MeasuredScan {
    const Image* image = nullptr;
    int imageKind = 0;  // 0 ordinary, 1 bilevel, 2 indexed colour
    const std::vector<Rgb>* sourcePalette = nullptr;
};

// A lattice of grid points with its per-row and per-column ranges of listed
// points (-1 where a row or column has none) and the search sizes.
struct GridLattice {
    int columns = 0, rows = 0;
    std::vector<GroundPoint> ground;
    std::vector<ImagePoint> image;
    std::vector<int32_t> rowFirst, rowLast, columnFirst, columnLast;
    int32_t rowSearchHeight = 0, columnSearchWidth = 0;
};

// Fitted lines per lattice point; NotFoundValue where nothing was measured.
struct LineArrays {
    std::vector<double> hSlope, hIntercept, vSlope, vIntercept;
    void Reset(size_t count);
};

// Intersection of y = hSlope*x + hIntercept and x = vSlope*y + vIntercept.
ImagePoint IntersectLines(double hSlope, double hIntercept, double vSlope, double vIntercept);

// Measures every listed row and column of the lattice (caption "精确定位格网点...").
void LocateLines(UserInterface& ui, const MeasuredScan& scan, const MapParams& params,
                 const GridLattice& lattice, LineArrays& lines);

// Replaces lattice.image by the measured intersections; points whose lines
// were not found get (-1, -1); the lattice corners take `cornerImage`.
void LocateGridPoints(UserInterface& ui, const MeasuredScan& scan, const MapParams& params,
                      GridLattice& lattice, const ImagePoint cornerImage[4]);

// Measures one lattice row (or column) again between the image positions of
// its first and last listed points and moves its inner points onto it.
void RefineGridLine(UserInterface& ui, const MeasuredScan& scan, const MapParams& params,
                    std::vector<ImagePoint>& gridImage, bool row, int index, double x1, double y1,
                    double x2, double y2);

// The four sheet corners (top-left, top-right, bottom-right, bottom-left)
// from the outer frame bar, refined on the inner frame lines when the grid
// is coarse enough.
std::array<ImagePoint, 4> ExtractSheetCorners(UserInterface& ui, const MeasuredScan& scan,
                                              const MapParams& params);

} // namespace velmora
