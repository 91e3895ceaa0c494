#pragma once
// Contents of the rectified-output files (written by CVelmoraDoc::SaveRectified).
#include "app/SystemParameters.h"
#include "imagekit/Image.h"
#include "mapsheet/Crs.h"
#include "rectify/Rectifier.h"

#include <optional>

#include <string>
#include <vector>

namespace velmora {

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

// What a run marks as holding no map, from the desktop program's settings.
RectifierOutputOptions RectifierMarks(const RectifiedOutputSettings& settings);

// The TIFF layout the settings ask for, with the NoData value or the alpha
// band of the run that made the image (`marks`); none for today's plain
// striped, uncompressed file.
std::optional<TiffWriteOptions> RectifiedTiffLayout(const RectifiedOutputSettings& settings,
                                                    const RectifierOutputOptions& marks);

// The map coordinate system in GeoTIFF keys.
GeoTiffCrs ToGeoTiffCrs(const MapCrs& crs);

} // namespace velmora
