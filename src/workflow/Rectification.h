#pragma once
// One rectification run on plain inputs: the scan, the map parameters, the
// control points and the method; the image comes back with what it took.
#include "base/Diagnostics.h"
#include "fitting/TransformCoefficients.h"
#include "imagekit/Image.h"
#include "mapsheet/MapParams.h"
#include "points/ControlPointSet.h"
#include "rectify/Rectifier.h"
#include "workflow/RectificationMethod.h"

#include <memory>

namespace velmora {

class ProgressSink;

struct RectifyInputs {
    const Image* source = nullptr;
    MapParams params;
    const ControlPointSet* points = nullptr;  // must not change during the run
    RectifierSettings settings;
    TransformCoefficients coefficients;      // the current ones; a global method replaces them
    RectifierOutputOptions output;           // NoData, alpha, neatline clip; none by default
};

struct Rectification {
    std::unique_ptr<Image> image;            // null when the run failed or was stopped
    TransformCoefficients coefficients;
    RectifiedCropBox crop;
    double x0 = -1.0, yTop = -1.0;
    std::shared_ptr<const std::vector<uint8_t>> alpha;  // when the output options asked for one
    bool cancelled = false;                  // nothing of a stopped run is kept
    // FitFailed (the image is made, white), RectifyFailed (no image), Cancelled.
    Diagnostics diagnostics;
};

Rectification Rectify(const RectifyInputs& in, ProgressSink* progress);

// Only 8-bit (grey or indexed) and 24-bit scans are rectified; the others
// are refused with kUnusableImageText before a run starts.
bool RectifiableDepth(const Image& source);
inline constexpr const char* kUnusableImageText = "该图像格式异常";

// The run settings for a scan of this kind (workflow/Scan): indexed scans
// keep their palette (nearest neighbour), bilevel scans come back bilevel.
RectifierSettings RectifierSettingsFor(int imageKind, RectificationMethod method, int resampling);

} // namespace velmora
