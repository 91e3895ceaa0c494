#pragma once
// GDAL's auxiliary ".aux.xml" beside an image: the coordinate system of a
// JPEG, PNG or BMP, which hold none themselves and whose ".prj" GDAL ignores.
#include <string>

namespace velmora {

// "a.jpg" -> "a.jpg.aux.xml", the name GDAL looks for.
std::string GdalAuxXmlPath(const std::string& imagePath);
// The file's text for a coordinate system in WKT.
std::string GdalAuxXmlText(const std::string& wkt);

} // namespace velmora
