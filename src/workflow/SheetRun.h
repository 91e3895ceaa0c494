#pragma once
// One sheet from scan to files without a person: the scan opened, the sheet
// described, its corners and kilometre grid extracted, the points written,
// then (when asked) rectified, saved, assessed and reported. The run stops
// at the first step that cannot go on and says which and why.
#include "base/Diagnostics.h"
#include "fitting/Accuracy.h"
#include "imagekit/TiffWriteOptions.h"
#include "points/ControlPointSet.h"
#include "rectify/Rectifier.h"
#include "workflow/Assessment.h"
#include "workflow/Describe.h"
#include "workflow/PointsJson.h"
#include "workflow/RectificationMethod.h"
#include "workflow/SheetDescription.h"

#include <optional>
#include <string>

namespace velmora {

class ProgressSink;

struct SheetRun {
    std::string scanPath;
    // scanDpi 0: the scan's own (and the frame's where the file says nothing
    // of the scan); a resolution given here is never replaced.
    SheetDescription description;
    std::string pointsPath;       // POINTS.json of the extracted points; empty for none
    bool rectify = true;          // false: stop after the points
    RectificationMethod method = RectificationMethod::Grid;
    int resampling = 1;           // 0 nearest, 1 bilinear, 2 bicubic
    RectifierOutputOptions marks;              // NoData, alpha, neatline clip
    std::optional<TiffWriteOptions> layout;    // unset: the plain striped TIFF
    std::string outputPath;       // the rectified image
    std::string reportPath;       // the rectification report; empty for none
    std::string reportJsonPath;   // the assessment as JSON; empty for none
    double toleranceMm = kDefaultToleranceMm;
};

// The steps a front end may show as they start.
enum class SheetStep { Open, Corners, Grid, Rectify, Save };

// Hears a run as it goes, the way GDAL's error handler and progress
// callback do: the front end shows each step and what it says at once.
class SheetListener {
public:
    virtual ~SheetListener() = default;
    virtual void starting(SheetStep) {}
    virtual void said(const Diagnostic&) {}
    // A question the window asks the person, answered as a run without one does.
    virtual void answered(const std::string& /*question*/, bool /*yes*/) {}
};

// Why a run stopped; None when it ran to its end.
enum class SheetStop {
    None,
    ScanNotOpened,
    SheetNumberRejected,
    SheetNotDescribed,
    CornersNotPlaced,
    GridNotPlaced,
    NoGridPoint,
    PointsNotWritten,
    ImageUnusable,       // neither 8 nor 24 bits per pixel
    NoRectifiedImage,
    FitFailed,           // the points do not determine the transform
    ImageNotSaved,
    ReportNotWritten,
    ReportJsonNotWritten,
};

struct SheetOutcome {
    SheetStop stop = SheetStop::None;
    // Everything the steps said, in order; the texts are the system's own.
    Diagnostics said;
    // What the step that stopped the run said (the stop's detail).
    Diagnostics stopSaid;
    std::string pointsError;      // why the points file was not written
    bool raisedToColour = false;  // an indexed-colour scan was raised to 24 bits
    DescribedSheet sheet;         // at the frame's resolution where that was taken
    ControlPointSet points;
    int missedLines = 0;          // grid lines or segments the extraction did not find
    // Spread of the grid points about one bilinear polynomial, in millimetres
    // on the paper map; empty without enough grid points.
    std::optional<double> gridRmsMm;
    std::optional<Assessment> assessment;  // made once the image is saved
};

SheetOutcome RunSheet(const SheetRun& run, ProgressSink* progress, SheetListener* listener = nullptr);

// The map system of a described sheet, as POINTS.json records it.
PointsCrs PointsCrsOf(const DescribedSheet& sheet);

} // namespace velmora
