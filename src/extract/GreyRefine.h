#pragma once
// Sub-pixel measurement of a dark line on the scan's grey values: the centre
// of the ink across the stroke (darkness-weighted), sampled along a line
// already known to within a few pixels, and a robust straight fit through
// those centres. Thinning keeps one row of an even-width stroke; this does not.
#include "extract/GridPoints.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace velmora {

// Grey value of any scan pixel, ink dark: luminance for colour and for
// palette images whatever the palette's order, 0/255 for bilevel scans.
class GreyScan {
public:
    explicit GreyScan(const MeasuredScan& scan);
    bool Valid() const { return image_ != nullptr; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // White outside the image.
    int At(int x, int y) const;

private:
    const Image* image_ = nullptr;
    int width_ = 0, height_ = 0, bpp_ = 0;
    uint8_t table_[256] = {};
};

// A line y = slope*t + intercept (horizontal: t is x) or x = slope*t + intercept
// (vertical: t is y), whole-image pixel-centre coordinates.
struct GreyLine {
    bool horizontal = true;
    double slope = 0.0, intercept = 0.0;
    double At(double t) const { return slope * t + intercept; }
};

struct RefineWindow {
    double from = 0.0, to = 0.0;                    // range of t sampled
    std::vector<std::pair<double, double>> skip;    // t ranges left out (crossing lines)
    int halfWidth = 3;                              // search across the line, pixels
    // Where single samples show no line, centres on the mean of this many
    // along it (a coarse scan's hairline); 1: never.
    int meanOf = 1;
};

// Moves `line` onto the centre of the ink near it over the window. False
// (line unchanged) when too few samples show a stroke; `rms` is the scatter
// of the accepted centres about the fit.
bool RefineLineOnGrey(const GreyScan& grey, const RefineWindow& window, GreyLine& line, double* rms = nullptr);

// Centre of the darkest stroke across position `centre` (within halfWidth),
// at t; false where no stroke stands out.
bool StrokeCentre(const GreyScan& grey, bool horizontal, int t, double centre, int halfWidth, double& out);

} // namespace velmora

namespace velmora {

// After LocateLines: centres every found line on the grey values around each
// point, intersects, checks the points against one second-order transform
// from ground to image and fills lattice.image, status, residual, misplaced
// and measured. `predicted` holds the positions the corners predict.
void RefineAndCheckLattice(const MeasuredScan& scan, GridLattice& lattice, const LineArrays& lines,
                           const std::vector<ImagePoint>& predicted, const ImagePoint cornerImage[4],
                           double scaleDenominator);

// Tolerances of the check, in millimetres of the map.
inline constexpr double kPointToleranceMm = 0.15;     // a point against the transform
// A point off both the transform and its neighbours' offset by this many
// pixels is likely off by a pixel, the goal of the extraction, at any
// resolution: the centres the line fits rest on scatter by a few hundredths.
inline constexpr double kAgreePixels = 0.85;
// A point on the frame off the transform alone by this part of the tolerance:
// the third order leaves a warp's edge up to a tolerance off near the corners.
inline constexpr double kTransformSlack = 1.25;
// A point's ink and the place its neighbours give it agreeing this well: neither
// is likely off by the pixel the extraction is held to.
inline constexpr double kConfirmPixels = 0.5;
// A frame point off the transform by this many pixels and its neighbours by
// kAgreePixels: both say its line was pulled at the frame.
inline constexpr double kBothOffPixels = 0.75;
// A frame point off the transform as its frame neighbours are, to this many
// pixels: it follows the transform's misfit there.
inline constexpr double kFrameMisfitPixels = 0.25;
// A point placed by its neighbours is held where they lie this near the
// transform (largest, mean square): its place is then not doubtful.
inline constexpr double kWellPlacedMaxPixels = 0.5;
inline constexpr double kWellPlacedRmsPixels = 0.3;
inline constexpr double kNearFrameMm = 2.0;  // a line this near the frame is judged by the transform alone
inline constexpr double kMisplacedToleranceMm = 2.0;  // a point against the corners' prediction

} // namespace velmora
