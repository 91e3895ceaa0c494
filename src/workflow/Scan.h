#pragma once
// Opening a scan: the file's format by its extension, the load, the image's
// kind, and the conversions of the automatic mode. Failures come back as the
// system's message text; asking the person is the caller's part.
#include "imagekit/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The values are the ones the system stores and the extraction reads.
enum ImageKind { kImageOrdinary = 0, kImageBilevel = 1, kImageIndexed = 2 };

// Asked before an indexed-colour scan is raised to 24 bits in the automatic mode.
inline constexpr const char* kIndexedToColourQuestion = "打开影像是索引色影像，是否转化成24位彩色影像？";

struct Scan {
    std::unique_ptr<Image> image;  // null when the open failed
    int kind = kImageOrdinary;
    // The palette of an indexed-colour scan, for the rectified image.
    std::optional<std::vector<Rgb>> palette;
    float dpi = 0.0f;              // the larger of the file's two resolutions
    bool raisedToColour = false;   // an indexed scan was raised to 24 bits
    // Why the open failed, in the system's words; empty on success and for a
    // path without extension, which fails silently.
    std::string error;
};

// The indexed-colour test of the open operation.
bool IsIndexedColour(const Image& image);

// The format a scan's extension selects, after checking that the file can be
// read; Unknown with `error` set (or empty for a path without extension).
ImageFormat ScanFormat(const std::string& path, std::string& error);

// Loads the scan in `format` and tells its kind; no conversion yet.
Scan LoadScan(const std::string& path, ImageFormat format);

// The automatic mode's conversions: a bilevel scan becomes 8-bit grey (its
// kind stays bilevel), an indexed one 24-bit colour when `indexedToColour`;
// both then take the larger resolution on both axes. Afterwards the palette
// is kept for a scan that is still indexed.
void ConvertForAutomaticMode(Scan& scan, bool indexedToColour);
// The palette kept for a scan that is still indexed colour.
void KeepIndexedPalette(Scan& scan);

// ScanFormat, LoadScan and the automatic mode's conversions in one, for a
// run without a person (indexed scans are raised to 24 bits).
Scan OpenScan(const std::string& path);

} // namespace velmora
