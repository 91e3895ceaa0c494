#pragma once
// The rectified-output files: the image in the format of its extension (with
// GeoTIFF tags for TIFF), the twelve-line ".tfw" world file beside it, the
// six-line world file GIS programs look for beside JPEG, PNG and BMP, the
// ".prj" and, where the format holds no CRS, GDAL's ".aux.xml".
#include "imagekit/Image.h"
#include "mapsheet/Crs.h"
#include "mapsheet/MapParams.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Where a rectified image lies on the map.
struct MapPlacement {
    double pixelSize = 1.0;           // map units per pixel
    double x0 = -1.0, yTop = -1.0;    // centre of the upper-left pixel; negative when unset
    std::optional<MapCrs> crs;
};

struct RectifiedSaveOptions {
    int codecOption = 1;                      // the image kit's codec option of a TIFF
    std::optional<TiffWriteOptions> layout;   // tiles, overviews, compression, NoData; unset: plain strips
    std::shared_ptr<const std::vector<uint8_t>> alpha;  // the run's alpha band: a TIFF's with a layout, a PNG's always
};

// Writes `image` (its GeoTIFF tags and codec option are set on it) and the
// files beside it. False when nothing, or not everything, was written;
// `message` then says why in the system's words, or is empty where the
// system says nothing (a path without extension). A failed image save keeps
// the file that was there, and its world file too.
bool SaveRectified(const std::string& path, Image& image, const MapPlacement& place,
                   const RectifiedSaveOptions& options, std::string& message);

// The coordinate system of a run with these map parameters; none without a
// central meridian.
std::optional<MapCrs> RectifiedCrs(const MapParams& params);

// A finished run's image made ready to save: the output resolution on both
// axes and, where the scan was indexed (imageKind, workflow/Scan) and the
// image is still 8-bit, the scan's palette.
void FinishRectifiedImage(Image& image, const MapParams& params, int imageKind,
                          const std::optional<std::vector<Rgb>>& palette);

// The twelve-line ".tfw" world file, CR LF line ends. d: pixel size; x0, yTop:
// map position of the centre of the upper-left pixel.
std::string WorldFileText(double d, double x0, double yTop, float dpi, int width, int height);

// GeoTIFF tie points of the four image corners, at the pixel corners
// (pixel-is-area), so that they agree with the world file.
std::vector<TiePoint> RectifiedTiePoints(double d, double x0, double yTop, int width, int height);

// The six-line world file (the first six lines of the .tfw), for the names
// GIS programs look for beside a JPEG (.jgw) or BMP (.bpw).
std::string SixLineWorldFileText(double d, double x0, double yTop);

// Name of the six-line world file for an image extension (".jpg" -> ".jgw",
// ".bmp" -> ".bpw"); empty when the format has only the .tfw.
std::string SixLineWorldFileExtension(const std::string& imageExtension);

// The map coordinate system in GeoTIFF keys.
GeoTiffCrs ToGeoTiffCrs(const MapCrs& crs);

} // namespace velmora
