#include "imagekit/GeoSidecar.h"

namespace velmora {

std::string GdalAuxXmlPath(const std::string& imagePath) { return imagePath + ".aux.xml"; }

std::string GdalAuxXmlText(const std::string& wkt) {
    std::string escaped;
    escaped.reserve(wkt.size() + 16);
    for (char c : wkt) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '\n': escaped += ' '; break;
        default: escaped += c;
        }
    }
    // Easting first, as the world file and the GeoTIFF have it.
    return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"1,2\">" + escaped + "</SRS>\n</PAMDataset>\n";
}

} // namespace velmora
