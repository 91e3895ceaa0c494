#pragma once
// Turning line measurements into control points: every row and column of an
// expected kilometre grid, one row or column again on request, and the four
// sheet corners from the frame.
#include "base/Diagnostics.h"
#include "imagekit/Image.h"
#include "mapsheet/MapParams.h"
#include "points/ControlPointSet.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class ProgressSink;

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
    // 1 where a listed point lies inside the frame but nearer it than the
    // line detector can tell the line from the frame: left out of the row and
    // column ranges, measured on the grey values from where the other points
    // put it, else doubtful there. Empty: no such point.
    std::vector<uint8_t> nearFrame;
    // Filled by LocateGridPoints: per point how it was placed and its distance
    // in pixels from the smooth transform through the measured points.
    std::vector<PointStatus> status;
    std::vector<float> residual;
    // Measured points far from where the corners and the sheet number put
    // them, out of all measured (a neighbouring sheet, a wrong spacing or datum).
    int misplaced = 0, measured = 0;
};

// Fitted lines per lattice point; NotFoundValue where nothing was measured.
struct LineArrays {
    std::vector<double> hSlope, hIntercept, vSlope, vIntercept;
    std::vector<uint8_t> hGuessed, vGuessed;  // 1 where the expected line stood in
    void Reset(size_t count);
};

// Intersection of y = hSlope*x + hIntercept and x = vSlope*y + vIntercept.
ImagePoint IntersectLines(double hSlope, double hIntercept, double vSlope, double vIntercept);

// Measures every listed row and column of the lattice (caption "精确定位格网点...").
// A line not found or a fit that failed is said in `out`.
void LocateLines(const MeasuredScan& scan, const MapParams& params, const GridLattice& lattice,
                 LineArrays& lines, Diagnostics* out = nullptr, ProgressSink* progress = nullptr);

// Replaces lattice.image by the measured intersections, each line centred on
// the scan's grey values; points whose lines were not found get (-1, -1) or,
// where the expected line stood in, its position; the lattice corners take
// `cornerImage`. One smooth transform (third order where the points are many)
// through the measured points then checks them: a point or corner standing
// out is measured again from the transform's prediction, and if it still
// stands out it is marked doubtful (a point moves to the prediction).
// Every line whose points stay at their prediction is said in `out`
// (GridLineNotFound, with the line's lattice points).
void LocateGridPoints(const MeasuredScan& scan, const MapParams& params, GridLattice& lattice,
                      const ImagePoint cornerImage[4], Diagnostics* out = nullptr,
                      ProgressSink* progress = nullptr);

// Pixels of the scan per millimetre of the map, from the corners and their
// ground positions; 0 when they do not tell.
double ScanPixelsPerMapMm(const ImagePoint cornerImage[4], const GroundXY cornerGround[4], double scaleDenominator);

// The four found corners against the sheet: the similarity (shift, turn,
// one scale) from the ground corners that fits them best, each corner's
// distance from it in millimetres of the map, and the resolution the frame's
// size implies. False when the corners do not tell.
struct CornerCheck {
    double offMm[4] = {0, 0, 0, 0};
    double frameDpi = 0;
};
inline constexpr double kCornerToleranceMm = 1.0;
// The frame's size may differ from the stated resolution by this part
// (paper stretch and a scanner's rounding) before the resolution is named.
inline constexpr double kDpiTolerance = 0.03;
bool CheckSheetCorners(const ImagePoint cornerImage[4], const GroundXY cornerGround[4], double scaleDenominator,
                       CornerCheck& out);

// Measures one lattice row (or column) again between the image positions of
// its first and last listed points and moves its inner points onto it.
void RefineGridLine(const MeasuredScan& scan, const MapParams& params, std::vector<ImagePoint>& gridImage,
                    bool row, int index, double x1, double y1, double x2, double y2,
                    Diagnostics* out = nullptr);

// The four sheet corners (top-left, top-right, bottom-right, bottom-left)
// from the outer frame bar, refined on the inner frame lines when the grid
// is coarse enough. A frame line not found is said in `out` (FrameLineNotFound).
std::array<ImagePoint, 4> ExtractSheetCorners(const MeasuredScan& scan, const MapParams& params,
                                              Diagnostics* out = nullptr, ProgressSink* progress = nullptr);

// The frame's resolution when the scan is measured as if it had `dpi` (the
// one its file records): where the stated resolution is far off, the frame
// found at it is no measure. 0 where no frame is found that way.
double FrameDpiMeasuredAt(const MeasuredScan& scan, MapParams params, double dpi,
                          const GroundXY cornerGround[4]);

// A resolution that says nothing of the scan: none at all, or the 72 or 96
// dpi that JPEG, PNG and BMP writers record when they know no better.
bool IsDefaultResolution(double dpi, const std::string& path);

// The resolution the sheet's frame measures, for a scan whose file records
// none worth believing: the frame is sought at trial resolutions from the
// largest the scan's size leaves room for downwards, and one is taken where
// measuring at the frame's own resolution gives it back with the corners in
// the sheet's shape. 0 when no trial holds. `params` gives the scale and grid.
double MeasureScanDpi(const MeasuredScan& scan, const MapParams& params,
                      const GroundXY cornerGround[4], ProgressSink* progress = nullptr);

} // namespace velmora
