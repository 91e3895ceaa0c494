#pragma once
// One sheet through the whole job, as extract, rectify and batch run it:
// the workflow's RunSheet opens the scan, describes the sheet, extracts
// corners and grid, and (rectify) rectifies, saves and reports.
#include "fitting/Accuracy.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace velmora::cli {

class Console;

inline const std::vector<std::string> kMethodNames = {"grid", "affine", "polynomial"};
inline const std::vector<std::string> kResamplingNames = {"nearest", "bilinear", "bicubic"};
// TIFF compressions by name (the image kit's words).
inline const std::vector<std::string> kCompressionNames = {"none", "deflate", "lzw", "zstd", "jpeg", "packbits"};

// Exit status of a run that stopped with a reason.
inline constexpr int kRunStopped = 2;
// Exit status of a run that finished but measured not every grid line: the
// points of those lines stay at their predicted positions.
inline constexpr int kPartialGrid = 3;

struct Job {
    std::string scan, sheet, output, pointsOut, report;
    double dpi = 0;
    std::optional<double> scale, cm;
    std::optional<int> gridSpacing, datum;
    std::string method, resampling;  // names; empty for the system's default
    std::string compress = "none";   // TIFF compression by name
    int quality = 75;                // JPEG-in-TIFF quality
    std::optional<int> tile;         // tile side; tiles also with cog
    bool cog = false;                // Cloud-Optimized GeoTIFF: tiles, overviews, index first
    bool overviews = false;
    std::optional<int> nodata;       // value of the pixels that hold no map
    bool alpha = false;              // an alpha band instead
    bool clipNeatline = false;       // nothing outside the sheet's inner frame
    std::string reportJson;          // accuracy figures as JSON; empty for none
    double toleranceMm = kDefaultToleranceMm;
    bool printAccuracy = false;      // the accuracy figures at the end of standard output
    bool failOverTolerance = false;  // exit 3 when a point exceeds the tolerance
};

struct SheetResult {
    int code = 0;            // 0, kRunStopped or kPartialGrid
    std::string reason;      // why it stopped, or which lines were missed
    // Spread of the grid points about one bilinear polynomial, in millimetres
    // on the paper map; empty without enough grid points.
    std::optional<double> rmsMm;
};

// Extracts the control points into job.output (POINTS.json).
SheetResult ExtractSheet(const Job& job, Console& console);
// Extracts and rectifies into job.output, with the points and the report on request.
SheetResult RectifySheet(const Job& job, Console& console);

// Why an explicit scale does not fit the sheet number ("--scale 25000
// contradicts the sheet number J50D001001, a 1:50 000 sheet"); empty when it fits.
std::string ScaleConflict(const Job& job);

// The GIS layout of the rectified TIFF: --compress, --quality, --tile,
// --overviews, --cog, --nodata, --alpha, --clip-neatline.
void AddLayoutOptions(CLI::App& command, Job& job);

// Whether `path` names an image format the rectified image can be saved in.
bool IsRectifiedOutput(const std::string& path);

} // namespace velmora::cli
