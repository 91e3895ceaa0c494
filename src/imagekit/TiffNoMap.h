#pragma once
// What a TIFF marks as holding no map: GDAL's NoData value and an alpha band.
// The reader lays alpha over white for the image itself; a command that
// rewrites a georeferenced file (crop) reads them here to write them again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct TiffNoMapMarks {
    std::optional<double> nodata;
    // One byte a pixel (0 transparent, 255 opaque), rows from the top; null
    // when the file has no alpha sample.
    std::shared_ptr<const std::vector<uint8_t>> alpha;
};

// Reads the first directory's marks. False with `error` set when the file
// does not open or its alpha band cannot be read; a file without marks
// gives true and empty marks. Alpha is read from 8- and 16-bit samples
// stored together (strips or tiles); other layouts give no band.
bool ReadTiffNoMapMarks(const std::string& path, TiffNoMapMarks& marks, std::string& error);

} // namespace velmora
